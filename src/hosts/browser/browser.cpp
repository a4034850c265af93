#include "hosts/browser/browser.h"
#include "look/look.h"
#include "look/pixels.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/core/realtime_host.h"
#include "pc/key_codes.h"

namespace pc {

namespace {

// ---- the page's half of the host (Module.zdHost, web/page.js) --------------

// Returns to the browser until the page's clock reaches `deadlineMs`.
EM_ASYNC_JS(void, JsSleepUntil, (double deadlineMs), {
  await Module.zdHost.sleepUntil(deadlineMs);
});
// Returns to the browser until a key arrives, a stop is asked for, or a
// short while has passed.
EM_ASYNC_JS(void, JsWaitForKey, (), {
  await Module.zdHost.waitForKey();
});
// Opens the page's sound output in the card's format; 0 when it cannot.
EM_ASYNC_JS(int, JsAudioOpen, (int rate, int channels), {
  return await Module.zdHost.audioOpen(rate, channels);
});
EM_JS(void, JsAudioClose, (), {
  Module.zdHost.audioClose();
});
// Samples of the stream that have reached the listener.
EM_JS(double, JsAudioHeard, (), {
  return Module.zdHost.audioHeard();
});
EM_JS(void, JsConsoleClear, (), {
  Module.zdHost.consoleClear();
});
EM_JS(void, JsConsoleLine, (const char* text, int length), {
  Module.zdHost.consoleLine(UTF8ToString(text, length));
});
EM_JS(void, JsPrompt, (), {
  Module.zdHost.prompt();
});
// Returns to the browser for one turn of its event loop (while running
// ahead, so that the page stays responsive); `retrace` is how far the run is.
EM_ASYNC_JS(void, JsYield, (uint32_t retrace), {
  await Module.zdHost.yieldTurn(retrace);
});
// The run ahead has reached its start point: the show is live from here.
EM_JS(void, JsLive, (uint32_t retrace), {
  Module.zdHost.live(retrace);
});
// A new picture on the monitor: the page draws it at its next animation frame.
EM_JS(void, JsPictureChanged, (), {
  Module.zdHost.pictureChanged();
});
// Retrace n was seen `lateMs` after it began, with graphics on the monitor.
EM_JS(void, JsRetrace, (uint32_t n, double lateMs, int graphics), {
  Module.zdHost.retrace(n, lateMs, graphics);
});

// A named event of the show at retrace n (a scene beginning), for the
// page's record of the run.
EM_JS(void, JsTrace, (uint32_t n, const char* text, int length), {
  Module.zdHost.trace(n, UTF8ToString(text, length));
});

constexpr double kDotsPerMs = double(kDotClock) / 1000.0;
constexpr double kPausedLookMs = 20;

constexpr double kYieldEveryMs = 50;

// The page's clock in nanoseconds: the wall clock of the host's clock.
int64_t WallNow() { return int64_t(emscripten_get_now() * 1e6); }

class BrowserHost final : public RealTimeHost {
 public:
  explicit BrowserHost(const BrowserStart& start) : RealTimeHost(start.answers, start) {
    clock_.StartAt(WallNow());
  }

  void SleepUntil(int64_t t) override {
    if (clock_.SkipWait(t)) {
      if (emscripten_get_now() - lastYieldMs_ >= kYieldEveryMs) {
        JsYield(CurrentRetrace());
        lastYieldMs_ = emscripten_get_now();
      }
      return;
    }
    // A wait that ends within a millisecond of real time (the end of the
    // retrace, the first of two polls) returns at once with the clock at its
    // end: the clock runs that little ahead until real time catches up,
    // and the page is spared a wake-up for it.
    if (clock_.RunAheadTo(WallNow(), t, kDotClock / 1000)) return;
    // A pause moves the deadline: while it lasts, the wait looks again now and then.
    while (t > Now() && !StopRequested())
      JsSleepUntil(clock_.paused() ? emscripten_get_now() + kPausedLookMs : double(clock_.WallAt(t)) / 1e6);
  }

