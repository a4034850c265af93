// The sound set-up as a user meets it: the dialogue and its key tables, the
// driver and module errors with their messages, the exit hook, and the
// second module loaded with the settings of the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "memory/blockstore.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "music/setup.h"
#include "support/dialogue_lines.h"
#include "support/headless_run.h"
#include "support/test_os.h"
#include "video/vga_output.h"

namespace {

namespace fs = std::filesystem;

// What one run leaves behind, gathered by RunSetup once the machine has stopped, so that a test
// can check the state after the exit hook as well as the exit code. The exit code starts at -1,
// which no test expects, so a run that never reported cannot pass for a normal end.
struct SetupRun {
  int exitCode = -1;
  std::vector<std::string> console;
  SoundDriverStatus driverAfter;  // after the program ended
  pc::MachineReport report;
  pc::DisplayMode modeAfter = pc::DisplayMode::Text;
};

// Runs `body` on a fresh headless machine whose only key presses are the characters of `answers`,
// then collects the results. The music globals are cleared before the body and not after it, so a
// test may still read DriverFileName, SoundPort and the like once this returns.
SetupRun RunSetup(const std::function<void()>& body, const std::string& answers,
             pc::MachineConfig config = StandInConfig()) {
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  SetupRun run;
  run.exitCode = RunOnMachine(
      [&] {
        // The settings are globals and outlive a run. Without this, a second run in the same
        // process would start with the card and port chosen by the first.
        ForgetMusicSettings();
        body();
      },
      config, &host);
  run.console = host.ConsoleLines();
  // Peeked only after RunOnMachine has returned: a model of 0 here means that the driver was
  // released on the way out.
  run.driverAfter = PeekSoundDriver();
  run.report = pc::Report();
  pc::Picture picture;
  pc::Scanout(picture);
  run.modeAfter = picture.mode;
  return run;
}

// A data directory with the stand-in files, to be spoilt by one test.
std::string Fixture(const std::string& name) {
  const std::string dir = TestDirectory("music-setup-" + name);
  // copy_file throws when its target exists. Tests that ask for the same name in a loop therefore
  // depend on TestDirectory handing back a directory without the earlier copies. The originals are
  // only read, so a spoilt copy cannot affect another test.
  for (const auto& entry : fs::directory_iterator(ZD_DATA_DIR))
    fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
  return dir;
}

// Sets only the data directory; the other fields keep the defaults of MachineConfig and are not
// taken from StandInConfig.
pc::MachineConfig In(const std::string& dir) {
  pc::MachineConfig config;
  config.dataDir = dir;
  return config;
}

// A file that cannot be opened gives an empty vector and no error, so callers that index into the
// result need the file to be there.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content, so a shortened vector leaves no old tail behind; an empty vector
// leaves an empty file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Bytes that stand for the real-mode driver code of an old archive: not our
// format, and nothing the kit reads.
std::vector<uint8_t> DriverCode(std::size_t size) {
  std::vector<uint8_t> code(size);
  uint32_t state = 7;
  // The seed is fixed, so every call gives the same bytes and a failure can be repeated. The
  // unsigned product wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat after short periods. The size must be at least 1, since the first byte is set
  // below.
  for (uint8_t& b : code) b = uint8_t((state = state * 1'103'515'245u + 12'345u) >> 24);
  code[0] = 0xE9;  // a near jump, as such files often begin
  return code;
}

// Cuts a file to `length` bytes, or by -length bytes when it is negative.
std::function<void(const std::string&)> Cut(long length) {
  return [length](const std::string& path) {
    auto b = ReadBytes(path);
    // Cut(160) keeps the first 160 bytes, while Cut(-1) keeps all but the last. A positive length
    // beyond the end would pad the file with zeros.
    b.resize(length < 0 ? b.size() - std::size_t(-length) : std::size_t(length));
    WriteBytes(path, b);
  };
}

// Gives an empty string for a silent run, so it can be used in failure messages without checking
// first.
std::string LastLine(const SetupRun& run) { return run.console.empty() ? "" : run.console.back(); }

TEST(SoundDialogue, PromptsAndTheirKeys) {
  struct Case {
    void (*prompt)();
    std::string (*result)();
    const char* keys;
    const char* expected;  // one result per key
  };
  // Keys for the port and the IRQ are positions in a menu: key 2 gives port 544 (0x220), key 5
  // gives IRQ 11. Keys for the DMA are the channel numbers themselves, which is why 4 is refused
  // and 5 gives 5. A key outside the table leaves all bits set, 65535 or 255. The card prompt has
  // no such key here because it would ask again and find no more input.
  const Case cases[] = {
      {ChooseSoundCard, [] { return DriverFileName; }, "123456",
       "GUS.MSE SB1X.MSE SB2X.MSE SBPRO.MSE SB16.MSE PAS.MSE"},
      {ChooseBaseAddress, [] { return std::to_string(SoundPort); }, "1234560x",
       "528 544 560 576 592 608 65535 65535"},
      {ChooseIrq, [] { return std::to_string(SoundIrq); }, "12345607", "2 3 5 7 11 12 255 255"},
      {ChooseDma, [] { return std::to_string(SoundDma); }, "1235460a",
       "1 2 3 5 255 255 255 255"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const char* k = c.keys; *k; ++k) {
      const SetupRun run = RunSetup(
          [&] {
            c.prompt();
            // Read inside the run, straight after the prompt, and joined with blanks, so one
            // comparison covers the whole key table.
            got += (got.empty() ? "" : " ") + c.result();
          },
          std::string(1, *k));
      EXPECT_EQ(run.exitCode, 0) << *k;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SoundDialogue, WritesTheFourPromptsAndRepeatsTheCardPrompt) {
  // The keys 9 and x are refused by the card prompt and 5 is accepted, so that prompt appears
  // three times. The keys a, b and c then answer the port, IRQ and DMA prompts; none is in its
  // table, which leaves those three settings to detection.
  const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, "9x5abc");
  ASSERT_EQ(run.exitCode, 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), kCardPromptLines.begin(), kCardPromptLines.end());
  expected.insert(expected.end(), kSettingPromptLines.begin(), kSettingPromptLines.end());
  EXPECT_EQ(run.console, expected);
  // Detection filled in the card's customary settings; the rest is fixed.
  EXPECT_EQ(DriverFileName, "SB16.MSE");
  EXPECT_EQ(SoundPort, 0x220);
  EXPECT_EQ(SoundIrq, 5);
  EXPECT_EQ(SoundDma, 5);
  EXPECT_EQ(MixingRate, 45);
  EXPECT_EQ(MixBufferSize, 4096);
  EXPECT_EQ(ExpandedMemoryFlag, 0);
  EXPECT_EQ(ChannelCount, 10);
  EXPECT_EQ(ModuleHeader[0], 'G');
  EXPECT_EQ(run.driverAfter.model, 0);  // released by the exit hook
  EXPECT_EQ(run.report.openFiles, 0u);
}

TEST(SoundDialogue, EndOfInputEndsTheSetupWithAMessage) {
  // The answers hold none, one, two and three keys, so the input runs out once at each of the four
  // prompts.
  for (const char* answers : {"", "5", "51", "512"}) {
    const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, answers);
    EXPECT_EQ(run.exitCode, 1) << answers;
    // The size is unsigned, so with fewer than two lines the index below would wrap round to a
    // huge number. The assertion stops the test first.
    ASSERT_GE(run.console.size(), 2u);
    EXPECT_EQ(run.console[run.console.size() - 2], "") << answers;
    EXPECT_EQ(LastLine(run), "Sound setup ended: no key to answer with") << answers;
  }
}

