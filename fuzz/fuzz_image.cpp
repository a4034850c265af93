// The image decoder on any packed data, and the whole loader on any file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "assets/image.h"
#include "fuzz_machine.h"

namespace {

void LoadOne() {
  const uint16_t segment = AllocWorkBuffer();
  const WorkBuffer target = WorkBufferAt(segment);
  LoadImage(target, "fuzz.mat");
  FreeWorkBuffer(segment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static std::array<uint8_t, 65536> target;
  DecodePackedImage(std::span<const uint8_t>(data, std::min<std::size_t>(size, kMaxPackedLength)),
                    target);
  RunOnFile(data, size, "fuzz.mat", LoadOne);
  return 0;
}