  void RetraceBegan(uint32_t n) override {
    retrace = n;
    clocked_.CatchUpIfOpen(Now());  // while no output plays the stream
    if (clock_.ahead() && !GoLiveAtRetrace(n)) return;
    ScanPicture();
    JsRetrace(n, double(Now() - RetraceStart(n)) / kDotsPerMs, latest_.mode != DisplayMode::Text);
  }

  void ScanPicture() {
    if (!ScanoutIfChanged(latest_)) return;
    ++sequence;
    pictureRetrace = CurrentRetrace();
    JsPictureChanged();
  }

  void ConsoleClear() override { JsConsoleClear(); }

  void ConsoleWriteLine(std::string_view text) override {
    JsConsoleLine(text.data(), int(text.size()));
  }

  bool AudioOpen(const AudioFormat& format, AudioSource& source) override {
    AudioClose();
    if (clock_.ahead()) return clocked_.Open(format, source, Now());
    if (!JsAudioOpen(format.rate, format.channels)) return false;
    format_ = format;
    source_ = &source;
    heardBefore_ = 0;
    return true;
  }

  void AudioClose() override {
    if (source_) JsAudioClose();
    source_ = nullptr;
    clocked_.Close(Now());
  }

  uint64_t AudioHeardSamples() override {
    if (!source_) return clocked_.HeardSamples(Now());
    return heardBefore_ + uint64_t(std::max(0.0, JsAudioHeard()));
  }

  void TraceEvent(uint32_t n, std::string_view text) override {
    JsTrace(n, text.data(), int(text.size()));
    GoLiveAtEvent(text);
  }

  bool StopRequested() override { return stop.load(); }

  // Why the run ahead ended at a wait without end (the page says it).
  std::string endlessWait;

  // The newest picture as RGBA (for the VGA look's texture).
  const uint8_t* PictureRgba() {
    ConvertPicture(latest_, PixelOrder::Rgba8888, rgba_);
    return rgba_.data();
  }
  const Picture& picture() const { return latest_; }

  // Renders `count` samples of the stream in the card's format.
  std::span<const uint8_t> Render(int count) {
    if (!source_ || count <= 0) return {};
    const std::size_t sampleBytes = std::size_t(format_.channels) * (format_.sixteenBit ? 2 : 1);
    samples_.resize(std::size_t(count) * sampleBytes);
    source_->Render(samples_);
    return samples_;
  }
  const AudioFormat& format() const { return format_; }

  uint32_t sequence = 0;        // counts the pictures that differ from the one before
  uint32_t pictureRetrace = 0;  // the retrace at which the newest picture came
  uint32_t retrace = 0;         // the last retrace begun
  std::atomic<bool> stop{false};

 private:
  // The monitor goes on showing what the program wrote while the console
  // waits; the page shows its prompt.
  void WaitBegins() override {
    JsPrompt();
    ScanPicture();
  }
  void Wait() override {
    JsWaitForKey();
    ScanPicture();
  }

  int64_t Wall() override { return WallNow(); }

  // At the start point the page's output plays the stream from where the
  // virtual clock has rendered it.
  bool OpenLiveOutput(const AudioFormat& format, AudioSource& source, uint64_t from) override {
    if (!JsAudioOpen(format.rate, format.channels)) return false;
    format_ = format;
    source_ = &source;
    heardBefore_ = from;
    return true;
  }
  void WentLive() override {
    latest_.rgb.clear();  // the first retrace live is scanned afresh and shown
    JsLive(CurrentRetrace());
  }
  // The page pauses its own output.
  void PauseChanged(bool /*paused*/, int64_t /*stood*/) override {}
  // Running ahead nobody can press a key to end a wait without end: the
  // program ends there, and the page says why.
  void EndlessWaitEnds(std::string_view what) override { endlessWait = what; }

