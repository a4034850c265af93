// The live host's main thread: SDL started, the program's thread and the
// terminal's keys set going, the pictures taken to the window, the window's
// events turned into keys, pause and stops, and the last text screen held.
#include "hosts/live/live.h"

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "pc/key_codes.h"
#include "hosts/live/audio.h"
#include "hosts/live/live_host.h"
#include "hosts/live/window.h"
#include "pc/machine.h"
#include "os/exit_status.h"
#include "os/os.h"
#include "os/terminal.h"

namespace pc {
namespace {

// What the program's thread and the main thread share for a run, and what
// the run comes to.
struct RunState {
  PictureExchange pictures;
  KeySignal keySignal;
  LiveStats stats;
  int exitCode = 0;
  // What the system refused the run (memory, a thread), given to the caller
  // once the window and the terminal are back as they were.
  std::exception_ptr refused;
};

// One showing in the window: the host on the program's thread, the
// terminal's keys, the window and its events, the last text screen held.
// Members end in reverse: the terminal's keys, the window, then the host.
class LiveShow {
 public:
  LiveShow(void (*program)(), const LiveSettings& settings, RunState& state, bool windowSeen,
           bool outputTty, std::optional<std::string> noSound)
      : program_(program),
        settings_(settings),
        state_(state),
        windowSeen_(windowSeen),
        host_(state.pictures, state.keySignal, state.stats, outputTty, settings, std::move(noSound)),
        window_(settings.scale, settings.fullScreen, settings.look) {}

  void Play() {
    StartTerminalKeys();
    StartProgram();
    RunEvents();
    EndProgram();
    HoldExitScreen();
  }

 private:
  void StartTerminalKeys();
  void OnTerminalKey(char c);
  void OnTerminalEnd();
  void StartProgram();
  void ProgramThread();
  void RunEvents();
  std::optional<bool> WaitForPicture();
  bool TakePicture();
  void ShowPicture();
  bool HandleEvents();
  void OnClose();
  void OnKey(const SDL_KeyboardEvent& key);
  void EndProgram();
  bool HoldsExitScreen();
  void HoldExitScreen();
  bool HoldEvents(int timeoutMs);

