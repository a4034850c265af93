// Image files (.mat): a 320x200 picture of palette indices, run-length packed,
// followed by its 768-byte palette.
//
//   offset 0      2 bytes  L, little-endian: length of the packed pixel data
//   offset 2      L bytes  tokens: b (00h..FEh) one pixel b; FFh FFh one pixel
//                          FFh; FFh v n  n pixels of value v (n = 0: none)
//   offset 2 + L  768      the palette, 256 x red, green, blue, each 0..63
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/packed_image.h"
#include "memory/blockstore.h"

// The most packed bytes the 64,000-byte read buffer holds.
inline constexpr uint16_t kMaxPackedLength = 64'000;

// Decodes the named file into bytes 0..63,999 of `target` and its palette
// into bytes 64,000..64,767; other bytes are left alone. A missing file or a
// short read ends the program with the run-time report; a length field above
// 64,000 ends it as a corrupt file.
void LoadImage(const WorkBuffer& target, std::string_view name);

// Preloading: LoadImage into B, store B into `handle`, zero B's 65,500 bytes.
void LoadImageAsset(AssetBlock handle, std::string_view name);
