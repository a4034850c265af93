// Runs a benchmark's timed loop as the program of a fresh headless machine
// that reads the stand-in data, so the code under test meets the emulated PC
// exactly as it does in the show.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "hosts/headless/headless.h"

namespace bench {

inline benchmark::State* current = nullptr;
inline void (*currentBody)(benchmark::State&) = nullptr;

inline void RunCurrentBody() { currentBody(*current); }

// `answers` are the keys the sound dialogue reads, if the body sets up music.
inline void OnMachine(benchmark::State& state, void (*body)(benchmark::State&),
                      const std::string& answers = "") {
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  pc::MachineConfig config;
  config.dataDir = ZD_DATA_DIR;
  current = &state;
  currentBody = body;
  const int code = pc::RunProgram(host, config, RunCurrentBody);
  current = nullptr;
  if (code != 0) state.SkipWithError(("the program ended with " + std::to_string(code)).c_str());
}

}  // namespace bench
