#include "platform/live.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clocked_audio.h"
#include "platform/live_audio.h"
#include "platform/live_window.h"
#include "platform/machine.h"
#include "platform/terminal.h"
#include "platform/vga.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

// The newest picture the program has shown, handed from the program thread
// to the main thread, which sleeps until there is one (or the program ends).
struct FrameExchange {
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

int64_t Nanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class LiveHost final : public Host {
 public:
  LiveHost(FrameExchange& frames, KeySignal& keys, LiveStats& stats, bool outputTty,
           const LiveSettings& settings)
      : frames_(frames), keys_(keys), stats_(stats), outputTty_(outputTty), settings_(settings),
        ahead_(settings.startRetrace.has_value() || !settings.startStep.empty()) {}
  ~LiveHost() override {
    device_.Close();
    clocked_.HandOver();  // the program has ended: nothing more to render
  }

  int64_t Now() override {
    std::lock_guard guard(clockLock_);
    return NowLocked();
  }

  void SleepUntil(int64_t t) override {
    // Long waits sleep in slices so that a stop request is seen promptly; a
    // wait for the next retrace edge (at most 14.3 ms) is one sleep. While
    // paused the clock stands, and the wait goes on once it runs again.
    while (!StopRequested()) {
      std::unique_lock guard(clockLock_);
      if (ahead_) {
        virtualNow_ = std::max(virtualNow_, t);
        return;
      }
      if (paused_) {
        pauseChanged_.wait_for(guard, std::chrono::milliseconds(20));
        continue;
      }
      const auto deadline = anchor_ + DotsToDuration(t - anchorDots_);
      guard.unlock();
      const auto now = Clock::now();
      if (now >= deadline) return;
      std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(20)));
    }
  }

  // Called once the machine is reset, before the program's first step.
  std::function<void()> onMachineReady;

  void RetraceBegan(uint32_t n) override {
    if (onMachineReady) std::exchange(onMachineReady, nullptr)();
    clocked_.CatchUpIfOpen(Now());  // while no device plays the stream
    bool logged = false;
    if (ahead_) {
      logged = settings_.onRetrace != nullptr;
      if (logged) {
        Scan();
        Log(n);
      }
      if (!settings_.startRetrace || n < *settings_.startRetrace) return;
      GoLive();
    }
    Scan();
    if (settings_.onRetrace && !logged) Log(n);
    // A picture equal to the last one (text mode included) would only wake
    // the window.
    if (windowChange_) Publish();
  }

  void ConsoleClear() override {
    if (outputTty_) std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
  }

  void ConsoleWriteLine(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    consoleWritten_ = true;
  }

  // Whether the program has written to the console (read once it has ended).
  bool consoleWritten() const { return consoleWritten_; }

  std::optional<char> ConsoleReadKey() override {
    if (nextAnswer_ < settings_.answers.size()) {
      stats_.lastConsoleKey = Nanoseconds(Clock::now());
      return settings_.answers[nextAnswer_++];
    }
    // Holding the lock while looking means a key's notification cannot slip
    // in between the look and the wait.
    std::unique_lock guard(keys_.lock);
    for (;;) {
      if (auto key = TakeKey()) {
        stats_.lastConsoleKey = Nanoseconds(Clock::now());
        return key;
      }
      if (KeyInputEnded() || StopRequested()) return std::nullopt;
      // The monitor goes on while the console waits (the prompt appears, the
      // cursor blinks): woken by the key or at the next retrace. Running
      // ahead, the clock stands while the console waits: the prompt is shown
      // as it is.
      guard.unlock();
      if (ahead_) {
        Scan();
        if (windowChange_) Publish();
      }
      PassTime();
      guard.lock();
      if (KeyArrived() || KeyInputEnded()) continue;
      const int64_t now = Now();
      const int64_t next = now - now % kRetracePeriod + kRetracePeriod;
      keys_.arrived.wait_for(guard, std::chrono::nanoseconds((next - now) * 1'000'000 / (kDotClock / 1000)));
    }
  }

  bool AudioOpen(const AudioFormat& format, AudioSource& source) override {
    AudioClose();
    if (!ahead_ && !silent_ && device_.Open(format, source, 0)) return true;
    if (!ahead_) BecomeSilent();
    return clocked_.Open(format, source, Now());
  }

  void AudioClose() override {
    device_.Close();
    clocked_.Close(Now());
  }

  uint64_t AudioHeardFrames() override {
    return device_.open() ? device_.HeardFrames() : clocked_.HeardFrames(Now());
  }

  void TraceEvent(uint32_t n, std::string_view text) override {
    if (settings_.onTrace) settings_.onTrace(n, text);
    if (ahead_ && !settings_.startStep.empty() && text.starts_with("scene ") &&
        text.substr(6) == settings_.startStep)
      GoLive();
  }

  // A wait loop that polls the music or the keyboard sleeps a millisecond
  // per poll: far below a retrace, and few wake-ups. Running ahead it lets
  // the clock run as the headless host does, so that the state is the same.
  int64_t PollStep() override { return ahead_ ? kPollQuantum : kDotClock / 1000; }

  bool StopRequested() override { return os::StopSignal() != 0 || windowStop_.load(); }
  int StopExitCode() override {
    const int signal = os::StopSignal();
    return signal ? 128 + signal : kExitStopped;
  }
  void RequestStop() { windowStop_ = true; }
  // Still running ahead (the program ended before its start point).
  bool ahead() const { return ahead_.load(); }

  // From the main thread: stops or restarts the clock, the sound and so the
  // picture, all at one moment. Ignored while running ahead.
  void TogglePause() {
    std::lock_guard guard(clockLock_);
    SetPaused(!paused_);
  }
  void Resume() {
    std::lock_guard guard(clockLock_);
    SetPaused(false);
  }

 private:
  void SetPaused(bool pause) {
    if (ahead_ || pause == paused_) return;
    const auto now = Clock::now();
    if (!paused_) {
      anchorDots_ = NowLocked();
      anchor_ = now;
      paused_ = true;
      device_.Pause();
    } else {
      // The clock goes on from where it stood.
      const auto stood = now - anchor_;
      anchor_ = now;
      paused_ = false;
      device_.Resume(stood);
    }
    pauseChanged_.notify_all();
  }

  static Clock::duration DotsToDuration(int64_t dots) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(dots * 1'000'000 / (kDotClock / 1000)));
  }

  int64_t NowLocked() const {
    if (ahead_) return virtualNow_;
    if (paused_) return anchorDots_;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - anchor_);
    return anchorDots_ + ns.count() * (kDotClock / 1000) / 1'000'000;
  }

  // The monitor's picture into latest_; a change is kept for the window
  // and for the log until each has taken it.
  void Scan() {
    if (ScanoutIfChanged(latest_)) windowChange_ = logChange_ = true;
  }

  void Log(uint32_t n) {
    const uint64_t heard = device_.open() ? device_.HeardFrames() : clocked_.StreamFrames();
    settings_.onRetrace({n, latest_, std::exchange(logChange_, false), heard});
  }

  void Publish() {
    windowChange_ = false;
    {
      std::lock_guard guard(frames_.lock);
      if (settings_.onRetrace) {
        frames_.picture = latest_;  // a log reads the picture again next time
      } else {
        // A swap, not a copy: the next scan rewrites whichever buffer comes back.
        std::swap(frames_.picture, latest_);
      }
      frames_.consoleWritten = consoleWritten_;
      ++frames_.sequence;
    }
    frames_.changed.notify_one();
  }

  // The start point is reached: the real-time clock takes over at the
  // virtual clock's time, and the device plays the stream from where the
  // virtual clock has rendered it.
  void GoLive() {
    int64_t now = 0;
    {
      std::lock_guard guard(clockLock_);
      now = virtualNow_;
      anchorDots_ = now;
      anchor_ = Clock::now();
      ahead_ = false;
    }
    // The first retrace live is scanned afresh and shown, whatever was
    // scanned ahead.
    latest_.rgb.clear();
    windowChange_ = true;
    if (!clocked_.open()) return;
    clocked_.CatchUp(now);
    if (!silent_ && device_.Open(clocked_.format(), *clocked_.source(), clocked_.StreamFrames())) {
      clocked_.HandOver();
    } else {
      BecomeSilent();
    }
  }

  // No sound output: the stream is rendered on the clock from here on, as
  // the headless host renders it, so that the music keeps its pace.
  void BecomeSilent() {
    if (std::exchange(silent_, true)) return;
    std::fprintf(stderr, "Zephyr Dive: no sound output (%s); the show plays silently.\n",
                 SDL_GetError());
  }

  FrameExchange& frames_;
  KeySignal& keys_;
  LiveStats& stats_;
  bool outputTty_;
  const LiveSettings& settings_;
  std::size_t nextAnswer_ = 0;
  // The clock: virtual while running ahead, then real time from an anchor.
  std::mutex clockLock_;
  std::condition_variable pauseChanged_;
  std::atomic<bool> ahead_;
  int64_t virtualNow_ = 0;
  Clock::time_point anchor_ = Clock::now();
  int64_t anchorDots_ = 0;  // Now() at anchor_
  bool paused_ = false;
  bool windowChange_ = false, logChange_ = false;  // see Scan
  Picture latest_;
  bool consoleWritten_ = false;  // on the program's thread
  AudioDevice device_;
  ClockedAudio clocked_;      // the stream while no device plays it
  bool silent_ = false;       // no device could be opened
  std::atomic<bool> windowStop_{false};
};

}  // namespace

