// Writes a module that never reaches the show's cues (a song of three orders
// that starts again long before the white flash), for the scripts' checks of
// that ending: zd-endless-module FILE.
#include <cstdio>
#include <fstream>

#include "endless_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zd-endless-module FILE\n");
    return 64;
  }
  const std::vector<uint8_t> module = endless::ShortSong();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "zd-endless-module: cannot write '%s'\n", argv[1]);
    return 74;
  }
  return 0;
}