TEST(SoundDialogue, OnlyTheExactFirstNameAsks) {
  for (const char* name : {"ZEPHYR.GDM", "zephyr.gdm ", "zephyr.gd", "Zephyr.gdm"}) {
    // The answers would satisfy the dialogue if it were shown. The exact comparison of the console
    // below proves that no prompt was written.
    const SetupRun run = RunSetup([&] { PrepareMusic(name); }, "5000");
    // No dialogue: no driver chosen, so none can be read.
    EXPECT_EQ(run.console, (std::vector<std::string>{"", "MSE disk read failure"})) << name;
    EXPECT_EQ(run.exitCode, 1) << name;
  }
}

TEST(SoundSetup, DriverErrors) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> spoil;
    const char* answers;
    const char* message;
  };
  // The answers are the card, port, IRQ and DMA keys in that order: "5002" is a Sound Blaster 16
  // with port and IRQ left to detection and DMA channel 2.
  const Case cases[] = {
      {"missing driver", [](const std::string& d) { fs::remove(d + "/SB16.MSE"); }, "5000",
       "MSE disk read failure"},
      {"a directory in its place",
       [](const std::string& d) {
         fs::remove(d + "/SB16.MSE");
         fs::create_directory(d + "/SB16.MSE");
       },
       "5000", "MSE disk read failure"},
      {"empty", [](const std::string& d) { WriteBytes(d + "/SB16.MSE", {}); }, "5000",
       "MSE disk read failure"},
      {"the identification cut short",
       [](const std::string& d) {
         auto b = ReadBytes(d + "/SB16.MSE");
         // Ten bytes end inside the identification; the case further down that keeps 20 gets past
         // it and fails in the rest of the header.
         b.resize(10);
         WriteBytes(d + "/SB16.MSE", b);
       },
       "5000", "MSE disk read failure"},
      {"a card it does not know",
       [](const std::string& d) {
         auto b = ReadBytes(d + "/SB16.MSE");
         // The length stays as it was, so this failure comes from the content and not from a short
         // read.
         b[16] = 9;
         WriteBytes(d + "/SB16.MSE", b);
       },
       "5000", "MSE has invalid identification string"},
      {"header cut short",
       [](const std::string& d) {
         auto b = ReadBytes(d + "/SB16.MSE");
         b.resize(20);
         WriteBytes(d + "/SB16.MSE", b);
       },
       "5000", "MSE disk read failure"},
      {"implausibly large",
       [](const std::string& d) {
         auto b = ReadBytes(d + "/SB16.MSE");
         // One byte more than a 64 KB segment of 65,536 holds. The beginning of the file is still
         // valid, so only the size can be the reason for the refusal.
         b.resize(65'537);
         WriteBytes(d + "/SB16.MSE", b);
       },
       "5000", "Insufficient memory for MSE file"},
      {"driver code larger than a segment",
       [](const std::string& d) { WriteBytes(d + "/SB16.MSE", DriverCode(65'537)); }, "5000",
       "Insufficient memory for MSE file"},
      {"driver code, with a DMA channel the card cannot use",
       [](const std::string& d) { WriteBytes(d + "/SB16.MSE", DriverCode(4000)); }, "5002",
       "DMA channel not supported"},
      {"DMA 2 on a Sound Blaster 16", [](const std::string&) {}, "5002",
       "DMA channel not supported"},
      {"DMA 5 on a Sound Blaster Pro", [](const std::string&) {}, "4005",
       "DMA channel not supported"},
      {"DMA 2 on a Gravis Ultrasound", [](const std::string&) {}, "1002",
       "DMA channel not supported"},
  };
  for (const Case& c : cases) {
    // Each case starts from new copies, since the one before may have removed the driver or put a
    // directory in its place.
    const std::string dir = Fixture("driver");
    c.spoil(dir);
    const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, c.answers, In(dir));
    EXPECT_EQ(run.exitCode, 1) << c.what;
    ASSERT_GE(run.console.size(), 2u) << c.what;
    EXPECT_EQ(run.console[run.console.size() - 2], "") << c.what;
    EXPECT_EQ(LastLine(run), c.message) << c.what;
  }
  // Channels the cards can use are accepted.
  for (const char* answers : {"5001", "5003", "1005", "6002", "4001", "2003"}) {
    // The last digit is the channel under test: 1 and 3 on the Sound Blaster 16, 5 on the Gravis
    // Ultrasound, 2 on the Pro Audio Spectrum, 1 on the Sound Blaster Pro and 3 on the Sound
    // Blaster 1.0.
    const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, answers);
    EXPECT_EQ(run.exitCode, 0) << answers << " " << LastLine(run);
  }
}

TEST(SoundSetup, DriverFilesNotInOurFormatDriveTheCardChosen) {
  struct Case {
    const char* answers;
    const char* file;
    uint8_t model;
    int rate;
  };
  const Case cases[] = {
      {"1000", "GUS.MSE", 1, 44'100},  {"2000", "SB1X.MSE", 2, 22'050},
      {"3000", "SB2X.MSE", 3, 44'100}, {"4000", "SBPRO.MSE", 4, 22'050},
      {"5000", "SB16.MSE", 5, 44'100}, {"6000", "PAS.MSE", 6, 44'100},
  };
  for (const Case& c : cases) {
    const std::string dir = Fixture("foreign-driver");
    // All six cards get the same meaningless bytes, so the model and rate found below cannot have
    // come from the file's content.
    WriteBytes(dir + "/" + c.file, DriverCode(3000));
    SoundDriverStatus driver;
    uint16_t port = 0;
    uint8_t order = 255;
    const SetupRun run = RunSetup(
        [&] {
          PrepareMusic("zephyr.gdm");
          // The driver has to be peeked during the run, because the exit hook has released it by
          // the time RunSetup returns.
          driver = PeekSoundDriver();
          port = SoundPort;
          SetMusicVolume(64);
          PlayMusic();
          // At about 70 retraces a second this is some 11 seconds of music, enough to enter order
          // 1. The order starts at 255, so a run that stopped early would not pass.
          for (int i = 0; i < 800; ++i) WaitRetrace();
          order = QueryOrder(255);
        },
        c.answers, In(dir));
    EXPECT_EQ(run.exitCode, 0) << c.file << " " << LastLine(run);
    EXPECT_EQ(driver.model, c.model) << c.file;
    EXPECT_EQ(driver.rate, c.rate) << c.file;
    EXPECT_TRUE(driver.mixing) << c.file;
    EXPECT_EQ(port, c.model == 6 ? 0x388 : 0x220) << c.file;  // detected as for ours
    EXPECT_EQ(order, 1) << c.file;
  }
}

TEST(SoundSetup, NoSoundDeviceStopsTheSetup) {
  // The host plays one stream format per run: after a Gravis Ultrasound,
  // the 8-bit mono stream of a Sound Blaster 1.0 cannot be opened.
  const SetupRun run = RunSetup(
      [] {
        PrepareMusic("zephyr.gdm");
        // Changes the card behind the dialogue's back. The second module's name asks nothing, so
        // PrepareMusic goes on with this driver and the port, IRQ and DMA already set.
        DriverFileName = "SB1X.MSE";
        PrepareMusic("mylcrazy.gdm");
      },
      "1000");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run), "Sound device does not respond");
  EXPECT_EQ(run.driverAfter.model, 0);
}

