#include "platform/live.h"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/machine.h"
#include "platform/terminal.h"

namespace pc {

namespace {

using Clock = std::chrono::steady_clock;

// The newest picture the program has shown, handed from the program thread
// to the main thread.
struct FrameExchange {
  std::mutex lock;
  Picture picture;
  uint64_t sequence = 0;
};

// Estimates which frame of the stream the listener hears from the audio
// callback's sync points and the high-resolution clock.
struct AudioClock {
  std::mutex lock;
  uint64_t deliveredBefore = 0;  // frames handed out before the last callback
  Clock::time_point lastCallback{};
  uint64_t reported = 0;
  uint32_t bufferFrames = 0;
  int rate = 0;
};

class LiveHost final : public Host {
 public:
  LiveHost(FrameExchange& frames, bool outputTty) : frames_(frames), outputTty_(outputTty) {}
  ~LiveHost() override { AudioClose(); }

  int64_t Now() override {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
    return ns.count() * (kDotClock / 1000) / 1'000'000;
  }

  void SleepUntil(int64_t t) override {
    const auto deadline = start_ + std::chrono::nanoseconds(t * 1'000'000 / (kDotClock / 1000));
    // Sleep in short slices so that a stop request is seen promptly.
    while (Clock::now() < deadline && !StopRequested())
      std::this_thread::sleep_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
  }

  void RetraceBegan(uint32_t) override {
    Scanout(scratch_);
    std::lock_guard guard(frames_.lock);
    std::swap(frames_.picture, scratch_);
    ++frames_.sequence;
  }

  void ConsoleClear() override {
    if (outputTty_) std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
  }

  void ConsoleWriteLine(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  std::optional<char> ConsoleReadKey() override {
    for (;;) {
      if (auto key = TakeKey()) return key;
      if (KeyInputEnded() || StopRequested()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool AudioOpen(const AudioFormat& format, AudioSource& source) override {
    AudioClose();
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = format.sixteenBit ? AUDIO_S16SYS : AUDIO_U8;
    want.channels = uint8_t(format.channels);
    want.samples = 512;
    want.callback = &LiveHost::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    source_ = &source;
    frameBytes_ = format.channels * (format.sixteenBit ? 2 : 1);
    {
      std::lock_guard guard(audio_.lock);
      audio_.deliveredBefore = audio_.reported = 0;
      audio_.lastCallback = {};
      audio_.rate = 0;
    }
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts
    if (device_ == 0) {
      source_ = nullptr;
      return false;
    }
    {
      std::lock_guard guard(audio_.lock);
      audio_.bufferFrames = have.samples;
      audio_.rate = format.rate;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void AudioClose() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    source_ = nullptr;
  }

  uint64_t AudioHeardFrames() override {
    std::lock_guard guard(audio_.lock);
    if (audio_.rate == 0 || audio_.lastCallback == Clock::time_point{}) return audio_.reported;
    // The buffer handed out in the last callback plays after the one before
    // it; what is heard now lies that far behind, plus the time since.
    const double since = std::chrono::duration<double>(Clock::now() - audio_.lastCallback).count();
    const double estimate =
        double(audio_.deliveredBefore) - double(audio_.bufferFrames) + since * audio_.rate;
    const uint64_t clamped = uint64_t(std::clamp(estimate, 0.0, double(audio_.deliveredBefore)));
    audio_.reported = std::max(audio_.reported, clamped);  // never runs backwards
    return audio_.reported;
  }

  void TraceEvent(uint32_t, std::string_view) override {}

  bool StopRequested() override { return StopSignal() != 0 || windowStop_.load(); }
  int StopExitCode() override {
    const int signal = StopSignal();
    return signal ? 128 + signal : kExitStopped;
  }
  void RequestStop() { windowStop_ = true; }

 private:
  static void Callback(void* self, Uint8* stream, int length) {
    auto* host = static_cast<LiveHost*>(self);
    const auto now = Clock::now();
    host->source_->Render(std::span<uint8_t>(stream, std::size_t(length)));
    std::lock_guard guard(host->audio_.lock);
    host->audio_.lastCallback = now;
    host->audio_.deliveredBefore += uint64_t(length / host->frameBytes_);
  }

  FrameExchange& frames_;
  bool outputTty_;
  const Clock::time_point start_ = Clock::now();
  Picture scratch_;
  SDL_AudioDeviceID device_ = 0;
  AudioSource* source_ = nullptr;
  int frameBytes_ = 1;
  AudioClock audio_;
  std::atomic<bool> windowStop_{false};
};

// Keys typed in the terminal go to the keyboard buffer, as on the PC, where
// the console and the show read the same keys.
void ReadTerminalKeys(const std::atomic<bool>& quit) {
  while (!quit.load()) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 50);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      PressKey(c);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  EndKeyInput();
}

// The window: the picture letterboxed into a 4:3 frame, nearest-neighbour.
class Window {
 public:
  ~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool Show(const Picture& picture) {
    if (!window_ && !Create()) return false;
    if (!shown_) SDL_ShowWindow(window_), shown_ = true;
    if (!texture_ || textureWidth_ != picture.width || textureHeight_ != picture.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   picture.width, picture.height);
      textureWidth_ = picture.width;
      textureHeight_ = picture.height;
      if (!texture_) return false;
    }
    SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), picture.width * 3);
    Draw();
    return true;
  }

  void Hide() {
    if (window_ && shown_) SDL_HideWindow(window_), shown_ = false;
  }

  void Draw() {
    if (!renderer_ || !texture_ || !shown_) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    SDL_Rect frame{0, 0, w, h};
    if (w * 3 > h * 4) {
      frame.w = h * 4 / 3;
      frame.x = (w - frame.w) / 2;
    } else {
      frame.h = w * 3 / 4;
      frame.y = (h - frame.h) / 2;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &frame);
    SDL_RenderPresent(renderer_);
  }

  void ToggleFullScreen() {
    if (!window_) return;
    fullScreen_ = !fullScreen_;
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }

 private:
  bool Create() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    window_ = SDL_CreateWindow("Zephyr Dive", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960,
                               720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) return false;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    return renderer_ != nullptr;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool shown_ = false;
  bool fullScreen_ = false;
};

bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

int RunLive(void (*program)()) {
  InstallStopHandlers();
  TerminalSession terminal;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "Zephyr Dive needs a display to show on: %s\n", SDL_GetError());
    return 1;
  }

