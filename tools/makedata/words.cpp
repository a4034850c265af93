// The star flight's words: five strips of text, strip n in rows 36n..36n+33,
// added onto the star field.
//
// Palette, designed for sums: a star adds 8, the bright band adds 8.
//   0..127    stars: 8k looks like k stars on one pixel (0 is black)
//   128..254  the words: a fire ramp; letters sit in its upper part, so a
//             star or two on a letter only brightens it; their glow and
//             edges use the dark part.
#include "art.h"
#include "pictures.h"

namespace gen {

namespace {

constexpr const char* kWords[5] = {"ZORTA", "PRESENTS", "A NEW DEMO", "FOR QUELTA PARTY",
                                   "ZEPHYR DIVE"};
constexpr int kTextFirst = 128, kTextCount = 127;

Palette WordsPalette() {
  Palette p{};
  // k stars on one pixel: one is a cool blue (the bright band alone is one
  // star's worth), two and more quickly white.
  constexpr Rgb kStars[6] = {{0, 0, 0}, {20, 24, 40}, {44, 48, 60}, {56, 60, 63}, {62, 63, 63}, {63, 63, 63}};
  for (int v = 0; v < 128; ++v) {
    const int k = std::min(v / 8, 4);
    SetColour(p, v, MixColour(kStars[k], kStars[k + 1], (v % 8) * kOne / 8));
  }
  Ramp(p, kTextFirst, kTextCount,
       {{0, {0, 0, 0}},
        {160, {22, 2, 3}},
        {360, {48, 10, 4}},
        {540, {62, 28, 6}},
        {700, {63, 46, 14}},
        {840, {63, 57, 32}},
        {1000, {63, 63, 58}}});
  return p;
}

}  // namespace

mat::Image MakeWords() {
  Canvas canvas(320, 200);
  LetterStyle style{};
  style.height = 24 * 256;
  style.width = 16 * 256;
  style.stem = 9 * 128;
  style.bar = 4 * 256;
  style.cut = 4 * 256;
  style.cutY = 4 * 256;
  style.innerCut = 3 * 128;
  const int64_t gap = 3 * 256;
  for (int n = 0; n < 5; ++n) {
    const int64_t width = TextWidth(kWords[n], style, gap);
    const Shape text = Transform(Text(kWords[n], style, gap), 1, 1, 1, 1,
                                 (320 * 256 - width) / 2, 5 * 256);
    const Field cover = Cover(text, 320, 34);
    const Field glow = Blur(cover, 3);
    for (int y = 0; y < 34; ++y) {
      // Brighter at the top of the letters, a darker band below the middle.
      const int64_t row = Clamp(y - 5, 0, 23);
      const int64_t shade = row < 12 ? 102 - row * 2 : 70 + (row - 12) * 2;
      for (int x = 0; x < 320; ++x) {
        const int64_t c = cover.at(x, y);
        const int64_t letter = shade * 256 * c / 4096;
        const int64_t halo = 34 * 256 * Clamp(glow.at(x, y), 0, 2048) / 2048;
        const int64_t b = std::max(letter, halo);
        if (b < 3 * 256) continue;
        canvas.at(x, 36 * n + y) = Quantise(b, kTextFirst, kTextCount, x, y);
      }
    }
  }
  return ToImage(canvas, WordsPalette());
}

}  // namespace gen