// The messages of the known results are the table itself; what is checked
// is that a result without a message of its own still says that no driver
// works, and that an unknown module result reads as a corrupt module.
TEST(SoundSetup, ResultsWithoutAMessageOfTheirOwn) {
  // The number is put into the text in decimal: 13 reads "Sound driver failure (error 13)".
  for (const uint16_t code : {5, 13, 14, 255, 65535})
    EXPECT_EQ(SoundDriverMessage(code), "Sound driver failure (error " + std::to_string(code) + ")") << code;
  for (const uint16_t code : {0, 7, 65535}) EXPECT_EQ(ModuleLoadMessage(code), "Module is corrupt") << code;
}

TEST(SoundSetup, ModuleErrors) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> spoil;
    const char* message;
  };
  // PrepareMusic loads the driver before it looks at the module, so each of these failures happens
  // with a driver to release. That is what the checks after the run rely on.
  const Case cases[] = {
      {"missing", [](const std::string& p) { fs::remove(p); }, "Module does not exist"},
      {"a directory",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "Module does not exist"},
      {"not a module", [](const std::string& p) { WriteBytes(p, {'h', 'e', 'l', 'l', 'o'}); },
       "Bad file format ID string"},
      {"empty", [](const std::string& p) { WriteBytes(p, {}); }, "Bad file format ID string"},
      {"second signature wrong",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         // Only the second signature is damaged; the one at the start of the file still matches,
         // so this shows that both are compared.
         b[72] = 'X';
         WriteBytes(p, b);
       },
       "Bad file format ID string"},
      {"cut inside the header",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         // Long enough to keep both signatures, so the file is taken for a module and then found
         // corrupt, unlike the five-byte file above.
         b.resize(100);
         WriteBytes(p, b);
       },
       "Module is corrupt"},
      {"a format version the player does not know",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         b[75] = 2;
         WriteBytes(p, b);
       },
       "Module is corrupt"},
      {"no orders to play",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         // The four bytes from 118 are the offset of the order list. With every bit set it points
         // about 4 GB into the file.
         for (int i = 118; i < 122; ++i) b[std::size_t(i)] = 0xFF;  // orders beyond the end
         WriteBytes(p, b);
       },
       "Module is corrupt"},
      // The blocks the header declares must all be in the file. The stand-in
      // module is laid out as header, orders, sample headers, patterns and
      // sample data, the last ending at the end of the file.
      {"one byte short of its sample data", Cut(-1), "Module is corrupt"},
      {"cut inside the patterns", Cut(5000), "Module is corrupt"},
      {"cut inside the sample headers", Cut(400), "Module is corrupt"},
      {"cut inside the order list", Cut(160), "Module is corrupt"},
      {"a pattern shorter than its length field",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         const std::size_t first = b[123] | b[124] << 8;
         // The length becomes 1, low byte first, which is less than the two bytes of the length
         // field itself. A reader that subtracted those two without checking would wrap round.
         b[first] = 1;
         b[first + 1] = 0;
         WriteBytes(p, b);
       },
       "Module is corrupt"},
      {"sample headers declared at the end",
       [](const std::string& p) {
         auto b = ReadBytes(p);
         // Leaves 61 bytes up to the end of the file, too few for even one sample header.
         const uint32_t at = uint32_t(b.size() - 61);
         // Stores the offset low byte first in bytes 128 to 131: 0x1234 would be written as 34,
         // 12, 00, 00.
         for (int i = 0; i < 4; ++i) b[128 + std::size_t(i)] = uint8_t(at >> (8 * i));
         WriteBytes(p, b);
       },
       "Module is corrupt"},
  };
  for (const Case& c : cases) {
    const std::string dir = Fixture("module");
    c.spoil(dir + "/zephyr.gdm");
    const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, "5000", In(dir));
    EXPECT_EQ(run.exitCode, 1) << c.what;
    ASSERT_GE(run.console.size(), 2u) << c.what;
    EXPECT_EQ(run.console[run.console.size() - 2], "") << c.what;
    EXPECT_EQ(LastLine(run), c.message) << c.what;
    EXPECT_EQ(run.driverAfter.model, 0) << c.what;  // the exit hook released the driver
    // Failing in the middle of a file must not leave it open, wherever the reading stopped.
    EXPECT_EQ(run.report.openFiles, 0u) << c.what;
  }
}