  double lastYieldMs_ = 0;
  uint64_t heardBefore_ = 0;  // stream samples heard before the output opened
  Picture latest_;
  std::vector<uint8_t> rgba_;
  AudioSource* source_ = nullptr;
  AudioFormat format_;
  std::vector<uint8_t> samples_;
};

// The host of the last run; it stays after the run so that the page can
// still draw what the monitor shows at the end.
std::unique_ptr<BrowserHost> running;

}  // namespace

int RunInBrowser(void (*program)(), const MachineConfig& config, const BrowserStart& start) {
  running = std::make_unique<BrowserHost>(start);
  BrowserHost& host = *running;
  const int exitCode = RunProgram(host, config, program);
  host.AudioClose();
  host.ScanPicture();  // what the end left on the monitor
  return exitCode;
}

}  // namespace pc

// ---- what the page calls ----------------------------------------------------

extern "C" {

// A key pressed (or a tap) on the page: its character's code, or 13, 27, 8
// and 9 for Enter, Esc, Backspace and Tab; any other code is a key without a
// character. While the show is paused the key only makes it go on, and the
// program never sees it: returns 1 then, else 0.
EMSCRIPTEN_KEEPALIVE int zd_key(int code) {
  if (pc::running && pc::running->ResumeIfPaused()) return 1;
  pc::PressKey(pc::KeyForCode(code));
  return 0;
}

// The running program ends at its next wait, as on a stop signal.
EMSCRIPTEN_KEEPALIVE void zd_request_stop() {
  if (pc::running) pc::running->stop = true;
}

// Why the last run ended early, running ahead to its start point ("" if it did not).
EMSCRIPTEN_KEEPALIVE const char* zd_endless_wait() { return pc::running ? pc::running->endlessWait.c_str() : ""; }

// The Pause key: 1 when the show is paused now.
EMSCRIPTEN_KEEPALIVE int zd_toggle_pause() { return pc::running && pc::running->TogglePause() ? 1 : 0; }

// The count of pictures shown so far; the page draws when it changes.
EMSCRIPTEN_KEEPALIVE uint32_t zd_picture_sequence() { return pc::running ? pc::running->sequence : 0; }
EMSCRIPTEN_KEEPALIVE uint32_t zd_picture_retrace() { return pc::running ? pc::running->pictureRetrace : 0; }
// The retrace the program is at now.
EMSCRIPTEN_KEEPALIVE uint32_t zd_retrace() { return pc::running ? pc::running->retrace : 0; }
EMSCRIPTEN_KEEPALIVE int zd_picture_width() { return pc::running ? pc::running->picture().width : 0; }
EMSCRIPTEN_KEEPALIVE int zd_picture_height() { return pc::running ? pc::running->picture().height : 0; }
// The newest picture's pixels, three bytes (red, green, blue) each, row by row.
EMSCRIPTEN_KEEPALIVE const uint8_t* zd_picture_rgb() {
  return pc::running ? pc::running->picture().rgb.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* zd_picture_rgba() {
  return pc::running ? pc::running->PictureRgba() : nullptr;
}
// The picture's glow for the page's VGA look: three floats a pixel.
EMSCRIPTEN_KEEPALIVE const float* zd_picture_glow() {
  static std::vector<float> glow;
  if (!pc::running) return nullptr;
  pc::VgaGlow(pc::running->picture(), glow);
  return glow.data();
}

// Renders the next `count` samples of the open stream; the bytes are in the
// card's format (16-bit signed little-endian or 8-bit unsigned, interleaved).
EMSCRIPTEN_KEEPALIVE const uint8_t* zd_audio_render(int count) {
  return pc::running ? pc::running->Render(count).data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int zd_audio_sixteen_bit() {
  return pc::running && pc::running->format().sixteenBit ? 1 : 0;
}

}  // extern "C"
