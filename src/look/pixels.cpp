#include "look/pixels.h"

#include "os/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__) && !defined(__AARCH64EB__)
#include <arm_neon.h>
#define ZD_CONVERT_NEON 1
#endif

#include <algorithm>
#include <bit>
#include <cstring>

namespace pc {

namespace {

using enum PixelOrder;

// The pixel at `in` as the 32-bit word whose bytes in memory are the order's.
template <PixelOrder order>
uint32_t Word(const uint8_t* in) {
  const uint32_t r = in[0], g = in[1], b = in[2];
  if constexpr (order == Xrgb8888) return 0xFF000000u | r << 16 | g << 8 | b;
  else if constexpr (std::endian::native == std::endian::little) return 0xFF000000u | b << 16 | g << 8 | r;
  else return r << 24 | g << 16 | b << 8 | 0xFFu;
}

template <PixelOrder order>
const uint8_t* ConvertRowPlain(const uint8_t* in, uint8_t* out, int width, int x = 0) {
  for (in += 3 * x; x < width; ++x, in += 3) {
    const uint32_t word = Word<order>(in);
    std::memcpy(out + 4 * std::ptrdiff_t(x), &word, 4);
  }
  return in;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle; each load reads 16 bytes, so the last pixels of
// a row (and of the picture) go the plain way.
template <PixelOrder order>
__attribute__((target("ssse3"))) const uint8_t* ConvertRowShuffled(const uint8_t* in, uint8_t* out, int width) {
  const __m128i bytes = order == Xrgb8888 ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                                          : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_shuffle_epi8(rgb, bytes), alpha));
  }
  return ConvertRowPlain<order>(in, out, width, x);
}
const bool kCanShuffle = cpu::Has(cpu::Feature::Ssse3);
#elif defined(ZD_CONVERT_NEON)
// Sixteen pixels at a time: the loads split the bytes into red, green and
// blue, the stores interleave them again in the order's order with the
// alpha (every 64-bit ARM processor has these).
template <PixelOrder order>
const uint8_t* ConvertRowNeon(const uint8_t* in, uint8_t* out, int width) {
  const uint8x16_t alpha = vdupq_n_u8(0xFF);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16x3_t rgb = vld3q_u8(in + 3 * x);
    const uint8x16x4_t pixels = order == Xrgb8888 ? uint8x16x4_t{{rgb.val[2], rgb.val[1], rgb.val[0], alpha}}
                                                  : uint8x16x4_t{{rgb.val[0], rgb.val[1], rgb.val[2], alpha}};
    vst4q_u8(out + 4 * x, pixels);
  }
  return ConvertRowPlain<order>(in, out, width, x);
}
#endif

template <PixelOrder order>
const uint8_t* ConvertRowIn(const uint8_t* in, uint8_t* out, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (kCanShuffle) return ConvertRowShuffled<order>(in, out, width);
#elif defined(ZD_CONVERT_NEON)
  return ConvertRowNeon<order>(in, out, width);
#endif
  return ConvertRowPlain<order>(in, out, width);
}

// The rows of the picture that its pixels hold.
int RowsHeld(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return 0;
  return int(std::min<std::size_t>(std::size_t(picture.height), picture.rgb.size() / (3 * std::size_t(picture.width))));
}

}  // namespace

const uint8_t* ConvertRow(const uint8_t* in, uint8_t* out, int width, PixelOrder order) {
  return order == Xrgb8888 ? ConvertRowIn<Xrgb8888>(in, out, width) : ConvertRowIn<Rgba8888>(in, out, width);
}

void ConvertPicture(const Picture& picture, PixelOrder order, uint8_t* out, std::ptrdiff_t pitch) {
  const uint8_t* in = picture.rgb.data();
  for (int y = 0, rows = RowsHeld(picture); y < rows; ++y, out += pitch) in = ConvertRow(in, out, picture.width, order);
}

void ConvertPicture(const Picture& picture, PixelOrder order, std::vector<uint8_t>& out) {
  const std::size_t row = 4 * std::size_t(std::max(picture.width, 0));
  out.resize(row * std::size_t(std::max(picture.height, 0)));
  ConvertPicture(picture, order, out.data(), std::ptrdiff_t(row));
  constexpr uint8_t kBlack[3] = {};
  const uint32_t black = order == Xrgb8888 ? Word<Xrgb8888>(kBlack) : Word<Rgba8888>(kBlack);
  for (std::size_t at = row * std::size_t(RowsHeld(picture)); at < out.size(); at += 4)
    std::memcpy(out.data() + at, &black, 4);
}

}  // namespace pc