TEST(SoundSetup, AReadOnlyModulePlays) {
  const std::string dir = Fixture("read-only");
  // Takes the write permission from everyone, so opening the module for both reading and writing
  // would fail where reading alone succeeds.
  fs::permissions(dir + "/zephyr.gdm", fs::perms::owner_read | fs::perms::group_read |
                                           fs::perms::others_read);
  uint8_t order = 255;
  const SetupRun run = RunSetup(
      [&] {
        PrepareMusic("zephyr.gdm");
        PlayMusic();
        for (int i = 0; i < 800; ++i) WaitRetrace();
        order = QueryOrder(255);
      },
      "5000", In(dir));
  EXPECT_EQ(run.exitCode, 0) << LastLine(run);
  EXPECT_EQ(order, 1);
}

TEST(SoundSetup, AnUnreadableModuleDoesNotExist) {
  if (!testos::PermissionsBind()) GTEST_SKIP() << "file permissions do not keep this process from reading (root, Windows)";
  const std::string dir = Fixture("unreadable");
  // The file is still there but cannot be opened, and the user gets the same message as for a
  // missing one.
  fs::permissions(dir + "/zephyr.gdm", fs::perms::none);
  const SetupRun run = RunSetup([] { PrepareMusic("zephyr.gdm"); }, "5000", In(dir));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run), "Module does not exist");
}

