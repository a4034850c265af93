// The capture log: one line per retrace with the display mode, the music
// position, the key state and the CRC-32 of the picture on the monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "music/musickit.h"
#include "platform/machine.h"

// zlib's CRC-32, with carry-less multiplication where the processor has it.
uint32_t Crc32(const uint8_t* data, std::size_t size);
uint32_t PictureCrc(const pc::Picture& picture);

// What a log line says besides the picture, as it is at the start of the retrace.
struct RetraceState {
  MusicStatus music;
  bool key = false;
};
RetraceState CurrentRetraceState();

class CaptureLog {
 public:
  explicit CaptureLog(std::FILE* out) : out_(out) {}
  // `changed` is false when the picture is the one of the previous line.
  void Retrace(uint32_t n, const pc::Picture& picture, bool changed = true);
  // The line of a retrace whose picture's mode and CRC are known.
  void Line(uint32_t n, const RetraceState& state, pc::DisplayMode mode, uint32_t crc);
  void Event(uint32_t n, std::string_view text);

 private:
  std::FILE* out_;
  uint32_t crc_ = 0;
  bool crcKnown_ = false;
};
