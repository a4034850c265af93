// The capture log: one line per retrace with the display mode, the music
// position, the key state and the CRC-32 of the picture on the monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "music/musickit.h"
#include "hosts/headless/headless.h"
#include "hosts/live/live.h"
#include "pc/machine.h"

// zlib's CRC-32, with carry-less multiplication where the processor has it.
uint32_t Crc32(const uint8_t* data, std::size_t size);
uint32_t PictureCrc(const pc::Picture& picture);

// What a log line says besides the picture, as it is at the start of the retrace.
struct RetraceState {
  MusicStatus music;
  bool key = false;
};
RetraceState CurrentRetraceState();

// The capture log of a run, written as it goes.
class CaptureLog {
 public:
  explicit CaptureLog(std::FILE* out) : out_(out) {}
  // `changed` is false when the picture is the one of the previous line.
  void Retrace(uint32_t n, const pc::Picture& picture, bool changed = true);
  // The line of a retrace whose picture's mode and CRC are known.
  void Line(uint32_t n, const RetraceState& state, pc::DisplayMode mode, uint32_t crc);
  void Event(uint32_t n, std::string_view text);
  // The last line: the program's exit code, at the retrace where it ended.
  void Exit(uint32_t n, int exitCode) { Event(n, ExitEvent(exitCode)); }
  static std::string ExitEvent(int exitCode) { return "exit " + std::to_string(exitCode); }

 private:
  std::FILE* out_;
  uint32_t crc_ = 0;
  bool crcKnown_ = false;
};

// A run's log wired to its host: the line of every retrace (the picture
// scanned again only when it has changed) and every event; the caller adds
// the exit line. The capture tool, whose lines may be made on other
// threads, feeds the log itself.
void LogRun(CaptureLog& log, pc::HeadlessHost& host, pc::Picture& picture);
void LogRun(CaptureLog& log, pc::LiveSettings& settings);

// A capture's run of the show on `host`, as the capture tool and the page
// make it: the program to its end; `ended` with its exit code at the
// retrace where it ended (the log's exit line goes there); the last screen
// held for the script's hold; the rest of the sound rendered.
struct CaptureEnd {
  int exitCode = 0;
  uint32_t lastRetrace = 0;  // with the screen held
};
CaptureEnd RunCapture(pc::HeadlessHost& host, const pc::MachineConfig& machine,
                      const std::function<void(int exitCode, uint32_t retrace)>& ended);
