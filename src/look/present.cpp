#include "look/present.h"

#include "os/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__) && !defined(__AARCH64EB__)
#include <arm_neon.h>
#define ZD_CONVERT_NEON 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

FrameArea FrameRect(int w, int h) {
  constexpr int kWholeW = 1600, kWholeH = 1200;
  const int m = std::min(w / kWholeW, h / kWholeH);
  int fw = 0, fh = 0;
  if (m >= 1) {
    fw = kWholeW * m;
    fh = kWholeH * m;
  } else if (w * 3 > h * 4) {
    fh = h;
    fw = h * 4 / 3;
  } else {
    fw = w;
    fh = w * 3 / 4;
  }
  return FrameArea{(w - fw) / 2, (h - fh) / 2, fw, fh};
}

namespace {

const uint8_t* ConvertRowPlain(const uint8_t* in, uint32_t* out, int width, int x = 0) {
  for (in += 3 * x; x < width; ++x, in += 3)
    out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
  return in;
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle; each load reads 16 bytes, so the last pixels of
// a row (and of the picture) go the plain way.
__attribute__((target("ssse3"))) const uint8_t* ConvertRowShuffled(const uint8_t* in, uint32_t* out,
                                                                   int width) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4) {
    const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(rgb, order), alpha));
  }
  return ConvertRowPlain(in, out, width, x);
}
const bool kCanShuffle = cpu::Has(cpu::Feature::Ssse3);
#elif defined(ZD_CONVERT_NEON)
// Sixteen pixels at a time: the loads split the bytes into red, green and
// blue, the stores interleave them again in the other order with the alpha
// (every 64-bit ARM processor has these).
const uint8_t* ConvertRowNeon(const uint8_t* in, uint32_t* out, int width) {
  const uint8x16_t alpha = vdupq_n_u8(0xFF);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const uint8x16x3_t rgb = vld3q_u8(in + 3 * x);
    const uint8x16x4_t bgra = {{rgb.val[2], rgb.val[1], rgb.val[0], alpha}};
    vst4q_u8(reinterpret_cast<uint8_t*>(out + x), bgra);
  }
  return ConvertRowPlain(in, out, width, x);
}
#endif

// The source index of destination index i of n, for a source of m: the
// source pixel under the destination pixel's centre.
uint32_t Nearest(int i, int n, int m) { return uint32_t((2 * int64_t(i) + 1) * m / (2 * int64_t(n))); }

}  // namespace

const uint8_t* ConvertRow(const uint8_t* in, uint32_t* out, int width) {
#if defined(__x86_64__) || defined(__i386__)
  if (kCanShuffle) return ConvertRowShuffled(in, out, width);
#elif defined(ZD_CONVERT_NEON)
  return ConvertRowNeon(in, out, width);
#endif
  return ConvertRowPlain(in, out, width);
}

void PictureScaler::Scale(const Picture& picture, uint8_t* pixels, int pitch, int w, int h) {
  if (picture.width <= 0 || picture.height <= 0 || w <= 0 || h <= 0) return;
  columns_.resize(std::size_t(w));
  for (int x = 0; x < w; ++x) columns_[std::size_t(x)] = Nearest(x, w, picture.width);
  row_.resize(std::size_t(picture.width));
  line_.resize(std::size_t(w));
  int64_t builtRow = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t source = Nearest(y, h, picture.height);
    if (source != builtRow) {
      ConvertRow(picture.rgb.data() + std::size_t(source) * std::size_t(picture.width) * 3, row_.data(),
                 picture.width);
      SpreadRow(w);
      builtRow = source;
    }
    std::memcpy(pixels + std::ptrdiff_t(y) * pitch, line_.data(), std::size_t(w) * 4);
  }
}

void PictureScaler::SpreadRow(int w) {
  uint32_t* out = line_.data();
  const uint32_t* in = row_.data();
  const int width = int(row_.size());
  const int times = w / width;
  if (times == 2 && w == 2 * width) {
    for (int x = 0; x < width; ++x) out[2 * x] = out[2 * x + 1] = in[x];
  } else if (times * width == w) {  // whole pixels: each one `times` over
    for (int x = 0; x < width; ++x, out += times) std::fill_n(out, times, in[x]);
  } else {
    const uint32_t* column = columns_.data();
    for (int x = 0; x < w; ++x) out[x] = in[column[x]];
  }
}

}  // namespace pc
