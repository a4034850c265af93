#include "look/look_rows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "look/look.h"
#include "os/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZD_ROWS_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define ZD_ROWS_NEON 1
#endif

namespace pc::vga_rows {

namespace {

// The encoding as a table by the top bits of the light's float: 8 bits of
// exponent and 8 of mantissa pick a bucket (0.4% of the light wide, less
// than the 0.9% between two of the least lights at the bright end, so a
// bucket holds at most one of them). Each entry holds, above bit 16, the
// value at the bucket's start plus one, and below it the low 15 bits of the
// least light of the next value where that lies inside the bucket (0x8000
// where none does): the value is the entry's top less one where the light's
// low bits fall short of it. Light below 2^-23 encodes to 0, as does the
// table's first bucket, so light is clamped to [2^-23, 1] first.
constexpr int kBucketShift = 15;
constexpr int32_t kBucketBase = (127 - 23) << (23 - kBucketShift);
constexpr int32_t kBucketTop = 127 << (23 - kBucketShift);  // 1.0f's bucket
constexpr float kDarkest = 1.0f / 8388608.0f;                // 2^-23

uint32_t Bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  return b;
}

struct Buckets {
  std::vector<int32_t> entries;
  Buckets() {
    std::array<uint32_t, 256> least{};  // the least light of each value, as bits
    for (int k = 1; k < 256; ++k)
      least[std::size_t(k)] = Bits(float(std::pow((k - 0.5) / 255.0, vga_look::kGamma)));
    entries.resize(std::size_t(kBucketTop - kBucketBase + 1));
    int k = 0;
    for (int32_t i = kBucketBase; i <= kBucketTop; ++i) {
      const uint32_t start = uint32_t(i) << kBucketShift, end = start + (1u << kBucketShift) - 1;
      while (k < 255 && least[std::size_t(k + 1)] <= start) ++k;
      int32_t low = 0x8000;
      if (k < 255 && least[std::size_t(k + 1)] <= end) low = int32_t(least[std::size_t(k + 1)] & 0x7FFF);
      entries[std::size_t(i - kBucketBase)] = (k + 1) << 16 | low;
    }
  }
};
const int32_t* BucketTable() {
  static const Buckets buckets;
  return buckets.entries.data();
}

inline int EncodePlain(const int32_t* table, float light) {
  light = std::min(std::max(light, kDarkest), 1.0f);
  const uint32_t bits = Bits(light);
  const int32_t e = table[int32_t(bits >> kBucketShift) - kBucketBase];
  return (e >> 16) - (int32_t(bits & 0x7FFF) < (e & 0xFFFF));
}

// Plain code, for any viewport: each column's inputs by its own indices.
void DrawRowPlain(const Columns& c, const RowPlanes& p, bool xrgb, uint8_t* out) {
  const int32_t* table = BucketTable();
  for (int x = 0; x < c.width; ++x) {
    const int b = x / kBlock;
    const int beam = c.beamBase[std::size_t(b)] + c.beamOffset[std::size_t(x)];
    const int glow = c.glowBase[std::size_t(b)] + c.glowOffset[std::size_t(x)];
    const float f = c.fraction[std::size_t(x)];
    int v[3];
    for (int ch = 0; ch < 3; ++ch) {
      const float ga = p.glow[std::size_t(ch)][glow], gb = p.glow[std::size_t(ch)][glow + 1];
      v[ch] = EncodePlain(table, c.mask[std::size_t(ch)][std::size_t(x)] * p.beam[std::size_t(ch)][beam] +
                                     (ga + f * (gb - ga)));
    }
    if (xrgb) {
      const uint32_t px = 0xFF000000u | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | uint32_t(v[2]);
      std::memcpy(out + 4 * x, &px, 4);
    } else {
      out[3 * x] = uint8_t(v[0]), out[3 * x + 1] = uint8_t(v[1]), out[3 * x + 2] = uint8_t(v[2]);
    }
  }
}

// BT.601 in video range, in 8-bit fixed point. Luma: 66, 129 and 25 times
// 255 and the rounding stay below 65,536. Chroma from the sums of four
// pixels (at most 1,020 a channel), rounded down (an arithmetic shift).
inline uint8_t LumaOf(uint32_t p) {
  const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline uint8_t UOf(int r, int g, int b) { return uint8_t(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128); }
inline uint8_t VOf(int r, int g, int b) { return uint8_t(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128); }

// Plain code for columns from..w-1 (from even).
void ToYuvPlainFrom(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                    int from, int w) {
  for (int x = from; x < w; ++x) y0[x] = LumaOf(top[x]), y1[x] = LumaOf(bottom[x]);
  for (int x = from / 2; x < w / 2; ++x) {
    const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
    const int r = int((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) + (d >> 16 & 0xFF));
    const int g = int((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF));
    const int bl = int((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF));
    u[x] = UOf(r, g, bl);
    v[x] = VOf(r, g, bl);
  }
}
void ToYuvPlain(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                int w) {
  ToYuvPlainFrom(top, bottom, y0, y1, u, v, 0, w);
}

#if ZD_ROWS_X86

__attribute__((target("avx2,fma"))) inline __m256i Encode8(__m256 light, const int32_t* table) {
  light = _mm256_min_ps(_mm256_max_ps(light, _mm256_set1_ps(kDarkest)), _mm256_set1_ps(1.0f));
  const __m256i bits = _mm256_castps_si256(light);
  const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(bits, kBucketShift), _mm256_set1_epi32(kBucketBase));
  const __m256i e = _mm256_i32gather_epi32(table, index, 4);
  const __m256i shortOf = _mm256_cmpgt_epi32(_mm256_and_si256(e, _mm256_set1_epi32(0xFFFF)),
                                             _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFF)));
  return _mm256_add_epi32(_mm256_srli_epi32(e, 16), shortOf);
}

