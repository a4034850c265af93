// The mesh scanner and both loaders on any text.
#include <cstdint>

#include "assets/mesh.h"
#include "fuzz_machine.h"

namespace {

void LoadBoth() {
  const uint16_t vertices = AllocWorkBuffer(), faces = AllocWorkBuffer();
  const WorkBuffer vb = WorkBufferAt(vertices), fb = WorkBufferAt(faces);
  const int16_t n = LoadVertices(vb, "fuzz.mat");
  const int16_t m = LoadFaces(fb, "fuzz.mat");
  ComputeXyTerms(vb);
  // Counts that reach here fit their blocks.
  if (n < 1 || n > kMaxVertices || m < 1 || m > kMaxFaces) __builtin_trap();
  FreeWorkBuffer(vertices);
  FreeWorkBuffer(faces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunOnFile(data, size, "fuzz.mat", LoadBoth);
  return 0;
}
