// A picture's RGB24 pixels as the 32-bit pixels that windows and textures
// take, in the byte order each wants. Shuffles four pixels at a time on x86
// with SSSE3 (chosen when the program starts), sixteen with NEON on 64-bit
// ARM, one at a time elsewhere (the web build) and at the ends of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/display.h"

namespace pc {

// The layout of a 32-bit pixel; the byte that is not a colour is 255.
enum class PixelOrder {
  Xrgb8888,  // a 32-bit word 0xFFRRGGBB in the processor's byte order (SDL's RGB888, libretro's XRGB8888)
  Rgba8888,  // the bytes red, green, blue, 255 in this order (WebGL's RGBA, a canvas's image data)
};

// One row of `width` RGB24 pixels into the 4 * width bytes at `out`;
// returns where the next row starts.
const uint8_t* ConvertRow(const uint8_t* in, uint8_t* out, int width, PixelOrder order);

// The picture into rows `pitch` bytes apart, as many as the picture holds.
void ConvertPicture(const Picture& picture, PixelOrder order, uint8_t* out, std::ptrdiff_t pitch);

// The picture into `out`, resized to 4 bytes for each of its pixels; rows
// the picture does not hold (none after the scanout has cleared it) black.
void ConvertPicture(const Picture& picture, PixelOrder order, std::vector<uint8_t>& out);

}  // namespace pc
