#include "fixed.h"

#include "os/wide.h"

namespace gen {

namespace {

// sin(2 pi k / 4096) for k = 0..1024 in Q30, by a Taylor series in Q60 steps
// of integer arithmetic.
struct SineTable {
  std::array<int64_t, 1025> q16{};
  SineTable() {
    constexpr uint64_t kQ = uint64_t(1) << 60;
    // 2 pi in Q60.
    constexpr uint64_t twoPi = 7244019458077122842ULL;  // 2*pi*2^60 = 7.244e18
    // term * x / 2^60 truncated toward zero, as a signed division does; the
    // product needs 128 bits.
    auto times = [](int64_t term, int64_t x) {
      const uint64_t magnitude = wide::MulDiv(uint64_t(term < 0 ? -term : term), uint64_t(x), kQ);
      return term < 0 ? -int64_t(magnitude) : int64_t(magnitude);
    };
    for (int k = 0; k <= 1024; ++k) {
      const int64_t x = int64_t(wide::MulDiv(twoPi, uint64_t(k), 4096));  // Q60
      int64_t term = x;
      int64_t sum = x;
      for (int n = 1; n < 20; ++n) {
        // term *= -x^2 / ((2n)(2n+1))
        term = times(term, x);
        term = times(term, x);
        term = -term / ((2 * n) * (2 * n + 1));
        sum += term;
      }
      // Q60 -> Q16, rounded.
      constexpr int64_t half = int64_t(1) << 43;
      q16[k] = (sum + half) >> 44;
    }
  }
};

const SineTable& Table() {
  static const SineTable table;
  return table;
}

}  // namespace

int64_t Sin(int64_t angle) {
  const int64_t a = FloorMod(angle, 4096);
  const auto& t = Table().q16;
  if (a <= 1024) return t[a];
  if (a <= 2048) return t[2048 - a];
  if (a <= 3072) return -t[a - 2048];
  return -t[4096 - a];
}

int64_t Cos(int64_t angle) { return Sin(angle + 1024); }

int64_t Atan2(int64_t y, int64_t x) {
  if (x == 0 && y == 0) return 0;
  // Binary search on the octant-reduced tangent with the sine table.
  const int64_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  int64_t lo = 0, hi = 1024;  // angle in the first quadrant
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    // compare tan(mid) with ay/ax: sin(mid)*ax vs cos(mid)*ay
    if (Sin(mid) * ax < Cos(mid) * ay) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int64_t a = lo;
  if (x < 0) a = 2048 - a;
  if (y < 0) a = 4096 - a;
  return FloorMod(a, 4096);
}

uint32_t Hash(int64_t a, int64_t b, int64_t c) {
  uint64_t h = uint64_t(a) * 0x9E3779B97F4A7C15ull;
  h ^= uint64_t(b) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= uint64_t(c) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return uint32_t(h);
}

int64_t Noise(int64_t x, int64_t y, uint32_t seed) {
  const int64_t cx = FloorDiv(x, 256), cy = FloorDiv(y, 256);
  const int64_t fx = Smooth(FloorMod(x, 256) * 256), fy = Smooth(FloorMod(y, 256) * 256);
  const auto corner = [&](int64_t i, int64_t j) { return int64_t(Hash(cx + i, cy + j, seed) >> 16); };
  const int64_t top = Mix(corner(0, 0), corner(1, 0), fx);
  const int64_t bottom = Mix(corner(0, 1), corner(1, 1), fx);
  return Mix(top, bottom, fy);
}

int64_t Fractal(int64_t x, int64_t y, int octaves, uint32_t seed) {
  int64_t sum = 0, weight = 0, w = 1 << 16;
  for (int o = 0; o < octaves; ++o) {
    sum += Noise(x << o, y << o, seed + uint32_t(o) * 7919u) * w;
    weight += w;
    w /= 2;
  }
  return sum / weight;
}

}  // namespace gen