// One channel of a block: its light from the beams, the glow and the mask,
// encoded.
__attribute__((target("avx2,fma"))) inline __m256i ChannelAvx2(const float* beams, const float* glow,
                                                               const float* mask, __m256i beamAt, __m256i glowAt,
                                                               __m256 f, const int32_t* table) {
  const __m256 beam = _mm256_permutevar8x32_ps(_mm256_loadu_ps(beams), beamAt);
  const __m256 ga = _mm256_permutevar8x32_ps(_mm256_loadu_ps(glow), glowAt);
  const __m256 gb = _mm256_permutevar8x32_ps(_mm256_loadu_ps(glow + 1), glowAt);
  return Encode8(_mm256_fmadd_ps(_mm256_loadu_ps(mask), beam, _mm256_fmadd_ps(f, _mm256_sub_ps(gb, ga), ga)), table);
}

__attribute__((target("avx2,fma"))) void DrawRowAvx2(const Columns& c, const RowPlanes& p, bool xrgb,
                                                     uint8_t* out) {
  const int32_t* table = BucketTable();
  const int w = c.width;
  // RGB24: each half of a block is stored as 16 bytes of which 12 count,
  // so a block needs 28 bytes of room; the last ones go through `spare`.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  alignas(32) uint8_t spare[32];
  for (int x0 = 0, b = 0; x0 < w; x0 += kBlock, ++b) {
    const __m256i beamAt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.beamOffset[std::size_t(x0)]));
    const __m256i glowAt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&c.glowOffset[std::size_t(x0)]));
    const __m256 f = _mm256_loadu_ps(&c.fraction[std::size_t(x0)]);
    const int beamBase = c.beamBase[std::size_t(b)], glowBase = c.glowBase[std::size_t(b)];
    const __m256i r = ChannelAvx2(p.beam[0] + beamBase, p.glow[0] + glowBase, &c.mask[0][std::size_t(x0)], beamAt,
                                  glowAt, f, table);
    const __m256i g = ChannelAvx2(p.beam[1] + beamBase, p.glow[1] + glowBase, &c.mask[1][std::size_t(x0)], beamAt,
                                  glowAt, f, table);
    const __m256i bl = ChannelAvx2(p.beam[2] + beamBase, p.glow[2] + glowBase, &c.mask[2][std::size_t(x0)], beamAt,
                                   glowAt, f, table);
    const __m256i px = _mm256_or_si256(
        _mm256_or_si256(_mm256_set1_epi32(int(0xFF000000u)), _mm256_slli_epi32(r, 16)),
        _mm256_or_si256(_mm256_slli_epi32(g, 8), bl));
    if (xrgb) {
      if (x0 + kBlock <= w) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x0), px);
      } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(spare), px);
        std::memcpy(out + 4 * x0, spare, std::size_t(w - x0) * 4);
      }
    } else {
      const __m128i lo = _mm_shuffle_epi8(_mm256_castsi256_si128(px), order);
      const __m128i hi = _mm_shuffle_epi8(_mm256_extracti128_si256(px, 1), order);
      if (x0 + kBlock + 2 <= w) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x0), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x0 + 12), hi);
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(spare), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(spare + 12), hi);
        std::memcpy(out + 3 * x0, spare, std::size_t(std::min(w - x0, kBlock)) * 3);
      }
    }
  }
}

