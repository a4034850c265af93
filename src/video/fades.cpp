#include "video/fades.h"

#include <bit>

#include "video/vga_output.h"

namespace {

// A finite extended-precision value: (-1)^negative * significand * 2^exponent,
// the significand 0 or with its top bit set, as the 80-bit format holds it.
struct Extended {
  bool negative = false;
  uint64_t significand = 0;
  int32_t exponent = 0;
};

// Rounds the exact value (high:low + a fraction that is non-zero when `sticky`)
// * 2^exponent to a 64-bit significand, to nearest with ties to even. Below 64
// significant bits the value must be exact (sticky false).
Extended RoundToExtended(bool negative, uint64_t high, uint64_t low, bool sticky,
                         int32_t exponent) {
  Extended r{negative, 0, 0};
  if (high == 0) {
    if (low == 0) return r;
    const int shift = std::countl_zero(low);
    r.significand = low << shift;
    r.exponent = exponent - shift;
    return r;
  }
  const int drop = 64 - std::countl_zero(high);  // bits below the 64 kept: 1..64
  const uint64_t kept = drop == 64 ? high : (high << (64 - drop)) | (low >> drop);
  const uint64_t roundBit = drop == 64 ? low >> 63 : (low >> (drop - 1)) & 1;
  const uint64_t belowMask = drop == 64 ? ~uint64_t(0) >> 1 : (uint64_t(1) << (drop - 1)) - 1;
  const bool rest = sticky || (low & belowMask) != 0;
  r.significand = kept;
  r.exponent = exponent + drop;
  if (roundBit && (rest || (kept & 1))) {
    if (++r.significand == 0) {  // carried out of the top bit
      r.significand = uint64_t(1) << 63;
      ++r.exponent;
    }
  }
  return r;
}

// d / steps: the quotient in base 2^32 digits, an integer part and three
// fraction digits (96 bits, at least 80 of them significant since
// steps < 2^16), the remainder deciding the sticky bit.
Extended Quotient(int32_t d, uint16_t steps) {
  const bool negative = d < 0;
  const uint64_t n = negative ? uint64_t(-int64_t(d)) : uint64_t(d);
  const uint64_t m = steps;
  const uint64_t whole = n / m;
  uint64_t rest = n % m;
  uint64_t digits[3];
  for (uint64_t& digit : digits) {
    digit = (rest << 32) / m;
    rest = (rest << 32) % m;
  }
  return RoundToExtended(negative, (whole << 32) | digits[0], (digits[1] << 32) | digits[2],
                         rest != 0, -96);
}

// q * step, the exact product of up to 80 bits rounded back to 64.
Extended Product(const Extended& q, uint16_t step) {
  const uint64_t high = (q.significand >> 32) * step;         // < 2^48
  const uint64_t low = (q.significand & 0xFFFFFFFF) * step;   // < 2^48
  const uint64_t sumLow = (high << 32) + low;
  const uint64_t sumHigh = (high >> 32) + (sumLow < low ? 1 : 0);
  return RoundToExtended(q.negative, sumHigh, sumLow, false, q.exponent);
}

// To the nearest integer, an exact half to the even neighbour.
int64_t RoundHalfEven(const Extended& v) {
  if (v.significand == 0) return 0;
  // Every fade value is below 2^47 in magnitude: the exponent is below -16.
  const int shift = -v.exponent;
  if (shift > 64) return 0;  // below one half
  const uint64_t whole = shift == 64 ? 0 : v.significand >> shift;
  const uint64_t half = (v.significand >> (shift - 1)) & 1;
  const uint64_t below = v.significand & ((uint64_t(1) << (shift - 1)) - 1);
  const uint64_t magnitude = whole + ((half && (below != 0 || (whole & 1))) ? 1 : 0);
  return v.negative ? -int64_t(magnitude) : int64_t(magnitude);
}

template <typename Change>
void StepFade(std::span<uint8_t, 768> scratch, Change change) {
  GetPalette(scratch);
  for (int n = 0; n < 64; ++n) {
    for (uint8_t& component : scratch) component = change(component);
    WaitRetrace();
    SetPalette(scratch);
  }
}

}  // namespace

uint8_t FadeLevel(int32_t d, uint16_t steps, uint16_t step) {
  return uint8_t(RoundHalfEven(Product(Quotient(d, steps), step)));
}

void FadePalette(std::span<const uint8_t, 768> source, std::span<const uint8_t, 768> target,
                 std::span<uint8_t, 768> output, uint16_t steps) {
  for (uint32_t step = 0; step <= steps; ++step) {
    for (std::size_t i = 0; i < 768; ++i)
      output[i] = FadeLevel(int32_t(target[i]) - int32_t(source[i]), steps, uint16_t(step));
    WaitRetrace();
    SetPalette(output);
  }
}

void FadeToBlack(std::span<uint8_t, 768> scratch) {
  StepFade(scratch, [](uint8_t c) { return c != 0 ? uint8_t(c - 1) : c; });
}

void FadeToWhite(std::span<uint8_t, 768> scratch) {
  StepFade(scratch, [](uint8_t c) { return c != 63 ? uint8_t(c + 1) : c; });
}
