// Exact a * b / c for 64-bit numbers whose product needs 128 bits: the
// compiler's 128-bit integers where it has them (GCC and Clang on 64-bit
// targets), else long multiplication and division, with the same results.
#pragma once

#include <cstdint>

namespace wide {

struct U128 {
  uint64_t high = 0, low = 0;
};

namespace portable {

constexpr U128 Mul(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
  const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return U128{hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
}

constexpr U128 Add(U128 a, uint64_t b) {
  const uint64_t low = a.low + b;
  return U128{a.high + (low < b ? 1 : 0), low};
}

// The quotient, one bit at a time; the caller sees that it fits 64 bits.
constexpr uint64_t Div(U128 n, uint64_t d) {
  uint64_t quotient = 0, rest = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = rest >> 63;
    rest = (rest << 1) | ((bit >= 64 ? n.high >> (bit - 64) : n.low >> bit) & 1);
    if (carry || rest >= d) {
      rest -= d;
      if (bit < 64) quotient |= uint64_t(1) << bit;
    }
  }
  return quotient;
}

}  // namespace portable

#ifdef __SIZEOF_INT128__
__extension__ using Native = unsigned __int128;
constexpr Native ToNative(U128 x) { return (Native(x.high) << 64) | x.low; }
constexpr U128 Mul(uint64_t a, uint64_t b) {
  const Native p = Native(a) * b;
  return U128{uint64_t(p >> 64), uint64_t(p)};
}
constexpr U128 Add(U128 a, uint64_t b) {
  const Native s = ToNative(a) + b;
  return U128{uint64_t(s >> 64), uint64_t(s)};
}
constexpr uint64_t Div(U128 n, uint64_t d) { return uint64_t(ToNative(n) / d); }
#else
using portable::Add;
using portable::Div;
using portable::Mul;
#endif

// floor(a * b / c) and its ceiling, for results that fit 64 bits.
constexpr uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c) { return Div(Mul(a, b), c); }
constexpr uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c) { return Div(Add(Mul(a, b), c - 1), c); }

}  // namespace wide
