// The emulated PC as the program meets it: the DAC's ports, the mode set, the
// retrace clock, the BIOS keyboard buffer and DOS's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <string>

#include "pc/machine.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

// Checks the emulated PC through the calls a DOS program would make, each test running its body on
// a fresh RunOnMachine. The palette tests write through ports or SetPalette and read back through
// DacColour or a scanned-out picture. The retrace and keyboard tests pass in their own scripted
// host, so that they can compare its clock with exact retrace times or place a key press. The file
// test builds a directory on the real disk and opens names in it through the DOS calls.
std::array<uint8_t, 768> Ramp(uint8_t seed) {
  std::array<uint8_t, 768> p;
  // Values stay within 0 to 63, what a DAC entry can hold, so a palette can be read back
  // unchanged. With seed 5, byte 0 is 5 and byte 9 is 68 % 64 = 4.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + seed) % 64);
  return p;
}

TEST(Dac, PortsAutoIncrementAndKeepSixBits) {
  RunOnMachine([] {
    SetGraphMode();
    pc::OutByte(0x3C8, 254);
    // The index is set once for six bytes: the first three fill entry 254 and the rest run on into
    // 255. There 40h has no low six bits set and becomes 0, while FFh and 7Fh become 63.
    for (uint8_t v : {1, 2, 3, 0xFF, 0x40, 0x7F}) pc::OutByte(0x3C9, v);
    const pc::DacEntry a = pc::DacColour(254), b = pc::DacColour(255);
    EXPECT_EQ((std::array{a.r, a.g, a.b}), (std::array<uint8_t, 3>{1, 2, 3}));
    // 255 is shown as 63: the DAC keeps only six bits.
    EXPECT_EQ((std::array{b.r, b.g, b.b}), (std::array<uint8_t, 3>{63, 0, 63}));
    // Reading has its own index port, 3C7h; the data port is the same.
    pc::OutByte(0x3C7, 254);
    EXPECT_EQ(pc::InByte(0x3C9), 1);
    EXPECT_EQ(pc::InByte(0x3C9), 2);
    EXPECT_EQ(pc::InByte(0x3C9), 3);
    EXPECT_EQ(pc::InByte(0x3C9), 63);  // auto-increment to entry 255
  });
}

TEST(Dac, SetPaletteNeverTouchesEntry255) {
  RunOnMachine([] {
    SetGraphMode();
    std::array<uint8_t, 768> palette;
    palette.fill(63);
    SetPalette(palette);
    const pc::DacEntry top = pc::DacColour(255), below = pc::DacColour(254);
    EXPECT_EQ(top.r + top.g + top.b, 0);  // still the BIOS default: black
    EXPECT_EQ(below.r, 63);
    // A pixel of value 255 shows DAC entry 255, not the image's colour.
    Screen()[0] = 255;
    Screen()[1] = 254;
    pc::Picture picture;
    pc::Scanout(picture);
    // Each pixel takes three bytes, so rgb[3] is the second pixel's red, where level 63 is shown
    // as 255.
    EXPECT_EQ(picture.rgb[0], 0);
    EXPECT_EQ(picture.rgb[3], 255);
  });
}

TEST(Dac, GetThenSetLeavesDacAndTailBytesUnchanged) {
  RunOnMachine([] {
    SetGraphMode();
    const auto original = Ramp(5);
    SetPalette(original);
    std::array<uint8_t, 768> read;
    // EEh is 238, more than a six-bit DAC can return, so any byte that GetPalette writes would
    // show.
    read.fill(0xEE);
    GetPalette(read);
    // 765 is 255 entries of three bytes; the last three bytes belong to entry 255.
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 765, original.begin()));
    EXPECT_EQ(read[765], 0xEE);
    EXPECT_EQ(read[767], 0xEE);
    // The tail still holds EEh here, which must do no harm as entry 255 is not set.
    SetPalette(read);
    for (int k = 0; k < 255; ++k) {
      const pc::DacEntry e = pc::DacColour(uint8_t(k));
      EXPECT_EQ(e.r, original[3 * k]) << k;
    }
  });
}

TEST(Vga, ModeSetClearsMemoryAndLoadsTheDefaultPalette) {
  RunOnMachine([] {
    SetGraphMode();
    Screen()[1234] = 9;
    // The palette is changed first, so that the defaults found below must come from the second
    // mode set.
    SetPalette(Ramp(1));
    SetGraphMode();
    EXPECT_EQ(Screen()[1234], 0);
    struct Expected {
      int index;
      uint8_t r, g, b;
    };
    // Levels are six-bit. The samples take in the text colours, the ends of the grey ramp at 16
    // and 31, several hues from 32 on, and the black entries from 248.
    for (auto e : std::initializer_list<Expected>{{0, 0, 0, 0},      {1, 0, 0, 42},
                                                  {6, 42, 21, 0},    {15, 63, 63, 63},
                                                  {16, 0, 0, 0},     {31, 63, 63, 63},
                                                  {32, 0, 0, 63},    {40, 63, 0, 0},
                                                  {44, 63, 63, 0},   {48, 0, 63, 0},
                                                  {56, 31, 31, 63},  {104, 0, 0, 28},
                                                  {247, 11, 12, 16}, {248, 0, 0, 0},
                                                  {255, 0, 0, 0}}) {
      const pc::DacEntry d = pc::DacColour(uint8_t(e.index));
      EXPECT_EQ((std::array{d.r, d.g, d.b}), (std::array{e.r, e.g, e.b})) << e.index;
    }
    pc::Picture picture;
    pc::Scanout(picture);
    EXPECT_EQ(picture.mode, pc::DisplayMode::Mode13h);
    EXPECT_EQ(picture.width, 320);
    SetTextMode();
    pc::Scanout(picture);
    EXPECT_EQ(picture.mode, pc::DisplayMode::Text);
    // 80 columns of 9 dots and 25 rows of 16 lines.
    EXPECT_EQ(picture.width, 720);
    EXPECT_EQ(picture.height, 400);
  });
}

