// The four-quarter picture: one 640x400 view of a ringed planet and its
// moon against the Milky Way, cut into four 320x200 images. The right-hand
// quarters start at column 319 (the show places them there), and all four
// carry the same palette, though only the first one's is shown.
//
// Palette: 0 black; 1..63 space, from the faintest nebula to white stars;
// 64..159 the planet, three band colours of 32 shades; 160..207 the rings;
// 208..254 the moon.
#include <utility>

#include "art.h"
#include "pictures.h"

namespace gen {

namespace {

constexpr int kSpace = 1, kSpaceCount = 63;
constexpr int kPlanet = 64, kShades = 32, kHues = 3;
constexpr int kRing = 160, kRingCount = 48;
constexpr int kMoon = 208, kMoonCount = 47;

constexpr int kW = 640, kH = 400;
constexpr int kPlanetX = 410, kPlanetY = 236, kPlanetR = 116;
constexpr int kMoonX = 128, kMoonY = 98, kMoonR = 30;
// The ring plane: semi-axes of the outer edge and its tilt (sine and cosine
// in Q16 of about -14 degrees).
constexpr int64_t kRingA = 262, kRingB = 62;

Palette SwarsPalette() {
  Palette p{};
  Ramp(p, kSpace, kSpaceCount,
       {{0, {1, 1, 5}},
        {180, {4, 3, 13}},
        {360, {11, 6, 22}},
        {520, {20, 10, 30}},
        {660, {28, 22, 40}},
        {820, {44, 44, 54}},
        {1000, {63, 63, 63}}});
  const Rgb hues[kHues][3] = {{{2, 1, 1}, {40, 30, 20}, {63, 58, 46}},
                              {{2, 1, 0}, {44, 22, 8}, {63, 44, 22}},
                              {{1, 1, 0}, {24, 13, 6}, {50, 32, 18}}};
  for (int h = 0; h < kHues; ++h) {
    Ramp(p, kPlanet + h * kShades, kShades,
         {{0, hues[h][0]}, {600, hues[h][1]}, {1000, hues[h][2]}});
  }
  Ramp(p, kRing, kRingCount, {{0, {2, 2, 2}}, {500, {30, 26, 20}}, {1000, {60, 56, 46}}});
  Ramp(p, kMoon, kMoonCount, {{0, {1, 1, 2}}, {450, {20, 20, 24}}, {1000, {58, 58, 60}}});
  return p;
}

struct Light {
  int64_t x, y, z;  // Q16, unit length
};

Light LightFrom(int64_t x, int64_t y, int64_t z) {
  const int64_t l = Isqrt(x * x + y * y + z * z);
  return {x * kOne / l, y * kOne / l, z * kOne / l};
}

// The ring at a point: its radius in the ring plane relative to the outer
// edge (Q16), and whether the point lies on the near half.
void RingAt(int64_t dx, int64_t dy, int64_t& radius, bool& nearHalf) {
  const int64_t s = -15845, c = 63587;  // sin, cos of -14 degrees, Q16
  const int64_t u = (dx * c - dy * s) / kOne;
  const int64_t v = (dx * s + dy * c) / kOne;
  radius = Isqrt((u * u * kOne / (kRingA * kRingA) + v * v * kOne / (kRingB * kRingB)) * kOne);
  nearHalf = v > 0;
}

// Ring density at a Q16 radius (1.0 the outer edge): bands and a gap.
int64_t RingDensity(int64_t r) {
  if (r < kOne * 58 / 100 || r > kOne) return 0;
  if (r > kOne * 80 / 100 && r < kOne * 83 / 100) return kOne / 10;  // the gap
  const int64_t fine = Noise(r * 256 * 60 / kOne, 0, 81);
  const int64_t edge = Smooth((r - kOne * 58 / 100) * 20) * Smooth((kOne - r) * 30) / kOne;
  return edge * (kOne * 45 / 100 + fine * 55 / 100 / 1) / kOne;
}

}  // namespace

std::array<mat::Image, 4> MakeSwars() {
  Canvas big(kW, kH);
  const Light sun = LightFrom(-80, -40, 34);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW - 1; ++x) {
      // Distances on a 4:3 screen: y counts 6/5.
      const int64_t pdx = x - kPlanetX, pdy = (y - kPlanetY) * 6 / 5;
      int64_t ringR = 0;
      bool nearHalf = false;
      RingAt(pdx, pdy, ringR, nearHalf);
      const int64_t ring = RingDensity(ringR);
      const int64_t pr2 = pdx * pdx + pdy * pdy;
      const bool onPlanet = pr2 < int64_t(kPlanetR) * kPlanetR;
      // The ring's near half is in front of the planet, its far half behind.
      if (ring > 0 && (nearHalf || !onPlanet)) {
        // Lit a little less where it crosses the planet's shadow side.
        int64_t light = ring * 85 / 100 + kOne * 10 / 100;
        if (!nearHalf && pdx > 0) light = light * 70 / 100;
        const int64_t q8 = light * (kRingCount - 1) * 256 / kOne;
        big.at(x, y) = Quantise(q8, kRing, kRingCount, x, y);
        continue;
      }
      if (onPlanet) {
        const int64_t nx = pdx * kOne / kPlanetR, ny = pdy * kOne / kPlanetR;
        const int64_t nz = Isqrt(Clamp(kOne * kOne - nx * nx - ny * ny, 0, kOne * kOne));
        const int64_t lambert = Clamp((nx * sun.x + ny * sun.y + nz * sun.z) / kOne, 0, kOne);
        // Bands by latitude in the ring plane, stirred by turbulence.
        const int64_t lat = ny * 63587 / kOne + nx * 15845 / kOne;
        const int64_t stir = Fractal(int64_t(x) * 256 / 40, int64_t(y) * 256 / 10, 3, 83) - 32768;
        const int64_t band = Noise(lat * 256 * 9 / kOne + stir / 40, 0, 85);
        const int hue = int(Clamp(DitherStep(band * 3 * 256 / 65536, x, y), 0, kHues - 1));
        int64_t shade = lambert * (kOne * 80 / 100 + band * 20 / 100 / 1) / kOne;
        shade = shade + (kOne - shade) * Clamp(kOne - nz * 3, 0, kOne) / kOne * lambert / kOne / 2;
        // The rings' shadow: a dark band on the planet south of the ring.
        int64_t sr = 0;
        bool sn = false;
        RingAt(pdx + 14, pdy - 26, sr, sn);
        if (RingDensity(sr) > 0 && !nearHalf) shade = shade * 55 / 100;
        const int64_t q8 = shade * (kShades - 1) * 256 / kOne;
        big.at(x, y) = Quantise(q8, kPlanet + hue * kShades, kShades, x, y);
        continue;
      }
      const int64_t mdx = x - kMoonX, mdy = (y - kMoonY) * 6 / 5;
      if (mdx * mdx + mdy * mdy < int64_t(kMoonR) * kMoonR) {
        const int64_t nx = mdx * kOne / kMoonR, ny = mdy * kOne / kMoonR;
        const int64_t nz = Isqrt(Clamp(kOne * kOne - nx * nx - ny * ny, 0, kOne * kOne));
        const int64_t lambert = Clamp((nx * sun.x + ny * sun.y + nz * sun.z) / kOne, 0, kOne);
        const int64_t ground = Fractal(int64_t(x) * 256 / 7, int64_t(y) * 256 / 6, 4, 87);
        const int64_t shade = lambert * (kOne * 55 / 100 + ground * 55 / 100 / 1) / kOne;
        const int64_t q8 = Clamp(shade, 0, kOne) * (kMoonCount - 1) * 256 / kOne;
        big.at(x, y) = Quantise(q8, kMoon, kMoonCount, x, y);
        continue;
      }
      // Space: the Milky Way across the picture with dark lanes of dust,
      // and stars of every brightness.
      const int64_t across = (int64_t(x) * 3 + int64_t(y) * 5 - 1650);
      const int64_t band = Clamp(kOne - across * across * kOne / (520 * 520), 0, kOne);
      const int64_t cloud = Fractal(int64_t(x) * 256 / 110, int64_t(y) * 256 / 90, 5, 89);
      const int64_t dust = Fractal(int64_t(x) * 256 / 50, int64_t(y) * 256 / 40, 4, 91);
      int64_t glow = band * band / kOne * Smooth((cloud - 16000) * kOne / 34000) / kOne;
      glow = glow * (kOne - Smooth((dust - 30000) * kOne / 16000) * 8 / 10) / kOne;
      int64_t v = glow * 26 * 256 / kOne;
      const uint32_t h = Hash(x, y, 93);
      const int64_t density = 60 + (kOne - band) * 140 / kOne;
      if (h % uint32_t(density) == 0) {
        const int64_t b = 28 + int64_t(h >> 26);  // 28..91: faint to bright
        v = std::max<int64_t>(v, std::min<int64_t>(b, 62) * 256);
      }
      big.at(x, y) = v < 96 ? 0 : Quantise(v - 96, kSpace - 1, kSpaceCount + 1, x, y);
    }
  }
  // A few bright stars with small crosses of light.
  for (int i = 0; i < 24; ++i) {
    const uint32_t h = Hash(i, 0, 95);
    const int sx = int(h % (kW - 8)) + 4, sy = int((h >> 12) % (kH - 8)) + 4;
    if (big.at(sx, sy) >= kPlanet) continue;
    const int arm = 2 + int(h >> 29);
    big.at(sx, sy) = uint8_t(kSpace + kSpaceCount - 1);
    for (int k = 1; k <= arm; ++k) {
      const uint8_t c = uint8_t(kSpace + kSpaceCount - 1 - k * 40 / arm);
      for (auto [px, py] : {std::pair{sx + k, sy}, {sx - k, sy}, {sx, sy + k}, {sx, sy - k}}) {
        if (px >= 0 && py >= 0 && px < kW - 1 && py < kH && big.at(px, py) < c) big.at(px, py) = c;
      }
    }
  }
  const Palette palette = SwarsPalette();
  return {ToImage(big, palette, 0, 0), ToImage(big, palette, 319, 0), ToImage(big, palette, 0, 200),
          ToImage(big, palette, 319, 200)};
}

}  // namespace gen
