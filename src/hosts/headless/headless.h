// The headless host: a deterministic virtual clock (drawing takes no time;
// waits and polls advance it), no window, scripted keys and dialogue answers,
// and every retrace's picture and every rendered sample handed to sinks.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hosts/core/clocked_audio.h"
#include "hosts/core/host_core.h"
#include "pc/machine.h"

namespace pc {

class HeadlessHost : public Host, private KeyWait {
 public:
  struct Script {
    std::string answers;              // the keys the console reads, in order
    std::set<uint32_t> keyRetraces;   // a key arrives at the start of each
    uint32_t maxRetraces = 0;         // 0: no bound
    // Retraces that pass while the console waits for each answer, as while
    // a person types it; 0: the answers come at once.
    uint32_t answerPace = 0;
    // Retraces that HoldScreen keeps the last screen on show for.
    uint32_t hold = 0;
    bool echoConsole = true;          // print console lines on stdout
    bool consoleOnErrors = false;     // ... on stderr instead (stdout carries an output)
    // Make blocks ahead (the music) on another thread, where the build has
    // threads; the results are the same either way.
    bool workAhead = false;
  };
  // Sinks; each may be empty.
  std::function<void(uint32_t retrace)> onRetrace;
  std::function<void(uint32_t retrace, std::string_view text)> onTrace;
  // Samples in the opened format; silence is delivered while no audio is open
  // once a format is known, so the stream stays aligned with the retraces.
  ClockedAudio::Sink onAudio;

  explicit HeadlessHost(Script script);
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  int64_t Now() override { return clock_.Now(); }
  void SleepUntil(int64_t t) override;
  void RetraceBegan(uint32_t n) override;
  void ConsoleClear() override;
  void ConsoleWriteLine(std::string_view text) override;
  std::optional<char> ConsoleReadKey() override;
  bool AudioOpen(const AudioFormat& format, AudioSource& source) override;
  void AudioClose() override;
  uint64_t AudioHeardSamples() override;
  // Nothing takes the samples.
  bool AudioUnheard() override { return !onAudio; }
  void TraceEvent(uint32_t retrace, std::string_view text) override;
  bool StopRequested() override;
  // Unless a key is waiting or the script has one to come.
  bool EndsEndlessWait(std::string_view what) override;
  // What the program waited for when it ended so; empty when it did not.
  const std::string& EndlessWait() const { return endlessWait_; }
  std::unique_ptr<BlocksAhead> MakeAhead(BlockMaker& maker, std::size_t blockBytes) override;

  const std::vector<std::string>& ConsoleLines() const { return console_; }
  bool BoundReached() const { return boundReached_; }
  // After the program has ended: the monitor keeps showing what is on it for
  // the script's hold, each retrace begun and reported as during the show,
  // the sound silent; the clock then stands at the end of the last of them.
  // A stop asked for ends it early.
  void HoldScreen();
  // Renders the stream up to the current time (for the end of a capture).
  void FlushAudio();

 private:
  // The wait for each answer: whole retraces, so that the show after it
  // runs as without the wait, only later.
  void BeforeAnswer() override { clock_.PassRetraces(script_.answerPace); }
  void Wait() override {}  // never called: the input ends with the answers

  Script script_;
  VirtualClock clock_;
  ConsoleAnswers answers_;
  std::vector<std::string> console_;
  bool boundReached_ = false;
  std::string endlessWait_;
  ClockedAudio audio_{&onAudio};
};

}  // namespace pc
