#include "hosts/core/realtime_host.h"

#include <utility>

namespace pc {

RealTimeHost::RealTimeHost(std::string answers, StartPoint start)
    : clock_(start.given()), start_(std::move(start)), answers_(std::move(answers)) {}

int64_t RealTimeHost::Now() {
  std::lock_guard guard(clockLock_);
  return clock_.Now(Wall());
}

bool RealTimeHost::EndsEndlessWait(std::string_view what) {
  if (!clock_.ahead() || KeyArrived()) return false;
  EndlessWaitEnds(what);
  return true;
}

bool RealTimeHost::TogglePause() {
  std::lock_guard guard(clockLock_);
  return SetPaused(!clock_.paused());
}

bool RealTimeHost::Resume() {
  std::lock_guard guard(clockLock_);
  return SetPaused(false);
}

bool RealTimeHost::ResumeIfPaused() {
  std::lock_guard guard(clockLock_);
  if (!clock_.paused()) return false;
  SetPaused(false);
  return true;
}

bool RealTimeHost::paused() {
  std::lock_guard guard(clockLock_);
  return clock_.paused();
}

bool RealTimeHost::SetPaused(bool pause) {
  const int64_t wall = Wall();
  int64_t stood = 0;
  if (pause ? clock_.Pause(wall) : clock_.Resume(wall, stood)) PauseChanged(pause, stood);
  return clock_.paused();
}

bool RealTimeHost::GoLiveAtRetrace(uint32_t n) {
  if (!clock_.ahead() || !start_.ReachedAt(n)) return false;
  GoLive();
  return true;
}

bool RealTimeHost::GoLiveAtEvent(std::string_view text) {
  if (!clock_.ahead() || !start_.ReachedBy(text)) return false;
  GoLive();
  return true;
}

// The start point is reached: the output plays the stream from where the
// virtual clock has rendered it, and then the real-time clock takes over at
// the virtual clock's time, so that the time the output takes to start
// costs no retraces. Without an output the stream goes on on the clock.
void RealTimeHost::GoLive() {
  const int64_t now = clock_.Now(0);  // ahead, the virtual clock's
  if (clocked_.open()) {
    clocked_.CatchUp(now);
    if (OpenLiveOutput(clocked_.format(), *clocked_.source(), clocked_.StreamSamples())) {
      clocked_.HandOver();
    } else {
      NoLiveOutput();
    }
  }
  {
    std::lock_guard guard(clockLock_);
    clock_.GoLive(Wall());
  }
  WentLive();
}

}  // namespace pc