  void (*program_)();
  const LiveSettings& settings_;
  RunState& state_;
  const bool windowSeen_;  // where no one can see the window it gives no keys and holds no screen
  LiveHost host_;
  std::thread programThread_;
  Window window_;
  std::optional<TerminalKeys> keys_;
  uint64_t shownSequence_ = 0;
  bool closeAsked_ = false;
  Picture picture_, onScreen_;
  bool pictureHasText_ = false;  // whether the program had written to the console
};

// Terminal keys are read only once the machine has emptied its keyboard
// buffer at the start, or keys typed ahead (and the end of a piped input)
// would be lost. The program thread starts the reader; the main thread ends
// it after joining that thread.
void LiveShow::StartTerminalKeys() {
  host_.onMachineReady = [this] {
    keys_.emplace([this](char c) { OnTerminalKey(c); }, [this] { OnTerminalEnd(); });
  };
}

void LiveShow::OnTerminalKey(char c) {
  // A key while paused only goes on, as in the window.
  if (host_.ResumeIfPaused()) return;
  PressKey(c);
  state_.keySignal.Notify();
}

// The end of the terminal's input ends the key input only where no window
// can give keys.
void LiveShow::OnTerminalEnd() {
  state_.keySignal.terminalEnded = true;
  if (!windowSeen_) EndKeyInput();
  state_.keySignal.Notify(false);
}

void LiveShow::StartProgram() {
  try {
    programThread_ = std::thread([this] { ProgramThread(); });
  } catch (const std::system_error&) {
    state_.refused = std::current_exception();
    state_.pictures.done = true;  // no program runs
  }
}

void LiveShow::ProgramThread() {
  try {
    state_.exitCode = RunProgram(host_, settings_.machine, program_);
  } catch (const std::bad_alloc&) {
    state_.refused = std::current_exception();
  } catch (const std::system_error&) {
    state_.refused = std::current_exception();
  }
  SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
  {
    std::lock_guard guard(state_.pictures.lock);
    state_.pictures.done = true;
  }
  state_.pictures.changed.notify_one();
}

// Until the program ends: its pictures to the window, the window's events
// to the program, the pause to the title and the picture.
void LiveShow::RunEvents() {
  for (;;) {
    const std::optional<bool> fresh = WaitForPicture();
    if (!fresh) break;
    bool redraw = HandleEvents();
    // The pause, from either key source, in the title and on the picture.
    if (const bool paused = host_.paused(); paused != window_.paused()) {
      window_.SetPaused(paused, onScreen_);
      redraw = false;
    }
    if (*fresh) {
      ShowPicture();
    } else if (redraw) {
      window_.Redraw(onScreen_);
    }
  }
}

// Whether a new picture was taken; none once the program has ended.
std::optional<bool> LiveShow::WaitForPicture() {
  // Pictures come 70 times a second in the graphics modes; the timeout only
  // lets window events through while none come.
  PictureExchange& pictures = state_.pictures;
  std::unique_lock guard(pictures.lock);
  pictures.changed.wait_for(
      guard, window_.visible() ? std::chrono::milliseconds(20) : std::chrono::milliseconds(100),
      [&] { return pictures.done || pictures.sequence != shownSequence_; });
  if (pictures.done) return std::nullopt;
  return TakePicture();
}

// Takes the newest picture from the program's side (its lock held); false
// when there is none.
bool LiveShow::TakePicture() {
  PictureExchange& pictures = state_.pictures;
  if (pictures.sequence == shownSequence_) return false;
  if (shownSequence_ != 0 && window_.visible())
    state_.stats.skipped += pictures.sequence - shownSequence_ - 1;
  shownSequence_ = pictures.sequence;
  std::swap(picture_, pictures.picture);
  pictureHasText_ = pictures.consoleWritten;
  return true;
}

// Shows a new picture; the text screen only once there is text on it.
void LiveShow::ShowPicture() {
  // A picture equal to the one on the screen (pictures held for two
  // retraces, still pictures) needs no upload and no present.
  if (window_.visible() && picture_.mode == onScreen_.mode && picture_.rgb == onScreen_.rgb) return;
  if (closeAsked_) {
    window_.Hide();
  } else if (picture_.mode == DisplayMode::Text && !pictureHasText_ && !window_.visible()) {
  } else if (window_.Show(picture_)) {
    ++state_.stats.presented;
    if (picture_.mode != DisplayMode::Text && state_.stats.firstPicture == 0)
      state_.stats.firstPicture = WallNow();
  } else {
    // Where SDL starts without a display to show on (Windows' own driver
    // under Wine without X, say), this is where that shows.
    std::fprintf(stderr,
                 "Zephyr Dive cannot open its window (%s). To run the show without a display, use "
                 "zephyrdive-capture.\n",
                 SDL_GetError());
    host_.WindowFailed();
  }
  std::swap(onScreen_, picture_);
}

// The window's waiting events; true where the window needs drawing again.
bool LiveShow::HandleEvents() {
  bool redraw = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      OnClose();
    } else if (event.type == SDL_KEYDOWN) {
      OnKey(event.key);
    } else if (event.type == SDL_WINDOWEVENT) {
      redraw = true;
    }
  }
  return redraw;
}

// Closing the window is a key press; a second close stops at once.
void LiveShow::OnClose() {
  if (closeAsked_) host_.RequestStop();
  closeAsked_ = true;
  host_.Resume();
  PressKey(' ');
  // Nothing else can answer the dialogue once the window is gone and the
  // terminal gives no more keys.
  if (state_.keySignal.terminalEnded.load()) EndKeyInput();
  state_.keySignal.Notify();
  window_.Hide();
}

void LiveShow::OnKey(const SDL_KeyboardEvent& key) {
  const KeyUse use = window_.Key(key, onScreen_);
  if (use == KeyUse::Pause) {
    host_.TogglePause();
  } else if (use == KeyUse::Pc && !host_.ResumeIfPaused()) {
    // A key while paused only goes on; while playing it is the show's.
    PressKey(KeyForCode(key.keysym.sym));
    state_.keySignal.Notify();
  }
}

void LiveShow::EndProgram() {
  if (programThread_.joinable()) programThread_.join();
  // A start past the end was asked for wrongly, as a bad option is: 64.
  if (host_.ahead() && !state_.refused) {
    std::fprintf(stderr, "Zephyr Dive ended at retrace %u, before the start asked for.\n",
                 CurrentRetrace());
    if (state_.exitCode == 0) state_.exitCode = os::kExitUsage;
  }
}

// The last text screen (the exit screen, or a message) stays in the window
// until a key or a close, as a DOS session left it on the monitor, the
// cursor blinking on. A stop, a close or a window no one sees ends the run
// at once.
bool LiveShow::HoldsExitScreen() {
  if (state_.refused) return false;
  Picture last;
  Scanout(last);
  return windowSeen_ && last.mode == DisplayMode::Text && (window_.visible() || host_.consoleWritten()) &&
         !closeAsked_ && !host_.StopRequested() && !host_.ahead();
}

