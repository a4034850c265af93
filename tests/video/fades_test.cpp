/*
 * Checks the palette fades at two levels: FadeLevel's arithmetic by itself, and the colours that
 * whole fades leave in the DAC of a headless machine. The arithmetic is held against a table of
 * roundings and against 80-bit long double. The fades run inside a DacRecorder, which copies the
 * DAC as each retrace begins. A fade uploads after the retrace it waited for, so an upload is seen
 * in the next copy, and shown[0] is the state before the first one.
 */
#include "video/fades.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "pc/machine.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

using Palette = std::array<uint8_t, 768>;
using Dac = std::array<pc::DacEntry, 256>;

TEST(FadeLevel, StatedRoundings) {
  struct Case {
    int d;
    uint16_t steps, step;
    uint8_t expected;
  } cases[] = {
      {63, 10, 5, 32},     // 31.5 exactly: to the even 32
      {63, 150, 75, 31},   // 63/150 is inexact; the product falls just below 31.5
      {63, 100, 50, 32},   // 31.5 exactly again
      {-63, 10, 5, 224},   // -32 in its low 8 bits
      {1, 2, 1, 0},        // 0.5: to the even 0
      {3, 2, 1, 2},        // 1.5: to 2
      {-255, 1, 1, 1},     // the scaled difference only: -255 & 255
      {0, 7, 3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FadeLevel(c.d, c.steps, c.step), c.expected)
        << "d " << c.d << " steps " << c.steps << " step " << c.step;
}

// A fade ends at the whole difference whatever the number of steps, so an inexact d / steps must
// not spoil the last level. A negative d ends at its low 8 bits: -1 gives 255.
TEST(FadeLevel, EndsAtTheDifferenceFromZero) {
  for (int d = -255; d <= 255; ++d)
    for (int steps = 1; steps <= 300; ++steps) {
      ASSERT_EQ(FadeLevel(d, uint16_t(steps), 0), 0) << d << " / " << steps;
      ASSERT_EQ(FadeLevel(d, uint16_t(steps), uint16_t(steps)), uint8_t(d)) << d << " / " << steps;
    }
}

// Where long double is the 80-bit format with its 64-bit significand, the
// hardware's own arithmetic is the reference.
uint8_t ExtendedReference(int d, uint16_t steps, uint16_t step) {
  // The quotient is rounded to 64 bits before the product is taken, and that order shows: 63 / 150
  // * 75 falls just below 31.5 and gives 31, while 63 * 75 / 150 would be exactly 31.5 and go to
  // the even 32.
  const long double q = static_cast<long double>(d) / static_cast<long double>(steps);
  const long double p = q * static_cast<long double>(step);
  // Rounds in the current mode, by default to nearest with ties to even. Going through long long
  // keeps negative results defined: -32 becomes 224, while converting a negative floating value of
  // that size straight to uint8_t is undefined.
  return uint8_t(static_cast<long long>(std::nearbyintl(p)));
}

TEST(FadeLevel, MatchesExtendedHardwareEverywhere) {
  if (std::numeric_limits<long double>::digits != 64)
    GTEST_SKIP() << "long double is not the 64-bit-significand format here";
  for (int d = -255; d <= 255; ++d)
    for (int steps = 1; steps <= 256; ++steps)
      for (int step = 0; step <= steps; ++step) {
        const uint8_t expected = ExtendedReference(d, uint16_t(steps), uint16_t(step));
        if (FadeLevel(d, uint16_t(steps), uint16_t(step)) != expected)
          FAIL() << "d " << d << " steps " << steps << " step " << step << ": expected "
                 << int(expected);
      }
  // Larger step counts are only sampled: step moves on by 13, or by 1 from a multiple of 97, so it
  // runs 0, 1, 14, 27. It is an int because a uint16_t could wrap past 65535 and the loop would
  // not end.
  for (int steps : {1000, 4097, 30001, 65535})
    for (int d = -255; d <= 255; ++d)
      for (int step = 0; step <= steps; step += (step % 97 == 0 ? 1 : 13)) {
        const uint8_t expected = ExtendedReference(d, uint16_t(steps), uint16_t(step));
        if (FadeLevel(d, uint16_t(steps), uint16_t(step)) != expected)
          FAIL() << "d " << d << " steps " << steps << " step " << step;
      }
}

// Runs `body` in graphics mode on a headless machine and records the DAC as
// each retrace begins.
struct DacRecorder {
  std::vector<Dac> shown;  // shown[k]: the DAC at the start of the k-th retrace of the body
  uint32_t retraces = 0;   // retraces the body waited for

  void Run(const std::function<void()>& body) {
    pc::HeadlessHost::Script script;
    script.echoConsole = false;
    pc::HeadlessHost host(script);
    bool recording = false;
    host.onRetrace = [&](uint32_t) {
      if (!recording) return;
      Dac dac;
      for (int i = 0; i < 256; ++i) dac[i] = pc::DacColour(uint8_t(i));
      shown.push_back(dac);
    };
    RunOnMachine(
        [&] {
          SetGraphMode();
          // Recording begins just after a retrace, so the retraces of the set-up are neither
          // copied nor counted.
          WaitRetrace();
          const uint32_t start = pc::CurrentRetrace();
          recording = true;
          body();
          // Taken before the closing wait, so shown ends up one longer than retraces.
          retraces = pc::CurrentRetrace() - start;
          WaitRetrace();  // the last upload is seen at the next retrace
        },
        {}, &host);
  }
};

bool Same(const pc::DacEntry& e, uint8_t r, uint8_t g, uint8_t b) {
  return e.r == r && e.g == g && e.b == b;
}

void SetEntry255(uint8_t r, uint8_t g, uint8_t b) {
  pc::OutByte(0x3C8, 255);
  pc::OutByte(0x3C9, r);
  pc::OutByte(0x3C9, g);
  pc::OutByte(0x3C9, b);
}

Palette TestTarget() {
  Palette p;
  // 37 is odd, so 64 bytes in a row take each value from 0 to 63 once, starting 11, 48, 21.
  for (int i = 0; i < 768; ++i) p[i] = uint8_t((i * 37 + 11) % 64);
  p[765] = p[766] = p[767] = 200;  // entry 255 of the image never reaches the DAC
  return p;
}

TEST(FadePalette, StepsPlusOneUploadsFromBlackToTheTarget) {
  const Palette target = TestTarget();
  Palette source{}, output{};
  DacRecorder rec;
  rec.Run([&] {
    SetEntry255(10, 20, 30);
    FadePalette(source, target, output, 10);
  });
  // Ten steps make eleven uploads, because step 0 is uploaded too.
  ASSERT_EQ(rec.retraces, 11u);
  ASSERT_EQ(rec.shown.size(), 12u);
  for (int k = 0; k <= 10; ++k) {
    const Dac& dac = rec.shown[k + 1];
    for (int e = 0; e < 255; ++e)
      ASSERT_TRUE(Same(dac[e], FadeLevel(target[3 * e], 10, k), FadeLevel(target[3 * e + 1], 10, k),
                       FadeLevel(target[3 * e + 2], 10, k)))
          << "upload " << k << " entry " << e;
    EXPECT_TRUE(Same(dac[255], 10, 20, 30)) << "upload " << k;
  }
  for (int e = 0; e < 255; ++e) {
    EXPECT_TRUE(Same(rec.shown[1][e], 0, 0, 0));
    EXPECT_TRUE(Same(rec.shown[11][e], target[3 * e], target[3 * e + 1], target[3 * e + 2]));
  }
  EXPECT_EQ(output, target);  // all 768 bytes, entry 255's included
}

TEST(FadePalette, SourceEqualToTargetStaysBlack) {
  const Palette target = TestTarget();
  Palette output{};
  DacRecorder rec;
  // What is shown is the scaled difference, not the source plus it, so equal palettes give 0 at
  // each of the 4 uploads.
  rec.Run([&] { FadePalette(target, target, output, 3); });
  ASSERT_EQ(rec.retraces, 4u);
  for (std::size_t k = 1; k < rec.shown.size(); ++k)
    for (int e = 0; e < 255; ++e) ASSERT_TRUE(Same(rec.shown[k][e], 0, 0, 0)) << k << " " << e;
}

TEST(FadeToBlack, EveryComponentOneLowerPerRetrace) {
  Palette start{};
  for (int i = 0; i < 765; ++i) start[i] = uint8_t(i % 41);  // brightest component 40
  Palette scratch{};
  DacRecorder rec;
  rec.Run([&] {
    SetPalette(start);
    SetEntry255(63, 0, 63);
    // scratch goes in all zero and the DAC still steps down from start, so the fade takes its
    // colours from the DAC, not from this buffer.
    FadeToBlack(scratch);
  });
  ASSERT_EQ(rec.retraces, 64u);
  for (int k = 1; k <= 64; ++k)
    for (int e = 0; e < 255; ++e) {
      // Clamped as an int before narrowing: 40 gives 1 at k = 39 and 0 at k = 64, where -24 would
      // otherwise become 232.
      auto lower = [&](int i) { return uint8_t(std::max(0, start[i] - k)); };
      ASSERT_TRUE(Same(rec.shown[k][e], lower(3 * e), lower(3 * e + 1), lower(3 * e + 2)))
          << "upload " << k << " entry " << e;
      ASSERT_TRUE(Same(rec.shown[k][255], 63, 0, 63));
    }
  // Black from the 40th upload on, not before.
  bool blackAt39 = true;
  for (int e = 0; e < 255; ++e) blackAt39 &= Same(rec.shown[39][e], 0, 0, 0);
  EXPECT_FALSE(blackAt39);
  for (int i = 0; i < 765; ++i) ASSERT_EQ(scratch[i], 0) << i;
}

TEST(FadeToWhite, ThenToBlackEndsBlackAfter128Retraces) {
  Palette start{};
  for (int i = 0; i < 765; ++i) start[i] = uint8_t((i * 5) % 64);
  Palette scratch{};
  scratch[765] = 63;  // beyond the 255 entries: read from nowhere, changed like the rest
  scratch[766] = 70;
  Palette afterWhite{};
  DacRecorder rec;
  rec.Run([&] {
    SetPalette(start);
    FadeToWhite(scratch);
    // Copied here because FadeToBlack changes the same buffer.
    afterWhite = scratch;
    FadeToBlack(scratch);
  });
  ASSERT_EQ(rec.retraces, 128u);
  for (int i = 0; i < 765; ++i) ASSERT_EQ(afterWhite[i], 63) << i;
  EXPECT_EQ(afterWhite[765], 63);
  EXPECT_EQ(afterWhite[766], 134);  // every byte that is not 63 goes up
  for (int e = 0; e < 255; ++e) {
    // The last white upload is seen at the first retrace of the fade to black, the last black one
    // at the recorder's closing wait.
    EXPECT_TRUE(Same(rec.shown[64][e], 63, 63, 63)) << e;
    EXPECT_TRUE(Same(rec.shown[128][e], 0, 0, 0)) << e;
  }
}

}  // namespace
