// The libretro host's program side: the Host that the program runs on, on a
// thread of its own, on the virtual clock, handed to and fro with the
// frontend's thread at every retrace. The program runs while the frontend
// waits and stands while the frontend shows a retrace, so that each retro_run
// is one retrace of the program's time and a run is the same every time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/core/clocked_audio.h"
#include "hosts/core/host_core.h"
#include "pc/machine.h"

namespace pc {

class RetroHost final : public Host, private KeyWait {
 public:
  struct Settings {
    MachineConfig machine;
    std::string answers;  // the dialogue's keys, read at once; then the keyboard's
  };

  // Starts the program and returns once it has reached retrace 0 (or ended).
  RetroHost(void (*program)(), Settings settings);
  // Stops the program wherever it is and waits for its thread to end.
  ~RetroHost() override;
  RetroHost(const RetroHost&) = delete;
  RetroHost& operator=(const RetroHost&) = delete;

  // ---- the frontend's side; each only while the program stands ----------
  // The program goes on from the retrace it stands at to the next one (or
  // its end), these keys in the keyboard buffer first, as they would be at
  // the start of the retrace it stood at.
  void Advance(std::span<const BiosKey> keys);
  bool ended() const { return ended_; }
  int exitCode() const { return exitCode_; }
  // The retrace the program stands at, or the one in which it ended.
  uint32_t retrace() const { return retrace_; }
  // The monitor's picture at the start of retrace(), scanned out there.
  const Picture& picture() const { return picture_; }
  // Whether picture() differs from the one the last call saw.
  bool TakePictureChange() { return std::exchange(pictureChanged_, false); }
  // The sound card's stream as 16-bit stereo samples, counted from the
  // program's start at the card's rate: 0 until a card has opened.
  int rate() const { return format_ ? format_->rate : 0; }
  // Samples [from, to) into `out` (2 values a sample): silence where no
  // stream has played (before the card opened, after the program ended).
  // Samples before `from` are dropped.
  void TakeSamples(uint64_t from, uint64_t to, std::vector<int16_t>& out);
  // The console's lines written since the last call.
  std::vector<std::string> TakeConsoleLines() { return std::exchange(console_, {}); }

  // ---- pc::Host, on the program's thread ---------------------------------
  int64_t Now() override { return clock_.Now(); }
  void SleepUntil(int64_t t) override { clock_.SleepUntil(t); }
  void RetraceBegan(uint32_t n) override;
  void ConsoleClear() override {}
  void ConsoleWriteLine(std::string_view text) override { console_.emplace_back(text); }
  std::optional<char> ConsoleReadKey() override { return answers_.Read(*this); }
  bool AudioOpen(const AudioFormat& format, AudioSource& source) override;
  void AudioClose() override { audio_.Close(clock_.Now()); }
  uint64_t AudioHeardSamples() override { return audio_.HeardSamples(clock_.Now()); }
  void TraceEvent(uint32_t, std::string_view) override {}
  bool StopRequested() override { return stop_.load(std::memory_order_relaxed); }

 private:
  // The console waits for a key: one retrace passes (the frontend's next
  // retro_run), the monitor showing the dialogue meanwhile.
  void Wait() override;
  void Run(void (*program)(), const MachineConfig& machine);
  void Stand(uint32_t n);  // hands the turn to the frontend and waits for it back
  void Deliver(const AudioFormat& format, std::span<const uint8_t> samples);

  VirtualClock clock_;
  ConsoleAnswers answers_;
  ClockedAudio::Sink sink_;
  ClockedAudio audio_{&sink_};
  std::optional<AudioFormat> format_;
  uint64_t firstSample_ = 0;          // of stereo_, from the program's start
  std::vector<int16_t> stereo_;       // stereo samples rendered, not yet taken
  Picture picture_;
  bool pictureChanged_ = false;
  std::vector<std::string> console_;

  std::mutex lock_;
  std::condition_variable turned_;
  bool programsTurn_ = true;  // under lock_
  std::atomic<bool> stop_{false};
  bool ended_ = false;
  int exitCode_ = 0;
  uint32_t retrace_ = 0;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace pc
