// The mixer's cost for one second of music (70 retraces) on each sound card:
// libopenmpt rendering in small chunks, the timeline, the volume and the
// card's own sample format. "music_s_per_s" is how many seconds of music
// one second of processor time mixes.
#include <benchmark/benchmark.h>

#include <string>

#include "music/msedriver.h"
#include "music/musickit.h"
#include "music/setup.h"
#include "platform/headless.h"
#include "video/vga_output.h"

namespace {

benchmark::State* running = nullptr;

void MixWhileTimed() {
  ForgetMusicSettings();
  PrepareMusic("zephyr.gdm");
  SetMusicVolume(64);
  PlayMusic();
  for (auto _ : *running)
    for (int i = 0; i < 70; ++i) WaitRetrace();
}

void BM_MixOneSecond(benchmark::State& state) {
  const SoundCard& card = kSoundCards[std::size_t(state.range(0))];
  pc::HeadlessHost::Script script;
  script.answers = std::to_string(int(card.model)) + "000";
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  pc::MachineConfig config;
  config.dataDir = ZD_DATA_DIR;
  running = &state;
  const int code = pc::RunProgram(host, config, MixWhileTimed);
  running = nullptr;
  if (code != 0) state.SkipWithError("the music did not set up");
  state.SetLabel(std::string(card.name));
  state.counters["music_s_per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
