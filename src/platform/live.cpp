#include "platform/live.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clocked_audio.h"
#include "platform/machine.h"
#include "platform/present.h"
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

// Estimates which frame of the stream the listener hears from the audio
// callback's sync points and the high-resolution clock.
struct AudioClock {
  std::mutex lock;
  uint64_t deliveredBefore = 0;  // frames handed out before the last callback
  Clock::time_point lastCallback{};
  uint64_t reported = 0;
  uint64_t base = 0;  // frames of the stream heard before the device opened
  uint32_t bufferFrames = 0;
  int rate = 0;
};

class LiveHost final : public Host {
 public:
  LiveHost(FrameExchange& frames, KeySignal& keys, LiveStats& stats, bool outputTty,
           const LiveSettings& settings)
      : frames_(frames), keys_(keys), stats_(stats), outputTty_(outputTty), settings_(settings),
        ahead_(settings.startRetrace.has_value() || !settings.startStep.empty()) {}
  ~LiveHost() override {
    CloseDevice();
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
    if (!ahead_ && !silent_ && OpenDevice(format, source, 0)) return true;
    if (!ahead_) BecomeSilent();
    return clocked_.Open(format, source, Now());
  }

  void AudioClose() override {
    CloseDevice();
    clocked_.Close(Now());
  }

  uint64_t AudioHeardFrames() override {
    return device_ != 0 ? DeviceHeardFrames() : clocked_.HeardFrames(Now());
  }

  uint64_t DeviceHeardFrames() {
    std::lock_guard guard(audio_.lock);
    if (audio_.rate == 0 || audio_.lastCallback == Clock::time_point{} || audioPaused_)
      return audio_.reported;
    // The buffer handed out in the last callback plays after the one before
    // it; what is heard now lies that far behind, plus the time since.
    const double since = std::chrono::duration<double>(Clock::now() - audio_.lastCallback).count();
    const double estimate =
        double(audio_.deliveredBefore) - double(audio_.bufferFrames) + since * audio_.rate;
    const uint64_t clamped =
        audio_.base + uint64_t(std::clamp(estimate, 0.0, double(audio_.deliveredBefore)));
    audio_.reported = std::max(audio_.reported, clamped);  // never runs backwards
    return audio_.reported;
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

  bool StopRequested() override { return StopSignal() != 0 || windowStop_.load(); }
  int StopExitCode() override {
    const int signal = StopSignal();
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
      if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 1);
        std::lock_guard audio(audio_.lock);
        audioPaused_ = true;
      }
    } else {
      // The clock goes on from where it stood.
      const auto stood = now - anchor_;
      anchor_ = now;
      paused_ = false;
      if (device_ != 0) {
        {
          std::lock_guard audio(audio_.lock);
          if (audio_.lastCallback != Clock::time_point{}) audio_.lastCallback += stood;
          audioPaused_ = false;
        }
        SDL_PauseAudioDevice(device_, 0);
      }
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
    const uint64_t heard = device_ ? DeviceHeardFrames() : clocked_.StreamFrames();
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
    if (!silent_ && OpenDevice(clocked_.format(), *clocked_.source(), clocked_.StreamFrames())) {
      clocked_.HandOver();
    } else {
      BecomeSilent();
    }
  }

  bool OpenDevice(const AudioFormat& format, AudioSource& source, uint64_t heardBefore) {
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
      audio_.deliveredBefore = 0;
      audio_.reported = audio_.base = heardBefore;
      audio_.lastCallback = {};
      audio_.rate = 0;
      audioPaused_ = false;
    }
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts
    if (device == 0) {
      source_ = nullptr;
      return false;
    }
    {
      std::lock_guard guard(audio_.lock);
      audio_.bufferFrames = have.samples;
      audio_.rate = format.rate;
    }
    // The main thread pauses the device too; a pause in between keeps it paused.
    std::lock_guard clock(clockLock_);
    device_ = device;
    if (paused_) {
      std::lock_guard guard(audio_.lock);
      audioPaused_ = true;
    } else {
      SDL_PauseAudioDevice(device_, 0);
    }
    return true;
  }

  void CloseDevice() {
    std::lock_guard clock(clockLock_);
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    source_ = nullptr;
  }

  // No sound output: the stream is rendered on the clock from here on, as
  // the headless host renders it, so that the music keeps its pace.
  void BecomeSilent() {
    if (std::exchange(silent_, true)) return;
    std::fprintf(stderr, "Zephyr Dive: no sound output (%s); the show plays silently.\n",
                 SDL_GetError());
  }

  static void Callback(void* self, Uint8* stream, int length) {
    auto* host = static_cast<LiveHost*>(self);
    const auto now = Clock::now();
    host->source_->Render(std::span<uint8_t>(stream, std::size_t(length)));
    std::lock_guard guard(host->audio_.lock);
    host->audio_.lastCallback = now;
    host->audio_.deliveredBefore += uint64_t(length / host->frameBytes_);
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
  SDL_AudioDeviceID device_ = 0;  // set under clockLock_; the main thread pauses it
  AudioSource* source_ = nullptr;
  int frameBytes_ = 1;
  AudioClock audio_;
  bool audioPaused_ = false;  // under audio_.lock
  ClockedAudio clocked_;      // the stream while no device plays it
  bool silent_ = false;       // no device could be opened
  std::atomic<bool> windowStop_{false};
};