// The conversion on vectors, for x86 and both widths alike: a pixel
// 0xXXRRGGBB masked with 0x00FF00FF holds B and R as 16-bit halves, shifted
// down by 8 first G and X, so that each is weighted and summed in pairs
// (pmaddwd) into 32 bits. For the chroma the halves of two rows and of two
// neighbouring pixels are added first (at most 1,020 each).

__attribute__((target("avx2"))) inline __m256i LumaAvx2(__m256i p) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i br = _mm256_and_si256(p, low), gx = _mm256_and_si256(_mm256_srli_epi32(p, 8), low);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(66 << 16 | 25)),
                                       _mm256_madd_epi16(gx, _mm256_set1_epi32(129)));
  return _mm256_add_epi32(_mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8),
                          _mm256_set1_epi32(16));
}

// Four registers of eight 32-bit values (pixels, or chroma samples) as 32
// bytes in order: the packs work within each half of the register, which
// the last step puts right.
__attribute__((target("avx2"))) inline __m256i BytesAvx2(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// From eight pixels of each row the sums of each two columns' four pixels,
// in the even 32-bit lanes; then U or V of them with weights b, r and g.
struct ChromaSums {
  __m256i br, gx;
};
__attribute__((target("avx2"))) inline ChromaSums ChromaSumsAvx2(__m256i top, __m256i bottom) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i br = _mm256_add_epi16(_mm256_and_si256(top, low), _mm256_and_si256(bottom, low));
  const __m256i gx = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi32(top, 8), low),
                                      _mm256_and_si256(_mm256_srli_epi32(bottom, 8), low));
  return {_mm256_add_epi16(br, _mm256_srli_epi64(br, 32)), _mm256_add_epi16(gx, _mm256_srli_epi64(gx, 32))};
}
__attribute__((target("avx2"))) inline __m256i ChromaAvx2(const ChromaSums& s, int cb, int cr, int cg) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(s.br, _mm256_set1_epi32(cr << 16 | (cb & 0xFFFF))),
                                       _mm256_madd_epi16(s.gx, _mm256_set1_epi32(cg & 0xFFFF)));
  return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(512)), 10),
                          _mm256_set1_epi32(128));
}
// The even lanes of a, then those of b, in order.
__attribute__((target("avx2"))) inline __m256i EvenAvx2(__m256i a, __m256i b) {
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
  return _mm256_permute4x64_epi64(even, 0xD8);
}

