// A child for the child-process check, standing in for ffmpeg:
//   stand_in_child copy        standard input to standard output, then exit 0
//   stand_in_child exit N      exit with status N
//   stand_in_child hang        sleep until ended
//   stand_in_child args A...   each argument on a line of its own
//   stand_in_child complain T  T on standard error, then exit 1
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

int main(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return 64;
  const char* mode = argv[1];
  if (std::strcmp(mode, "copy") == 0) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
      if (std::fwrite(buffer, 1, n, stdout) != n) return 2;
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  if (std::strcmp(mode, "exit") == 0 && argc == 3) return std::atoi(argv[2]);
  if (std::strcmp(mode, "hang") == 0) {
    Sleep(INFINITE);
    return 0;
  }
  if (std::strcmp(mode, "args") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (std::strcmp(mode, "complain") == 0 && argc == 3) {
    std::fprintf(stderr, "%s", argv[2]);
    return 1;
  }
  return 64;
}