// The screen as the monitor shows it from here on (the program's retraces,
// and its log, have ended): frozen but for the blinking, which changes it
// every few retraces.
void LiveShow::HoldExitScreen() {
  if (!HoldsExitScreen()) return;
  const uint64_t keysBefore = state_.keySignal.Count();
  uint32_t scanned = UINT32_MAX;
  for (bool holding = true; holding;) {
    const int64_t now = host_.Now();
    const uint32_t n = uint32_t(now / kRetracePeriod);
    if (n / kCursorBlinkRetraces != scanned) {
      scanned = n / kCursorBlinkRetraces;
      Scanout(picture_, n);
      pictureHasText_ = true;
      ShowPicture();
    }
    const int64_t next = now - now % kRetracePeriod + kRetracePeriod;
    holding = HoldEvents(int((next - now) * 1000 / kDotClock) + 1);
    if (state_.keySignal.Count() != keysBefore || os::StopSignal() != 0) holding = false;
  }
}

// The window's events while the screen is held, waiting up to `timeoutMs`
// for the first; false once a key or a close ends the hold.
bool LiveShow::HoldEvents(int timeoutMs) {
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, timeoutMs)) return true;
  do {
    if (event.type == SDL_QUIT) return false;
    if (event.type == SDL_KEYDOWN) {
      const KeyUse use = window_.Key(event.key, onScreen_);
      if (use == KeyUse::Pause || use == KeyUse::Pc) return false;
    }
    if (event.type == SDL_WINDOWEVENT) window_.Redraw(onScreen_);
  } while (SDL_PollEvent(&event));
  return true;
}

// The whole run on the main thread: SDL started and ended, the show, what
// the run comes to and its statistics.
class LiveRun {
 public:
  LiveRun(void (*program)(), const LiveSettings& settings, bool outputTty, int64_t startedAt)
      : program_(program), settings_(settings), outputTty_(outputTty), startedAt_(startedAt) {}

  int Run() {
    if (!StartSdl()) return 1;
    {
      LiveShow show(program_, settings_, state_, windowSeen_, outputTty_, std::move(noSound_));
      show.Play();
    }
    SDL_Quit();
    if (state_.refused) std::rethrow_exception(state_.refused);
    ReportStats();
    if (os::StopSignal() != 0) std::fprintf(stderr, "Zephyr Dive stopped.\n");
    return state_.exitCode;
  }

 private:
  bool StartSdl();
  void ReportStats() const;

  void (*program_)();
  const LiveSettings& settings_;
  const bool outputTty_;
  const int64_t startedAt_;
  bool windowSeen_ = false;
  std::optional<std::string> noSound_;  // why no sound output can be opened
  RunState state_;
};

// False, with the reason said, where there is no display to show on.
bool LiveRun::StartSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The display and sound systems that SDL tries on the way say why each
  // cannot be used (libwayland without XDG_RUNTIME_DIR, libasound without
  // a card); the program says it in one line of its own. Their words are
  // held back unless asked for. No other thread runs yet.
  std::optional<os::HeldErrors> held;
  if (!settings_.verbose) held.emplace();
  const bool started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  // SDL's offscreen driver shows nothing anywhere; the dummy driver (tests,
  // CI) is asked for by name and is let through.
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!started || !driver || std::strcmp(driver, "offscreen") == 0) {
    held.reset();
    std::fprintf(stderr,
                 "Zephyr Dive needs a display to show on (%s). To run the show without one, use "
                 "zephyrdive-capture.\n",
                 started ? "SDL found only its offscreen driver" : SDL_GetError());
    if (started) SDL_Quit();
    return false;
  }
  windowSeen_ = std::strcmp(driver, "dummy") != 0;
  noSound_ = AudioDevice::Probe();
  return true;
}

// The moments and counts of the run, for ZEPHYRDIVE_STATS.
void LiveRun::ReportStats() const {
  const auto wanted = os::Environment("ZEPHYRDIVE_STATS");
  if (!wanted || wanted->empty()) return;
  const LiveStats& stats = state_.stats;
  const int64_t key = stats.lastConsoleKey.load();
  if (stats.presented > 0) {
    std::fprintf(stderr, "zephyrdive: start-up %.1f ms from %s to the first picture on the screen\n",
                 double(stats.firstPicture - (key ? key : startedAt_)) / 1e6,
                 key ? "the last console key" : "the start");
  }
  std::fprintf(stderr, "zephyrdive: %llu pictures presented, %llu completed pictures not shown\n",
               static_cast<unsigned long long>(stats.presented),
               static_cast<unsigned long long>(stats.skipped));
}

}  // namespace

int RunLive(void (*program)(), const LiveSettings& settings) {
  const int64_t startedAt = WallNow();
  os::InstallStopHandlers();
  TerminalSession terminal;  // restored on every way out, after all else
  return LiveRun(program, settings, terminal.outputIsTerminal(), startedAt).Run();
}

}  // namespace pc