__attribute__((target("avx2"))) inline __m256i Load8(const uint32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 pixels a step: four registers of eight.
__attribute__((target("avx2"))) void ToYuvAvx2(const uint32_t* top, const uint32_t* bottom, uint8_t* y0,
                                               uint8_t* y1, uint8_t* u, uint8_t* v, int w) {
  int x = 0;
  for (; x + 32 <= w; x += 32) {
    const uint32_t* t = top + x;
    const uint32_t* b = bottom + x;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), BytesAvx2(LumaAvx2(Load8(t)), LumaAvx2(Load8(t + 8)),
                                                                      LumaAvx2(Load8(t + 16)), LumaAvx2(Load8(t + 24))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), BytesAvx2(LumaAvx2(Load8(b)), LumaAvx2(Load8(b + 8)),
                                                                      LumaAvx2(Load8(b + 16)), LumaAvx2(Load8(b + 24))));
    const ChromaSums s0 = ChromaSumsAvx2(Load8(t), Load8(b)), s1 = ChromaSumsAvx2(Load8(t + 8), Load8(b + 8));
    const __m256i u0 = EvenAvx2(ChromaAvx2(s0, 112, -38, -74), ChromaAvx2(s1, 112, -38, -74));
    const __m256i v0 = EvenAvx2(ChromaAvx2(s0, -18, 112, -94), ChromaAvx2(s1, -18, 112, -94));
    const ChromaSums s2 = ChromaSumsAvx2(Load8(t + 16), Load8(b + 16));
    const ChromaSums s3 = ChromaSumsAvx2(Load8(t + 24), Load8(b + 24));
    const __m256i u1 = EvenAvx2(ChromaAvx2(s2, 112, -38, -74), ChromaAvx2(s3, 112, -38, -74));
    const __m256i v1 = EvenAvx2(ChromaAvx2(s2, -18, 112, -94), ChromaAvx2(s3, -18, 112, -94));
    // The 16 samples of U, then those of V.
    const __m256i uv = BytesAvx2(u0, u1, v0, v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(uv, 1));
  }
  // The registers' upper halves cleared: the plain code after this, and the
  // caller's, would pay for them.
  _mm256_zeroupper();
  ToYuvPlainFrom(top, bottom, y0, y1, u, v, x, w);
}

// SSE2, which every x86-64 has: four columns at a time, the inputs and the
// encoding's table read one by one (SSE2 moves nothing within a register by
// an index).
inline __m128i Encode4(__m128 light, const int32_t* table) {
  light = _mm_min_ps(_mm_max_ps(light, _mm_set1_ps(kDarkest)), _mm_set1_ps(1.0f));
  const __m128i bits = _mm_castps_si128(light);
  alignas(16) int32_t index[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(index),
                  _mm_sub_epi32(_mm_srli_epi32(bits, kBucketShift), _mm_set1_epi32(kBucketBase)));
  const __m128i e = _mm_setr_epi32(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
  const __m128i shortOf =
      _mm_cmpgt_epi32(_mm_and_si128(e, _mm_set1_epi32(0xFFFF)), _mm_and_si128(bits, _mm_set1_epi32(0x7FFF)));
  return _mm_add_epi32(_mm_srli_epi32(e, 16), shortOf);
}

void DrawRowSse2(const Columns& c, const RowPlanes& p, bool xrgb, uint8_t* out) {
  const int32_t* table = BucketTable();
  const int w = c.width;
  alignas(16) uint32_t spare[4];
  for (int x0 = 0; x0 < w; x0 += 4) {
    const int b = x0 / kBlock;
    const int32_t* beamAt = &c.beamOffset[std::size_t(x0)];
    const int32_t* glowAt = &c.glowOffset[std::size_t(x0)];
    const __m128 f = _mm_loadu_ps(&c.fraction[std::size_t(x0)]);
    __m128i v[3];
    for (int ch = 0; ch < 3; ++ch) {
      const float* beam = p.beam[std::size_t(ch)] + c.beamBase[std::size_t(b)];
      const float* glow = p.glow[std::size_t(ch)] + c.glowBase[std::size_t(b)];
      const __m128 beams = _mm_setr_ps(beam[beamAt[0]], beam[beamAt[1]], beam[beamAt[2]], beam[beamAt[3]]);
      const __m128 ga = _mm_setr_ps(glow[glowAt[0]], glow[glowAt[1]], glow[glowAt[2]], glow[glowAt[3]]);
      const __m128 gb =
          _mm_setr_ps(glow[glowAt[0] + 1], glow[glowAt[1] + 1], glow[glowAt[2] + 1], glow[glowAt[3] + 1]);
      const __m128 light = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&c.mask[std::size_t(ch)][std::size_t(x0)]), beams),
                                      _mm_add_ps(ga, _mm_mul_ps(f, _mm_sub_ps(gb, ga))));
      v[ch] = Encode4(light, table);
    }
    const __m128i px =
        _mm_or_si128(_mm_or_si128(_mm_set1_epi32(int(0xFF000000u)), _mm_slli_epi32(v[0], 16)),
                     _mm_or_si128(_mm_slli_epi32(v[1], 8), v[2]));
    const int n = std::min(4, w - x0);
    if (xrgb && n == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x0), px);
      continue;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(spare), px);
    if (xrgb) {
      std::memcpy(out + 4 * x0, spare, std::size_t(n) * 4);
    } else {
      for (int i = 0; i < n; ++i) {
        uint8_t* o = out + 3 * (x0 + i);
        o[0] = uint8_t(spare[i] >> 16), o[1] = uint8_t(spare[i] >> 8), o[2] = uint8_t(spare[i]);
      }
    }
  }
}


