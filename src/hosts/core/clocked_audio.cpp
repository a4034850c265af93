/*
 * Turns program time into a sample position and renders what lies between samplesDone_ and it, in
 * chunks. An earlier time renders nothing. Catching up before the source changes gives each
 * stretch of time to the source, or the silence, that held it.
 */
#include "hosts/core/clocked_audio.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint64_t kRenderChunkSamples = 128;
}

uint64_t ClockedAudio::SamplesAt(int64_t t) const {
  // Exact: sample s starts at s * kDotClock / rate dots.
  return uint64_t(t) * uint64_t(format_.rate) / uint64_t(kDotClock);
}

void ClockedAudio::RenderTo(uint64_t sample) {
  const std::size_t sampleBytes = std::size_t(format_.channels) * (format_.sixteenBit ? 2 : 1);
  while (samplesDone_ < sample) {
    // A gap of 300 samples is rendered as 128, 128 and 44.
    const uint64_t n = std::min<uint64_t>(sample - samplesDone_, kRenderChunkSamples);
    chunk_.resize(n * sampleBytes);
    const bool heard = sink_ && *sink_;
    if (source_) {
      if (heard) {
        source_->Render(chunk_);
      } else {
        source_->RenderUnheard(chunk_);
      }
    } else if (heard) {
      std::fill(chunk_.begin(), chunk_.end(), uint8_t(format_.sixteenBit ? 0 : 0x80));
    }
    if (heard) (*sink_)(format_, chunk_);
    samplesDone_ += n;
  }
}

bool ClockedAudio::Open(const AudioFormat& format, AudioSource& source, int64_t now) {
  if (formatKnown_) {
    // Must come before source_ changes, or the new source would render time from before it opened.
    RenderTo(SamplesAt(now));  // the silence while no stream was open
  } else {
    format_ = format;
    formatKnown_ = true;
    samplesDone_ = SamplesAt(now);
  }
  if (format.rate != format_.rate || format.channels != format_.channels ||
      format.sixteenBit != format_.sixteenBit)
    return false;  // one card per run: the format never changes
  source_ = &source;
  streamStart_ = samplesDone_;
  return true;
}

void ClockedAudio::Close(int64_t now) {
  // The samples still due come from this source; once it is dropped they would be silence.
  CatchUpIfOpen(now);
  source_ = nullptr;
}

uint64_t ClockedAudio::HeardSamples(int64_t now) {
  if (!formatKnown_) return 0;
  RenderTo(SamplesAt(now));
  return StreamSamples();
}

void ClockedAudio::CatchUp(int64_t now) {
  if (formatKnown_) RenderTo(SamplesAt(now));
}

}  // namespace pc