TEST(SoundSetup, TheExitHookReleasesTheDriverOnEveryWayOut) {
  struct Case {
    const char* what;
    void (*after)();
    int exitCode;
  };
  const Case cases[] = {
      {"normal end", [] { pc::Terminate(0); }, 0},
      {"run-time error", [] { pc::RunError(2, "0001:0042"); }, 2},
      {"set-up error of the second module", [] { PrepareMusic("nothing.gdm"); }, 1},
      {"return without an exit sequence", [] {}, 0},
  };
  for (const Case& c : cases) {
    SoundDriverStatus during;
    const SetupRun run = RunSetup(
        [&] {
          PrepareMusic("zephyr.gdm");
          // Proves that a driver was mixing before the way out was taken. Without it, a model of 0
          // afterwards could also mean that none had ever started.
          during = PeekSoundDriver();
          c.after();
        },
        "5000");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(during.model, 5) << c.what;
    EXPECT_TRUE(during.mixing) << c.what;
    EXPECT_EQ(run.driverAfter.model, 0) << c.what;
  }
  // The whole program: the exit sequence shuts the music down first.
  const HeadlessRun show = RunHeadless(StandInConfig(), [] {
    pc::HeadlessHost::Script s;
    s.answers = "5000";
    return s;
  }());
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(PeekSoundDriver().model, 0);
}

