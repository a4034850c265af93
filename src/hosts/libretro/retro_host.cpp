/*
 * Runs the program in lockstep with the frontend's thread, one turn flag passing between them
 * under a mutex and a condition variable. Advance gives the turn away and blocks; RetraceBegan
 * renders the sound due, scans out the picture and gives it back through Stand. Since one side
 * stands while the other runs, picture, console lines and samples need no lock of their own.
 * Deliver collects sound until TakeSamples removes it.
 */
#include "hosts/libretro/retro_host.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "os/exit_status.h"

namespace pc {

RetroHost::RetroHost(void (*program)(), Settings settings)
    : answers_(std::move(settings.answers), /*keysFollow=*/true),
      sink_([this](const AudioFormat& format, std::span<const uint8_t> samples) { Deliver(format, samples); }) {
  thread_ = std::thread([this, program, machine = std::move(settings.machine)] { Run(program, machine); });
  std::unique_lock guard(lock_);
  turned_.wait(guard, [&] { return !programsTurn_; });
}

RetroHost::~RetroHost() {
  // The stop flag goes up before the turn is given: RetraceBegan then returns without standing
  // again, which would leave join waiting for ever.
  stop_.store(true);
  {
    std::lock_guard guard(lock_);
    programsTurn_ = true;
  }
  turned_.notify_all();
  thread_.join();
}

void RetroHost::Run(void (*program)(), const MachineConfig& machine) {
  int code = os::kExitFailed;  // the program's thread failed (no memory, say)
  try {
    code = RunProgram(*this, machine, program);
  } catch (const std::exception& e) {
    console_.push_back(std::string("The program's thread failed: ") + e.what());
  }
  // The rest of the stream up to the end, as the capture renders it.
  try {
    audio_.CatchUp(clock_.Now());
  } catch (const std::exception&) {
  }
  {
    std::lock_guard guard(lock_);
    // Written before the turn goes back, under the same lock, so the woken frontend reads the
    // results complete.
    ended_ = true;
    exitCode_ = code;
    retrace_ = CurrentRetrace();
    programsTurn_ = false;
  }
  turned_.notify_all();
}

void RetroHost::RetraceBegan(uint32_t n) {
  if (StopRequested()) return;
  audio_.CatchUp(clock_.Now());
  if (ScanoutIfChanged(picture_)) pictureChanged_ = true;
  Stand(n);
}

void RetroHost::Stand(uint32_t n) {
  std::unique_lock guard(lock_);
  retrace_ = n;
  programsTurn_ = false;
  turned_.notify_all();
  turned_.wait(guard, [&] { return programsTurn_; });
}

void RetroHost::Advance(std::span<const BiosKey> keys) {
  // An ended program hands no turn back, so the wait below would not return.
  if (ended_) return;
  for (const BiosKey key : keys) PressKey(key);
  std::unique_lock guard(lock_);
  programsTurn_ = true;
  turned_.notify_all();
  turned_.wait(guard, [&] { return !programsTurn_; });
}

void RetroHost::Wait() {
  clock_.ToNextRetrace();
  PassTime();
}

bool RetroHost::AudioOpen(const AudioFormat& format, AudioSource& source) {
  // Only the first open places the stream; later ones keep its origin and format. Half a second
  // in, at 22050 Hz, firstSample_ becomes 11025.
  if (!format_) {
    // The stream's first sample, as the clock places it; silence before it.
    firstSample_ = uint64_t(clock_.Now()) * uint64_t(format.rate) / uint64_t(kDotClock);
    format_ = format;
  }
  return audio_.Open(format, source, clock_.Now());
}

void RetroHost::Deliver(const AudioFormat& format, std::span<const uint8_t> samples) {
  const std::size_t channels = std::size_t(format.channels);
  const std::size_t bytes = format.sixteenBit ? 2 : 1;
  const std::size_t count = samples.size() / (channels * bytes);
  stereo_.reserve(stereo_.size() + 2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    int16_t channel[2] = {0, 0};
    for (std::size_t c = 0; c < channels && c < 2; ++c) {
      const uint8_t* at = samples.data() + (i * channels + c) * bytes;
      // Sixteen-bit samples come low byte first; eight-bit ones are unsigned around 128, so 0
      // becomes -32768, 128 becomes 0 and 255 becomes 32512.
      channel[c] = format.sixteenBit ? int16_t(uint16_t(at[0] | at[1] << 8)) : int16_t((at[0] - 128) * 256);
    }
    if (channels == 1) channel[1] = channel[0];
    stereo_.push_back(channel[0]);
    stereo_.push_back(channel[1]);
  }
}

void RetroHost::TakeSamples(uint64_t from, uint64_t to, std::vector<int16_t>& out) {
  // Needs to >= from. With from 100, to 200, firstSample_ 150 and 80 samples held, 50 of silence
  // stay in front, 50 are copied behind them and dropped from stereo_, and 30 remain, starting at
  // 200.
  out.assign(std::size_t(2 * (to - from)), 0);
  const uint64_t end = firstSample_ + stereo_.size() / 2;
  const uint64_t begin = std::max(from, firstSample_);
  if (format_ && begin < std::min(to, end)) {
    std::copy(stereo_.begin() + std::ptrdiff_t(2 * (begin - firstSample_)),
              stereo_.begin() + std::ptrdiff_t(2 * (std::min(to, end) - firstSample_)),
              out.begin() + std::ptrdiff_t(2 * (begin - from)));
  }
  // What has been taken goes; what is rendered ahead of `to` stays.
  if (format_ && to > firstSample_) {
    const uint64_t drop = std::min(to, end) - firstSample_;
    stereo_.erase(stereo_.begin(), stereo_.begin() + std::ptrdiff_t(2 * drop));
    firstSample_ += drop;
  }
}

}  // namespace pc
