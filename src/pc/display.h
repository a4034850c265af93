// What the monitor shows and when: the VGA's timing in dot-clock ticks, the
// display modes and the scanned-out picture. Shared by the emulated VGA and
// the hosts that show its pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// Dot clock of the VGA's 25.175 MHz modes; every mode the show uses has 800
// dots per line and 449 lines from one retrace to the next.
inline constexpr int64_t kDotClock = 25'175'000;
inline constexpr int64_t kRetracePeriod = 800 * 449;  // dots per retrace
inline constexpr int64_t kRetraceLength = 2 * 800;    // vertical retrace: 2 lines

// Retrace n lasts from n * kRetracePeriod to n * kRetracePeriod + kRetraceLength.
constexpr int64_t RetraceStart(uint32_t n) { return int64_t(n) * kRetracePeriod; }
// The first sample of retrace n at `rate` samples per second, exact.
constexpr uint64_t SampleAtRetrace(uint32_t n, uint64_t rate) {
  return uint64_t(n) * rate * uint64_t(kRetracePeriod) / uint64_t(kDotClock);
}

// The text screen's cursor changes between shown and hidden every this many
// retraces (a cycle of twice as many).
inline constexpr uint32_t kCursorBlinkRetraces = 8;

enum class DisplayMode { Text, Mode13h, Planar, Vesa };
const char* DisplayModeName(DisplayMode mode);

// What the monitor shows at one moment: RGB24, rows top to bottom, at the
// mode's native size (320x200, or 640x400 in the VESA mode; empty in text).
struct Picture {
  DisplayMode mode = DisplayMode::Text;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};
// The 6-bit DAC component as 8 bits: (c << 2) | (c >> 4).
constexpr uint8_t DacTo8(uint8_t c) { return uint8_t((c << 2) | (c >> 4)); }

}  // namespace pc
