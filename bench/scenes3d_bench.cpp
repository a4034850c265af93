// One retrace's drawing in each of the 3D scenes, without the present: the
// star flight (3,001 stars plus the band or a text strip), the title's
// gathering phase (three projections of 658 vertices) and the fighter's
// arrival (the sunset fetched, 2,956 vertices, 5,760 faces). A retrace
// period is 14.3 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/mesh.h"
#include "effects/projection.h"
#include "effects/random.h"
#include "effects/starflight.h"
#include "effects/wiremesh.h"
#include "memory/blockstore.h"
#include "memory/program_state.h"
#include "hosts/headless/headless.h"
#include "support/on_machine.h"

namespace {

void (*sceneBody)(benchmark::State&) = nullptr;

// The body with the start-up tables and the four work buffers in place.
void OnMachine(benchmark::State& state, void (*run)(benchmark::State&)) {
  sceneBody = run;
  bench::OnMachine(state, [](benchmark::State& s) {
    InitBandTable();
    InitProjection();
    WorkBuffer* buffers[] = {&A, &B, &C, &D};
    for (WorkBuffer* buffer : buffers) *buffer = WorkBufferAt(AllocWorkBuffer());
    sceneBody(s);
  });
}

// Vertices into B and faces into D, as the scenes find them.
void LoadMesh(const char* name) {
  LoadVertices(B, name);
  LoadFaces(D, name);
  ComputeXyTerms(B);
}

void StarFlightRetraces(benchmark::State& s, bool strip) {
  RandomState = 0;
  MakeStarField(B);
  int16_t pitch = 0, row = -33;
  for (auto _ : s) {
    PlotStars(pitch, 0, 0, CentreOf(160, 100), 120, 3000, B.bytes(), A.picture());
    if (strip)
      AddPicture(D.bytes().subspan(11'520 * (pitch % 5)), A.bytes().subspan(26'880), 10'880);
    else
      AddBrightBand(row, A.picture());
    pitch = int16_t(pitch + 1);
    row = row >= 198 ? -33 : int16_t(row + 2);
    benchmark::DoNotOptimize(A.data);
  }
}

void BM_StarFlightBandRetrace(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) { StarFlightRetraces(s, false); });
}
BENCHMARK(BM_StarFlightBandRetrace)->Unit(benchmark::kMicrosecond);

void BM_StarFlightStripRetrace(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) { StarFlightRetraces(s, true); });
}
BENCHMARK(BM_StarFlightStripRetrace)->Unit(benchmark::kMicrosecond);

void BM_TitleGatherRetrace(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    LoadMesh("zdive3d.mat");
    uint16_t i = 0;
    for (auto _ : s) {
      const auto draw = [](int16_t pitch, int16_t yaw, uint32_t centre, int32_t distance,
                           int16_t first, int16_t last) {
        DrawWireMesh(pitch, yaw, 0, centre, distance, 657, first, last, B.bytes(), C.bytes(),
                     D.bytes(), A.picture());
      };
      SetLineColour(6);
      draw(208, 128, CentreOf(160, 300 - 4 * i), 550, 556, 1259);
      draw(192, 128, CentreOf(4 * i - 40, 100), 400, 0, 381);
      SetLineColour(4);
      draw(192, 128, CentreOf(360 - 4 * i, 100), 400, 382, 555);
      i = i == 50 ? 0 : uint16_t(i + 1);
      benchmark::DoNotOptimize(A.data);
    }
  });
}
BENCHMARK(BM_TitleGatherRetrace)->Unit(benchmark::kMicrosecond);

// Close-in retraces from i = 180, 230 and 265 on, with the phase's distance
// and angles turning one step a retrace: as the distance passes the depth of
// the mesh, points are thrown far out and lines are walked in full.
void BM_TitleCloseInRetrace(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    LoadMesh("zdive3d.mat");
    SetLineColour(6);
    const uint16_t first = uint16_t(s.range(0));
    uint16_t i = first;
    for (auto _ : s) {
      const int16_t angle = int16_t(i + 300);
      const int32_t distance = int32_t(uint16_t(550 - 2 * i));
      DrawWireMesh(angle, angle, 0, CentreOf(160, 100), distance, 657, 556, 955, B.bytes(),
                   C.bytes(), D.bytes(), A.picture());
      DrawWireMesh(angle, angle, int16_t(2 * i), CentreOf(160, 100), distance, 657, 956, 1259,
                   B.bytes(), C.bytes(), D.bytes(), A.picture());
      i = i == first + 20 ? first : uint16_t(i + 1);
      benchmark::DoNotOptimize(A.data);
    }
  });
}
BENCHMARK(BM_TitleCloseInRetrace)->Arg(180)->Arg(230)->Arg(265)->Unit(benchmark::kMicrosecond);

void BM_FighterArrivalRetrace(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    AssetBlock sunset = 0;
    AllocBlock(sunset);
    StoreBlock(C, sunset);
    LoadMesh("tie3d.mat");
    SetLineColour(1);
    uint16_t i = 0;
    for (auto _ : s) {
      FetchBlock(A, sunset);
      DrawWireMesh(int16_t(i - 150), int16_t(i - 150), int16_t(2 * i - 300),
                   CentreOf(i + 10, i - 50), 1600 - 8 * i, 2955, 0, 5759, B.bytes(), C.bytes(),
                   D.bytes(), A.picture());
      i = i == 150 ? 0 : uint16_t(i + 1);
      benchmark::DoNotOptimize(A.data);
    }
    FreeBlock(sunset);
  });
}
BENCHMARK(BM_FighterArrivalRetrace)->Unit(benchmark::kMicrosecond);

}  // namespace
