// The progress line on the terminal while a capture runs: retraces done,
// retraces per second and the time left. Silent when standard error is not a
// terminal. When no bound is known, a second quick run of the show (the log
// of a headless run costs little next to encoding) counts its retraces.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/process.h"

class Progress {
 public:
  // `last`: the last retrace the capture will reach, when known.
  Progress(bool enabled, std::optional<uint32_t> last);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts `argv` (a capture that prints the number of its last retrace)
  // to learn the length of the show.
  void CountWith(const std::vector<std::string>& argv);
  void Update(uint32_t retrace);
  // Says what the capture does now, in place of the counts.
  void Say(const std::string& text);
  // Clears the line and, if it was shown, prints how fast the capture ran.
  void End(uint32_t retrace);
  // Clears the line, for a message that follows.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  void CheckCounter();

  bool enabled_;
  bool shown_ = false;
  std::optional<uint32_t> last_;
  os::Child counter_;
  std::string counted_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastUpdate_ = start_;
  uint32_t lastRetrace_ = 0;
  double rate_ = 0;  // retraces per second, smoothed
};
