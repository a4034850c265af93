// Preloading the stand-in data: the ten images and the two meshes through
// LoadImageAsset and LoadMeshAsset into their blocks, as the frame does
// before the show. The whole preload should take well under 50 ms.
#include <benchmark/benchmark.h>

#include "assets/image.h"
#include "assets/mesh.h"
#include "memory/program_state.h"
#include "support/on_machine.h"

namespace {

const char* const kImages[] = {"zorta.mat", "swars1.mat", "swars2.mat", "swars3.mat", "swars4.mat",
                               "words.mat", "star.mat",   "font.mat",   "sunset.mat", "ssun.mat"};

void PreloadWhileTimed(benchmark::State& state) {
  B = WorkBufferAt(AllocWorkBuffer());
  D = WorkBufferAt(AllocWorkBuffer());
  AssetBlock blocks[14] = {};
  for (AssetBlock& block : blocks) AllocBlock(block);
  const int which = int(state.range(0));
  for (auto _ : state) {
    if (which != 2) {
      for (int i = 0; i < 10; ++i) LoadImageAsset(blocks[i], kImages[i]);
    }
    if (which != 1) {
      LoadMeshAsset(blocks[10], blocks[11], "zdive3d.mat");
      LoadMeshAsset(blocks[12], blocks[13], "tie3d.mat");
    }
  }
  B = D = WorkBuffer{};
}

void BM_Preload(benchmark::State& state) {
  bench::OnMachine(state, PreloadWhileTimed);
  const char* labels[] = {"all twelve files", "the ten images", "the two meshes"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_Preload)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
