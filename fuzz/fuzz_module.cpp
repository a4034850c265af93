// The module checks on any file: the header and block checks that refuse a
// module cut short or lying about its blocks, with libopenmpt's loader behind
// them for what they let through.
#include <cstdint>
#include <cstdlib>

#include "fuzz_machine.h"
#include "music/musickit.h"
#include "pc/pc.h"

namespace {

void LoadModule() {
  uint16_t handle = 0;
  if (pc::FileOpen("fuzz.gdm", handle) != 0) std::abort();
  uint16_t useEms = 0;
  GdmHeader header{};
  const uint16_t code = LoadMusicModule(handle, 0, useEms, header);
  pc::FileClose(handle);
  // Loaded, or refused as the loader's codes say: corrupt, not a module,
  // too large.
  if (code != 0 && code != 1 && code != 3 && code != 4) std::abort();
  if (code == 0 && (header[0] != 'G' || header[3] != 0xFE)) std::abort();
  ReleaseMusicModule();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunOnFile(data, size, "fuzz.gdm", LoadModule);
  return 0;
}
