/*
 * Keeps one line on standard error current while the retraces go by, with the rate and, once the
 * last retrace is known, the time left. When it is not known, a child process can be started to
 * print it; Update looks for its answer at each redraw, while Clear and End stop it.
 */
#include "progress.h"

#include <cstdio>
#include <cstdlib>

#include "os/console.h"
#include "os/process.h"
#include "pc/machine.h"

namespace {

constexpr auto kFirstShow = std::chrono::milliseconds(500);  // quick runs stay quiet
constexpr auto kInterval = std::chrono::milliseconds(250);
// Retraces in one second of show: 25,175,000 / 359,200, about 70.1.
constexpr double kShowRate = double(pc::kDotClock) / double(pc::kRetracePeriod);

}  // namespace

Progress::Progress(bool enabled, std::optional<uint32_t> last)
    : enabled_(enabled && os::IsTerminal(os::Stream::Error)), last_(last) {}

Progress::~Progress() { Clear(); }  // a count still running is ended, the line cleared

void Progress::CountWith(const std::vector<std::string>& argv) {
  if (!enabled_ || last_) return;
  os::ChildOptions launch;
  launch.argv = argv;
  launch.output = os::Io::Pipe;
  launch.errors = os::Io::Null;
  launch.endsWithParent = true;
  std::string error;
  counter_.Start(launch, error);  // without it the line has no end to show
}

void Progress::CheckCounter() {
  int status = 0;
  if (!counter_.running() || !counter_.Ended(status)) return;
  counted_ = counter_.ReadAll();
  char* end = nullptr;
  const unsigned long value = std::strtoul(counted_.c_str(), &end, 10);
  // The child's exit status is not looked at; output that does not start with a number leaves the
  // end unknown.
  if (end != counted_.c_str()) last_ = uint32_t(value);
}

void Progress::Update(uint32_t retrace) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Returning before lastUpdate_ moves lets the next rate cover the whole time since the last
  // redraw.
  if (now - lastUpdate_ < kInterval || now - start_ < kFirstShow) return;
  const double seconds = std::chrono::duration<double>(now - lastUpdate_).count();
  const double rate = double(retrace - lastRetrace_) / seconds;
  // Smoothed to keep the time left from jumping: 100 before and 200 now give 130. Zero means no
  // rate yet, so the first is taken whole.
  rate_ = rate_ == 0 ? rate : 0.7 * rate_ + 0.3 * rate;
  lastUpdate_ = now;
  lastRetrace_ = retrace;
  CheckCounter();

  char line[160];
  int used = std::snprintf(line, sizeof line, "\rzephyrdive-capture: retrace %u", retrace);
  if (last_) used += std::snprintf(line + used, sizeof line - used, " of %u", *last_);
  used += std::snprintf(line + used, sizeof line - used, ", %.0f retraces/s (%.1fx real time)",
                        rate_, rate_ / kShowRate);
  // Past the end the unsigned difference would wrap to a huge time. 900 retraces left at 12 a
  // second show as 1:15.
  if (last_ && rate_ > 0 && *last_ >= retrace) {
    const auto left = unsigned(double(*last_ - retrace) / rate_ + 0.5);
    std::snprintf(line + used, sizeof line - used, ", %u:%02u left", left / 60, left % 60);
  }
  std::fprintf(stderr, "%s\x1b[K", line);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Say(const std::string& text) {
  if (!enabled_) return;
  std::fprintf(stderr, "\rzephyrdive-capture: %s\x1b[K", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::Clear() {
  counter_.End();
  if (shown_) std::fprintf(stderr, "\r\x1b[K");
  shown_ = false;
}

void Progress::End(uint32_t retrace) {
  counter_.End();
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // Retraces count from 0, so ending at retrace n means n + 1 were shown.
  const double show = double(retrace + 1) / kShowRate;
  std::fprintf(stderr, "\rzephyrdive-capture: %u retraces (%.1f s of show) in %.1f s, %.1fx real time\x1b[K\n",
               retrace + 1, show, seconds, show / seconds);
}
