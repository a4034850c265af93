// The live host's program side: the Host that the program runs on, on its
// own thread, in real time (after running ahead to a start point), its
// pictures handed to the window's thread, its sound to the audio device or,
// with none, rendered on the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "hosts/core/realtime_host.h"
#include "hosts/live/audio.h"
#include "hosts/live/settings.h"
#include "pc/machine.h"

namespace pc {

// The newest picture the program has shown, handed from the program thread
// to the main thread, which sleeps until there is one (or the program ends).
struct PictureExchange {
  std::mutex lock;
  std::condition_variable changed;
  Picture picture;
  uint64_t sequence = 0;
  bool consoleWritten = false;  // by the time of this picture: the window opens with the first text
  bool done = false;
};

// Wakes a wait for a key as soon as one arrives, and counts the arrivals.
struct KeySignal {
  std::mutex lock;
  std::condition_variable arrived;
  uint64_t count = 0;  // keys pressed
  std::atomic<bool> terminalEnded{false};
  // A key has gone into the keyboard buffer (or, `keyPressed` false, the
  // input has changed otherwise).
  void Notify(bool keyPressed = true) {
    {
      std::lock_guard guard(lock);
      if (keyPressed) ++count;
    }
    arrived.notify_all();
  }
  uint64_t Count() {
    std::lock_guard guard(lock);
    return count;
  }
};

// Moments of the run for ZEPHYRDIVE_STATS, in steady-clock nanoseconds.
struct LiveStats {
  std::atomic<int64_t> lastConsoleKey{0};
  int64_t firstPicture = 0;
  uint64_t presented = 0;
  uint64_t skipped = 0;  // completed pictures replaced before a refresh showed them
};

// Steady-clock nanoseconds: the wall clock of the live host's clock.
inline int64_t WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class LiveHost final : public RealTimeHost {
 public:
  // `noSound`: why no sound output can be opened, when none can.
  LiveHost(PictureExchange& pictures, KeySignal& keys, LiveStats& stats, bool outputTty,
           const LiveSettings& settings, std::optional<std::string> noSound);
  ~LiveHost() override;

  // Called once the machine is reset, before the program's first step.
  std::function<void()> onMachineReady;

  void SleepUntil(int64_t t) override;
  void RetraceBegan(uint32_t n) override;
  void ConsoleClear() override;
  void ConsoleWriteLine(std::string_view text) override;
  std::optional<char> ConsoleReadKey() override;  // noting the moment of each key
  bool AudioOpen(const AudioFormat& format, AudioSource& source) override;
  void AudioClose() override;
  uint64_t AudioHeardSamples() override;
  void TraceEvent(uint32_t n, std::string_view text) override;
  bool StopRequested() override;
  int StopExitCode() override;

  // From the main thread: a stop asked through the window (closed twice),
  // or the end because no window could be opened (status 1, as without a
  // display at all: nothing was stopped).
  void RequestStop() { windowStop_ = true; }
  void WindowFailed() {
    windowFailed_ = true;
    windowStop_ = true;
  }
  // Read once the program has ended: whether it wrote to the console.
  bool consoleWritten() const { return consoleWritten_; }

 private:
  int64_t Wall() override { return WallNow(); }
  bool OpenLiveOutput(const AudioFormat& format, AudioSource& source, uint64_t from) override;
  void NoLiveOutput() override;
  void WentLive() override;
  void PauseChanged(bool paused, int64_t stood) override;
  void EndlessWaitEnds(std::string_view what) override;
  void Wait() override;
  void Scan();
  void Log(uint32_t n);
  void Publish();
  void BecomeSilent(const char* reason);

  PictureExchange& pictures_;
  KeySignal& keys_;
  LiveStats& stats_;
  bool outputTty_;
  const LiveSettings& settings_;
  std::condition_variable pauseChanged_;  // with clockLock_
  bool windowChange_ = false, logChange_ = false;  // see Scan
  Picture latest_;
  bool consoleWritten_ = false;  // on the program's thread
  AudioDevice device_;
  std::optional<std::string> noSound_;  // why no device can be opened
  bool saidSilent_ = false;
  std::atomic<bool> windowStop_{false};
  std::atomic<bool> windowFailed_{false};
};

}  // namespace pc