TEST(Retrace, WaitReturnsAtTheEndOfARetrace) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  RunOnMachine(
      [&] {
        // The program starts inside retrace 0: the wait ends with it.
        WaitRetrace();
        EXPECT_EQ(host.Now(), pc::kRetraceLength);
        // In the displayed part: the end of the next retrace.
        WaitRetrace();
        EXPECT_EQ(host.Now(), pc::RetraceStart(1) + pc::kRetraceLength);
        WaitRetrace();
        WaitRetrace();
        // Two waits in a row move on exactly two retraces, with no drift.
        EXPECT_EQ(host.Now(), pc::RetraceStart(3) + pc::kRetraceLength);
        EXPECT_EQ(pc::CurrentRetrace(), 3u);
        // 70.086 retraces a second.
        EXPECT_NEAR(double(pc::kDotClock) / pc::kRetracePeriod, 70.086, 0.001);
      },
      {}, &host);
}

TEST(Keyboard, AKeyStaysWaitingAndIsNeverTakenByThePeek) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = {2};
  pc::HeadlessHost host(script);
  RunOnMachine(
      [&] {
        // The words at 1Ah and 1Ch are the keyboard buffer's head and tail; they differ while a
        // key is waiting.
        auto waiting = [] { return pc::PeekBiosWord(0x1A) != pc::PeekBiosWord(0x1C); };
        WaitRetrace();
        EXPECT_FALSE(waiting());
        WaitRetrace();
        // The three waits end in retraces 0, 1 and 2, and the key is scripted for retrace 2.
        WaitRetrace();
        EXPECT_TRUE(waiting());
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(waiting());
        EXPECT_TRUE(pc::BiosKeyAvailable());
      },
      {}, &host);
}

TEST(Keyboard, SpinningPollsLetTimePass) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  RunOnMachine(
      [&] {
        while (pc::CurrentRetrace() < 5) pc::PeekBiosWord(0x1A);
        // The loop never waits for a retrace, so time has to pass in the polls themselves, and may
        // overshoot by no more than one quantum.
        EXPECT_LT(host.Now(), pc::RetraceStart(5) + pc::kPollQuantum + 1);
      },
      {}, &host);
}

TEST(DosFiles, NamesAreFoundWhateverTheirCaseButNeverOutsideTheDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "two names that differ only in case cannot both exist on a case-insensitive file system";
#endif
  const std::string dir = TestDirectory("dos-names");
  const auto put = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  };
  put("zorta.mat", "exact");
  put("ZORTA.MAT", "capitals");
  put("SWARS1.MAT", "only in capitals");
  put("Words.Mat", "mixed");
  std::filesystem::create_directory(dir + "/sub");
  // This file and outside.mat really exist, so error 3 for them shows a refused path and not a
  // missing file.
  put("sub/star.mat", "in a subdirectory");
  std::filesystem::create_directory(dir + "/FOLDER.MAT");
  std::ofstream(std::filesystem::path(dir).parent_path() / "outside.mat") << "outside";
  struct Case {
    const char* name;
    // DOS error codes: 0 here for success, 2 file not found, 3 path not found, 5 access denied.
    uint16_t error;
    const char* text;
  };
  // Zorta.Mat matches two files in all but case; ZORTA.MAT wins because capital O (4Fh) sorts
  // before small o (6Fh).
  const Case cases[] = {
      {"zorta.mat", 0, "exact"},       // the exact name first
      {"ZORTA.MAT", 0, "capitals"},
      {"Zorta.Mat", 0, "capitals"},    // then the first in byte order
      {"swars1.mat", 0, "only in capitals"},
      {"words.MAT", 0, "mixed"},
      {"swars2.mat", 2, ""},
      {"folder.mat", 5, ""},           // a directory, whatever its case
      {"sub/star.mat", 3, ""},
      {"sub\\star.mat", 3, ""},
      {"../outside.mat", 3, ""},
      {"..", 3, ""},
      {".", 3, ""},
      {"", 3, ""},
  };
  pc::MachineConfig config;
  config.dataDir = dir;
  RunOnMachine(
      [&] {
        for (const Case& c : cases) {
          uint16_t handle = 0;
          EXPECT_EQ(pc::FileOpen(c.name, handle), c.error) << c.name;
          if (c.error != 0) continue;
          // Longer than any of the texts, so one read takes the whole file.
          std::array<uint8_t, 64> bytes{};
          const std::size_t n = pc::FileRead(handle, bytes);
          EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)), c.text) << c.name;
          pc::FileClose(handle);
        }
        // Covers the refused opens too: they must not leave a handle behind.
        EXPECT_EQ(pc::Report().openFiles, 0u);
      },
      config);
}

}  // namespace
