// The zooming sprite: a glowing star in the top-left 128x128 pixels, on
// black, with one ramp from black through blue to white.
#include "art.h"
#include "pictures.h"

namespace gen {

namespace {

// A ray along `along` with its width measured by `across`, fading to its
// tip at `length` pixels.
int64_t Spike(int64_t along, int64_t across, int64_t length, int64_t width256) {
  const int64_t a = along < 0 ? -along : along;
  if (a >= length * 256) return 0;
  const int64_t fade = (length * 256 - a) * kOne / (length * 256);
  const int64_t w2 = width256 * width256;
  return fade * fade / kOne * w2 / (w2 + across * across);
}

}  // namespace

mat::Image MakeStar() {
  Palette palette{};
  Ramp(palette, 0, 255,
       {{0, {0, 0, 0}},
        {200, {2, 3, 16}},
        {420, {6, 16, 42}},
        {620, {20, 38, 60}},
        {800, {42, 56, 63}},
        {920, {58, 62, 63}},
        {1000, {63, 63, 63}}});
  SetColour(palette, 255, {63, 63, 63});
  Canvas canvas(320, 200);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Distances in 1/256 pixel from the centre; y is scaled so that the
      // star is round on a 4:3 screen.
      const int64_t dx = int64_t(x) * 256 + 128 - 64 * 256;
      const int64_t dy = (int64_t(y) * 256 + 128 - 64 * 256) * 6 / 5;
      const int64_t r2 = (dx * dx + dy * dy) / 65536;  // square pixels
      const int64_t r = Isqrt(dx * dx + dy * dy);      // 1/256 pixel
      int64_t i = kOne * 50 / (50 + r2) * 4;
      i += kOne * 200 / (200 + r2) * 40 / 100;
      i += Spike(dx, dy, 62, 330) * 120 / 100 + Spike(dy, dx, 62, 330) * 120 / 100;
      const int64_t d1 = (dx + dy) * 181 / 256, d2 = (dx - dy) * 181 / 256;
      i += Spike(d1, d2, 38, 240) * 55 / 100 + Spike(d2, d1, 38, 240) * 55 / 100;
      // Nothing reaches the edge of the square.
      i = Clamp(i - 1800, 0, 3 * kOne);
      i = i * Smooth((62 * 256 - r) * kOne / (10 * 256)) / kOne;
      // Soft saturation: 1 - 1/(1+i).
      const int64_t v = i * kOne / (i + kOne * 4 / 10);
      const int64_t q8 = v * v / kOne * 254 * 256 / kOne * 2 / 3 + v * 254 * 256 / kOne / 3;
      canvas.at(x, y) = q8 < 96 ? 0 : Quantise(q8, 0, 255, x, y);
    }
  }
  return ToImage(canvas, palette);
}

}  // namespace gen
