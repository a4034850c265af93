/*
 * Fits a 4:3 rectangle into the drawable and resizes pictures by nearest neighbour. Scale prepares
 * the column table, then for each new source row fills row_, has SpreadRow widen it into line_,
 * and copies line_ out. Lines that show the same source row reuse line_, so it must stay intact
 * between them.
 */
#include "look/present.h"

#include "look/pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

Viewport ViewportIn(int w, int h) {
  constexpr int kWholeW = 1600, kWholeH = 1200;
  const int m = std::min(w / kWholeW, h / kWholeH);
  int fw = 0, fh = 0;
  if (m >= 1) {
    fw = kWholeW * m;
    fh = kWholeH * m;
  } else if (w * 3 > h * 4) {
    // Wider than 4:3, so the height decides: 1920x1080 gives 1440x1080 at x = 240, y = 0.
    fh = h;
    fw = h * 4 / 3;
  } else {
    fw = w;
    fh = w * 3 / 4;
  }
  return Viewport{(w - fw) / 2, (h - fh) / 2, fw, fh};
}

namespace {

// The source index of destination index i of n, for a source of m: the
// source pixel under the destination pixel's centre.
uint32_t Nearest(int i, int n, int m) { return uint32_t((2 * int64_t(i) + 1) * m / (2 * int64_t(n))); }

}  // namespace

void PictureScaler::Scale(const Picture& picture, uint8_t* pixels, int pitch, int w, int h) {
  if (picture.width <= 0 || picture.height <= 0 || w <= 0 || h <= 0) return;
  columns_.resize(std::size_t(w));
  for (int x = 0; x < w; ++x) columns_[std::size_t(x)] = Nearest(x, w, picture.width);
  row_.resize(std::size_t(picture.width));
  line_.resize(std::size_t(w));
  // No source row is -1, so the first line is always converted.
  int64_t builtRow = -1;
  for (int y = 0; y < h; ++y) {
    const uint32_t source = Nearest(y, h, picture.height);
    if (source != builtRow) {
      ConvertRow(picture.rgb.data() + std::size_t(source) * std::size_t(picture.width) * 3,
                 reinterpret_cast<uint8_t*>(row_.data()), picture.width, PixelOrder::Xrgb8888);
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
  // Zero when shrinking, which ends in the column table, as does 320 to 800, where 2 * 320 falls
  // short.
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