  FrameExchange frames;
  std::atomic<bool> quit{false};
  std::atomic<bool> done{false};
  int exitCode = 0;
  {
    LiveHost host(frames, terminal.outputIsTerminal());
    std::thread keys(ReadTerminalKeys, std::cref(quit));
    std::thread show([&] {
      exitCode = RunProgram(host, MachineConfig{}, program);
      done = true;
    });

    Window window;
    uint64_t shownSequence = 0;
    bool closeAsked = false;
    Picture picture;
    while (!done.load()) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, 4)) {
        do {
          if (event.type == SDL_QUIT) {
            // Closing the window is a key press; a second close stops at once.
            if (closeAsked) host.RequestStop();
            closeAsked = true;
            PressKey(' ');
            window.Hide();
          } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
            const SDL_Keysym key = event.key.keysym;
            if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
              window.ToggleFullScreen();
            } else if (!IsModifier(key.sym)) {
              PressKey(key.sym < 128 ? char(key.sym) : ' ');
            }
          } else if (event.type == SDL_WINDOWEVENT) {
            window.Draw();
          }
        } while (SDL_PollEvent(&event));
      }
      {
        std::lock_guard guard(frames.lock);
        if (frames.sequence == shownSequence) continue;
        shownSequence = frames.sequence;
        picture = frames.picture;
      }
      if (picture.mode == DisplayMode::Text || closeAsked) {
        window.Hide();
      } else if (!window.Show(picture)) {
        std::fprintf(stderr, "Zephyr Dive cannot open its window: %s\n", SDL_GetError());
        host.RequestStop();
      }
    }
    show.join();
    quit = true;
    keys.join();
  }
  SDL_Quit();
  if (StopSignal() != 0) std::fprintf(stderr, "Zephyr Dive stopped.\n");
  return exitCode;
}

}  // namespace pc
