/*
 * Simulates a fire in B from row 100 down and shows it as tunnel walls through a table of offsets
 * in D. For each retrace RunFireTunnel puts fresh heat into a few rows, a filter carries it
 * upwards in place, and DrawTunnel looks up one fire byte per two screen pixels. The filters take
 * their input from the even byte of each two-byte cell. FillFireRowOffsets must run before the
 * scene and InitTunnel before BuildTunnelTable, because both offset arrays start out as zeros.
 */
#include "effects/firetunnel.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "effects/random.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

std::array<uint16_t, 203> FireRowOffsets;
std::array<uint16_t, 201> TunnelRows;

namespace {

constexpr uint32_t kFireStart = 32'000;  // row 100
constexpr uint32_t kFireEnd = 64'000;    // row 200, the border below the picture
constexpr uint16_t kLowStart = 56'000;   // row 175
constexpr uint16_t kLowCells = 8'000;

uint16_t Entry(std::span<const uint8_t, 65536> table, uint32_t at) {
  return uint16_t(table[at] | table[at + 1] << 8);
}

void StoreWord(std::span<uint8_t, 65536> buffer, uint32_t at, uint16_t w) {
  buffer[at] = uint8_t(w);
  buffer[at + 1] = uint8_t(w >> 8);
}

// 0 with probability 29/32, else 1, 2 or 3; the draws in this order.
uint32_t CellSeed() {
  uint32_t r = Random(4);
  r *= Random(2);
  r *= Random(2);
  r *= Random(2);
  return r;
}

// A seed row of 160 cells: the seed times m, as a word with both bytes set.
void SeedCells(std::span<uint8_t, 65536> fire, uint32_t at, uint32_t m) {
  // The product is cut to 16 bits. With m = 128 a seed of 1 gives 8080h, 2 gives 0100h and 3 gives
  // 8180h; the filters read the low byte, so these count as 128, 0 and 128.
  for (uint32_t x = 0; x < 160; ++x) StoreWord(fire, at + 2 * x, uint16_t(CellSeed() * m * 257));
}

// Rows 175..200 from 30 up to 80 at the bottom.
void GradientFill(std::span<uint8_t, 65536> fire) {
  // Row 200 - k gets 80 - 2k. The 321st byte falls on the first byte of the row below, which was
  // filled one turn earlier and so ends up 2 lower.
  for (uint32_t k = 0; k <= 25; ++k)
    std::memset(&fire[kFireEnd - FireRowOffsets[k]], int(80 - 2 * k), 321);
}

}  // namespace

void FillFireRowOffsets() {
  for (uint32_t y = 0; y < FireRowOffsets.size(); ++y) FireRowOffsets[y] = uint16_t(320 * y);
}

void InitTunnel() {
  for (uint32_t y = 0; y < TunnelRows.size(); ++y) TunnelRows[y] = uint16_t(320 * y);
}

void BuildTunnelTable(std::span<uint8_t, 65536> buffer) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int dx = 2 * x - 160;
      const int dy = 3 * (y - 100) / 2;
      const int d = int(std::lround(std::sqrt(double(dx * dx + dy * dy))));
      int alpha;
      if (dx != 0) {
        // Half a turn spans 160 fire columns. The arctangent covers the right half of the circle,
        // and the choice of a below places the result in its quadrant.
        alpha = int(std::lround(std::atan(double(dy) / double(dx)) * 160.0 / std::numbers::pi));
      } else {
        // Straight up gives a = -240, the same fire column as 80 but one row higher; straight down
        // gives a = 240.
        alpha = dy < 0 ? 240 : 80;
      }
      if (dy == 0) alpha = 0;
      int a;
      if (dx < 0) {
        a = 160 - alpha;
      } else if (dy < 0) {
        a = -alpha;
      } else {
        a = 320 - alpha;
      }
      if (a == 319) a = 318;
      // Each 2.5 units of distance move the lookup about one fire row up, so the tunnel's far end
      // shows the hot bottom rows and the screen edges the upper ones.
      const int v = int(std::lround((65'456 - 4 * d) / 5.0));
      // The cut to 16 bits brings the offset into the fire: at d = 0, v is 13,091 and 6,545 * 320
      // leaves 62,784, in row 196; at the largest d, 219, v is 12,916 and 34,944 is left, in row
      // 109.
      const uint16_t entry = uint16_t((v / 2) * 320 + a);
      StoreWord(buffer, TunnelRows[y] + 2u * x, entry);
    }
  }
}

void SetFirePalette() {
  // The mode set loads the default palette, so it has to come before the entries are written.
  SetGraphMode();
  auto entry = [](int index, int red, int green, int blue) {
    pc::OutByte(kDacWriteIndexPort, uint8_t(index));
    pc::OutByte(kDacDataPort, uint8_t(red));
    pc::OutByte(kDacDataPort, uint8_t(green));
    pc::OutByte(kDacDataPort, uint8_t(blue));
  };
  for (int i = 1; i <= 32; ++i) {
    entry(i, 2 * i - 1, 0, 0);
    entry(i + 32, 63, 2 * i - 1, 0);
    entry(i + 64, 63, 63, 2 * i - 1);
    entry(i + 96, 63, 63, 63);
    entry(i + 128, 63, 63, 63);
  }
}

