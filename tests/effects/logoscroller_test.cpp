#include "effects/logoscroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "memory/program_state.h"
#include "hosts/headless/headless.h"
#include "support/headless_run.h"
#include "cues/cues.h"
#include "video/vga_output.h"

namespace {

// Neighbours differ by 7, so every blend has an odd sum to round down.
uint8_t LogoPixel(int x, int y) { return uint8_t((x * 7 + y * 13) % 254); }

// Entries 0..254 all distinct, so a shown colour names its index.
std::array<uint8_t, 3> PaletteEntry(int k) {
  return k == 0 ? std::array<uint8_t, 3>{0, 0, 0}
                : std::array<uint8_t, 3>{uint8_t(k & 63), uint8_t((k >> 6) * 20), 7};
}

// The stretched logo as the endless strip: column u of display row y.
uint8_t Strip(int u, int y) {
  if (u < 320 || u >= 960) return 0;
  const int k = (u - 320) / 2;
  if (u % 2 == 0) return LogoPixel(k, y);
  const int next = k < 319 ? LogoPixel(k + 1, y) : LogoPixel(0, y + 1);
  return uint8_t((LogoPixel(k, y) + next) / 2);
}

struct LogoWatch {
  std::map<uint32_t, uint8_t> indexOf;  // 24-bit colour to palette index
  pc::Picture picture;
  int planarScans = 0, mismatchedScans = 0, blackScans = 0, lastStep = 0;
  bool firstColumnSeen = false, lastColumnSeen = false;

  uint8_t Shown(int x, int y) const {
    const uint8_t* p = &picture.rgb[(y * 320 + x) * 3];
    const auto it = indexOf.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    return it == indexOf.end() ? 255 : it->second;
  }

  void Scan() {
    pc::Scanout(picture);
    if (picture.mode != pc::DisplayMode::Planar) return;
    if (indexOf.empty())
      for (int k = 0; k < 255; ++k) {
        const auto e = PaletteEntry(k);
        indexOf[uint32_t(pc::DacTo8(e[0])) << 16 | uint32_t(pc::DacTo8(e[1])) << 8 |
                pc::DacTo8(e[2])] = uint8_t(k);
      }
    ++planarScans;
    // Steps applied so far; the screen shows strip columns step - 1 on.
    const int step = 4 * LogoScroll.startAddress + LogoScroll.panStep / 2;
    lastStep = step;
    const int first = std::max(step - 1, 0);
    bool same = true, black = true;
    for (int y = 0; y < 200 && same; ++y)
      for (int x = 0; x < 320 && same; ++x) {
        const uint8_t shown = Shown(x, y);
        same = shown == (y == 199 ? 0 : Strip(first + x, y));
        black = black && shown == 0;
      }
    mismatchedScans += !same;
    blackScans += same && black;
    if (step == 2) {  // the first picture column is an unblended copy of source column 0
      firstColumnSeen = true;
      for (int y = 0; y < 199; ++y) EXPECT_EQ(Shown(319, y), LogoPixel(0, y)) << y;
    }
    if (step == 641) {  // the last blend of a row takes the next row's first pixel
      lastColumnSeen = true;
      EXPECT_EQ(Shown(319, 0), (LogoPixel(319, 0) + LogoPixel(0, 1)) / 2);
      EXPECT_EQ(Shown(319, 198), (LogoPixel(319, 198) + LogoPixel(0, 199)) / 2);
    }
  }
};

// Stand-in "zorta.mat" in its block, the buffers as the frame leaves them.
void PrepareLogo() {
  DetectXms();
  for (WorkBuffer* w : {&A, &B, &C, &D}) *w = WorkBufferAt(AllocWorkBuffer());
  AllocBlock(ZortaBlock);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) B[y * 320 + x] = LogoPixel(x, y);
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) B[64000 + 3 * k + c] = PaletteEntry(k)[c];
  StoreBlock(B, ZortaBlock);
  std::fill_n(B.data, 65536, 0);
}

TEST(RunLogoScene, EveryShownPictureFollowsTheStrip) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  LogoWatch watch;
  host.onRetrace = [&](uint32_t) { watch.Scan(); };
  uint32_t retraces = 0;
  bool keyWaiting = true;
  RunOnMachine(
      [&] {
        PrepareLogo();
        WaitRetrace();
        const uint32_t start = pc::CurrentRetrace();
        RunLogoScene();
        retraces = pc::CurrentRetrace() - start;
        keyWaiting = KeyWaiting();
        WaitRetrace();  // the last position on the monitor
      },
      {}, &host);
  EXPECT_FALSE(keyWaiting);
  EXPECT_EQ(watch.lastStep, 980);
  EXPECT_EQ(LogoScroll.columnCounter, uint16_t(-1000));
  EXPECT_EQ(retraces, 1960u);  // two retraces a step
  EXPECT_EQ(watch.planarScans, 1961);
  EXPECT_EQ(watch.mismatchedScans, 0);
  // Each position is on the monitor for two scans. Black: before the first
  // and after the first step (the logo enters in step 2), and after steps
  // 961..980, the last of them scanned once.
  EXPECT_EQ(watch.blackScans, 2 * 2 + 2 * 19 + 1);
  EXPECT_TRUE(watch.firstColumnSeen);
  EXPECT_TRUE(watch.lastColumnSeen);
}

TEST(RunLogoScene, KeyEndsTheStepAndStaysWaiting) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = {101};
  pc::HeadlessHost host(script);
  uint32_t end = 0;
  bool keyWaiting = false;
  RunOnMachine(
      [&] {
        PrepareLogo();
        WaitRetrace();
        RunLogoScene();
        end = pc::CurrentRetrace();
        keyWaiting = KeyWaiting();
      },
      {}, &host);
  // Step n waits for retraces 2n - 1 and 2n; the key at 101 ends step 51.
  EXPECT_EQ(4 * LogoScroll.startAddress + LogoScroll.panStep / 2, 51);
  EXPECT_EQ(end, 102u);
  EXPECT_TRUE(keyWaiting);
}

TEST(RunLogoScene, KeyBeforeTheScrollerLeavesTheLinearMode) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  pc::Picture picture;
  RunOnMachine(
      [&] {
        PrepareLogo();
        pc::PressKey();
        RunLogoScene();
        pc::Scanout(picture);
      },
      {}, &host);
  EXPECT_EQ(picture.mode, pc::DisplayMode::Mode13h);
  EXPECT_EQ(pc::DacColour(65).g, 20);  // the logo's palette is set
}

}  // namespace
