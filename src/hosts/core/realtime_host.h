// What every host that shows the show in real time shares: the run clock
// (virtual up to the start point, real time from there, with the pause), the
// dialogue's scripted answers, the sound rendered on the clock until an
// output plays it, going live at the start point, and the end of a wait
// that never ends while running ahead. The live host (the window) and the
// browser host derive from it and supply their outputs alone: the wall
// clock, the sound output, and what each shows as the show goes live or
// pauses.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/core/clocked_audio.h"
#include "hosts/core/host_core.h"
#include "pc/machine.h"

namespace pc {

class RealTimeHost : public Host, protected KeyWait {
 public:
  int64_t Now() override;
  // The scripted answers first, then the keyboard buffer, waited for the
  // host's way (KeyWait).
  std::optional<char> ConsoleReadKey() override { return answers_.Read(*this); }
  // A spinning poll waits a millisecond once live: far below a retrace, and
  // few wake-ups. Running ahead it lets the clock run as the headless host
  // does, so that the state at the start point is a whole run's.
  int64_t PollStep() override { return clock_.ahead() ? kPollQuantum : kDotClock / 1000; }
  // Only while running ahead to the start point (nobody sees the show yet
  // to end the wait with a key), and when no key is waiting.
  bool EndsEndlessWait(std::string_view what) override;

  // Stops or restarts the clock, and with it the pictures and the sound, at
  // one moment; nothing happens while running ahead. Each returns whether
  // the show is paused now. Safe from any thread.
  bool TogglePause();
  bool Resume();
  bool paused();
  // A key while paused only goes on: true when it did (the key is then not
  // the show's).
  bool ResumeIfPaused();
  // Whether the run is still on its way to the start point (once the
  // program has ended: it ended before it).
  bool ahead() const { return clock_.ahead(); }

 protected:
  RealTimeHost(std::string answers, StartPoint start);

  // The host's wall clock, in nanoseconds of any origin.
  virtual int64_t Wall() = 0;
  // At the start point: opens the host's sound output for the stream,
  // which goes on there from stream sample `from`; false when it has none.
  virtual bool OpenLiveOutput(const AudioFormat& format, AudioSource& source, uint64_t from) = 0;
  // ...and when it has none: the stream goes on on the clock, unheard.
  virtual void NoLiveOutput() {}
  // The show is live: the first live retrace is to be shown afresh.
  virtual void WentLive() {}
  // The clock has stopped (`paused`) or goes on after standing `stood`
  // wall nanoseconds; called under clockLock_.
  virtual void PauseChanged(bool paused, int64_t stood) = 0;
  // A wait without end ends the run ahead (see EndsEndlessWait).
  virtual void EndlessWaitEnds(std::string_view what) = 0;

  // Goes live when retrace `n` or the trace event `text` is the start
  // point; true when the show went live there.
  bool GoLiveAtRetrace(uint32_t n);
  bool GoLiveAtEvent(std::string_view text);

  // Under clockLock_ wherever threads share it (a window's pause); the
  // program's thread alone moves it from ahead to live.
  std::mutex clockLock_;
  RunClock clock_;
  ClockedAudio clocked_;  // the stream while no output plays it

 private:
  void GoLive();
  bool SetPaused(bool pause);

  StartPoint start_;
  ConsoleAnswers answers_;
};

}  // namespace pc
