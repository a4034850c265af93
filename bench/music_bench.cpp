// The mixer's cost for one second of music (70 retraces) on each sound card:
// libopenmpt rendering in small chunks, the timeline, the volume and the
// card's own sample format. "music_s_per_s" is how many seconds of music
// one second of processor time mixes.
#include <benchmark/benchmark.h>

#include <string>

#include "music/msedriver.h"
#include "music/musickit.h"
#include "music/setup.h"
#include "support/on_machine.h"
#include "video/vga_output.h"

namespace {

void MixWhileTimed(benchmark::State& state) {
  ForgetMusicSettings();
  PrepareMusic("zephyr.gdm");
  SetMusicVolume(64);
  PlayMusic();
  for (auto _ : state)
    for (int i = 0; i < 70; ++i) WaitRetrace();
}

void BM_MixOneSecond(benchmark::State& state) {
  const SoundCard& card = kSoundCards[std::size_t(state.range(0))];
  bench::OnMachine(state, MixWhileTimed, std::to_string(int(card.model)) + "000");
  state.SetLabel(std::string(card.name));
  state.counters["music_s_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
