// The per-retrace work of the 2D scenes, without the retrace waits: a fire
// tunnel retrace (seeding, filters and DrawTunnel), a credits scroll step and a
// logo scroller step. A retrace lasts 14.3 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/credits.h"
#include "effects/firetunnel.h"
#include "effects/logoscroller.h"
#include "effects/random.h"
#include "memory/blockstore.h"
#include "hosts/headless/headless.h"
#include "support/on_machine.h"
#include "video/vga_output.h"

namespace {

using bench::OnMachine;

struct Tunnel {
  WorkBuffer fire = WorkBufferAt(AllocWorkBuffer());
  WorkBuffer table = WorkBufferAt(AllocWorkBuffer());
  Tunnel() {
    SetGraphMode();
    InitTunnel();
    FillFireRowOffsets();
    BuildTunnelTable(table.bytes());
    for (uint32_t i = 56'000; i < 64'321; ++i) fire[i] = uint8_t(30 + i % 50);
  }
};

// The costliest retrace: phase 3, 640 random seeds and both spreading filters.
void BM_TunnelRetraceSpread(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    Tunnel t;
    for (auto _ : s) {
      for (uint32_t x = 0; x < 320; ++x) t.fire[56'000 + x] = uint8_t(Random(8) * 15 + 18);
      for (uint32_t x = 0; x < 320; ++x) t.fire[63'680 + x] = uint8_t(Random(8) * 25);
      SpreadFire(t.fire.bytes());
      SpreadFireLow(t.fire.bytes());
      DrawTunnel(t.table.bytes(), t.fire.bytes());
      benchmark::DoNotOptimize(Screen()[0]);
    }
  });
}
BENCHMARK(BM_TunnelRetraceSpread);

// Phases 1 and 2: the vertical filter.
void BM_TunnelRetraceSmooth(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    Tunnel t;
    for (auto _ : s) {
      for (uint32_t x = 0; x < 320; ++x) t.fire[63'640 + x] = uint8_t(Random(8) * 16 + 18);
      SmoothFireVertical(t.fire.bytes());
      DrawTunnel(t.table.bytes(), t.fire.bytes());
      benchmark::DoNotOptimize(Screen()[0]);
    }
  });
}
BENCHMARK(BM_TunnelRetraceSmooth);

void BM_CreditsStep(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetGraphMode();
    const WorkBuffer text = WorkBufferAt(AllocWorkBuffer());
    for (uint32_t i = 0; i < 64'000; ++i) text[i] = uint8_t(i);
    for (auto _ : s) {
      ScrollTextUp(text.bytes());
      ShowTextColumn(text.bytes());
      benchmark::DoNotOptimize(Screen()[0]);
    }
  });
}
BENCHMARK(BM_CreditsStep);

// Steps of the picture columns (a black column writes the same 199 bytes).
void BM_LogoStep(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetGraphMode();
    const WorkBuffer logo = WorkBufferAt(AllocWorkBuffer());
    for (uint32_t i = 0; i < 64'000; ++i) logo[i] = uint8_t(i * 7);
    InitPlanarScroll();
    for (auto _ : s) {
      if (LogoScroll.columnCounter > 640) LogoScroll = LogoScrollState{};
      DrawScrollColumn(logo.bytes());
      ApplyScrollPosition();
    }
  });
}
BENCHMARK(BM_LogoStep);

}  // namespace
