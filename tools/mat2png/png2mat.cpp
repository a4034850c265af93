// png2mat: a 320x200 indexed-colour PNG as an image file of the show (.mat).
#include <cstdio>
#include <string>
#include <vector>

#include "matfile.h"
#include "os/exit_status.h"
#include "png_io.h"
#include "os/files.h"

int main(int argc, char** argv) {
  os::Arguments utf8(argc, argv);  // UTF-8, whatever the system's code page
  argc = utf8.argc();
  argv = utf8.argv();
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: png2mat IMAGE.png OUT.mat\n"
                 "IMAGE.png must be an indexed-colour (palette) PNG of exactly 320x200 pixels.\n"
                 "Palette components are reduced to the VGA's 6 bits. The show never loads\n"
                 "colour 255 into the DAC, so pixels of index 255 show as black.\n");
    return os::kExitUsage;
  }
  const std::string in = argv[1], out = argv[2];
  IndexedPng png;
  std::string error;
  if (!ReadIndexedPng(in, png, error)) {
    std::fprintf(stderr, "png2mat: %s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  // This check has to come before the pixel loop, which reads mat::kPixels indices without looking
  // at the size of the PNG.
  if (png.width != mat::kWidth || png.height != mat::kHeight) {
    std::fprintf(stderr, "png2mat: %s is %dx%d; the show's images are exactly 320x200\n",
                 in.c_str(), png.width, png.height);
    return 1;
  }
  mat::Image image;
  std::size_t high = 0, beyond = 0;
  for (int i = 0; i < mat::kPixels; ++i) {
    const uint8_t v = png.indices[std::size_t(i)];
    image.pixels[std::size_t(i)] = v;
    if (v == 255) ++high;
    // A PNG palette may have fewer than 256 entries, so an index can point past its end. Such
    // pixels keep their index and are only counted for the note below.
    if (v >= png.palette.size()) ++beyond;
  }
  for (std::size_t i = 0; i < png.palette.size() && i < 256; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Scales 0..255 to 0..63, with 127 added to round to the nearest step: 255 gives 16192 / 255
      // = 63 and 128 gives 8191 / 255 = 32. The components mat2png writes come back to their 6-bit
      // values: its 130 for 32 gives 8317 / 255 = 32.
      image.palette[3 * i + std::size_t(k)] = uint8_t((png.palette[i][std::size_t(k)] * 63 + 127) / 255);
    }
  }
  // This note and the next go to stderr without changing the exit status; the conversion carries
  // on with the pixels as they are.
  if (beyond > 0) {
    std::fprintf(stderr, "png2mat: note: %zu pixels use indices beyond the %zu-entry palette (black)\n",
                 beyond, png.palette.size());
  }
  if (high > 0) {
    std::fprintf(stderr, "png2mat: note: %zu pixels use index 255, which the show shows as black\n",
                 high);
  }
  std::vector<uint8_t> bytes;
  if (!mat::EncodeImage(image, bytes)) {
    std::fprintf(stderr,
                 "png2mat: %s packs to more than 64000 bytes (too many pixels of index 255); "
                 "avoid index 255\n",
                 in.c_str());
    return 1;
  }
  if (!mat::WriteFile(out, bytes)) {
    std::fprintf(stderr, "png2mat: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
