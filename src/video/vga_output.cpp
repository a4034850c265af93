/*
 * Switches video modes, waits for the retrace and moves palettes through the DAC ports, and copies
 * or clears pictures in memory. SetPalette does not wait itself, so the fades call WaitRetrace
 * before each upload.
 */
#include "video/vga_output.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kVerticalRetrace = 0x08;

}  // namespace

void SetGraphMode() { pc::SetVideoMode(0x13); }

void SetTextMode() { pc::SetVideoMode(0x03); }

void WaitRetrace() {
  while (!(pc::InByte(kInputStatusPort) & kVerticalRetrace)) {
  }
  // Waiting out the retrace as well keeps two quick calls from both returning within the same one.
  while (pc::InByte(kInputStatusPort) & kVerticalRetrace) {
  }
}

void SetPalette(std::span<const uint8_t, 768> palette) {
  for (int k = 0; k <= 254; ++k) {
    pc::OutByte(kDacWriteIndexPort, uint8_t(k));
    pc::OutByte(kDacDataPort, palette[3 * k]);
    pc::OutByte(kDacDataPort, palette[3 * k + 1]);
    pc::OutByte(kDacDataPort, palette[3 * k + 2]);
  }
}

void GetPalette(std::span<uint8_t, 768> palette) {
  // Entry 255 is not read, so palette bytes 765 to 767 keep what the caller had there.
  for (int k = 0; k <= 254; ++k) {
    pc::OutByte(kDacReadIndexPort, uint8_t(k));
    palette[3 * k] = pc::InByte(kDacDataPort);
    palette[3 * k + 1] = pc::InByte(kDacDataPort);
    palette[3 * k + 2] = pc::InByte(kDacDataPort);
  }
}

void PresentAndClear(std::span<uint8_t, 64000> source, std::span<uint8_t, 64000> target) {
  // Separate pictures (every call in the show): one block copy and one clear
  // give the same bytes as the group-by-group pass.
  if (source.data() + source.size() <= target.data() ||
      target.data() + target.size() <= source.data()) {
    std::memcpy(target.data(), source.data(), source.size());
    std::memset(source.data(), 0, source.size());
    return;
  }
  for (std::size_t g = 0; g < 16000; ++g) {
    const uint32_t v = LoadGroup(&source[4 * g]);
    // Cleared before the store, so a group whose source and target coincide keeps its picture.
    StoreGroup(&source[4 * g], 0);
    StoreGroup(&target[4 * g], v);
  }
}

void ClearPicture(std::span<uint8_t, 64000> picture) {
  for (std::size_t g = 0; g < 16000; ++g) StoreGroup(&picture[4 * g], 0);
}

void CopyBackward(std::span<const uint8_t> source, std::span<uint8_t> target, uint32_t count) {
  count = uint32_t(std::min<std::size_t>({count, source.size(), target.size()}));
  // Going downwards keeps unread source bytes intact when the target overlaps higher up. A count
  // of 10 moves bytes 6-9, then 2-5, and leaves 0-1.
  for (uint32_t at = count; at >= 4; at -= 4) StoreGroup(&target[at - 4], LoadGroup(&source[at - 4]));
}
