#include "hosts/live/live_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "os/exit_status.h"
#include "os/signals.h"
#include "os/terminal.h"

namespace pc {

LiveHost::LiveHost(PictureExchange& pictures, KeySignal& keys, LiveStats& stats, bool outputTty,
                   const LiveSettings& settings, std::optional<std::string> noSound)
    : RealTimeHost(settings.answers, settings.start), pictures_(pictures), keys_(keys), stats_(stats),
      outputTty_(outputTty), settings_(settings), noSound_(std::move(noSound)) {
  clock_.StartAt(WallNow());
}

LiveHost::~LiveHost() {
  device_.Close();
  clocked_.HandOver();  // the program has ended: nothing more to render
}

void LiveHost::SleepUntil(int64_t t) {
  // Long waits sleep in slices so that a stop request is seen promptly; a
  // wait for the next retrace edge (at most 14.3 ms) is one sleep. While
  // paused the clock stands, and the wait goes on once it runs again.
  constexpr int64_t kSlice = 20'000'000;
  while (!StopRequested()) {
    std::unique_lock guard(clockLock_);
    if (clock_.SkipWait(t)) return;
    if (clock_.paused()) {
      pauseChanged_.wait_for(guard, std::chrono::nanoseconds(kSlice));
      continue;
    }
    const int64_t deadline = clock_.WallAt(t);
    guard.unlock();
    const int64_t now = WallNow();
    if (now >= deadline) return;
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::min(deadline, now + kSlice))));
  }
}

void LiveHost::RetraceBegan(uint32_t n) {
  if (onMachineReady) std::exchange(onMachineReady, nullptr)();
  clocked_.CatchUpIfOpen(Now());  // while no device plays the stream
  bool logged = false;
  if (clock_.ahead()) {
    logged = settings_.onRetrace != nullptr;
    if (logged) {
      Scan();
      Log(n);
    }
    if (!GoLiveAtRetrace(n)) return;
  }
  Scan();
  if (settings_.onRetrace && !logged) Log(n);
  // A picture equal to the last one (text mode included) would only wake
  // the window.
  if (windowChange_) Publish();
}

void LiveHost::ConsoleClear() {
  if (outputTty_) std::fputs("\x1b[2J\x1b[H", stdout);
  std::fflush(stdout);
}

void LiveHost::ConsoleWriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  consoleWritten_ = true;
}

std::optional<char> LiveHost::ConsoleReadKey() {
  const std::optional<char> key = RealTimeHost::ConsoleReadKey();
  if (key) stats_.lastConsoleKey = WallNow();
  return key;
}

// The monitor goes on while the console waits (the prompt appears, the
// cursor blinks): woken by a key or at the next retrace. Running ahead, the
// clock stands while the console waits: the prompt is shown as it is.
void LiveHost::Wait() {
  if (clock_.ahead()) {
    Scan();
    if (windowChange_) Publish();
  }
  PassTime();
  // Looking again under the lock means a key's notification cannot slip in
  // between the look and the wait.
  std::unique_lock guard(keys_.lock);
  if (KeyArrived() || KeyInputEnded()) return;
  const int64_t now = Now();
  const int64_t next = now - now % kRetracePeriod + kRetracePeriod;
  keys_.arrived.wait_for(guard, std::chrono::nanoseconds(RealTimeClock::NanosecondsOf(next - now)));
}

bool LiveHost::AudioOpen(const AudioFormat& format, AudioSource& source) {
  AudioClose();
  if (!clock_.ahead()) {
    if (!noSound_ && device_.Open(format, source, 0)) return true;
    BecomeSilent(SDL_GetError());
  }
  return clocked_.Open(format, source, Now());
}

void LiveHost::AudioClose() {
  device_.Close();
  clocked_.Close(Now());
}

uint64_t LiveHost::AudioHeardSamples() {
  return device_.open() ? device_.HeardSamples() : clocked_.HeardSamples(Now());
}

void LiveHost::TraceEvent(uint32_t n, std::string_view text) {
  if (settings_.onTrace) settings_.onTrace(n, text);
  GoLiveAtEvent(text);
}

bool LiveHost::StopRequested() { return os::StopSignal() != 0 || windowStop_.load(); }

int LiveHost::StopExitCode() {
  const int signal = os::StopSignal();
  if (signal) return os::kExitSignal + signal;
  return windowFailed_.load() ? 1 : kExitStopped;
}

void LiveHost::PauseChanged(bool paused, int64_t stood) {
  if (paused) device_.Pause();
  else device_.Resume(std::chrono::nanoseconds(stood));
  pauseChanged_.notify_all();
}

// The monitor's picture into latest_; a change is kept for the window and
// for the log until each has taken it.
void LiveHost::Scan() {
  if (ScanoutIfChanged(latest_)) windowChange_ = logChange_ = true;
}

void LiveHost::Log(uint32_t n) {
  const uint64_t heard = device_.open() ? device_.HeardSamples() : clocked_.StreamSamples();
  settings_.onRetrace({n, latest_, std::exchange(logChange_, false), heard});
}

void LiveHost::Publish() {
  windowChange_ = false;
  {
    std::lock_guard guard(pictures_.lock);
    if (settings_.onRetrace) {
      pictures_.picture = latest_;  // a log reads the picture again next time
    } else {
      // A swap, not a copy: the next scan rewrites whichever buffer comes back.
      std::swap(pictures_.picture, latest_);
    }
    pictures_.consoleWritten = consoleWritten_;
    ++pictures_.sequence;
  }
  pictures_.changed.notify_one();
}

bool LiveHost::OpenLiveOutput(const AudioFormat& format, AudioSource& source, uint64_t from) {
  return !noSound_ && device_.Open(format, source, from);
}

void LiveHost::NoLiveOutput() { BecomeSilent(SDL_GetError()); }

// The first retrace live is scanned afresh and shown, whatever was scanned
// ahead.
void LiveHost::WentLive() {
  latest_.rgb.clear();
  windowChange_ = true;
}

// No sound output: the stream is rendered on the clock from here on, as the
// headless host renders it, so that the music keeps its pace. Said once.
void LiveHost::BecomeSilent(const char* reason) {
  if (!noSound_) noSound_ = reason;
  if (std::exchange(saidSilent_, true)) return;
  std::fprintf(stderr, "Zephyr Dive: no sound output (%s); the show plays silently.\n", noSound_->c_str());
}

void LiveHost::EndlessWaitEnds(std::string_view what) {
  if (settings_.onEndlessWait) settings_.onEndlessWait(what);
}

}  // namespace pc
