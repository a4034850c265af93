// The live host's main thread: SDL started, the program's thread and the
// terminal's keys set going, the pictures taken to the window, the window's
// events turned into keys, pause and stops, and the last text screen held.
#include "hosts/live/live.h"

#include <SDL.h>

#include <chrono>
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
#include "os/os.h"
#include "os/terminal.h"

namespace pc {

int RunLive(void (*program)(), const LiveSettings& settings) {
  const int64_t startedAt = WallNow();
  os::InstallStopHandlers();
  TerminalSession terminal;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The display and sound systems that SDL tries on the way say why each
  // cannot be used (libwayland without XDG_RUNTIME_DIR, libasound without
  // a card); the program says it in one line of its own. Their words are
  // held back unless asked for. No other thread runs yet.
  std::optional<os::HeldErrors> held;
  if (!settings.verbose) held.emplace();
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
    return 1;
  }
  // Where no one can see the window it gives no keys and holds no screen.
  const bool windowSeen = std::strcmp(driver, "dummy") != 0;
  std::optional<std::string> noSound = AudioDevice::Probe();
  held.reset();

  FrameExchange frames;
  KeySignal keySignal;
  LiveStats stats;
  int exitCode = 0;
  // What the system refused the run (memory, a thread), given to the caller
  // once the window and the terminal are back as they were.
  std::exception_ptr refused;
  {
    LiveHost host(frames, keySignal, stats, terminal.outputIsTerminal(), settings, std::move(noSound));
    // Terminal keys are read only once the machine has emptied its keyboard
    // buffer at the start, or keys typed ahead (and the end of a piped
    // input) would be lost. The program thread starts the reader; the main
    // thread ends it after joining that thread.
    std::optional<TerminalKeys> keys;
    host.onMachineReady = [&] {
      keys.emplace(
          [&](char c) {
            // A key while paused only goes on, as in the window.
            if (host.ResumeIfPaused()) return;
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
    auto run = [&] {
      try {
        exitCode = RunProgram(host, settings.machine, program);
      } catch (const std::bad_alloc&) {
        refused = std::current_exception();
      } catch (const std::system_error&) {
        refused = std::current_exception();
      }
      SDL_TLSCleanup();  // SDL keeps per-thread data for threads it did not start
      {
        std::lock_guard guard(frames.lock);
        frames.done = true;
      }
      frames.changed.notify_one();
    };
    std::thread show;
    try {
      show = std::thread(run);
    } catch (const std::system_error&) {
      refused = std::current_exception();
      frames.done = true;  // no program runs
    }

    Window window(settings.scale, settings.fullScreen, settings.look);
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
          stats.firstPicture = WallNow();
      } else {
        // Where SDL starts without a display to show on (Windows' own driver
        // under Wine without X, say), this is where that shows.
        std::fprintf(stderr,
                     "Zephyr Dive cannot open its window (%s). To run the show without a display, use "
                     "zephyrdive-capture.\n",
                     SDL_GetError());
        host.WindowFailed();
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
          } else if (use == KeyUse::Pc && !host.ResumeIfPaused()) {
            // A key while paused only goes on; while playing it is the show's.
            PressKey(KeyForCode(event.key.keysym.sym));
            keySignal.Notify();
          }
        } else if (event.type == SDL_WINDOWEVENT) {
          redraw = true;
        }
      }
      // The pause, from either key source, in the title and on the picture.
      if (const bool paused = host.paused(); paused != window.paused()) {
        window.SetPaused(paused, onScreen);
        redraw = false;
      }
      if (fresh) {
        showPicture();
      } else if (redraw) {
        window.Redraw(onScreen);
      }
    }
    if (show.joinable()) show.join();
    // A start past the end was asked for wrongly, as a bad option is: 64.
    if (host.ahead() && !refused) {
      std::fprintf(stderr, "Zephyr Dive ended at retrace %u, before the start asked for.\n",
                   CurrentRetrace());
      if (exitCode == 0) exitCode = 64;
    }

    // The last text screen (the exit screen, or a message) stays in the
    // window until a key or a close, as a DOS session left it on the
    // monitor, the cursor blinking on. A stop, a close or a window no one
    // sees ends the run at once.
    Picture last;
    if (!refused) Scanout(last);
    if (!refused && windowSeen && last.mode == DisplayMode::Text && (window.visible() || host.consoleWritten()) &&
        !closeAsked && !host.StopRequested() && !host.ahead()) {
      // The screen as the monitor shows it from here on (the program's
      // retraces, and its log, have ended): frozen but for the blinking,
      // which changes it every few retraces.
      const uint64_t keysBefore = keySignal.Count();
      uint32_t scanned = UINT32_MAX;
      for (bool holding = true; holding;) {
        const int64_t now = host.Now();
        const uint32_t n = uint32_t(now / kRetracePeriod);
        if (n / kCursorBlinkRetraces != scanned) {
          scanned = n / kCursorBlinkRetraces;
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
  if (refused) std::rethrow_exception(refused);
  if (const auto wanted = os::Environment("ZEPHYRDIVE_STATS"); wanted && !wanted->empty()) {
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
