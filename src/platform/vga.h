// The emulated VGA card's state and behaviour (internal to the platform).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/machine.h"

namespace pc::vga {

inline constexpr std::size_t kMemorySize = 256 * 1024;

extern const std::array<std::array<uint8_t, 3>, 256> kDefaultPalette;
// The BIOS's 8x16 character set in code-page-437 order, 16 bytes a glyph,
// top line first, bit 7 the leftmost dot (generated at build time).
extern const std::array<uint8_t, 256 * 16> kRomFont;

// Text mode 03h: 80x25 cells of 9x16 dots.
inline constexpr int kTextColumns = 80, kTextRows = 25;
inline constexpr int kCellWidth = 9, kCellHeight = 16;
// The cursor changes between shown and hidden every 8 frames (a cycle of
// 16), blinking characters every 16 (a cycle of 32).
inline constexpr uint32_t kCursorBlinkFrames = 8, kCharacterBlinkFrames = 16;

struct Vga {
  enum class Mode { Text, Graphics };

  // Video memory as the planes see it: plane p, address a is byte 4a + p, so
  // the chain-4 window at A000h addresses bytes 0..65535 directly.
  std::array<uint8_t, kMemorySize> memory{};
  std::array<std::array<uint8_t, 3>, 256> dac{};
  std::array<uint8_t, 3> dacLatch{};
  uint8_t dacWriteIndex = 0, dacWriteComponent = 0;
  uint8_t dacReadIndex = 0, dacReadComponent = 0;
  std::array<uint8_t, 8> sequencer{};
  uint8_t sequencerIndex = 0;
  std::array<uint8_t, 32> crtc{};
  uint8_t crtcIndex = 0;
  std::array<uint8_t, 32> attribute{};
  uint8_t attributeIndex = 0x20;
  bool attributeFlipFlop = false;  // false: the next 3C0h write is an index
  Mode mode = Mode::Text;
  bool vesa = false;
  uint16_t bank = 0;
  // The BIOS's cursor position on the text page (0040:0050).
  uint8_t cursorRow = 0, cursorColumn = 0;

  Vga();  // as the BIOS leaves it at power-on: mode 03h
  void Reset();
  void SetMode(uint8_t mode);
  bool SetVesaMode(uint16_t mode);
  bool SetBank(uint16_t position);
  bool Chained() const { return sequencer[0x04] & 0x08; }
  std::span<uint8_t, 65536> Window();
  void WriteWindow(uint16_t offset, uint8_t value);
  void Out(uint16_t port, uint8_t value);
  uint8_t In(uint16_t port);
  void ResetFlipFlop() { attributeFlipFlop = false; }
  DisplayMode Display() const;
  // The text page as the CPU sees it at B800h: character and attribute
  // bytes alternate (odd/even addressing puts them in planes 0 and 1).
  uint8_t& TextByte(uint16_t offset) { return memory[4 * std::size_t(offset & ~1u) + (offset & 1u)]; }
  // The BIOS teletype (INT 10h AH=0Eh): the character at the cursor, or
  // carriage return, line feed, backspace and bell; scrolls at the last row.
  void Teletype(uint8_t character);
  // The whole page blank in light grey on black, the cursor at the top left
  // (INT 10h AH=06h over the screen, then AH=02h).
  void ClearText();
  // The part of video memory the scan can read in the current state (at
  // least that much; all of it where the lines wrap around).
  std::span<const uint8_t> ShownMemory() const;
  // The picture at frame `frame` (which sets the text mode's blink phases).
  void Scan(Picture& picture, uint32_t frame) const;

 private:
  void ScanText(Picture& picture, uint32_t frame) const;
  void ScrollTextUp();
  void PlaceCursor();
};

// What the last scan saw, to tell whether the monitor can show anything new.
class ScanCache {
 public:
  // True when `vga` may show something other than at the last call.
  bool Changed(const Vga& vga, uint32_t frame);

 private:
  std::vector<uint8_t> state_;
};

}  // namespace pc::vga
