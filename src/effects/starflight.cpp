/*
 * Adds stars, a bright band and strips of text onto one 8-bit picture, so overlapping shapes sum
 * to higher colour numbers. MakeStarField prepares the vertex records ahead of time; RunStarFlight
 * fetches them into B, then draws, waits for the retrace and presents once per turn of its loop.
 * InitBandTable must have run before AddBrightBand, and InitProjection before PlotStars, since
 * both read offset tables.
 */
#include "effects/starflight.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "assets/mesh.h"
#include "effects/projection.h"
#include "effects/random.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

std::array<uint16_t, 201> BandRowOffsets;

void InitBandTable() {
  for (int r = 0; r <= 200; ++r) BandRowOffsets[r] = uint16_t(r * 320);
}

void MakeStarField(const WorkBuffer& block) {
  for (uint32_t i = 0; i < 8000; ++i) {
    // The draws come in the order x, y, z; another order would give different stars from the same
    // generator state.
    const int16_t x = int16_t(int32_t(Random(150)) - 75);
    const int16_t y = int16_t(int32_t(Random(100)) - 50);
    const int16_t z = int16_t(int32_t(Random(100)) - 50);
    const int16_t words[3] = {x, y, z};
    std::memcpy(block.data + 8 * i, words, sizeof words);
  }
  ComputeXyTerms(block);
}

void PlotStars(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
               int16_t lastIndex, std::span<const uint8_t, 65536> vertices,
               std::span<uint8_t, 64000> picture) {
  const Rotation rotation = BuildRotation(pitch, yaw, roll);
  const int32_t centreX = int16_t(centre >> 16), centreY = int16_t(centre);
  // 8,192 records of 8 bytes fill the 64 KB block, so a larger index would read past it.
  const int32_t last = std::min<int32_t>(lastIndex, 8191);
  for (int32_t i = 0; i <= last; ++i) {
    int32_t x, y, z;
    RotatePoint(rotation, ReadVertex(vertices, i), x, y, z);
    const int32_t den = int32_t(uint32_t(z) - uint32_t(distance));
    if (den == 0) continue;
    // With centre 160, x = 50, z = 0 and distance 120, den is -120 and 12,800 / -120 truncates to
    // -106, so sx is 54. A position just left of the screen wraps to a large unsigned value and
    // fails the one test below.
    const uint16_t sx = uint16_t(centreX + x * 256 / den);
    if (sx > 319) continue;
    const uint16_t sy = uint16_t(centreY + y * 256 / den);
    if (sy > 199) continue;
    uint8_t& pixel = picture[RowOffsets[sy] + sx];
    pixel = uint8_t(pixel + 8);
  }
}

void AddBrightBand(int16_t row, std::span<uint8_t, 64000> picture) {
  if (row <= -34 || row >= 199) return;
  // Row -10 leaves rows 0..23: 24 rows, or 7,680 bytes.
  const int32_t first = std::max<int32_t>(row, 0);
  const int32_t last = std::min<int32_t>(row + 33, 199);
  uint8_t* p = picture.data() + BandRowOffsets[first];
  const uint32_t length = BandRowOffsets[last - first + 1];
  for (uint32_t k = 0; k < length; k += 4) StoreGroup(p + k, LoadGroup(p + k) + 0x08080808u);
}

void AddPicture(std::span<const uint8_t> source, std::span<uint8_t> destination,
                uint16_t byteCount) {
  const std::size_t length =
      std::min({std::size_t(byteCount), source.size(), destination.size()}) & ~std::size_t(3);
  for (std::size_t k = 0; k < length; k += 4)
    StoreGroup(destination.data() + k,
               LoadGroup(destination.data() + k) + LoadGroup(source.data() + k));
}

void RunStarFlight() {
  pc::TraceEvent("phase StarFlight");
  WatchForCue(0, 35);  // the flight ends on a row, in any order
  FetchBlock(B, StarFieldBlock);
  FetchBlock(D, WordsBlock);
  SetPalette(D.palette());
  int16_t pitch = 0;
  // wordIndex counts the retraces up to the first strip, then names the strip.
  int16_t wordIndex = -119, wordTimer = 40, bandRow = -154;
  for (;;) {
    PlotStars(pitch, 0, 0, CentreOf(160, 100), 120, 3000, B.bytes(), A.picture());
    if (wordIndex >= 0 && wordIndex <= 4) {
      // Strip wordIndex covers rows 84..117.
      AddPicture(D.bytes().subspan(11'520 * wordIndex), A.bytes().subspan(26'880), 10'880);
      wordTimer = int16_t(wordTimer - 1);
      if (wordTimer == 0) {
        wordTimer = 40;
        wordIndex = int16_t(wordIndex + 1);
        // Takes effect after strip 4, when the band resumes its slide from here.
        bandRow = 86;
      }
    } else {
      // The band gains 2 rows per retrace from -154 and is due at row 84 after 119 of them, just
      // as wordIndex reaches 0 and the first strip takes over those rows.
      AddBrightBand(bandRow, A.picture());
      wordIndex = int16_t(wordIndex + 1);
      bandRow = int16_t(bandRow + 2);
    }
    WaitRetrace();
    PresentAndClear(A.picture(), Screen());
    if (KeyWaiting()) return;
    pitch = int16_t(pitch + 1);
    const uint8_t row = QueryRow();
    if (row >= 35) {
      pc::TraceEvent("phase StarFlightEnd row " + std::to_string(row));
      break;
    }
  }
  if (KeyWaiting()) return;
  FadeToBlack(A.scratch());
}
