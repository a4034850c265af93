// zd-makeicon: the program's icon from a picture of the stand-in set, at the
// square sizes of an icon theme. The picture's lit part is cut out as a
// square on the 4:3 screen, where a pixel is 5/6 as wide as it is tall, and
// each icon pixel is the exact area average of the pixels it covers. Black
// becomes transparent: a pixel's opacity is its brightest component, so the
// icon over black is the picture itself.
//
// A size written maskable-SIZE is an app's maskable icon: opaque, on black,
// with the picture inside the middle 70% that every mask shape leaves.
//
//   zd-makeicon PICTURE.mat OUTDIR SIZE...   writes OUTDIR/zephyrdive-SIZE.png
//   zd-makeicon PICTURE.mat --header FILE SIZE
//                                  writes the icon of that size as RGBA bytes
//                                  in a C++ header, for the window to set
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "matfile.h"
#include "os/exit_status.h"

namespace {

// The brightness (of 63) from which a pixel counts as lit: the faintest rim
// of a glow stays outside the cut.
constexpr int kLit = 3;

struct Rect {
  int x, y, w, h;
};

// The smallest rectangle that holds every lit pixel, widened to a
// square on the screen (w pixels wide, 5w/6 rows tall) and kept inside the
// picture.
Rect LitSquare(const mat::Image& image) {
  int x0 = mat::kWidth, y0 = mat::kHeight, x1 = 0, y1 = 0;
  for (int y = 0; y < mat::kHeight; ++y)
    for (int x = 0; x < mat::kWidth; ++x) {
      const uint8_t* c = &image.palette[std::size_t(image.pixels[std::size_t(y * mat::kWidth + x)]) * 3];
      if (std::max({c[0] & 63, c[1] & 63, c[2] & 63}) >= kLit) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
    }
  if (x1 <= x0) return {0, 0, mat::kHeight * 6 / 5, mat::kHeight};
  int w = std::max(x1 - x0, ((y1 - y0) * 6 + 4) / 5);
  w = std::min(w, mat::kHeight * 6 / 5);
  const int h = (w * 5 + 3) / 6;
  const int x = std::clamp((x0 + x1 - w) / 2, 0, mat::kWidth - w);
  const int y = std::clamp((y0 + y1 - h) / 2, 0, mat::kHeight - h);
  return {x, y, w, h};
}

// The length that source cell [s, s + 1) and output cell [o, o + 1) share,
// both measured in units where the source cell is `out` long and the output
// cell `in` long.
long Overlap(int s, int o, int in, int out) {
  const long a = std::max(long(s) * out, long(o) * in);
  const long b = std::min(long(s + 1) * out, long(o + 1) * in);
  return std::max(0L, b - a);
}

std::vector<uint8_t> Icon(const mat::Image& image, Rect r, int size) {
  std::vector<uint8_t> rgba(std::size_t(size) * std::size_t(size) * 4);
  const long area = long(r.w) * r.h;
  for (int oy = 0; oy < size; ++oy)
    for (int ox = 0; ox < size; ++ox) {
      std::array<long, 3> sum{};
      for (int sy = oy * r.h / size; sy < r.h && sy <= (oy + 1) * r.h / size; ++sy) {
        const long wy = Overlap(sy, oy, r.h, size);
        if (wy == 0) continue;
        for (int sx = ox * r.w / size; sx < r.w && sx <= (ox + 1) * r.w / size; ++sx) {
          const long wx = Overlap(sx, ox, r.w, size);
          const uint8_t index = image.pixels[std::size_t((r.y + sy) * mat::kWidth + r.x + sx)];
          for (int k = 0; k < 3; ++k) {
            const int c = image.palette[std::size_t(index) * 3 + std::size_t(k)] & 63;
            sum[std::size_t(k)] += long((c << 2) | (c >> 4)) * wx * wy;
          }
        }
      }
      // The weights of one output pixel add up to the cut's area.
      std::array<long, 3> mean{};
      for (int k = 0; k < 3; ++k) mean[std::size_t(k)] = (sum[std::size_t(k)] + area / 2) / area;
      const long alpha = std::max({mean[0], mean[1], mean[2]});
      uint8_t* p = &rgba[(std::size_t(oy) * std::size_t(size) + std::size_t(ox)) * 4];
      for (int k = 0; k < 3; ++k)
        p[k] = uint8_t(alpha ? (mean[std::size_t(k)] * 255 + alpha / 2) / alpha : 0);
      p[3] = uint8_t(alpha);
    }
  return rgba;
}

// The icon of `inner` pixels in the middle of an opaque black square of
// `size`: over black, each pixel is its colour times its opacity.
std::vector<uint8_t> Maskable(const mat::Image& image, Rect r, int size, int inner) {
  const std::vector<uint8_t> icon = Icon(image, r, inner);
  std::vector<uint8_t> rgba(std::size_t(size) * std::size_t(size) * 4, 0);
  const int at = (size - inner) / 2;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      uint8_t* p = &rgba[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
      p[3] = 255;
      if (x < at || y < at || x >= at + inner || y >= at + inner) continue;
      const uint8_t* q = &icon[(std::size_t(y - at) * std::size_t(inner) + std::size_t(x - at)) * 4];
      for (int k = 0; k < 3; ++k) p[k] = uint8_t((q[k] * q[3] + 127) / 255);
    }
  return rgba;
}

bool WriteRgbaPng(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(size);
  png.height = png_uint_32(size);
  png.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// The icon as a header: kWindowIconSize and kWindowIcon, its RGBA rows.
bool WriteHeader(const std::string& path, int size, const std::vector<uint8_t>& rgba) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "// Made by zd-makeicon: the window's icon, %dx%d RGBA.\n#pragma once\n#include <cstdint>\n"
                  "inline constexpr int kWindowIconSize = %d;\ninline constexpr uint8_t kWindowIcon[] = {",
               size, size, size);
  for (std::size_t i = 0; i < rgba.size(); ++i) std::fprintf(f, "%s%u,", i % 24 ? "" : "\n", unsigned(rgba[i]));
  std::fprintf(f, "\n};\n");
  const bool written = !std::ferror(f);
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const bool header = argc == 5 && std::string(argv[2]) == "--header";
  if (argc < 4 || (std::string(argv[2]) == "--header" && !header)) {
    std::fprintf(stderr, "usage: zd-makeicon PICTURE.mat OUTDIR SIZE...\n"
                         "       zd-makeicon PICTURE.mat --header FILE SIZE\n");
    return os::kExitUsage;
  }
  std::vector<uint8_t> bytes;
  mat::Image image;
  std::string error;
  if (!mat::ReadFile(argv[1], bytes) || !mat::DecodeImage(bytes, image, error)) {
    std::fprintf(stderr, "zd-makeicon: %s is not a readable picture %s\n", argv[1], error.c_str());
    return 1;
  }
  const Rect r = LitSquare(image);
  if (header) {
    const int size = std::atoi(argv[4]);
    if (size < 1 || size > 256) {
      std::fprintf(stderr, "zd-makeicon: bad size %s\n", argv[4]);
      return os::kExitUsage;
    }
    if (!WriteHeader(argv[3], size, Icon(image, r, size))) {
      std::fprintf(stderr, "zd-makeicon: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool maskable = word.starts_with("maskable-");
    const int size = std::atoi(argv[i] + (maskable ? 9 : 0));
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "zd-makeicon: bad size %s\n", argv[i]);
      return os::kExitUsage;
    }
    const std::string path = std::string(argv[2]) + "/zephyrdive-" + argv[i] + ".png";
    if (!WriteRgbaPng(path, size, maskable ? Maskable(image, r, size, size * 7 / 10) : Icon(image, r, size))) {
      std::fprintf(stderr, "zd-makeicon: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
