// The emulated VGA card's state and behaviour, private to the emulated PC
// (hosts see its pictures through machine.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pc/display.h"

namespace pc::vga {

inline constexpr std::size_t kMemorySize = 256 * 1024;

using Dac = std::array<std::array<uint8_t, 3>, 256>;
extern const Dac kDefaultPalette;
// The BIOS's 8x16 character set in code-page-437 order, 16 bytes a glyph,
// top line first, bit 7 the leftmost dot (generated at build time).
extern const std::array<uint8_t, 256 * 16> kRomFont;

// Text mode 03h: 80x25 cells of 9x16 dots.
inline constexpr int kTextColumns = 80, kTextRows = 25;
inline constexpr int kCellWidth = 9, kCellHeight = 16;
// Blinking characters change every 16 retraces (a cycle of 32), at half the
// cursor's pace.
inline constexpr uint32_t kCharacterBlinkRetraces = 2 * kCursorBlinkRetraces;

// What the scanout reads: the registers, the DAC, the part of video memory
// the display can show (which starts at address `memoryBase`), and the retrace
// (the text mode's blink phases).
struct ScanView {
  DisplayMode display;
  uint8_t attributeIndex;
  const std::array<uint8_t, 8>& sequencer;
  const std::array<uint8_t, 32>& crtc;
  const std::array<uint8_t, 32>& attribute;
  const Dac& dac;
  std::span<const uint8_t> memory;
  uint32_t memoryBase;
  uint32_t retrace;
};
void ScanPicture(const ScanView& view, Picture& picture);

struct Vga {
  enum class Mode { Text, Graphics };

  // Video memory as the planes see it: plane p, address a is byte 4a + p, so
  // the chain-4 window at A000h addresses bytes 0..65535 directly.
  std::array<uint8_t, kMemorySize> memory{};
  Dac dac{};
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
  ScanView View(uint32_t retrace) const;
  // The picture at retrace `retrace` (which sets the text mode's blink phases).
  void Scan(Picture& picture, uint32_t retrace) const;

 private:
  void ScrollTextUp();
  void PlaceCursor();
};

}  // namespace pc::vga

namespace pc {

// A copy of everything the scanout reads at one moment.
struct VideoSnapshot {
  DisplayMode display = DisplayMode::Text;
  uint8_t attributeIndex = 0;
  uint8_t phases = 0;  // the text mode's blink phases at `retrace`
  std::array<uint8_t, 8> sequencer{};
  std::array<uint8_t, 32> crtc{};
  std::array<uint8_t, 32> attribute{};
  vga::Dac dac{};
  uint32_t memoryBase = 0;
  uint32_t retrace = 0;
  std::vector<uint8_t> memory;

  vga::ScanView View() const {
    return {display, attributeIndex, sequencer, crtc, attribute, dac, memory, memoryBase, retrace};
  }
};

}  // namespace pc

namespace pc::vga {

// What the last scan saw, to tell whether the monitor can show anything new.
class ScanCache {
 public:
  ScanCache();
  // True when `vga` may show something other than at the last call; the
  // state is then kept as the latest snapshot.
  bool Changed(const Vga& vga, uint32_t retrace);
  // The state of the last call that returned true (null before any), shared
  // with its readers: the next change goes into another copy, and each copy
  // comes back for reuse when its last reader lets it go.
  std::shared_ptr<const VideoSnapshot> Latest();

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
  std::shared_ptr<VideoSnapshot> state_;
  bool handedOut_ = false;
};

}  // namespace pc::vga
