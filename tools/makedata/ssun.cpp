// The mesh scenes' picture: a sun, a ringless blue planet and a nebula.
//
// Lines are added onto this picture (a line adds 1, an edge shared by two
// faces 2) and, in the title scene, drawn with colours 6 and 4 on black, so
// the palette is laid out for sums:
//   0          black (the picture itself never uses it)
//   1..63      line colours on black, for the title: 4 and 8 gold, 6 and
//              12 blue, 10 and sums above 12 pale and white
//   64..251    47 picture colours in groups of four: the colour itself and
//              three steps towards the line green (one, two, three lines)
//   252..254   white
#include "art.h"
#include "pictures.h"

namespace gen {

namespace {

constexpr int kGroupFirst = 64, kGroups = 47;
constexpr int kSpace = 0, kSpaceCount = 12;
constexpr int kSun = 12, kSunCount = 22;
constexpr int kPlanet = 34, kPlanetCount = 13;

constexpr Rgb kLineGreen = {12, 63, 46};

Rgb LineColour(int v) {
  switch (v) {
    case 1: return {0, 40, 30};
    case 2: return {8, 54, 42};
    case 3: return {22, 62, 52};
    case 4: return {44, 28, 6};
    case 5: return {50, 34, 10};
    case 6: return {6, 30, 54};
    case 7: return {12, 38, 58};
    case 8: return {60, 42, 12};
    case 9: return {62, 48, 20};
    case 10: return {44, 50, 58};
    case 11: return {50, 54, 60};
    case 12: return {16, 50, 63};
    case 13: return {26, 54, 63};
    case 16: return {63, 56, 30};
    default: break;
  }
  const int64_t t = Clamp((v - 14) * kOne / 22, 0, kOne);
  return MixColour({40, 58, 63}, {63, 63, 63}, t);
}

Palette SsunPalette() {
  Palette p{};
  for (int v = 1; v < 64; ++v) SetColour(p, v, LineColour(v));
  Palette bases{};
  Ramp(bases, kSpace, kSpaceCount,
       {{0, {1, 1, 4}}, {250, {4, 4, 15}}, {550, {13, 6, 24}}, {800, {30, 11, 34}}, {1000, {48, 30, 50}}});
  Ramp(bases, kSun, kSunCount,
       {{0, {4, 1, 4}},
        {200, {30, 4, 4}},
        {420, {58, 20, 4}},
        {600, {63, 40, 10}},
        {780, {63, 55, 26}},
        {900, {63, 62, 46}},
        {1000, {63, 63, 63}}});
  Ramp(bases, kPlanet, kPlanetCount,
       {{0, {1, 2, 5}}, {300, {5, 10, 20}}, {600, {12, 26, 36}}, {850, {24, 42, 50}}, {1000, {44, 58, 62}}});
  for (int g = 0; g < kGroups; ++g) {
    const Rgb base = GetColour(bases, g);
    const int first = kGroupFirst + 4 * g;
    SetColour(p, first, base);
    SetColour(p, first + 1, MixColour(base, kLineGreen, kOne * 45 / 100));
    SetColour(p, first + 2, MixColour(base, kLineGreen, kOne * 68 / 100));
    SetColour(p, first + 3, MixColour(base, {36, 63, 56}, kOne * 85 / 100));
  }
  for (int v = 252; v < 256; ++v) SetColour(p, v, {63, 63, 63});
  return p;
}

// A picture colour: ramp `first` of `count` groups at q8 (1/256 steps).
uint8_t GroupColour(int first, int count, int64_t q8, int x, int y) {
  const int step = int(Clamp(DitherStep(q8, x, y), 0, count - 1));
  return uint8_t(kGroupFirst + 4 * (first + step));
}

constexpr int kSunX = 236, kSunY = 56, kSunR = 17;
constexpr int kPlanetX = 30, kPlanetY = 250, kPlanetR = 190;

}  // namespace

mat::Image MakeSsun() {
  Canvas canvas(320, 200);
  // The light comes from the sun: its direction from the planet's centre.
  const int64_t lx0 = kSunX - kPlanetX, ly0 = kSunY - kPlanetY, lz0 = -110;
  const int64_t ll = Isqrt(lx0 * lx0 + ly0 * ly0 + lz0 * lz0);
  const int64_t lx = lx0 * kOne / ll, ly = ly0 * kOne / ll, lz = lz0 * kOne / ll;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int64_t px = x - kPlanetX, py = (y - kPlanetY) * 6 / 5;  // square on a 4:3 screen
      const int64_t pr2 = px * px + py * py;
      if (pr2 < int64_t(kPlanetR) * kPlanetR) {
        // A sphere lit from the sun; cloud bands follow the latitude.
        const int64_t nx = px * kOne / kPlanetR, ny = py * kOne / kPlanetR;
        const int64_t nz = Isqrt(Clamp(kOne * kOne - nx * nx - ny * ny, 0, kOne * kOne));
        const int64_t lambert = Clamp((nx * lx + ny * ly + nz * lz) / kOne, 0, kOne);
        const int64_t lat = ny + (Fractal(int64_t(x) * 256 / 50, int64_t(y) * 256 / 12, 3, 41) - 32768) / 5;
        const int64_t band = Noise(0, lat * 256 * 7 / kOne, 43);
        const int64_t albedo = kOne * 55 / 100 + band * 45 / 100;
        int64_t light = lambert * albedo / kOne;
        // The lit limb glows through the atmosphere.
        const int64_t rim = Clamp(kOne - nz * 4, 0, kOne);
        light += rim * Clamp(lambert * 3, 0, kOne) / kOne * 55 / 100;
        const int64_t q8 = Clamp(light * (kPlanetCount - 1) * 256 / kOne + 64, 0, (kPlanetCount - 1) * 256);
        canvas.at(x, y) = GroupColour(kPlanet, kPlanetCount, q8, x, y);
        continue;
      }
      // Space: a nebula in a diagonal band, stars, and the sun's glow.
      const int64_t diag = (int64_t(x) * 2 - int64_t(y) * 3 - 170);
      const int64_t bandFade = Clamp(kOne - diag * diag * kOne / (260 * 260), 0, kOne);
      const int64_t n = Fractal(int64_t(x) * 256 / 90, int64_t(y) * 256 / 70, 5, 47);
      int64_t neb = Clamp((n - 26000) * 2, 0, kOne) * bandFade / kOne;
      neb = neb * neb / kOne;
      int64_t space = neb * (kSpaceCount - 2) * 256 / kOne;
      const uint32_t h = Hash(x, y, 49);
      if (h % 170 == 0) space = std::max<int64_t>(space, (6 + (h >> 20) % 6) * 256);
      const int64_t sx = x - kSunX, sy = (y - kSunY) * 6 / 5;
      const int64_t r2 = sx * sx + sy * sy;
      // The corona: a soft glow with faint rays.
      const int64_t ray = Noise(Atan2(sy, sx) * 256 * 24 / 4096, 0, 51);
      int64_t glow = kOne * 500 / (500 + r2) + kOne * 1500 / (1500 + r2) / 8;
      // A thin horizontal flare through the sun.
      const int64_t adx = sx < 0 ? -sx : sx;
      if (y == kSunY || y == kSunY + 1) glow += kOne * 50 / (50 + adx) * (y == kSunY ? 7 : 3) / 10;
      int64_t sun = glow * (80 + ray * 40 / 65536) / 100;
      if (r2 < kSunR * kSunR) sun = kOne + 20000;
      else if (r2 < (kSunR + 2) * (kSunR + 2)) sun = std::max<int64_t>(sun, kOne - 6000);
      const int64_t sunQ8 =
          Clamp(sun * (kSunCount - 1) * 256 / (kOne + 8000) - 160, 0, (kSunCount - 1) * 256);
      // Where the glow outshines the nebula, the sun's ramp takes over, with
      // a dithered mix between the two.
      const int64_t share =
          Clamp(128 + (sunQ8 - space * 3 / 2) / 4, 0, 256) * std::min<int64_t>(sunQ8, 192) / 192;
      if (sunQ8 > 0 && DitherStep(share, x, y) >= 1) {
        canvas.at(x, y) = GroupColour(kSun, kSunCount, sunQ8 + space / 3, x, y);
      } else {
        canvas.at(x, y) = GroupColour(kSpace, kSpaceCount, space, x, y);
      }
    }
  }
  return ToImage(canvas, SsunPalette());
}

}  // namespace gen
