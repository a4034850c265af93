/*
 * Steps virtual time, anchors the real-time clock to wall time and reads console keys. Start,
 * Pause and Resume move the anchor; least_ is a floor under the reading. Keys are taken only after
 * the scripted answers.
 */
#include "hosts/core/host_core.h"

#include <algorithm>

namespace pc {

void VirtualClock::PassRetraces(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    now_ += kRetracePeriod;
    PassTime();
  }
}

void RealTimeClock::Start(int64_t wall, int64_t dots) {
  anchorWall_ = wall;
  anchorDots_ = least_ = dots;
}

int64_t RealTimeClock::Now(int64_t wall) const { return std::max(Real(wall), least_); }

bool RealTimeClock::RunAheadTo(int64_t wall, int64_t t, int64_t slack) {
  // Measured from real time, not from a clock already run ahead: so it
  // never runs further ahead than `slack`.
  if (paused_ || t > Real(wall) + slack) return false;
  // With real time at 1000 and slack 100, a wait for 1080 holds the reading at 1080 until real
  // time passes it.
  least_ = std::max(least_, t);
  return true;
}

void RealTimeClock::Pause(int64_t wall) {
  if (paused_) return;
  // Read through Now before paused_ is set, so a clock run ahead stands at least_, not behind it.
  anchorDots_ = Now(wall);
  anchorWall_ = wall;
  paused_ = true;
}

int64_t RealTimeClock::Resume(int64_t wall) {
  if (!paused_) return 0;
  const int64_t stood = wall - anchorWall_;
  anchorWall_ = wall;
  paused_ = false;
  return stood;
}

int64_t RealTimeClock::WallAt(int64_t dots) const { return anchorWall_ + NanosecondsOf(dots - anchorDots_); }

std::optional<char> ConsoleAnswers::Read(KeyWait& wait) {
  if (next_ < answers_.size()) {
    wait.BeforeAnswer();
    return answers_[next_++];
  }
  if (!keysFollow_) return std::nullopt;
  wait.WaitBegins();
  for (;;) {
    if (auto key = TakeKey()) return key;
    if (KeyInputEnded() || wait.StopRequested()) return std::nullopt;
    wait.Wait();
  }
}

}  // namespace pc