// Going upwards through memory, a cell sees the new values above and to the left but the old ones
// below and to the right. A lone 64 below gives n = 16 and a new value of (16 + 64) / 2 = 40.
// Rounding down cools the fire. Row 99 is read as the upper border and not written.
void SpreadFire(std::span<uint8_t, 65536> fire) {
  uint8_t* b = fire.data();
  // The left neighbour is the cell just written: kept in a register.
  uint32_t left = b[kFireStart - 2];
  for (uint32_t p = kFireStart; p < kFireEnd; p += 2) {
    const uint32_t below = b[p + 320];
    const uint32_t n = (b[p - 320] + below + b[p + 2] + left) >> 2;
    const uint8_t v = uint8_t((n + below) >> 1);
    b[p] = v;
    b[p + 1] = v;
    left = v;
  }
}

void SpreadFireLow(std::span<uint8_t, 65536> fire) {
  uint8_t* b = fire.data();
  uint16_t p = kLowStart;
  uint32_t left = b[uint16_t(p - 2)];
  // The 8,000 cells run from row 175 past the border row 200 to the end of the buffer, then on
  // through bytes 0..6,463. Unlike SpreadFire, this pass therefore also changes the border row.
  for (uint32_t cell = 0; cell < kLowCells; ++cell, p = uint16_t(p + 2)) {
    const uint32_t below = b[uint16_t(p + 320)];
    const uint32_t n = (b[uint16_t(p - 320)] + below + b[uint16_t(p + 2)] + left) >> 2;
    const uint8_t v = uint8_t((n + below) >> 1);
    b[p] = v;
    b[uint16_t(p + 1)] = v;
    left = v;
  }
}

void SmoothFireVertical(std::span<uint8_t, 65536> fire) {
  uint8_t* b = fire.data();
  for (uint32_t p = kFireStart; p < kFireEnd; p += 2) {
    // The cell below is still the old one when it is read, so heat climbs one row per pass: 128
    // below two cold cells gives 64.
    const uint8_t v = uint8_t((2 * b[p + 320] + b[p] + b[p - 320]) >> 2);
    b[p] = v;
    b[p + 1] = v;
  }
}

void DrawTunnel(std::span<const uint8_t, 65536> table, std::span<const uint8_t, 65536> fire) {
  uint8_t* screen = Screen().data();
  for (uint32_t k = 0; k < 16'000; ++k) {
    const uint8_t p0 = fire[Entry(table, 4 * k)];
    const uint8_t p1 = fire[Entry(table, 4 * k + 2)];
    const uint32_t group = p0 | p0 << 8 | uint32_t(p1) << 16 | uint32_t(p1) << 24;
    std::memcpy(screen + 4 * k, &group, 4);
  }
}

void RunFireTunnel() {
  const auto fire = B.bytes();
  const auto table = D.bytes();
  // Ends a frame of any phase. A false result makes the scene return at once, without the closing
  // fades.
  auto retraceEnd = [&] {
    if (KeyWaiting()) return false;
    WaitRetrace();
    DrawTunnel(table, fire);
    return true;
  };

  ClearPicture(Screen());
  FetchBlock(D, TunnelTableBlock);
  ClearPicture(B.picture());
  ClearPicture(Screen());
  SetFirePalette();
  pc::TraceEvent("phase FireCue");
  WaitForCue(12, 21);
  pc::TraceEvent("phase Fire1");
  WatchForCue(13, 0);

  // Phase 1: a seed line sinks from row 100 to the border row 200.
  uint16_t s = 0;
  do {
    // From s = 100 on the seeds land in row 200, which the filter reads for row 199 but does not
    // write.
    SeedCells(fire, FireRowOffsets[s] + kFireStart, 128);
    SmoothFireVertical(fire);
    if (!retraceEnd()) return;
    if (s < 100) ++s;
  } while (QueryOrder(255) < 13);
  pc::TraceEvent("phase Fire2");

  // Phase 2: seeds in row 175 over a flat bed, random heat below.
  std::memset(&fire[kLowStart], 16, kFireEnd - kLowStart + 1);
  WaitForCue(13, 0);
  WatchForCue(14, 0);
  do {
    SeedCells(fire, kLowStart, 192);
    // These 320 bytes start at column 280 of row 198 and end in row 199, with values 18..130.
    for (uint32_t x = 0; x < 320; ++x) fire[63'640 + x] = uint8_t(Random(8) * 16 + 18);
    SmoothFireVertical(fire);
    if (!retraceEnd()) return;
  } while (QueryOrder(255) < 14);
  pc::TraceEvent("phase Fire3");

  // Phase 3: random heat in rows 175 and 199, spread in four directions.
  GradientFill(fire);
  WatchForCue(15, 0);
  do {
    // A value is drawn for each byte although the filters ignore the odd ones; drawing fewer would
    // shift the random sequence for everything after it.
    for (uint32_t x = 0; x < 320; ++x) fire[kLowStart + x] = uint8_t(Random(8) * 15 + 18);
    for (uint32_t x = 0; x < 320; ++x) fire[63'680 + x] = uint8_t(Random(8) * 25);
    SpreadFire(fire);
    SpreadFireLow(fire);
    if (!retraceEnd()) return;
  } while (QueryOrder(255) < 15);
  pc::TraceEvent("phase Fire4");

  // Phase 4: a steady blaze from row 199 for a fixed 251 retraces.
  GradientFill(fire);
  for (s = 0; s <= 250; ++s) {
    // The heat is renewed each time because SpreadFire overwrites row 199 after row 198 has taken
    // it up.
    std::memset(&fire[63'680], 192, 320);
    SpreadFire(fire);
    SpreadFireLow(fire);
    if (!retraceEnd()) return;
  }

  pc::TraceEvent("phase FireFades");
  FadeToWhite(A.scratch());
  FadeToBlack(A.scratch());
}
