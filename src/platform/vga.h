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

struct Vga {
  enum class Mode { Text, Graphics };

  // Video memory as the planes see it: plane p, address a is byte 4a + p, so
  // the chain-4 window at A000h addresses bytes 0..65535 directly.
  std::array<uint8_t, kMemorySize> memory{};
  std::array<std::array<uint8_t, 3>, 256> dac = kDefaultPalette;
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
  // The part of video memory the scan can read in the current state (at
  // least that much; all of it where the lines wrap around).
  std::span<const uint8_t> ShownMemory() const;
  void Scan(Picture& picture) const;
};

// What the last scan saw, to tell whether the monitor can show anything new.
class ScanCache {
 public:
  // True when `vga` may show something other than at the last call.
  bool Changed(const Vga& vga);

 private:
  std::vector<uint8_t> state_;
};

}  // namespace pc::vga