int RunLive(void (*program)(), const LiveSettings& settings) {
  const int64_t startedAt = Nanoseconds(Clock::now());
  os::InstallStopHandlers();
  TerminalSession terminal;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  // SDL's offscreen driver shows nothing anywhere; the dummy driver (tests,
  // CI) is asked for by name and is let through.
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!started || !driver || std::strcmp(driver, "offscreen") == 0) {
    std::fprintf(stderr,
                 "Zephyr Dive needs a display to show on (%s). To run the show without one, use "
                 "zephyrdive-capture.\n",
                 started ? "SDL found only its offscreen driver" : SDL_GetError());
    if (started) SDL_Quit();
    return 1;
  }
  // Where no one can see the window it gives no keys and holds no screen.
  const bool windowSeen = std::strcmp(driver, "dummy") != 0;

  FrameExchange frames;
  KeySignal keySignal;
  LiveStats stats;
  int exitCode = 0;
  {
    LiveHost host(frames, keySignal, stats, terminal.outputIsTerminal(), settings);
    // Terminal keys are read only once the machine has emptied its keyboard
    // buffer at the start, or keys typed ahead (and the end of a piped
    // input) would be lost. The program thread starts the reader; the main
    // thread ends it after joining that thread.
    std::optional<TerminalKeys> keys;
    host.onMachineReady = [&] {
      keys.emplace(
          [&](char c) {
            PressKey(c);
            keySignal.Notify();
          },
          [&] {
            // The end of the terminal's input ends the key input only where
            // no window can give keys.
            keySignal.terminalEnded = true;
            if (!windowSeen) EndKeyInput();
            keySignal.Notify(false);
          });
    };
    std::thread show([&] {
      exitCode = RunProgram(host, settings.machine, program);
      SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
      {
        std::lock_guard guard(frames.lock);
        frames.done = true;
      }
      frames.changed.notify_one();
    });

    Window window(settings.scale, settings.fullScreen);
    uint64_t shownSequence = 0;
    bool closeAsked = false;
    Picture picture, onScreen;
    // Takes the newest picture from the program's side; false when there is
    // none. `pictureHasText`: whether the program had written to the console.
    bool pictureHasText = false;
    auto takePicture = [&] {
      if (frames.sequence == shownSequence) return false;
      if (shownSequence != 0 && window.visible()) stats.skipped += frames.sequence - shownSequence - 1;
      shownSequence = frames.sequence;
      std::swap(picture, frames.picture);
      pictureHasText = frames.consoleWritten;
      return true;
    };
    // Shows a new picture; the text screen only once there is text on it.
    auto showPicture = [&] {
      // A picture equal to the one on the screen (frames that last two
      // retraces, still pictures) needs no upload and no present.
      if (window.visible() && picture.mode == onScreen.mode && picture.rgb == onScreen.rgb) return;
      if (closeAsked) {
        window.Hide();
      } else if (picture.mode == DisplayMode::Text && !pictureHasText && !window.visible()) {
      } else if (window.Show(picture)) {
        ++stats.presented;
        if (picture.mode != DisplayMode::Text && stats.firstPicture == 0)
          stats.firstPicture = Nanoseconds(Clock::now());
      } else {
        std::fprintf(stderr, "Zephyr Dive cannot open its window: %s\n", SDL_GetError());
        host.RequestStop();
      }
      std::swap(onScreen, picture);
    };
    for (;;) {
      bool fresh = false;
      {
        // Pictures come 70 times a second in the graphics modes; the timeout
        // only lets window events through while none come.
        std::unique_lock guard(frames.lock);
        frames.changed.wait_for(
            guard, window.visible() ? std::chrono::milliseconds(20) : std::chrono::milliseconds(100),
            [&] { return frames.done || frames.sequence != shownSequence; });
        if (frames.done) break;
        fresh = takePicture();
      }
      bool redraw = false;
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
          // Closing the window is a key press; a second close stops at once.
          if (closeAsked) host.RequestStop();
          closeAsked = true;
          host.Resume();
          PressKey(' ');
          // Nothing else can answer the dialogue once the window is gone and
          // the terminal gives no more keys.
          if (keySignal.terminalEnded.load()) EndKeyInput();
          keySignal.Notify();
          window.Hide();
        } else if (event.type == SDL_KEYDOWN) {
          const KeyUse use = window.Key(event.key, onScreen);
          if (use == KeyUse::Pause) {
            host.TogglePause();
          } else if (use == KeyUse::Pc) {
            host.Resume();  // the show sees the key at once
            const SDL_Keycode sym = event.key.keysym.sym;
            PressKey(sym < 128 ? char(sym) : ' ');
            keySignal.Notify();
          }
        } else if (event.type == SDL_WINDOWEVENT) {
          redraw = true;
        }
      }
      if (fresh) {
        showPicture();
      } else if (redraw) {
        window.Redraw(onScreen);
      }
    }
    show.join();
    if (host.ahead())
      std::fprintf(stderr, "Zephyr Dive ended at retrace %u, before the start asked for.\n",
                   CurrentRetrace());

    // The last text screen (the exit screen, or a message) stays in the
    // window until a key or a close, as a DOS session left it on the
    // monitor, the cursor blinking on. A stop, a close or a window no one
    // sees ends the run at once.
    Picture last;
    Scanout(last);
    if (windowSeen && last.mode == DisplayMode::Text && (window.visible() || host.consoleWritten()) &&
        !closeAsked && !host.StopRequested() && !host.ahead()) {
      // The screen as the monitor shows it from here on (the program's
      // retraces, and its log, have ended): frozen but for the blinking,
      // which changes it every few retraces.
      const uint64_t keysBefore = keySignal.Count();
      uint32_t scanned = UINT32_MAX;
      for (bool holding = true; holding;) {
        const int64_t now = host.Now();
        const uint32_t n = uint32_t(now / kRetracePeriod);
        if (n / vga::kCursorBlinkFrames != scanned) {
          scanned = n / vga::kCursorBlinkFrames;
          Scanout(picture, n);
          pictureHasText = true;
          showPicture();
        }
        const int64_t next = now - now % kRetracePeriod + kRetracePeriod;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, int((next - now) * 1000 / kDotClock) + 1)) {
          do {
            if (event.type == SDL_QUIT) holding = false;
            if (event.type == SDL_KEYDOWN) {
              const KeyUse use = window.Key(event.key, onScreen);
              if (use == KeyUse::Pause || use == KeyUse::Pc) holding = false;
            }
            if (event.type == SDL_WINDOWEVENT) window.Redraw(onScreen);
          } while (holding && SDL_PollEvent(&event));
        }
        if (keySignal.Count() != keysBefore || os::StopSignal() != 0) holding = false;
      }
    }
    keys.reset();
  }
  SDL_Quit();
  if (const char* wanted = std::getenv("ZEPHYRDIVE_STATS"); wanted && *wanted) {
    const int64_t key = stats.lastConsoleKey.load();
    if (stats.presented > 0) {
      std::fprintf(stderr, "zephyrdive: start-up %.1f ms from %s to the first picture on the screen\n",
                   double(stats.firstPicture - (key ? key : startedAt)) / 1e6,
                   key ? "the last console key" : "the start");
    }
    std::fprintf(stderr, "zephyrdive: %llu pictures presented, %llu completed pictures not shown\n",
                 static_cast<unsigned long long>(stats.presented),
                 static_cast<unsigned long long>(stats.skipped));
  }
  if (os::StopSignal() != 0) std::fprintf(stderr, "Zephyr Dive stopped.\n");
  return exitCode;
}

}  // namespace pc
