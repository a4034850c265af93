#include "assets/packed_image.h"

void DecodePackedImage(std::span<const uint8_t> packed, std::span<uint8_t, 65536> target) {
  const std::size_t length = packed.size();
  // Bytes past the data read as the zeros of the cleared read buffer.
  const auto byteAt = [&](std::size_t i) -> uint8_t { return i < length ? packed[i] : 0; };
  std::size_t p = 0;
  uint16_t q = 0;
  while (p < length) {
    const uint8_t b = packed[p++];
    if (b != 0xFF) {
      target[q++] = b;
      continue;
    }
    const uint8_t v = byteAt(p++);
    if (v == 0xFF) {
      target[q++] = 0xFF;
      continue;
    }
    for (uint8_t n = byteAt(p++); n > 0; --n) target[q++] = v;
  }
}
