/*
 * Runs the machine on a virtual clock with scripted input: sleeping moves now_ forward at once,
 * audio is rendered up to that time, and reaching the retrace bound makes StopRequested true.
 */
#include "platform/headless.h"

#include <cstdio>

namespace pc {

HeadlessHost::HeadlessHost(Script script) : script_(std::move(script)) {}

// A target already past leaves the clock alone, so a late sleep cannot turn time back.
void HeadlessHost::SleepUntil(int64_t t) {
  if (t > now_) now_ = t;
}

void HeadlessHost::RetraceBegan(uint32_t n) {
  if (script_.keyRetraces.count(n)) PressKey();
  audio_.CatchUpIfOpen(now_);
  if (onRetrace) onRetrace(n);
  // Zero means no bound; with 3, retrace 3 still reaches onRetrace before the stop is reported.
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
  // Once the answers run out, a read returns nullopt instead of waiting.
  if (nextAnswer_ >= script_.answers.size()) return std::nullopt;
  return script_.answers[nextAnswer_++];
}

bool HeadlessHost::AudioOpen(const AudioFormat& format, AudioSource& source) {
  return audio_.Open(format, source, now_);
}

void HeadlessHost::AudioClose() { audio_.Close(now_); }

uint64_t HeadlessHost::AudioHeardFrames() { return audio_.HeardFrames(now_); }

void HeadlessHost::FlushAudio() { audio_.CatchUp(now_); }

void HeadlessHost::TraceEvent(uint32_t retrace, std::string_view text) {
  if (onTrace) onTrace(retrace, text);
}

bool HeadlessHost::StopRequested() { return boundReached_; }

}  // namespace pc