// The same on SSE2, 16 pixels a step: the packs keep the order there.
inline __m128i LumaSse2(__m128i p) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i br = _mm_and_si128(p, low), gx = _mm_and_si128(_mm_srli_epi32(p, 8), low);
  const __m128i sum =
      _mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(66 << 16 | 25)), _mm_madd_epi16(gx, _mm_set1_epi32(129)));
  return _mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8), _mm_set1_epi32(16));
}
inline __m128i BytesSse2(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}
struct ChromaSums4 {
  __m128i br, gx;
};
inline ChromaSums4 ChromaSumsSse2(__m128i top, __m128i bottom) {
  const __m128i low = _mm_set1_epi32(0x00FF00FF);
  const __m128i br = _mm_add_epi16(_mm_and_si128(top, low), _mm_and_si128(bottom, low));
  const __m128i gx = _mm_add_epi16(_mm_and_si128(_mm_srli_epi32(top, 8), low),
                                   _mm_and_si128(_mm_srli_epi32(bottom, 8), low));
  return {_mm_add_epi16(br, _mm_srli_epi64(br, 32)), _mm_add_epi16(gx, _mm_srli_epi64(gx, 32))};
}
inline __m128i ChromaSse2(const ChromaSums4& s, int cb, int cr, int cg) {
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(s.br, _mm_set1_epi32(cr << 16 | (cb & 0xFFFF))),
                                    _mm_madd_epi16(s.gx, _mm_set1_epi32(cg & 0xFFFF)));
  return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(512)), 10), _mm_set1_epi32(128));
}
inline __m128i EvenSse2(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0x88));
}

void ToYuvSse2(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
               int w) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i t[4], b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4 * i));
      b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4 * i));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                     BytesSse2(LumaSse2(t[0]), LumaSse2(t[1]), LumaSse2(t[2]), LumaSse2(t[3])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                     BytesSse2(LumaSse2(b[0]), LumaSse2(b[1]), LumaSse2(b[2]), LumaSse2(b[3])));
    __m128i us[4], vs[4];
    for (int i = 0; i < 4; ++i) {
      const ChromaSums4 s = ChromaSumsSse2(t[i], b[i]);
      us[i] = ChromaSse2(s, 112, -38, -74);
      vs[i] = ChromaSse2(s, -18, 112, -94);
    }
    const __m128i uv = BytesSse2(EvenSse2(us[0], us[1]), EvenSse2(us[2], us[3]), EvenSse2(vs[0], vs[1]),
                                 EvenSse2(vs[2], vs[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(uv, 8));
  }
  ToYuvPlainFrom(top, bottom, y0, y1, u, v, x, w);
}

