// VGA output: mode switches, the retrace wait that is the program's clock,
// the DAC palette, and the moves of whole 320x200 pictures.
#pragma once

#include <cstdint>
#include <span>

#include "pc/pc.h"

// The VGA's I/O ports that the program writes and reads.
inline constexpr uint16_t kAttributePort = 0x3C0;  // index and data, by the flip-flop
inline constexpr uint16_t kSequencerPort = 0x3C4;  // index; data at 3C5h
inline constexpr uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;
inline constexpr uint16_t kCrtcPort = 0x3D4;  // index; data at 3D5h
inline constexpr uint16_t kInputStatusPort = 0x3DA;

// Four neighbouring pixels as one 32-bit little-endian group, the leftmost in
// the lowest byte, as the 386 moves and adds them.
inline uint32_t LoadGroup(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreGroup(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// The 64,000 bytes of mode-13h video memory at A000h.
inline std::span<uint8_t, 64000> Screen() {
  return std::span<uint8_t, 64000>(pc::VideoWindow().data(), 64000);
}

void SetGraphMode();
void SetTextMode();
void WaitRetrace();
// DAC entries 0..254 from bytes 0..764; entry 255 is never written.
void SetPalette(std::span<const uint8_t, 768> palette);
// DAC entries 0..254 into bytes 0..764; bytes 765..767 keep their contents.
void GetPalette(std::span<uint8_t, 768> palette);
void PresentAndClear(std::span<uint8_t, 64000> source, std::span<uint8_t, 64000> target);
void ClearPicture(std::span<uint8_t, 64000> picture);
// Copies count bytes (a positive multiple of 4), last group first.
void CopyBackward(std::span<const uint8_t> source, std::span<uint8_t> target, uint32_t count);
