// mat2png: an image of the show (.mat) as a 320x200 indexed PNG with its
// palette, or with --quad the four quarters of the 640x400 picture put
// together the way the show shows them.
#include <cstdio>
#include <string>
#include <vector>

#include "matfile.h"
#include "os/exit_status.h"
#include "png_io.h"
#include "os/files.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: mat2png IMAGE.mat OUT.png\n"
               "       mat2png --quad TOPLEFT.mat TOPRIGHT.mat BOTTOMLEFT.mat BOTTOMRIGHT.mat "
               "OUT.png\n"
               "Writes an 8-bit indexed PNG whose palette is the image's (6-bit components "
               "scaled to 8 bits).\nWith --quad all four are shown with the first one's palette; "
               "the right quarters start at column 319, as on the screen.\n");
  return os::kExitUsage;
}

// Reads and decodes one image and prints the reason for a failure itself, so main only has to
// return 1.
bool Load(const char* path, mat::Image& image) {
  std::vector<uint8_t> bytes;
  if (!mat::ReadFile(path, bytes)) {
    std::fprintf(stderr, "mat2png: cannot read %s\n", path);
    return false;
  }
  std::string error;
  if (!mat::DecodeImage(bytes, image, error)) {
    std::fprintf(stderr, "mat2png: %s is not an image file of the show: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

// Widens each 6-bit component by repeating its top two bits at the bottom, which maps 0 to 0 and
// 63 to 255; 32 becomes 128 | 2 = 130. The mask with 63 drops the upper two bits first, so that
// the shifted value fits in a byte.
void SetPalette(IndexedPng& png, const mat::Image& image) {
  png.palette.resize(256);
  for (int i = 0; i < 256; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint8_t c = image.palette[std::size_t(3 * i + k)] & 63;
      png.palette[std::size_t(i)][std::size_t(k)] = uint8_t((c << 2) | (c >> 4));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  os::Arguments utf8(argc, argv);  // UTF-8, whatever the system's code page
  argc = utf8.argc();
  argv = utf8.argv();
  std::vector<std::string> args(argv + 1, argv + argc);
  IndexedPng png;
  std::string out;
  // A first argument with a leading dash is not taken as a file name, so --quad with a single file
  // ends in the usage text.
  if (args.size() == 2 && args[0][0] != '-') {
    mat::Image image;
    if (!Load(args[0].c_str(), image)) return 1;
    png.width = mat::kWidth;
    png.height = mat::kHeight;
    png.indices.assign(image.pixels.begin(), image.pixels.end());
    SetPalette(png, image);
    out = args[1];
  } else if (args.size() == 6 && args[0] == "--quad") {
    png.width = 2 * mat::kWidth;
    png.height = 2 * mat::kHeight;
    // The right quarters start at 319 and end at column 638, so the last column, 639, keeps the
    // index 0 set here.
    png.indices.assign(std::size_t(png.width) * png.height, 0);
    for (int q = 0; q < 4; ++q) {
      mat::Image image;
      if (!Load(args[std::size_t(q) + 1].c_str(), image)) return 1;
      // The other three palettes are dropped and their pixel indices are copied as they are, so
      // the four quarters need to share one palette for their colours to come out right.
      if (q == 0) SetPalette(png, image);
      // Bit 0 of q selects the right half and bit 1 the lower half, matching the argument order.
      // Column 319 belongs to both halves: the right quarter is copied after the left one, so its
      // column 0 wins.
      const int left = (q & 1) ? mat::kWidth - 1 : 0;
      const int top = (q & 2) ? mat::kHeight : 0;
      for (int y = 0; y < mat::kHeight; ++y) {
        for (int x = 0; x < mat::kWidth; ++x) {
          png.indices[std::size_t(top + y) * png.width + std::size_t(left + x)] =
              image.pixels[std::size_t(y) * mat::kWidth + std::size_t(x)];
        }
      }
    }
    out = args[5];
  } else {
    return Usage();
  }
  std::string error;
  if (!WriteIndexedPng(out, png, error)) {
    std::fprintf(stderr, "mat2png: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
