// The run-length tokens of an image file's picture, decoded: a pure
// function, shared by the program's image loader and the data tools.
//
//   b (00h..FEh)  one pixel b
//   FFh FFh       one pixel FFh
//   FFh v n       n pixels of value v (n = 0: none)
#pragma once

#include <cstdint>
#include <span>

// Decodes the tokens into `target` from offset 0. The output offset is a
// 16-bit counter, so output beyond the buffer wraps to its start; a final
// escape cut short reads its missing bytes as 0 (and so gives no pixel).
void DecodePackedImage(std::span<const uint8_t> packed, std::span<uint8_t, 65536> target);
