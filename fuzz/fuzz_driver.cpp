// The sound-driver reader on any file: its own header, a cut one or another
// maker's driver code, under a card's file name; then mixing on what it
// loaded, and the driver closed again.
#include <cstdint>
#include <cstdlib>

#include "fuzz_machine.h"
#include "music/musickit.h"

namespace {

void LoadDriver() {
  uint16_t port = 0xFFFF;
  uint8_t irq = 0xFF, dma = 0xFF;
  const uint16_t code = OpenSoundDriver("SB16.MSE", 0, 44, 4096, port, irq, dma);
  // The reader's own results: loaded, and the driver's error codes.
  if (code != 0 && code != 4 && code != 6 && code != 9 && code != 10 && code != 11) std::abort();
  if (code == 0) {
    if (dma > 7) std::abort();
    BeginMixing(8, 0);
    EndMixing();
  }
  CloseSoundDriver();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunOnFile(data, size, "SB16.MSE", LoadDriver);
  return 0;
}
