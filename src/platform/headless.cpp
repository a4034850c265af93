#include "platform/headless.h"

#include <cstdio>

namespace pc {

namespace {
constexpr uint64_t kRenderChunkFrames = 128;
}

HeadlessHost::HeadlessHost(Script script) : script_(std::move(script)) {}

void HeadlessHost::SleepUntil(int64_t t) {
  if (t > now_) now_ = t;
}

void HeadlessHost::RetraceBegan(uint32_t n) {
  if (script_.keyRetraces.count(n)) PressKey();
  if (source_) RenderTo(FramesAt(now_));
  if (onRetrace) onRetrace(n);
  if (script_.maxRetraces && n >= script_.maxRetraces) boundReached_ = true;
}

void HeadlessHost::ConsoleClear() {}

void HeadlessHost::ConsoleWriteLine(std::string_view text) {
  console_.emplace_back(text);
  if (script_.echoConsole) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

std::optional<char> HeadlessHost::ConsoleReadKey() {
  if (nextAnswer_ >= script_.answers.size()) return std::nullopt;
  return script_.answers[nextAnswer_++];
}

uint64_t HeadlessHost::FramesAt(int64_t t) const {
  // Exact: frame f starts at f * kDotClock / rate dots.
  return uint64_t(t) * uint64_t(format_.rate) / uint64_t(kDotClock);
}

void HeadlessHost::RenderTo(uint64_t frame) {
  const std::size_t frameBytes = std::size_t(format_.channels) * (format_.sixteenBit ? 2 : 1);
  while (framesDone_ < frame) {
    const uint64_t n = std::min<uint64_t>(frame - framesDone_, kRenderChunkFrames);
    chunk_.resize(n * frameBytes);
    if (source_) {
      source_->Render(chunk_);
    } else {
      std::fill(chunk_.begin(), chunk_.end(), uint8_t(format_.sixteenBit ? 0 : 0x80));
    }
    if (onAudio) onAudio(format_, chunk_);
    framesDone_ += n;
  }
}

bool HeadlessHost::AudioOpen(const AudioFormat& format, AudioSource& source) {
  if (formatKnown_) {
    RenderTo(FramesAt(now_));  // the silence while no stream was open
  } else {
    format_ = format;
    formatKnown_ = true;
    framesDone_ = FramesAt(now_);
  }
  if (format.rate != format_.rate || format.channels != format_.channels ||
      format.sixteenBit != format_.sixteenBit)
    return false;  // one card per run: the format never changes
  source_ = &source;
  streamStart_ = framesDone_;
  return true;
}

void HeadlessHost::AudioClose() {
  if (source_) RenderTo(FramesAt(now_));
  source_ = nullptr;
}

uint64_t HeadlessHost::AudioHeardFrames() {
  if (!formatKnown_) return 0;
  RenderTo(FramesAt(now_));
  return framesDone_ - streamStart_;
}

void HeadlessHost::FlushAudio() {
  if (formatKnown_) RenderTo(FramesAt(now_));
}

void HeadlessHost::TraceEvent(uint32_t retrace, std::string_view text) {
  if (onTrace) onTrace(retrace, text);
}

bool HeadlessHost::StopRequested() { return boundReached_; }

}  // namespace pc
