/*
 * Checks the fire tunnel's lookup table, filters, drawing and palette, then the step counts of the
 * whole show. The table holds a fire offset for each of 160 by 200 cells, the filters rework the
 * fire in place, and DrawTunnel writes the fire byte behind each entry as two pixels. Reference
 * filters written out plainly give the expected bytes; as a pass reads cells it has already
 * changed, its ascending order is part of the result.
 */
#include "effects/firetunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/headless_run.h"
#include "support/show_events.h"
#include "video/vga_output.h"

namespace {

using Buffer = std::vector<uint8_t>;
std::span<uint8_t, 65536> Span(Buffer& b) { return std::span<uint8_t, 65536>(b.data(), 65536); }

// A row is 160 entries of two bytes, low byte first.
uint16_t TableEntry(const Buffer& table, int x, int y) {
  return uint16_t(table[320 * y + 2 * x] | table[320 * y + 2 * x + 1] << 8);
}

TEST(BuildTunnelTable, StatedCellsAndRange) {
  InitTunnel();
  // The filler shows whether the builder writes past the 64,000 bytes of the table.
  Buffer table(65536, 0xAB);
  BuildTunnelTable(Span(table));
  // An entry is an offset into fire rows of 320 bytes: 43,344 is row 135, column 144, while its
  // neighbours 43,665 and 43,663 are row 136, columns 145 and 143.
  const struct { int x, y; uint16_t entry; } cells[] = {
      {80, 100, 63'104},  // the centre shows the bottom of the fire
      {0, 0, 35'066},     {159, 199, 35'546},
      {80, 0, 43'344},    // above the centre a = -240: one fire row higher
      {79, 0, 43'665},    {81, 0, 43'663},
  };
  for (const auto& c : cells) EXPECT_EQ(TableEntry(table, c.x, c.y), c.entry) << c.x << "," << c.y;
  uint16_t low = 0xFFFF, high = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 160; ++x) {
      low = std::min(low, TableEntry(table, x, y));
      high = std::max(high, TableEntry(table, x, y));
    }
  EXPECT_EQ(low, 34'983);
  EXPECT_EQ(high, 63'104);
  EXPECT_TRUE(std::all_of(table.begin() + 64000, table.end(), [](uint8_t b) { return b == 0xAB; }));
}

// The filters as written: in place, ascending, every offset modulo 65,536.
void ReferenceSpread(Buffer& b, uint32_t first, uint32_t cells) {
  // A cell is two equal bytes. Its left neighbour already has this pass's value, the right one and
  // the one below usually still the old; only a pass that wraps can meet changed cells there.
  for (uint32_t c = 0; c < cells; ++c) {
    const uint32_t p = (first + 2 * c) % 65536;
    auto at = [&](int32_t delta) { return uint32_t(b[(p + 65536 + delta) % 65536]); };
    const uint32_t n = (at(-320) + at(320) + at(2) + at(-2)) / 4;
    const uint8_t v = uint8_t((n + at(320)) / 2);
    b[p] = v;
    b[(p + 1) % 65536] = v;
  }
}
void ReferenceSmooth(Buffer& b) {
  for (uint32_t p = 32000; p < 64000; p += 2) {
    // The doubled byte below keeps the weights at four, so the largest sum, 4 * 255, still gives
    // 255.
    const uint8_t v = uint8_t((2 * b[p + 320] + b[p] + b[p - 320]) / 4);
    b[p] = b[p + 1] = v;
  }
}

Buffer RandomFire(uint32_t seed) {
  Buffer b(65536);
  for (uint8_t& v : b) {
    seed = seed * 1'103'515'245u + 12'345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    v = uint8_t(seed >> 24);
  }
  return b;
}

TEST(FireFilters, MatchTheInPlacePasses) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    Buffer fire = RandomFire(seed), expected = fire;
    SpreadFire(Span(fire));
    ReferenceSpread(expected, 32000, 16000);
    EXPECT_EQ(fire, expected);

    SpreadFireLow(Span(fire));
    // 8,000 cells are 16,000 bytes, so the pass runs past 65,536 and ends at 72,000 - 65,536 =
    // 6,464.
    ReferenceSpread(expected, 56000, 8000);
    EXPECT_EQ(fire, expected);

    SmoothFireVertical(Span(fire));
    ReferenceSmooth(expected);
    EXPECT_EQ(fire, expected);
  }
}

TEST(FireFilters, OneCellByHand) {
  Buffer fire(65536, 0);
  fire[40000 + 320] = 100;  // below, counted twice: (100 / 4 + 100) / 2
  fire[40000 + 2] = 8;      // to the right (the previous pass's value)
  SpreadFire(Span(fire));
  // The bytes above and to the left are still 0: 108 / 4 = 27, and (27 + 100) / 2 rounds down to
  // 63.
  EXPECT_EQ(fire[40000], (108 / 4 + 100) / 2);
  EXPECT_EQ(fire[40001], fire[40000]);
}

TEST(SpreadFireLow, WrapsToTheTopOfTheBuffer) {
  Buffer fire = RandomFire(7), before = fire;
  SpreadFireLow(Span(fire));
  // Cells 56,000..65,534 and then 0..6,462; nothing between.
  EXPECT_TRUE(std::equal(fire.begin() + 6464, fire.begin() + 56000, before.begin() + 6464));
  const auto changed = [&](uint32_t from, uint32_t to) {
    uint32_t n = 0;
    for (uint32_t i = from; i < to; i += 2) n += fire[i] != before[i];
    return n;
  };
  // The pass covers 3,232 cells here and 4,768 at the end of the buffer; the limits are lower
  // because a new value can happen to equal the old one.
  EXPECT_GT(changed(0, 6464), 3000u);
  EXPECT_GT(changed(56000, 65536), 4000u);
  // Cell 0 reads 65,216 above and 65,534 to its left, both already this pass's values.
  const uint32_t n = (fire[65216] + before[320] + before[2] + fire[65534]) / 4;
  // A cell is written once in a pass, so the bytes read after the call are the ones cell 0 was
  // computed from.
  EXPECT_EQ(fire[0], uint8_t((n + before[320]) / 2));
  EXPECT_EQ(fire[6462], fire[6463]);
}

TEST(DrawTunnel, TwoPixelsPerEntryStraightToTheScreen) {
  RunOnMachine([] {
    SetGraphMode();
    Buffer table(65536), fire(65536);
    for (uint32_t k = 0; k < 32000; ++k) {
      // The odd factor makes all 32,000 entries distinct modulo 65,536. Entry 1 is 40,503 (9E37h),
      // so pixels 2 and 3 show 9Eh ^ 37h = 169.
      const uint16_t e = uint16_t(k * 40'503u);
      table[2 * k] = uint8_t(e);
      table[2 * k + 1] = uint8_t(e >> 8);
    }
    for (uint32_t i = 0; i < 65536; ++i) fire[i] = uint8_t(i ^ (i >> 8));
    DrawTunnel(Span(table), Span(fire));
    const auto screen = Screen();
    for (uint32_t k = 0; k < 32000; ++k) {
      const uint16_t e = uint16_t(k * 40'503u);
      ASSERT_EQ(screen[2 * k], fire[e]) << k;
      ASSERT_EQ(screen[2 * k + 1], fire[e]) << k;
    }
  });
}

TEST(SetFirePalette, RampsOverTheDefaultPalette) {
  RunOnMachine([] {
    SetGraphMode();
    // Read after the mode is set and before the ramps, as index 0 and those from 161 on must keep
    // these colours.
    std::vector<pc::DacEntry> defaults;
    for (int i = 0; i < 256; ++i) defaults.push_back(pc::DacColour(uint8_t(i)));
    SetFirePalette();
    const struct { int index; uint8_t r, g, b; } ramp[] = {
        {1, 1, 0, 0},     {32, 63, 0, 0},     {33, 63, 1, 0},     {64, 63, 63, 0},
        {65, 63, 63, 1},  {96, 63, 63, 63},   {97, 63, 63, 63},   {160, 63, 63, 63}};
    for (const auto& e : ramp) {
      const pc::DacEntry got = pc::DacColour(uint8_t(e.index));
      EXPECT_EQ(got.r, e.r) << e.index;
      EXPECT_EQ(got.g, e.g) << e.index;
      EXPECT_EQ(got.b, e.b) << e.index;
    }
    for (int i : {0, 161, 200, 247, 255}) {
      const pc::DacEntry got = pc::DacColour(uint8_t(i));
      EXPECT_TRUE(got.r == defaults[i].r && got.g == defaults[i].g && got.b == defaults[i].b) << i;
    }
  });
}

// The whole show on the stand-in data without a key: the retraces between
// the 2D scenes' phases.
TEST(ShowRun, StepCountsWithoutAKey) {
  const ShowRecord& show = WholeShow();
  ASSERT_EQ(show.run.exitCode, 0);
  EXPECT_EQ(show.Value("LogoScrollerEnd", "steps"), 980);
  EXPECT_EQ(show.Phase("LogoScrollerEnd") - show.Phase("LogoScroller"), 2u * 980);
  EXPECT_EQ(show.Phase("FireFades") - show.Phase("Fire4"), 251u);
  // 115 lines of 32 steps, two retraces each, are 7,360 retraces; the cue phase follows 82 steps
  // later, at step 3,762.
  EXPECT_EQ(show.Phase("CreditsRise") - show.Phase("CreditsScroll"), 2u * 115 * 32);
  EXPECT_EQ(show.Phase("CreditsCue") - show.Phase("CreditsScroll"), 2u * 3762);
}

}  // namespace