#elif ZD_ROWS_NEON

inline uint32x4_t Encode4(float32x4_t light, const int32_t* table) {
  light = vminq_f32(vmaxq_f32(light, vdupq_n_f32(kDarkest)), vdupq_n_f32(1.0f));
  const uint32x4_t bits = vreinterpretq_u32_f32(light);
  const int32x4_t index = vsubq_s32(vreinterpretq_s32_u32(vshrq_n_u32(bits, kBucketShift)), vdupq_n_s32(kBucketBase));
  int32x4_t e = vdupq_n_s32(table[vgetq_lane_s32(index, 0)]);
  e = vsetq_lane_s32(table[vgetq_lane_s32(index, 1)], e, 1);
  e = vsetq_lane_s32(table[vgetq_lane_s32(index, 2)], e, 2);
  e = vsetq_lane_s32(table[vgetq_lane_s32(index, 3)], e, 3);
  const uint32x4_t shortOf = vcgtq_u32(vandq_u32(vreinterpretq_u32_s32(e), vdupq_n_u32(0xFFFF)),
                                       vandq_u32(bits, vdupq_n_u32(0x7FFF)));
  return vaddq_u32(vshrq_n_u32(vreinterpretq_u32_s32(e), 16), shortOf);
}

// A block's floats from base..base+7, moved into place by byte indices.
inline float32x4_t Take(const float* base, const uint8_t* bytes) {
  uint8x16x2_t t;
  t.val[0] = vreinterpretq_u8_f32(vld1q_f32(base));
  t.val[1] = vreinterpretq_u8_f32(vld1q_f32(base + 4));
  return vreinterpretq_f32_u8(vqtbl2q_u8(t, vld1q_u8(bytes)));
}

void DrawRowNeon(const Columns& c, const RowPlanes& p, bool xrgb, uint8_t* out) {
  const int32_t* table = BucketTable();
  const int w = c.width;
  alignas(16) uint8_t spare[32];
  for (int x0 = 0, b = 0; x0 < w; x0 += kBlock, ++b) {
    uint32x4_t v[3][2];
    for (int half = 0; half < 2; ++half) {
      const int x = x0 + 4 * half;
      const float32x4_t f = vld1q_f32(&c.fraction[std::size_t(x)]);
      for (int ch = 0; ch < 3; ++ch) {
        const float* glow = p.glow[std::size_t(ch)] + c.glowBase[std::size_t(b)];
        const float32x4_t beam =
            Take(p.beam[std::size_t(ch)] + c.beamBase[std::size_t(b)], &c.beamBytes[std::size_t(x) * 4]);
        const float32x4_t ga = Take(glow, &c.glowBytes[std::size_t(x) * 4]);
        const float32x4_t gb = Take(glow + 1, &c.glowBytes[std::size_t(x) * 4]);
        const float32x4_t light =
            vfmaq_f32(vfmaq_f32(ga, f, vsubq_f32(gb, ga)), vld1q_f32(&c.mask[std::size_t(ch)][std::size_t(x)]), beam);
        v[ch][half] = Encode4(light, table);
      }
    }
    uint8x8x3_t rgb;
    for (int ch = 0; ch < 3; ++ch) rgb.val[ch] = vmovn_u16(vcombine_u16(vmovn_u32(v[ch][0]), vmovn_u32(v[ch][1])));
    const int n = std::min(kBlock, w - x0);
    if (xrgb) {
      uint8x8x4_t bgra;
      bgra.val[0] = rgb.val[2], bgra.val[1] = rgb.val[1], bgra.val[2] = rgb.val[0], bgra.val[3] = vdup_n_u8(0xFF);
      if (n == kBlock) {
        vst4_u8(out + 4 * x0, bgra);
      } else {
        vst4_u8(spare, bgra);
        std::memcpy(out + 4 * x0, spare, std::size_t(n) * 4);
      }
    } else if (n == kBlock) {
      vst3_u8(out + 3 * x0, rgb);
    } else {
      vst3_u8(spare, rgb);
      std::memcpy(out + 3 * x0, spare, std::size_t(n) * 3);
    }
  }
}


