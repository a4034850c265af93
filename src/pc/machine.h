// The emulated PC as a host sees it: its configuration, the interface a host
// provides (clock, console, audio device, picture output), and the runner that
// executes the program on a fresh machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/exit_status.h"
#include "pc/display.h"
#include "pc/key_codes.h"
#include "pc/pc.h"

namespace pc {

inline constexpr int kExitStopped = os::kExitStopped;  // the program was stopped by a signal

// A wait loop that polls (music position, key) without waiting for a retrace
// advances the clock by this much per poll once it is evidently spinning.
inline constexpr int64_t kPollQuantum = kRetracePeriod / 50;

struct MachineConfig {
  bool xmsPresent = true;
  uint16_t xmsVersion = 0x0300;
  uint32_t xmsFreeKb = 16384;
  uint32_t heapBytes = 100'000;  // free heap at program start (at most 100,000)
  uint32_t dosFreeKb = 560;      // conventional memory DOS can give
  bool vesaPresent = true;
  std::string dataDir = ".";
};

// Scans out the current video state the way the VGA does.
void Scanout(Picture& picture);
// The same at retrace `retrace` (the text mode's blink phases), for a host that
// keeps the last screen on show after the program has ended.
void Scanout(Picture& picture, uint32_t retrace);
// The same for a caller that keeps one picture from retrace to retrace:
// rescans only when the video state (memory shown, DAC, registers, mode)
// differs from the last call's, and returns whether it did.
bool ScanoutIfChanged(Picture& picture);
// A copy of everything the scanout reads at one moment.
struct VideoSnapshot;
// The video state when it differs from the last call's (of this or
// ScanoutIfChanged), else null; it can be scanned out later, on any thread.
std::shared_ptr<const VideoSnapshot> SnapshotIfChanged();
void Scanout(const VideoSnapshot& snapshot, Picture& picture);
class Host {
 public:
  virtual ~Host() = default;
  // Dot-clock ticks since program start.
  virtual int64_t Now() = 0;
  // Returns when Now() has reached t (headless: the clock jumps there).
  virtual void SleepUntil(int64_t t) = 0;
  // Retrace n has begun; Scanout() shows what is on the monitor.
  virtual void RetraceBegan(uint32_t n) = 0;
  virtual void ConsoleClear() = 0;
  virtual void ConsoleWriteLine(std::string_view text) = 0;
  virtual std::optional<char> ConsoleReadKey() = 0;
  virtual bool AudioOpen(const AudioFormat& format, AudioSource& source) = 0;
  virtual void AudioClose() = 0;
  virtual uint64_t AudioHeardSamples() = 0;
  // See pc::AudioUnheard; by default the sound is heard.
  virtual bool AudioUnheard() { return false; }
  virtual void TraceEvent(uint32_t retrace, std::string_view text) = 0;
  // A stop was asked for from outside (a signal): the program ends promptly
  // with this exit code.
  virtual bool StopRequested() { return false; }
  // See pc::WaitNeverEnds: true when the program ends there (the host keeps
  // `what` to tell); by default the wait goes on.
  virtual bool EndsEndlessWait(std::string_view /*what*/) { return false; }
  // How far one spinning poll lets the clock run.
  virtual int64_t PollStep() { return kPollQuantum; }
  virtual int StopExitCode() { return kExitStopped; }
  // See pc::MakeAhead; by default nothing is made ahead.
  virtual std::unique_ptr<BlocksAhead> MakeAhead(BlockMaker& /*maker*/, std::size_t /*blockBytes*/) {
    return nullptr;
  }
};

// The BIOS keyboard buffer, shared by the console and the show's key test.
// All of these are safe from any thread.
void PressKey(BiosKey key);
inline void PressKey(char key = ' ') { PressKey(KeyForCode(key)); }
std::optional<char> TakeKey();  // the console's read takes a key's character away
void EndKeyInput();             // no key will ever arrive again
bool KeyInputEnded();           // ended and empty
bool KeyArrived();
// The retrace whose start was last passed (0 at program start).
uint32_t CurrentRetrace();
// Reports every retrace begun by the host's clock now, for a host that waits
// on its own on the program's thread.
void PassTime();

// Runs `program` on a freshly reset machine with `host` and returns its exit
// code. The exit hook runs at every end.
int RunProgram(Host& host, const MachineConfig& config, void (*program)());

// Why the system refused the last of the program's files that it could not
// open, where that was neither the file's absence nor its permissions (too
// many open files, a path too long, no memory): "cannot open 'NAME': ...",
// for the host to say beside the program's own message. Empty otherwise.
std::string FileFailure();

// Machine state a test may inspect after a run.
struct MachineReport {
  uint32_t xmsHandlesInUse = 0;
  uint32_t dosBlocksInUse = 0;
  std::size_t heapBytesInUse = 0;
  uint32_t openFiles = 0;
};
MachineReport Report();

// The DAC entry as it is now (for tests and tools).
struct DacEntry {
  uint8_t r, g, b;
};
DacEntry DacColour(uint8_t index);

}  // namespace pc
