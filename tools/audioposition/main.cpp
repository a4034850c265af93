// zd-audio-position: plays a click every half second through the live
// host's sound output and listens for it on a capture device that hears that
// output (a loopback cable, or a sound server's monitor of the output). For
// each click it compares the moment the host reports the click's sample as
// heard (pc::AudioHeardSamples, what the music kit's position queries use)
// with the moment the click arrives at the capture device, and prints the
// differences: positive when the host reports the sound before it is heard.
//
//   zd-audio-position [--capture NAME] [--seconds N]
//   zd-audio-position --list
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/live/live.h"
#include "os/exit_status.h"
#include "pc/pc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44'100;
constexpr uint64_t kClickEvery = kRate / 2;
constexpr uint64_t kClickSamples = kRate / 500;  // 2 ms at full scale
constexpr int kCaptureSamples = 128;

std::string captureName;
int seconds = 10;
int result = 0;

double Ms(Clock::time_point t, Clock::time_point origin) {
  return std::chrono::duration<double, std::milli>(t - origin).count();
}

// Silence with a square-wave click at every kClickEvery-th sample.
class Clicks final : public pc::AudioSource {
 public:
  void Render(std::span<uint8_t> out) override {
    auto* samples = reinterpret_cast<int16_t*>(out.data());
    for (std::size_t i = 0; i < out.size() / 2; ++i, ++sample_) {
      const uint64_t phase = sample_ % kClickEvery;
      samples[i] = phase < kClickSamples ? int16_t((phase / 11) % 2 ? 24000 : -24000) : 0;
    }
  }

 private:
  uint64_t sample_ = 0;
};

// Onsets heard on the capture device, in steady-clock time.
struct Listener {
  std::mutex lock;
  std::vector<Clock::time_point> onsets;
  uint64_t quiet = 0;  // samples since the last loud one
  static void Callback(void* self, Uint8* stream, int length) {
    auto* l = static_cast<Listener*>(self);
    const Clock::time_point now = Clock::now();
    const auto* s = reinterpret_cast<const int16_t*>(stream);
    const int count = length / 2;
    std::lock_guard guard(l->lock);
    for (int i = 0; i < count; ++i) {
      const bool loud = std::abs(int(s[i])) > 8000;
      if (loud && l->quiet > kRate / 10) {
        // The buffer ends now: sample i arrived (count - i) samples ago.
        l->onsets.push_back(now - std::chrono::microseconds(int64_t(count - i) * 1'000'000 / kRate));
      }
      l->quiet = loud ? 0 : l->quiet + 1;
    }
  }
};

void Measure() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "zd-audio-position: no audio: %s\n", SDL_GetError());
    result = 1;
    return;
  }
  Listener listener;
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kCaptureSamples;
  want.callback = &Listener::Callback;
  want.userdata = &listener;
  const SDL_AudioDeviceID capture = SDL_OpenAudioDevice(
      captureName.empty() ? nullptr : captureName.c_str(), 1, &want, &have, 0);
  if (capture == 0) {
    std::fprintf(stderr, "zd-audio-position: no capture device: %s\n", SDL_GetError());
    result = 1;
    return;
  }
  Clicks clicks;
  const pc::AudioFormat format{kRate, 1, true};
  if (!pc::AudioOpen(format, clicks)) {
    std::fprintf(stderr, "zd-audio-position: the host opens no sound output\n");
    SDL_CloseAudioDevice(capture);
    result = 1;
    return;
  }
  SDL_PauseAudioDevice(capture, 0);
  const Clock::time_point origin = Clock::now();
  std::vector<Clock::time_point> reported;  // when the host says click k is heard
  while (Clock::now() - origin < std::chrono::seconds(seconds)) {
    const uint64_t heard = pc::AudioHeardSamples();
    while (heard > reported.size() * kClickEvery) reported.push_back(Clock::now());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  pc::AudioClose();
  SDL_CloseAudioDevice(capture);

  std::vector<Clock::time_point> onsets;
  {
    std::lock_guard guard(listener.lock);
    onsets = listener.onsets;
  }
  if (onsets.empty()) {
    std::printf("No click reached the capture device '%s': it must hear the output "
                "(a loopback, or the sound server's monitor of the output; see --list).\n",
                captureName.empty() ? "(default)" : captureName.c_str());
    result = 2;
    return;
  }
  // Pair each onset with the click the host reported last before or just
  // after it.
  std::vector<double> errors;
  for (const Clock::time_point onset : onsets) {
    const auto nearest = std::min_element(reported.begin(), reported.end(), [&](auto a, auto b) {
      return std::fabs(Ms(a, onset)) < std::fabs(Ms(b, onset));
    });
    if (nearest != reported.end() && std::fabs(Ms(*nearest, onset)) < 250) errors.push_back(Ms(onset, *nearest));
  }
  if (errors.empty()) {
    std::printf("Clicks were heard but none near a reported one.\n");
    result = 2;
    return;
  }
  double sum = 0, worst = 0;
  for (double e : errors) sum += e, worst = std::max(worst, std::fabs(e));
  std::sort(errors.begin(), errors.end());
  std::printf("%zu clicks: the output lags the reported position by %.1f ms on average "
              "(median %.1f, from %.1f to %.1f; worst |error| %.1f ms); one retrace is 14.3 ms.\n",
              errors.size(), sum / double(errors.size()), errors[errors.size() / 2], errors.front(),
              errors.back(), worst);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--capture" && i + 1 < argc) {
      captureName = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(2, std::atoi(argv[++i]));
    } else if (arg == "--list") {
      if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
      for (int d = 0; d < SDL_GetNumAudioDevices(1); ++d) std::printf("%s\n", SDL_GetAudioDeviceName(d, 1));
      SDL_Quit();
      return 0;
    } else {
      std::fprintf(stderr, "usage: zd-audio-position [--capture NAME] [--seconds N] | --list\n");
      return os::kExitUsage;
    }
  }
  const int code = pc::RunLive([] { Measure(); });
  return code != 0 ? code : result;
}