// 16 pixels a step, their bytes taken apart into planes (B, G, R, X in
// memory).
inline uint8x8_t ChromaNeon(uint16x8_t r, uint16x8_t g, uint16x8_t b, int16_t cr, int16_t cg, int16_t cb) {
  const int16x8_t sr = vreinterpretq_s16_u16(r), sg = vreinterpretq_s16_u16(g), sb = vreinterpretq_s16_u16(b);
  int32x4_t lo = vmlal_n_s16(vmlal_n_s16(vmull_n_s16(vget_low_s16(sb), cb), vget_low_s16(sr), cr), vget_low_s16(sg), cg);
  int32x4_t hi = vmlal_n_s16(vmlal_n_s16(vmull_n_s16(vget_high_s16(sb), cb), vget_high_s16(sr), cr), vget_high_s16(sg), cg);
  lo = vaddq_s32(vshrq_n_s32(vaddq_s32(lo, vdupq_n_s32(512)), 10), vdupq_n_s32(128));
  hi = vaddq_s32(vshrq_n_s32(vaddq_s32(hi, vdupq_n_s32(512)), 10), vdupq_n_s32(128));
  return vmovn_u16(vreinterpretq_u16_s16(vcombine_s16(vmovn_s32(lo), vmovn_s32(hi))));
}
inline uint8x16_t LumaNeon(const uint8x16x4_t& p) {
  uint16x8_t lo = vmlal_u8(vmlal_u8(vmull_u8(vget_low_u8(p.val[2]), vdup_n_u8(66)), vget_low_u8(p.val[1]),
                                    vdup_n_u8(129)), vget_low_u8(p.val[0]), vdup_n_u8(25));
  uint16x8_t hi = vmlal_high_u8(vmlal_high_u8(vmull_high_u8(p.val[2], vdupq_n_u8(66)), p.val[1], vdupq_n_u8(129)),
                                p.val[0], vdupq_n_u8(25));
  lo = vaddq_u16(lo, vdupq_n_u16(128));
  hi = vaddq_u16(hi, vdupq_n_u16(128));
  return vaddq_u8(vcombine_u8(vshrn_n_u16(lo, 8), vshrn_n_u16(hi, 8)), vdupq_n_u8(16));
}

void ToYuvNeon(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
               int w) {
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const uint8x16x4_t t = vld4q_u8(reinterpret_cast<const uint8_t*>(top + x));
    const uint8x16x4_t b = vld4q_u8(reinterpret_cast<const uint8_t*>(bottom + x));
    vst1q_u8(y0 + x, LumaNeon(t));
    vst1q_u8(y1 + x, LumaNeon(b));
    const uint16x8_t sb = vaddq_u16(vpaddlq_u8(t.val[0]), vpaddlq_u8(b.val[0]));
    const uint16x8_t sg = vaddq_u16(vpaddlq_u8(t.val[1]), vpaddlq_u8(b.val[1]));
    const uint16x8_t sr = vaddq_u16(vpaddlq_u8(t.val[2]), vpaddlq_u8(b.val[2]));
    vst1_u8(u + x / 2, ChromaNeon(sr, sg, sb, -38, -74, 112));
    vst1_u8(v + x / 2, ChromaNeon(sr, sg, sb, 112, -94, -18));
  }
  ToYuvPlainFrom(top, bottom, y0, y1, u, v, x, w);
}

#endif

