// The live host's sound output: the audio device that plays a stream, its
// callback, and the estimate of which sample of the stream the listener hears.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "pc/pc.h"

namespace pc {

class AudioDevice {
 public:
  AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;
  ~AudioDevice() { Close(); }

  // Whether this machine has a sound output at all: nullopt when a device
  // opens, else SDL's reason. Asked once, on the main thread before any
  // other starts, where what the sound systems say on the way can be held
  // back (os::HeldErrors).
  static std::optional<std::string> Probe();

  // Opens the device and plays `source` on it, `heardBefore` samples of the
  // stream counting as heard already (they played on another clock). The
  // device starts at once unless the output is paused. False, with SDL's
  // reason in SDL_GetError, when no device can be opened.
  bool Open(const AudioFormat& format, AudioSource& source, uint64_t heardBefore);
  void Close();
  bool open();

  // Samples of the stream the listener has heard by now; never runs backwards,
  // and stands while the output is paused.
  uint64_t HeardSamples();

  // Stops the output, or starts it again after it stood for `stood`. A pause
  // holds for a device opened while it lasts.
  void Pause();
  void Resume(std::chrono::steady_clock::duration stood);

 private:
  using Clock = std::chrono::steady_clock;
  static void Callback(void* self, uint8_t* stream, int length);

  // The device's id and paused state; SDL is called under it, never under
  // position_ (the callback runs under SDL's own lock and takes position_).
  std::mutex control_;
  uint32_t device_ = 0;
  bool paused_ = false;
  AudioSource* source_ = nullptr;
  int sampleBytes_ = 1;

  // Where the stream stands, from the callback's sync points and the clock.
  std::mutex position_;
  uint64_t deliveredBefore_ = 0;  // samples handed out before the last callback
  Clock::time_point lastCallback_{};
  uint64_t reported_ = 0;
  uint64_t base_ = 0;  // samples of the stream heard before the device opened
  uint32_t bufferSamples_ = 0;
  int rate_ = 0;
  bool standing_ = false;  // paused: the position stands
};

}  // namespace pc
