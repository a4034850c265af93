// Integer arithmetic for the generator. Every picture and mesh is computed
// with integers only, so that every machine and compiler makes the same bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace gen {

inline constexpr int64_t kOne = 65536;  // Q16 fixed point

constexpr int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Division rounding to nearest (halves away from zero).
constexpr int64_t DivRound(int64_t a, int64_t b) {
  if (b < 0) a = -a, b = -b;
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Floor division and the matching non-negative remainder.
constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// floor(sqrt(v)) for v >= 0.
constexpr int64_t Isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t x = 0;
  int64_t bit = int64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= x + bit) {
      v -= x + bit;
      x = (x >> 1) + bit;
    } else {
      x >>= 1;
    }
    bit >>= 2;
  }
  return x;
}

// The Q16 length of the vector (x, y).
constexpr int64_t Length(int64_t x, int64_t y) { return Isqrt(x * x + y * y); }

// Q16 smoothstep of t in Q16 (clamped to 0..1).
constexpr int64_t Smooth(int64_t t) {
  t = Clamp(t, 0, kOne);
  return t * t / kOne * (3 * kOne - 2 * t) / kOne;
}

// Q16 interpolation a + (b - a) * t.
constexpr int64_t Mix(int64_t a, int64_t b, int64_t t) { return a + (b - a) * t / kOne; }

// Sine and cosine of an angle in 1/4096 turns, Q16, from an integer series.
int64_t Sin(int64_t angle);
int64_t Cos(int64_t angle);
// The angle of (x, y) in 1/4096 turns, 0..4095 (0 along +x, 1024 along +y).
int64_t Atan2(int64_t y, int64_t x);

// A well-mixed 32-bit hash of integers.
uint32_t Hash(int64_t a, int64_t b = 0, int64_t c = 0);
// Smooth value noise, 0..65535, at a point given in 1/256 units of a lattice
// cell (so 256 is one cell).
int64_t Noise(int64_t x, int64_t y, uint32_t seed);
// Several octaves of noise, 0..65535; each octave has half the cell size and
// half the weight of the one before.
int64_t Fractal(int64_t x, int64_t y, int octaves, uint32_t seed);

// Rounds a value given in 1/256 steps to a whole step, ordered-dithered by
// position, so that areas show the fraction as a pattern.
constexpr int DitherStep(int64_t q8, int x, int y);

}  // namespace gen

constexpr int gen::DitherStep(int64_t q8, int x, int y) {
  constexpr std::array<std::array<int, 8>, 8> kBayer = {{
      {0, 32, 8, 40, 2, 34, 10, 42},
      {48, 16, 56, 24, 50, 18, 58, 26},
      {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22},
      {3, 35, 11, 43, 1, 33, 9, 41},
      {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},
      {63, 31, 55, 23, 61, 29, 53, 21},
  }};
  return int(FloorDiv(q8 + kBayer[y & 7][x & 7] * 4 + 2, 256));
}
