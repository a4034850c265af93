// What every host is built on: the two clocks a run can go by and the
// console's keys (the scripted answers first, then the keyboard buffer,
// waited for the host's way); with the key table (pc/key_codes.h) and
// ClockedAudio (the sound on a clock). A host keeps only what is its own (SDL, the capture's
// outputs, the page), so that pause, a start point and the answers behave
// the same on every host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

// ---- the virtual clock -----------------------------------------------------
// Time moves only when the program waits or polls, or when the host lets
// retraces pass: drawing takes no time, and a run is the same every time.
// The headless host runs on it, and the live host until its start point;
// the sound is rendered on it (ClockedAudio).
class VirtualClock {
 public:
  int64_t Now() const { return now_; }
  // A wait: the clock jumps to `t` (never back).
  void SleepUntil(int64_t t) {
    if (t > now_) now_ = t;
  }
  // `count` whole retraces pass, each begun and reported as they would be
  // while the program waits (a person typing an answer, a screen held).
  void PassRetraces(uint32_t count);
  // The clock at the start of the retrace after the current one.
  void ToNextRetrace() { now_ = RetraceStart(CurrentRetrace() + 1); }

 private:
  int64_t now_ = 0;
};

// ---- the real-time clock ---------------------------------------------------
// Dot-clock ticks that follow a wall clock (nanoseconds, of whatever origin
// the host's clock has) from an anchor: the clock reads `anchorDots_` at
// wall time `anchorWall_`. A pause stops it; resuming moves the anchor on by
// the pause's length, so the clock goes on from where it stood and the
// program never sees the pause. The live host and the browser host run on
// it; it takes no lock, its host guards it where threads share it.
class RealTimeClock {
 public:
  // From `wall` on, the clock reads `dots` and runs (unless paused).
  void Start(int64_t wall, int64_t dots);
  int64_t Now(int64_t wall) const;
  bool paused() const { return paused_; }
  void Pause(int64_t wall);
  // Returns how long the clock stood, in wall nanoseconds (0 if it ran).
  int64_t Resume(int64_t wall);
  // The wall time at which the running clock reads `dots`.
  int64_t WallAt(int64_t dots) const;
  // A wait for `t` that ends within `slack` of real time may return at
  // once: the clock reads at least `t` from here on, and real time catches
  // up within that moment (a host spared a wake-up for it). False, with
  // nothing changed, for a longer wait or while paused.
  bool RunAheadTo(int64_t wall, int64_t t, int64_t slack);

  static constexpr int64_t DotsIn(int64_t nanoseconds) { return nanoseconds * (kDotClock / 1000) / 1'000'000; }
  static constexpr int64_t NanosecondsOf(int64_t dots) { return dots * 1'000'000 / (kDotClock / 1000); }

 private:
  int64_t Real(int64_t wall) const { return paused_ ? anchorDots_ : anchorDots_ + DotsIn(wall - anchorWall_); }

  int64_t anchorWall_ = 0;
  int64_t anchorDots_ = 0;  // the clock at anchorWall_, or where it stands while paused
  int64_t least_ = 0;       // see RunAheadTo
  bool paused_ = false;
};

// ---- a real-time run with a start point -----------------------------------
// Where a real-time run goes live: until this retrace begins, or this step
// of the show (its trace event "scene <step>"), it runs on the virtual clock
// as fast as it can, unseen and unheard, as on the headless host; from there
// on in real time from the same state. Neither given: live from the start.
struct StartPoint {
  std::optional<uint32_t> retrace;
  std::string step;
  bool given() const { return retrace.has_value() || !step.empty(); }
  bool ReachedAt(uint32_t retraceBegun) const { return retrace && retraceBegun >= *retrace; }
  bool ReachedBy(std::string_view traceEvent) const {
    return !step.empty() && traceEvent.starts_with("scene ") && traceEvent.substr(6) == step;
  }
};

// The clock of a real-time host: the virtual clock until the start point,
// then the real-time clock from the virtual clock's time on. A pause holds
// only once the run is live.
class RunClock {
 public:
  explicit RunClock(bool startsAhead) : ahead_(startsAhead) {}
  bool ahead() const { return ahead_; }
  int64_t Now(int64_t wall) const { return ahead_ ? virtual_.Now() : real_.Now(wall); }
  bool paused() const { return !ahead_ && real_.paused(); }
  // Ahead, a wait is a jump of the virtual clock: true when it was one.
  bool SkipWait(int64_t t) {
    if (ahead_) virtual_.SleepUntil(t);
    return ahead_;
  }
  // The start point is reached at wall time `wall`; returns the clock then.
  int64_t GoLive(int64_t wall) {
    ahead_ = false;
    real_.Start(wall, virtual_.Now());
    return virtual_.Now();
  }
  // The real-time clock's pause; each returns false when nothing changed.
  bool Pause(int64_t wall) {
    if (ahead_ || real_.paused()) return false;
    real_.Pause(wall);
    return true;
  }
  // `stood`: how long the clock stood.
  bool Resume(int64_t wall, int64_t& stood) {
    if (ahead_ || !real_.paused()) return false;
    stood = real_.Resume(wall);
    return true;
  }
  int64_t WallAt(int64_t dots) const { return real_.WallAt(dots); }
  bool RunAheadTo(int64_t wall, int64_t t, int64_t slack) { return !ahead_ && real_.RunAheadTo(wall, t, slack); }
  // Starts the real-time clock at `wall` reading 0 (the program's start).
  void StartAt(int64_t wall) { real_.Start(wall, 0); }

 private:
  bool ahead_;
  VirtualClock virtual_;
  RealTimeClock real_;
};

// ---- the console's keys ----------------------------------------------------
// What a host does while the console waits for a key of the keyboard buffer.
class KeyWait {
 public:
  // Before each scripted answer is read (a capture lets retraces pass, as
  // while a person types it).
  virtual void BeforeAnswer() {}
  // Once the answers are used up, before the console first looks for a key
  // (the page shows its prompt).
  virtual void WaitBegins() {}
  // Returns once a key may have arrived, the input may have ended, or a
  // while has passed; the monitor goes on meanwhile. A host that looks for
  // the key under a lock takes it again here and returns at once when
  // KeyArrived() or KeyInputEnded(), so that no key slips past the wait.
  virtual void Wait() = 0;
  virtual bool StopRequested() = 0;

 protected:
  ~KeyWait() = default;
};

class ConsoleAnswers {
 public:
  // `keysFollow` false: the input ends with the answers (a capture, where
  // no one types).
  explicit ConsoleAnswers(std::string answers, bool keysFollow = true)
      : answers_(std::move(answers)), keysFollow_(keysFollow) {}
  // The console's read: the next answer, else the next key of the keyboard
  // buffer, waited for; nullopt at the end of the input or on a stop.
  std::optional<char> Read(KeyWait& wait);
  bool answered() const { return next_ >= answers_.size(); }

 private:
  std::string answers_;
  bool keysFollow_;
  std::size_t next_ = 0;
};

}  // namespace pc
