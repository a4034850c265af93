// VGA output: mode switches, the retrace wait that is the program's clock,
// the DAC palette, and the moves of whole 320x200 pictures.
#pragma once

#include <cstdint>
#include <span>

#include "platform/pc.h"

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
