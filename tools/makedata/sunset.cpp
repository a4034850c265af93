// The credits: a sunset over water, and the font whose pixels are shown
// through the same palette.
//
// Palette: 0 the text column's background; 1..56 the font (14 bands of a
// gold chrome gradient, 4 coverage levels each); 57..184 the sky from the
// top of the night to the sun; 185..244 the water; 245..254 silhouettes.
#include "art.h"
#include "pictures.h"

namespace gen {

namespace {

constexpr Rgb kPanel = {2, 1, 6};
constexpr int kFontFirst = 1, kFontBands = 14, kFontLevels = 4;
constexpr int kSkyFirst = 57, kSkyCount = 128;
constexpr int kWaterFirst = 185, kWaterCount = 60;
constexpr int kLandFirst = 245, kLandCount = 10;

constexpr int kHorizon = 122;
constexpr int kSunX = 84, kSunY = 104, kSunR = 27;

constexpr Rgb kChrome[kFontBands] = {
    {63, 63, 52}, {63, 61, 42}, {63, 57, 32}, {62, 51, 22}, {60, 43, 13}, {55, 34, 8},
    {44, 22, 5},  {30, 12, 4},  {50, 28, 7},  {59, 39, 11}, {63, 49, 19}, {63, 56, 31},
    {63, 60, 43}, {63, 63, 55}};

Palette SunsetPalette() {
  Palette p{};
  SetColour(p, 0, kPanel);
  for (int band = 0; band < kFontBands; ++band) {
    for (int level = 1; level <= kFontLevels; ++level) {
      SetColour(p, kFontFirst + band * kFontLevels + level - 1,
                MixColour(kPanel, kChrome[band], kOne * level / kFontLevels));
    }
  }
  Ramp(p, kSkyFirst, kSkyCount,
       {{0, {3, 2, 13}},
        {150, {10, 4, 23}},
        {310, {24, 6, 30}},
        {470, {42, 10, 28}},
        {590, {54, 17, 20}},
        {700, {61, 29, 10}},
        {810, {63, 42, 12}},
        {900, {63, 53, 26}},
        {1000, {63, 63, 54}}});
  Ramp(p, kWaterFirst, kWaterCount,
       {{0, {1, 1, 5}},
        {250, {5, 3, 14}},
        {500, {16, 7, 23}},
        {700, {36, 14, 22}},
        {850, {55, 30, 14}},
        {1000, {63, 57, 36}}});
  Ramp(p, kLandFirst, kLandCount, {{0, {2, 1, 5}}, {600, {7, 3, 11}}, {1000, {16, 6, 16}}});
  return p;
}

// The sky's position in the sky ramp at a point, in 1/256 steps, without
// clouds: darker at the top, brighter towards the horizon and the sun.
int64_t SkyAt(int64_t x, int64_t y) {
  const int64_t u = Clamp(y * kOne / kHorizon, 0, kOne);
  int64_t t = 6 * kOne + 92 * (u + u * u / kOne) / 2;
  const int64_t dx = x - kSunX, dy = (y - kSunY) * 6 / 5;
  const int64_t r2 = dx * dx + dy * dy;
  t += 34 * kOne * 900 / (900 + r2);
  t += 16 * kOne * 12000 / (12000 + r2);
  return t / 256;  // 1/256 steps
}

}  // namespace

mat::Image MakeSunset() {
  Canvas canvas(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (y <= kHorizon) {
        int64_t t = SkyAt(x, y);
        const int64_t dx = x - kSunX, dy = (y - kSunY) * 6 / 5;  // round on a 4:3 screen
        const int64_t r2 = dx * dx + dy * dy;
        if (r2 < kSunR * kSunR) t = (127 * 256) - 6 * 256 * r2 / (kSunR * kSunR);
        // Long thin clouds, dark against the glow, crossing the sun.
        if (y > 34) {
          const int64_t n = Fractal(int64_t(x) * 256 / 70, int64_t(y) * 256 * 10 / 45, 4, 11);
          const int64_t band = Smooth((n - 30000) * kOne / 14000);
          const int64_t fade = Smooth((y - 34) * kOne / 30) * Smooth((kHorizon - 2 - y) * kOne / 10) / kOne;
          const int64_t alpha = band * fade / kOne;
          const int64_t dark = SkyAt(x, y) * 45 / 100 + (r2 < 60 * 60 ? 12 * 256 : 0);
          t = t + (dark - t) * alpha / kOne;
        }
        // A few stars in the night at the top.
        if (y < 60) {
          const uint32_t h = Hash(x, y, 5);
          if (h % 600 == 0) t += (20 + int64_t(h >> 24) % 24) * 256 * (60 - y) / 60;
        }
        canvas.at(x, y) = Quantise(t, kSkyFirst, kSkyCount, x, y);
      } else {
        // The water reflects the sky, squeezed, darker, broken by waves.
        const int64_t d = y - kHorizon;
        const int64_t ys = kHorizon - d * 3 / 2;
        const int64_t wave = Fractal(int64_t(x) * 256 / 24 + d * 9, int64_t(y) * 256 * 3 / 2, 3, 23);
        int64_t w = SkyAt(x + (wave - 32768) * 6 / 65536, std::max<int64_t>(ys, 0)) * 40 / 100;
        w -= d * 256 / 6;
        w += (wave - 32768) * 6 * 256 / 65536;
        // The sun's path of light: a column of glittering streaks.
        const int64_t width = 9 + d * 9 / 10;
        const int64_t off = x - kSunX;
        const int64_t near = Clamp(kOne - (off < 0 ? -off : off) * kOne / width, 0, kOne);
        const int64_t glitter = Smooth((wave - 30000) * kOne / 16000);
        w += (59 * 256 - w) * (near * near / kOne) / kOne * glitter / kOne * (90 - d) / 90;
        canvas.at(x, y) = Quantise(Clamp(w, 0, 59 * 256), kWaterFirst, kWaterCount, x, y);
      }
    }
  }
  // Silhouettes on the horizon: a far range on the right, a headland on the
  // left; their tops catch a little light.
  for (int x = 0; x < 320; ++x) {
    const int64_t n = Fractal(int64_t(x) * 256 / 36, 0, 4, 31);
    int64_t top = kHorizon + 1;
    if (x > 138) {
      const int64_t rise = Smooth((x - 138) * kOne / 60);
      top = kHorizon + 1 - (3 + 14 * n / 65536) * rise / kOne;
    }
    if (x < 44) {
      const int64_t head = (44 - x) * (44 - x) / 60 + 4 + 6 * n / 65536;
      top = std::min(top, kHorizon + 1 - head);
    }
    for (int y = int(top); y <= kHorizon; ++y) {
      const int64_t shade = Clamp((9 - (y - top) * 2) * 256, 0, 9 * 256);
      canvas.at(x, y) = Quantise(shade, kLandFirst, kLandCount, x, y);
    }
  }
  return ToImage(canvas, SunsetPalette());
}

