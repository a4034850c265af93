// The group's logo: "ZORTA" in bevelled letters standing in flames, with a
// dim reflection below. One ramp from black through red and orange to
// white, so that the mean of two indices (the scroller blends neighbours
// that way) is the colour between them.
#include "art.h"
#include "pictures.h"

namespace gen {

mat::Image MakeZorta() {
  Palette palette{};
  Ramp(palette, 0, 255,
       {{0, {0, 0, 0}},
        {120, {10, 0, 2}},
        {280, {34, 3, 2}},
        {440, {54, 12, 2}},
        {600, {62, 30, 4}},
        {760, {63, 48, 12}},
        {880, {63, 59, 36}},
        {1000, {63, 63, 63}}});
  SetColour(palette, 255, {63, 63, 63});

  LetterStyle style{};
  style.height = 92 * 256;
  style.width = 52 * 256;
  style.stem = 14 * 256;
  style.bar = 14 * 256;
  style.cut = 12 * 256;
  style.cutY = 12 * 256;
  style.innerCut = 5 * 256;
  const int64_t gap = 9 * 256;
  const int kTop = 62, kBottom = kTop + 92;
  const int64_t width = TextWidth("ZORTA", style, gap);
  const Shape logo =
      Transform(Text("ZORTA", style, gap), 1, 1, 1, 1, (320 * 256 - width) / 2, kTop * 256);
  const Field cover = Cover(logo, 320, 200);

  // Flames: heat rises from the letters, spreads and cools, like the fire
  // effects of the time.
  Field heat(320, 204);
  // Fed along the tops of the strokes, with hot and cold spots that change
  // every step.
  const auto feed = [&](int step) {
    for (int y = 1; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int64_t c = cover.at(x, y);
        if (c < 2048 || cover.at(x, y - 1) >= 2048) continue;
        const uint32_t h = Hash(x / 2, y, 61 + step);
        const int64_t flicker = (h % 4 == 0) ? 80 : 200 + int64_t(h >> 24) % 56;
        for (int k = 0; k < 3 && y + k < 200; ++k) heat.at(x, y + k) = flicker * 256;
      }
    }
  };
  for (int step = 0; step < 90; ++step) {
    feed(step);
    Field next(320, 204);
    for (int y = 0; y < 202; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int64_t sum = heat.clamped(x - 1, y + 1) + heat.clamped(x, y + 1) +
                            heat.clamped(x + 1, y + 1) + heat.clamped(x, y + 2);
        // A cooling map that drifts upwards with the flames cuts them
        // into tongues.
        const int64_t map = Fractal(int64_t(x) * 256 / 9, (int64_t(y) + step) * 256 / 7, 2, 67);
        const int64_t cool = 420 + map * map / 65536 * 2600 / 65536;
        next.at(x, y) = std::max<int64_t>(sum / 4 - cool, 0);
      }
    }
    heat = next;
  }
  feed(90);

  // The letters: a vertical gradient and a bevel lit from the top left;
  // a dark rim separates them from the flames.
  const Field soft = Blur(cover, 2);
  const Field rim = Blur(cover, 3);
  Canvas canvas(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int64_t c = cover.at(x, y);
      // Flames are drawn only above the bottom of the letters.
      int64_t fire = y < kBottom ? heat.at(x, y) : 0;
      fire = fire * (4096 - std::min<int64_t>(rim.at(x, y) * 3 / 2, 4096)) / 4096;
      int64_t v = fire;
      if (c > 0) {
        const int64_t u = Clamp((y - kTop) * kOne / 92, 0, kOne);
        int64_t metal = (236 - 70 * u / kOne) * 256;
        const int64_t gx = soft.clamped(x + 1, y) - soft.clamped(x - 1, y);
        const int64_t gy = soft.clamped(x, y + 1) - soft.clamped(x, y - 1);
        metal += (gx + gy) * 256 * 22 / 4096;
        metal = Clamp(metal, 60 * 256, 254 * 256);
        v = (v * (4096 - c) + metal * c) / 4096;
      }
      // A dim, rippled reflection of the letters below them.
      if (y >= kBottom + 3 && y < 199) {
        const int d = y - (kBottom + 3);
        const int sy = kBottom - 1 - d * 3 / 2;
        const int ripple = int((Noise(int64_t(y) * 256 / 3, 0, 71) - 32768) * 3 / 65536);
        if (sy >= kTop) {
          const int64_t rc = cover.at(int(Clamp(x + ripple, 0, 319)), sy);
          const int64_t fade = Clamp(kOne - d * kOne / 36, 0, kOne);
          v = std::max(v, rc * 96 * 256 / 4096 * fade / kOne);
        }
      }
      canvas.at(x, y) = Quantise(Clamp(v, 0, 254 * 256), 0, 255, x, y);
    }
  }
  // Row 199 is never shown.
  for (int x = 0; x < 320; ++x) canvas.at(x, 199) = 0;
  return ToImage(canvas, palette);
}

}  // namespace gen
