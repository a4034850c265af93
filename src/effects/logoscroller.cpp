/*
 * Scrolls a picture at double width through planar VGA memory by drawing one new column per step
 * and moving the display start, so nothing already drawn is copied. DrawScrollColumn and
 * ApplyScrollPosition share LogoScroll and must alternate: the panning value that the second
 * advances also selects the plane the first draws into. RunLogoScroller resets that state, sets
 * the layout and repeats the pair until the column counter runs out or a key is waiting.
 */
#include "effects/logoscroller.h"

#include <string>

#include "memory/program_state.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/vga_output.h"

LogoScrollState LogoScroll;

namespace {

constexpr uint8_t kMapMask = 0x02;
constexpr uint8_t kMemoryMode = 0x04;
constexpr uint8_t kStartHigh = 0x0C;
constexpr uint8_t kStartLow = 0x0D;
constexpr uint8_t kOffset = 0x13;
constexpr uint8_t kUnderline = 0x14;
constexpr uint8_t kModeControl = 0x17;
// Attribute register 13h with the palette address source bit kept set.
constexpr uint8_t kPixelPanning = 0x33;

constexpr int kRows = 199;
constexpr uint16_t kLineBytes = 82;
constexpr uint16_t kSourceRewind = 320 * kRows;  // 63,680
constexpr uint16_t kBlackEnd = uint16_t(-340);
constexpr uint16_t kLastCount = uint16_t(-999);

// A word write puts the index into the port and the value into the data port behind it.
void SetRegister(uint16_t port, uint8_t index, uint8_t value) {
  pc::OutWord(port, uint16_t(index | value << 8));
}

// Selects the plane of the next column and returns its first display byte.
uint16_t SelectColumn() {
  const uint8_t plane = LogoScroll.panStep / 2;
  SetRegister(kSequencerPort, kMapMask, uint8_t(1 << plane));
  return uint16_t(LogoScroll.startAddress + LogoScroll.columnOffset);
}

// Back to row 0 of the source; odd planes (the blended columns) move on to
// the next source pixel.
void RewindSource() {
  const uint8_t plane = LogoScroll.panStep / 2;
  LogoScroll.sourcePosition = uint16_t(LogoScroll.sourcePosition - kSourceRewind + (plane & 1));
}

}  // namespace

void InitPlanarScroll() {
  SetRegister(kSequencerPort, kMemoryMode, 0x06);
  SetRegister(kCrtcPort, kModeControl, 0xE3);
  SetRegister(kCrtcPort, kUnderline, 0x00);
  SetRegister(kSequencerPort, kMapMask, 0x0F);
  for (uint32_t offset = 0; offset < 65'535; ++offset) pc::WriteVideo(uint16_t(offset), 0);
  // The offset counts words, so 29h makes 82-byte lines. A new column at byte 80 of a row is two
  // bytes before the start of the next row, a place that has already scrolled out of view.
  SetRegister(kCrtcPort, kOffset, 0x29);
}

void DrawScrollColumn(std::span<const uint8_t, 65536> source) {
  LogoScrollState& s = LogoScroll;
  if (s.columnCounter <= 640) {
    // The toggle starts at 0, so plain pixels fall on even planes and means on odd ones: source
    // pixels 10 and 20 become columns 10, 15, 20. The mean is taken of palette indices, not of
    // colours.
    s.blendToggle ^= 1;
    uint16_t destination = SelectColumn();
    for (int row = 0; row < kRows; ++row) {
      uint8_t value = source[s.sourcePosition];
      if (s.blendToggle == 0)
        value = uint8_t((value + source[uint16_t(s.sourcePosition + 1)]) >> 1);
      pc::WriteVideo(destination, value);
      s.sourcePosition = uint16_t(s.sourcePosition + 320);
      destination = uint16_t(destination + kLineBytes);
    }
    RewindSource();
    // Zero is skipped because the test above would take it for another picture column; as an
    // unsigned number, -1 is above 640.
    if (--s.columnCounter == 0) s.columnCounter = 0xFFFF;
    return;
  }
  // The count falls from -1 to -340 in 339 steps, the last of which draws nothing and sets -999.
  // One more step makes it -1000 and ends the loop: 640 + 339 + 1 = 980.
  if (--s.columnCounter == kBlackEnd) {
    s.columnCounter = kLastCount;
    return;
  }
  uint16_t destination = SelectColumn();
  for (int row = 0; row < kRows; ++row) {
    pc::WriteVideo(destination, 0);
    destination = uint16_t(destination + kLineBytes);
  }
  RewindSource();
}

void ApplyScrollPosition() {
  LogoScrollState& s = LogoScroll;
  SetRegister(kCrtcPort, kStartHigh, uint8_t(s.startAddress >> 8));
  SetRegister(kCrtcPort, kStartLow, uint8_t(s.startAddress));
  pc::OutByte(kAttributePort, kPixelPanning);
  pc::OutByte(kAttributePort, s.panStep);
  // Two panning units are one pixel here, and four pixels make one byte of the start address. The
  // values just written are the old ones, so the column drawn in this step comes into view with
  // the next.
  s.panStep = uint8_t(s.panStep + 2);
  if (s.panStep == 8) {
    s.panStep = 0;
    ++s.startAddress;
  }
}

void RunLogoScroller(const WorkBuffer& source) {
  pc::TraceEvent("phase LogoScroller");
  LogoScroll = LogoScrollState{};
  InitPlanarScroll();
  LogoScroll.sourcePosition = 0;
  uint32_t steps = 0;
  do {
    DrawScrollColumn(source.bytes());
    WaitRetrace();
    WaitRetrace();
    ApplyScrollPosition();
    ++steps;
    if (pc::BiosKeyAvailable()) break;
  } while (int16_t(LogoScroll.columnCounter) >= -999);
  pc::TraceEvent("phase LogoScrollerEnd steps " + std::to_string(steps));
}

void RunLogoScene() {
  SetGraphMode();
  ClearPicture(Screen());
  FetchBlock(B, ZortaBlock);
  // The palette comes with the picture's block, so it can be set once B has been fetched.
  SetPalette(B.palette());
  if (KeyWaiting()) return;
  RunLogoScroller(B);
}