// Keys typed in the terminal go to the keyboard buffer, as on the PC, where
// the console and the show read the same keys. The thread sleeps in poll()
// on the terminal and on a pipe that tells it to finish. The end of the
// terminal's input ends the key input only where no window can give keys.
class TerminalKeys {
 public:
  TerminalKeys(KeySignal& signal, bool endsKeyInput) : signal_(signal), endsKeyInput_(endsKeyInput) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~TerminalKeys() {
    quit_ = true;
    if (wake_[1] >= 0) {
      const char c = 0;
      while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
      }
    }
    thread_.join();
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;
 private:
  void Run() {
    while (!quit_.load()) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const bool canWake = wake_[0] >= 0;
      const int ready = ::poll(fds, canWake ? 2 : 1, canWake ? -1 : 50);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (ready == 0) continue;
      if (canWake && fds[1].revents) break;
      if (fds[0].revents == 0) continue;
      char c;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n == 1) {
        PressKey(c);
        signal_.Notify();
      } else if (n == 0 || errno != EINTR) {
        break;  // end of input
      }
    }
    signal_.terminalEnded = true;
    if (endsKeyInput_) EndKeyInput();
    signal_.Notify(false);
  }

  KeySignal& signal_;
  const bool endsKeyInput_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

SDL_Rect ToSdl(FrameArea area) { return SDL_Rect{area.x, area.y, area.w, area.h}; }

// Whether the machine has a graphics device that OpenGL could run on (a DRM
// node or NVIDIA's); without one, OpenGL would only be drawn in software,
// at great cost, and is not even loaded.
bool GpuPresent() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
}

// Whether an accelerated renderer is OpenGL drawn by the processor (Mesa's
// llvmpipe, softpipe or swrast, as in virtual machines and remote desktops).
bool RendersInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (!name) return false;
  const std::string_view text(name);
  for (std::string_view software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
    if (text.find(software) != std::string_view::npos) return true;
  return false;
}

// The window: shown from the first console text on.
class Window {
 public:
  // `scale` 0: the default size.
  Window(int scale, bool fullScreen) : scale_(scale), fullScreen_(fullScreen) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool visible() const { return shown_; }