mat::Image MakeFont() {
  Canvas canvas(320, 200);
  LetterStyle style{};
  style.height = 26 * 256;
  style.width = 10 * 256;
  style.stem = 3 * 256;
  style.bar = 4 * 256;
  style.cut = 2 * 256;
  style.cutY = 3 * 256;
  style.innerCut = 256;
  style.mono = true;
  // Slots 0..13 A..N, 14 unused, 15..26 O..Z, 27 the space, 28 0FAh.
  for (int slot = 0; slot < 29; ++slot) {
    char c;
    if (slot < 14) {
      c = char('A' + slot);
    } else if (slot == 14) {
      continue;
    } else if (slot < 27) {
      c = char('A' + slot - 1);
    } else if (slot == 27) {
      continue;
    } else {
      c = char(0xFA);
    }
    const Shape glyph = Transform(Letter(c, style), 1, 1, 1, 1, 0, 256);
    const Field cover = Cover(glyph, 10, 28);
    for (int y = 0; y < 28; ++y) {
      const int band = int(Clamp((y - 1) * kFontBands / 26, 0, kFontBands - 1));
      for (int x = 0; x < 10; ++x) {
        const int level = int(DivRound(cover.at(x, y) * kFontLevels, 4096));
        if (level > 0) canvas.at(11 * slot + x, y) = uint8_t(kFontFirst + band * kFontLevels + level - 1);
      }
    }
  }
  return ToImage(canvas, SunsetPalette());
}

}  // namespace gen
