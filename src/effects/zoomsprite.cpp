/*
 * Flies a square sprite along a curve: a single 8-bit counter, zoom, gives the angle into the path
 * tables, the vertical drift and the size. RunZoomSprite packs the sprite into B, then blits it
 * into A and presents A once per retrace. FillPathTables must have run before the scene.
 */
#include "effects/zoomsprite.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "memory/program_state.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

std::array<int16_t, 261> PathCos, PathSin;

void FillPathTables() {
  for (int i = 0; i <= 260; ++i) {
    const double angle = i * std::numbers::pi / 128.0;
    PathCos[i] = int16_t(std::lround(std::cos(angle) * 256.0));
    PathSin[i] = int16_t(std::lround(std::sin(angle) * 256.0));
  }
}

void BlitScaledSprite(int16_t x, int16_t y, uint16_t size, std::span<const uint8_t, 16384> sprite,
                      std::span<uint8_t, 64000> picture) {
  // step / 256 source pixels per picture pixel; size * step never exceeds
  // 32,640, so every pick stays within the sprite's 128 rows and columns.
  const uint32_t step = size != 0 ? 32'640u / size : 32'640u;
  const int32_t half = size / 2;
  const int32_t left = int32_t(x) - half;
  const int32_t top = int32_t(y) - half;
  // The bounds are inclusive: size 64 covers offsets 0..64, with step 510 and a last pick of 64 *
  // 510 / 256 = 127.
  int32_t lastRow = size;
  int32_t lastCol = size;
  if (top > 199) return;
  if (top + int32_t(size) > 199) lastRow = 199 - top;
  if (left + int32_t(size) > 319) lastCol = 319 - left;
  if ((top < 0 && top + int32_t(size) < 1) || (left < 0 && left + int32_t(size) < 1)) return;

  // Rows above and columns left of the picture are skipped; the part drawn
  // shows the same sprite pixels as it would without the edge.
  const int32_t firstRow = std::max(0, -top);
  const int32_t firstCol = std::max(0, -left);
  // A square wholly right of the picture has a negative lastCol: left = 330 gives -11.
  if (firstCol > lastCol) return;
  uint32_t sourceRow = uint32_t(firstRow) * step;
  for (int32_t i = firstRow; i <= lastRow; ++i, sourceRow += step) {
    const uint8_t* from = sprite.data() + (sourceRow >> 8) * 128;
    uint8_t* to = picture.data() + (top + i) * 320 + left + firstCol;
    uint32_t sourceCol = uint32_t(firstCol) * step;
    for (int32_t j = firstCol; j <= lastCol; ++j, sourceCol += step) *to++ = from[sourceCol >> 8];
  }
}

void RunZoomSprite() {
  pc::TraceEvent("phase ZoomSprite");
  FetchBlock(A, StarBlock);
  SetPalette(A.palette());
  // The blitter expects rows 128 bytes apart, so the square is cut out of the 320-byte rows before
  // A is cleared.
  for (int r = 0; r < 128; ++r) std::copy_n(&A[r * 320], 128, &B[r * 128]);
  ClearPicture(A.picture());

  const auto sprite = B.bytes().first<16384>();
  uint8_t zoom = 255;
  for (int retrace = 0; retrace < 32; ++retrace) {
    // At zoom 255 the centre is (224, 254) and the size 127, so only its top rows, on screen rows
    // 191..199, show.
    BlitScaledSprite(int16_t(PathCos[zoom] / 4 + 160), int16_t(PathSin[zoom] / 4 + zoom),
                     uint16_t(zoom / 2), sprite, A.picture());
    if (KeyWaiting()) return;
    WaitRetrace();
    PresentAndClear(A.picture(), Screen());
    // Each step takes off an eighth plus 1: 255, 223, 195. The 1 keeps zoom falling below 8, where
    // the eighth is 0.
    zoom = uint8_t(zoom - (zoom / 8 + 1));
  }
  if (KeyWaiting()) return;
  pc::TraceEvent("phase ZoomSpriteCue");
  WaitForCue(0, 2);
  if (KeyWaiting()) return;
  pc::TraceEvent("phase ZoomSpriteFade");
  FadeToBlack(B.scratch());
}
