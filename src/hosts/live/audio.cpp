/*
 * Plays a stream through an SDL device whose callback pulls samples from the source, and estimates
 * how far the listener has got. Each callback records its time and the samples handed out;
 * HeardSamples works forward from that point by the steady clock. Open and Close, Pause and Resume
 * are serialised by one mutex, while the position has its own, shared with the callback.
 */
#include "hosts/live/audio.h"

#include <SDL.h>

#include <algorithm>

namespace pc {

std::optional<std::string> AudioDevice::Probe() {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
  SDL_AudioSpec want{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;  // no callback: the device is opened paused and closed unheard
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device == 0) return SDL_GetError();
  SDL_CloseAudioDevice(device);
  return std::nullopt;
}

bool AudioDevice::Open(const AudioFormat& format, AudioSource& source, uint64_t heardBefore) {
  // Comes before control_ is taken, since Close locks that same mutex, which is not recursive.
  Close();
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = format.rate;
  want.format = format.sixteenBit ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = uint8_t(format.channels);
  want.samples = 512;
  want.callback = &AudioDevice::Callback;
  want.userdata = this;
  std::lock_guard control(control_);
  source_ = &source;
  sampleBytes_ = format.channels * (format.sixteenBit ? 2 : 1);
  {
    std::lock_guard guard(position_);
    deliveredBefore_ = 0;
    reported_ = base_ = heardBefore;
    lastCallback_ = {};
    // A zero rate makes HeardSamples return heardBefore until the device is open.
    rate_ = 0;
    standing_ = paused_;
  }
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts
  if (device == 0) {
    source_ = nullptr;
    return false;
  }
  {
    std::lock_guard guard(position_);
    bufferSamples_ = have.samples;
    rate_ = format.rate;
  }
  device_ = device;
  if (!paused_) SDL_PauseAudioDevice(device_, 0);
  return true;
}

void AudioDevice::Close() {
  std::lock_guard control(control_);
  // SDL makes no more callbacks once this returns, so source_ can be cleared only after it.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  source_ = nullptr;
}

bool AudioDevice::open() {
  std::lock_guard control(control_);
  return device_ != 0;
}

uint64_t AudioDevice::HeardSamples() {
  std::lock_guard guard(position_);
  if (rate_ == 0 || lastCallback_ == Clock::time_point{} || standing_) return reported_;
  // The buffer handed out in the last callback plays after the one before
  // it; what is heard now lies that far behind, plus the time since.
  const double since = std::chrono::duration<double>(Clock::now() - lastCallback_).count();
  // With 1024 samples delivered, a buffer of 512 and 5 ms gone at 44100 Hz, this gives 732.5. The
  // clamp keeps it from passing what was handed out when callbacks come late.
  const double estimate = double(deliveredBefore_) - double(bufferSamples_) + since * rate_;
  const uint64_t clamped = base_ + uint64_t(std::clamp(estimate, 0.0, double(deliveredBefore_)));
  reported_ = std::max(reported_, clamped);
  return reported_;
}

void AudioDevice::Pause() {
  std::lock_guard control(control_);
  paused_ = true;
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  std::lock_guard guard(position_);
  standing_ = true;
}

void AudioDevice::Resume(Clock::duration stood) {
  std::lock_guard control(control_);
  paused_ = false;
  if (device_ == 0) return;
  {
    std::lock_guard guard(position_);
    // Moving the sync point by the pause leaves the pause out of the elapsed time. It is done
    // before the device restarts, or a new callback's time could be shifted too.
    if (lastCallback_ != Clock::time_point{}) lastCallback_ += stood;
    standing_ = false;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void AudioDevice::Callback(void* self, uint8_t* stream, int length) {
  auto* device = static_cast<AudioDevice*>(self);
  // Taken before rendering, so that the time Render needs counts as elapsed.
  const auto now = Clock::now();
  device->source_->Render(std::span<uint8_t>(stream, std::size_t(length)));
  std::lock_guard guard(device->position_);
  device->lastCallback_ = now;
  device->deliveredBefore_ += uint64_t(length / device->sampleBytes_);
}

}  // namespace pc