  // Uploads the picture and presents it; with vsync this returns at the
  // display's next refresh.
  bool Show(const Picture& picture) {
    if (!window_ && !Create()) return false;
    if (!shown_) {
      SDL_ShowWindow(window_);
      shown_ = true;
    }
    if (!renderer_) return DrawDirect(picture);
    if (!texture_ || textureWidth_ != picture.width || textureHeight_ != picture.height) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, textureFormat_, SDL_TEXTUREACCESS_STREAMING,
                                   picture.width, picture.height);
      if (!texture_) return false;
      SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      textureWidth_ = picture.width;
      textureHeight_ = picture.height;
    }
    if (textureFormat_ == SDL_PIXELFORMAT_RGB24) {
      SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), picture.width * 3);
    } else if (!Upload32(picture)) {
      return false;
    }
    Draw();
    return true;
  }

  void Hide() {
    if (window_ && shown_) SDL_HideWindow(window_);
    shown_ = false;
  }

  // The picture on the screen again, after a resize or an expose.
  void Redraw(const Picture& onScreen) {
    if (renderer_) Draw();
    else if (window_ && shown_) DrawDirect(onScreen);
  }

  void ToggleFullScreen(const Picture& onScreen) {
    if (!window_) return;
    fullScreen_ = !fullScreen_;
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    Redraw(onScreen);
  }

 private:
  bool Create() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    int w = 320 * scale_, h = 240 * scale_;
    if (scale_ == 0) DefaultSize(w, h);
    window_ = SDL_CreateWindow("Zephyr Dive", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window_) return false;
    SDL_SetWindowMinimumSize(window_, 320, 240);
    // Vsync: a present waits for the display's refresh, so each refresh shows
    // the newest completed picture and a fast display shows every one.
    if (GpuPresent()) {
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
      if (renderer_ && RendersInSoftware(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
      }
    }
    // Without a GPU the picture is scaled straight into the window's own
    // pixels: far cheaper than OpenGL drawn in software or SDL's software
    // renderer, which stretch every pixel of the frame on its own. The
    // window's pixels are then the display's own (X11 shared memory), not
    // a texture that SDL would draw with OpenGL again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const uint32_t native = SDL_GetWindowPixelFormat(window_);
    const bool native32 = native == SDL_PIXELFORMAT_RGB888 || native == SDL_PIXELFORMAT_ARGB8888;
    if (!renderer_ && native32) return true;
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    // A texture in the window's own 32-bit format is copied and scaled
    // without a conversion on every frame (the software renderer's fast path).
    SDL_RendererInfo info{};
    if (native32 && SDL_GetRendererInfo(renderer_, &info) == 0) {
      for (uint32_t i = 0; i < info.num_texture_formats; ++i)
        if (info.texture_formats[i] == native) textureFormat_ = native;
    }
    return true;
  }

  bool Upload32(const Picture& picture) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    const uint8_t* in = picture.rgb.data();
    for (int y = 0; y < picture.height; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch);
      in = ConvertRow(in, out, picture.width);
    }
    SDL_UnlockTexture(texture_);
    return true;
  }

  // The largest of the usual 4:3 sizes that fits on the desktop with room
  // for the window's frame, the whole-block size first.
  static void DefaultSize(int& w, int& h) {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    constexpr int kSizes[][2] = {{1600, 1200}, {1280, 960}, {960, 720}, {640, 480}};
    for (const auto& size : kSizes) {
      w = size[0];
      h = size[1];
      if (w * 100 <= usable.w * 95 && h * 100 <= usable.h * 90) return;
    }
  }

  void Draw() {
    if (!renderer_ || !texture_ || !shown_) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect frame = ToSdl(FrameRect(w, h));
    if (frame.w != w || frame.h != h) {  // the bars
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &frame);
    SDL_RenderPresent(renderer_);
  }

  // The window's surface: black bars, then the frame.
  bool DrawDirect(const Picture& picture) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    const SDL_Rect frame = ToSdl(FrameRect(surface->w, surface->h));
    if (frame.w != surface->w || frame.h != surface->h) {
      const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
      const SDL_Rect bars[] = {{0, 0, surface->w, frame.y},
                               {0, frame.y + frame.h, surface->w, surface->h - frame.y - frame.h},
                               {0, frame.y, frame.x, frame.h},
                               {frame.x + frame.w, frame.y, surface->w - frame.x - frame.w, frame.h}};
      SDL_FillRects(surface, bars, 4, black);
    }
    if (picture.width > 0 && frame.w > 0 && frame.h > 0) {
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
      scaler_.Scale(picture,
                    static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(frame.y) * surface->pitch +
                        std::ptrdiff_t(frame.x) * 4,
                    surface->pitch, frame.w, frame.h);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    return SDL_UpdateWindowSurface(window_) == 0;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none: the window's surface is drawn directly
  PictureScaler scaler_;
  SDL_Texture* texture_ = nullptr;
  uint32_t textureFormat_ = SDL_PIXELFORMAT_RGB24;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool shown_ = false;
  int scale_;
  bool fullScreen_;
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

int RunLive(void (*program)(), const LiveSettings& settings) {
  const int64_t startedAt = Nanoseconds(Clock::now());
  InstallStopHandlers();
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
    host.onMachineReady = [&] { keys.emplace(keySignal, !windowSeen); };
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
        } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
          const SDL_Keysym key = event.key.keysym;
          if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
            window.ToggleFullScreen(onScreen);
          } else if (key.sym == SDLK_PAUSE) {
            host.TogglePause();
          } else if (!IsModifier(key.sym)) {
            host.Resume();  // the show sees the key at once
            PressKey(key.sym < 128 ? char(key.sym) : ' ');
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
            if (event.type == SDL_KEYDOWN && !event.key.repeat) {
              const SDL_Keysym key = event.key.keysym;
              if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
                window.ToggleFullScreen(onScreen);
              } else if (!IsModifier(key.sym)) {
                holding = false;
              }
            }
            if (event.type == SDL_WINDOWEVENT) window.Redraw(onScreen);
          } while (holding && SDL_PollEvent(&event));
        }
        if (keySignal.Count() != keysBefore || StopSignal() != 0) holding = false;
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
  if (StopSignal() != 0) std::fprintf(stderr, "Zephyr Dive stopped.\n");
  return exitCode;
}

}  // namespace pc
