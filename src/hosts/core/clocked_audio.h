// A sound stream rendered on the program's clock instead of by a device: as
// time passes, the source renders exactly the samples that the time covers,
// in small chunks, and each chunk goes to a sink (or nowhere). The headless
// host plays through one; the live host does while it runs ahead unseen and
// unheard, and when no audio device can be opened.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pc/machine.h"

namespace pc {

class ClockedAudio {
 public:
  using Sink = std::function<void(const AudioFormat& format, std::span<const uint8_t> samples)>;
  // `sink` may be empty; it must outlive this object. Silence is delivered
  // while no stream is open once a format is known, so that the samples
  // stay aligned with the clock.
  explicit ClockedAudio(const Sink* sink = nullptr) : sink_(sink) {}

  // `now` is the program's time in dot-clock ticks.
  bool Open(const AudioFormat& format, AudioSource& source, int64_t now);
  void Close(int64_t now);
  // Renders up to `now` and returns the samples of the open stream so far.
  uint64_t HeardSamples(int64_t now);
  // Renders the open stream (or the silence once a format is known) up to `now`.
  void CatchUp(int64_t now);
  void CatchUpIfOpen(int64_t now) {
    if (source_) RenderTo(SamplesAt(now));
  }

  bool open() const { return source_ != nullptr; }
  AudioSource* source() const { return source_; }
  const AudioFormat& format() const { return format_; }
  // Samples of the open stream rendered so far.
  uint64_t StreamSamples() const { return samplesDone_ - streamStart_; }
  // The stream goes on elsewhere (a device): this renders it no more.
  void HandOver() { source_ = nullptr; }

 private:
  uint64_t SamplesAt(int64_t t) const;
  void RenderTo(uint64_t sample);

  const Sink* sink_;
  AudioSource* source_ = nullptr;
  bool formatKnown_ = false;
  AudioFormat format_;
  uint64_t samplesDone_ = 0;  // samples delivered since the first stream opened
  uint64_t streamStart_ = 0;
  std::vector<uint8_t> chunk_;
};

}  // namespace pc