TEST(SoundSetup, TheSecondModuleKeepsTheSettings) {
  std::vector<std::string> before;
  SoundDriverStatus second;
  uint8_t order = 255;
  const SetupRun run = RunSetup(
      [&] {
        PrepareMusic("zephyr.gdm");
        // The keys "66x3" choose the Pro Audio Spectrum, port 0x260 (608) and DMA 3. The x is in
        // no table, so only the IRQ comes from detection.
        EXPECT_EQ(SoundPort, 0x260);
        EXPECT_EQ(SoundIrq, 10);  // the Pro Audio Spectrum's own line
        EXPECT_EQ(SoundDma, 3);
        SetMusicVolume(64);
        PlayMusic();
        for (int i = 0; i < 100; ++i) WaitRetrace();
        // The first module is stopped, mixing ended and its memory released before the next one is
        // prepared, the same order as in the show.
        HaltMusic();
        EndMixing();
        ReleaseMusicModule();
        // Copied before the second PrepareMusic, which is the call that might change them; the
        // comparison further down is made while the run is still going.
        before = std::vector<std::string>{DriverFileName, std::to_string(SoundPort),
                                          std::to_string(SoundIrq), std::to_string(SoundDma)};
        PrepareMusic("mylcrazy.gdm");
        second = PeekSoundDriver();
        SetMusicVolume(63);
        PlayMusic();
        for (int i = 0; i < 600; ++i) WaitRetrace();
        order = QueryOrder(255);
        EXPECT_EQ(before, (std::vector<std::string>{DriverFileName, std::to_string(SoundPort),
                                                    std::to_string(SoundIrq),
                                                    std::to_string(SoundDma)}));
      },
      "66x3");
  EXPECT_EQ(run.exitCode, 0) << LastLine(run);
  EXPECT_EQ(run.console.size(), 8u + 3u + 9u + 3u);  // the dialogue ran once
  EXPECT_EQ(second.model, 6);
  EXPECT_EQ(second.rate, 44'100);
  EXPECT_TRUE(second.mixing);
  EXPECT_EQ(order, 3);  // the second module plays from its start
}

TEST(SoundSetup, AModuleWithNoChannelsInUseIsPassedOnSilent) {
  const std::string dir = Fixture("no-channels");
  auto bytes = ReadBytes(dir + "/zephyr.gdm");
  // The 32 bytes from 81 to 112 hold one entry for each possible channel, and 255 marks a channel
  // as not in use. The rest of the module stays valid, so it loads without an error.
  for (int i = 81; i < 113; ++i) bytes[std::size_t(i)] = 255;
  WriteBytes(dir + "/zephyr.gdm", bytes);
  int16_t loudest = 0;
  uint8_t order = 0;
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  script.echoConsole = false;
  // The host is built here and not through RunSetup because the audio callback must be in place
  // before the machine starts.
  pc::HeadlessHost host(script);
  host.onAudio = [&](const pc::AudioFormat&, std::span<const uint8_t> samples) {
    // The Sound Blaster 16 stream has 16-bit samples, low byte first: the bytes 34 and 12 make
    // 0x1234, or 4660. Testing i + 1 keeps a single byte at the end from being read as half a
    // pair.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
      loudest = std::max<int16_t>(loudest, int16_t(std::abs(int16_t(samples[i] | samples[i + 1] << 8))));
  };
  const int code = RunOnMachine(
      [&] {
        ForgetMusicSettings();
        PrepareMusic("zephyr.gdm");
        EXPECT_EQ(ChannelCount, 0);
        SetMusicVolume(64);
        PlayMusic();
        for (int i = 0; i < 800; ++i) WaitRetrace();
        // Started at 0, so the 1 expected below can only come from the music having moved on.
        order = QueryOrder(255);
      },
      In(dir), &host);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(loudest, 0);  // nothing is mixed
  EXPECT_EQ(order, 1);    // but the music runs on
}

TEST(SoundSetup, ASecondModuleFailingInTheShowReturnsToTextAndReleasesMemory) {
  const SetupRun run = RunSetup(
      [] {
        PrepareMusic("zephyr.gdm");
        // Both work buffers, the block and the graphics mode are taken before the failure, so that
        // the exit has memory to give back and a screen mode to restore. With nothing allocated
        // the zero counts below would prove nothing.
        A = WorkBufferAt(AllocWorkBuffer());
        B = WorkBufferAt(AllocWorkBuffer());
        AllocBlock(ZortaBlock);
        SetGraphMode();
        SetMusicVolume(64);
        PlayMusic();
        HaltMusic();
        EndMixing();
        ReleaseMusicModule();
        // The only step meant to fail. It comes after the first module has been released in the
        // usual order, so what is left to clean up belongs to the show and to the newly loaded
        // driver.
        PrepareMusic("mylcrazy.gdm.missing");
      },
      "5000");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run), "Module does not exist");
  EXPECT_EQ(run.modeAfter, pc::DisplayMode::Text);
  EXPECT_EQ(run.report.dosBlocksInUse, 0u);
  EXPECT_EQ(run.report.xmsHandlesInUse, 0u);
  EXPECT_EQ(run.driverAfter.model, 0);
}

}  // namespace