using RowFunction = void (*)(const Columns&, const RowPlanes&, bool, uint8_t*);
using YuvFunction = void (*)(const uint32_t*, const uint32_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);
struct Version {
  const char* name;
  RowFunction draw;
  YuvFunction yuv;
};
// The versions this processor runs, the fastest first.
std::vector<Version> Versions() {
  std::vector<Version> versions;
#if ZD_ROWS_X86
  if (cpu::Has(cpu::Feature::Avx2Fma)) versions.push_back({"avx2", DrawRowAvx2, ToYuvAvx2});
  versions.push_back({"sse2", DrawRowSse2, ToYuvSse2});
#elif ZD_ROWS_NEON
  versions.push_back({"neon", DrawRowNeon, ToYuvNeon});
#endif
  versions.push_back({"plain", DrawRowPlain, ToYuvPlain});
  return versions;
}
Version chosen = Versions().front();

}  // namespace

void MakeColumns(int w, int pictureWidth, Columns& c) {
  if (c.width == w && c.pictureWidth == pictureWidth) return;
  const int blocks = (w + kBlock - 1) / kBlock;
  const std::size_t padded = std::size_t(blocks) * kBlock;
  c.beamBase.assign(std::size_t(blocks), 0);
  c.glowBase.assign(std::size_t(blocks), 0);
  c.beamOffset.assign(padded, 0);
  c.glowOffset.assign(padded, 0);
  c.fraction.assign(padded, 0.0f);
  for (auto& m : c.mask) m.assign(padded, 0.0f);
  c.beamBytes.assign(padded * 4, 0);
  c.glowBytes.assign(padded * 4, 0);
  c.near = true;
  for (std::size_t i = 0; i < padded; ++i) {
    const int x = std::min(int(i), w - 1);  // the last column again to fill the last block
    const int beam = int((2 * int64_t(x) + 1) * pictureWidth / (2 * int64_t(w)));
    const double g = (x + 0.5) * pictureWidth / w - 0.5;
    const double left = std::floor(g);
    const int glow = int(left) + 1;  // in the glow plane, whose index 0 is the column left of the picture
    const std::size_t b = i / kBlock;
    if (i % kBlock == 0) {
      c.beamBase[b] = beam;
      c.glowBase[b] = glow;
    }
    c.beamOffset[i] = beam - c.beamBase[b];
    c.glowOffset[i] = glow - c.glowBase[b];
    c.near = c.near && c.beamOffset[i] < kBlock && c.glowOffset[i] < kBlock;
    c.fraction[i] = float(g - left);
    for (int ch = 0; ch < 3; ++ch) c.mask[std::size_t(ch)][i] = x % 3 == ch ? 1.0f : float(vga_look::kMaskDim);
    for (int k = 0; k < 4; ++k) {
      c.beamBytes[4 * i + std::size_t(k)] = uint8_t(4 * std::min(c.beamOffset[i], kBlock - 1) + k);
      c.glowBytes[4 * i + std::size_t(k)] = uint8_t(4 * std::min(c.glowOffset[i], kBlock - 1) + k);
    }
  }
  c.width = w;
  c.pictureWidth = pictureWidth;
}

void DrawRow(const Columns& columns, const RowPlanes& planes, bool xrgb, uint8_t* out) {
  // The vector versions need every block's inputs within a block of its base.
  (columns.near ? chosen.draw : DrawRowPlain)(columns, planes, xrgb, out);
}

void ToYuv420(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int w) {
  chosen.yuv(top, bottom, y0, y1, u, v, w);
}

uint8_t EncodeLight(float light) { return uint8_t(EncodePlain(BucketTable(), light)); }

const char* RowVersion() { return chosen.name; }

std::vector<const char*> RowVersions() {
  std::vector<const char*> names;
  for (const Version& v : Versions()) names.push_back(v.name);
  return names;
}

bool UseRowVersion(const char* name) {
  for (const Version& v : Versions())
    if (std::strcmp(v.name, name) == 0) {
      chosen = v;
      return true;
    }
  return false;
}

}  // namespace pc::vga_rows
