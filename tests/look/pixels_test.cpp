// A picture's RGB24 as 32-bit pixels in the window's and WebGL's byte orders.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "look/pixels.h"

namespace {

using pc::PixelOrder;

// The four bytes of the pixel `rgb` in `order`, as the memory holds them.
std::array<uint8_t, 4> Expected(const uint8_t* rgb, PixelOrder order) {
  if (order == PixelOrder::Rgba8888) return {rgb[0], rgb[1], rgb[2], 255};
  const uint32_t word = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  std::array<uint8_t, 4> bytes;
  std::memcpy(bytes.data(), &word, 4);
  return bytes;
}

std::array<uint8_t, 4> At(const std::vector<uint8_t>& out, std::size_t pixel) {
  return {out[4 * pixel], out[4 * pixel + 1], out[4 * pixel + 2], out[4 * pixel + 3]};
}

// On the path this processor takes (SSSE3 shuffles on x86, NEON's
// interleaving loads and stores on 64-bit ARM, the plain loop elsewhere and
// at the rows' ends): every width up to the paths' blocks and past them,
// from an odd start, never written past the row's end.
TEST(Pixels, ConvertRowForEveryWidthInBothOrders) {
  std::vector<uint8_t> rgb(3 * 640 + 3);
  uint32_t seed = 11;
  for (uint8_t& b : rgb) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  for (PixelOrder order : {PixelOrder::Xrgb8888, PixelOrder::Rgba8888}) {
    for (int width = 0; width <= 640; width += width < 40 ? 1 : 100) {
      for (std::size_t start : {0, 1}) {
        std::vector<uint8_t> out(4 * std::size_t(width) + 4, 0x5A);
        const uint8_t* in = rgb.data() + start;
        EXPECT_EQ(pc::ConvertRow(in, out.data(), width, order), in + 3 * width) << width;
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(At(out, std::size_t(x)), Expected(in + 3 * x, order))
              << "order " << int(order) << " width " << width << " pixel " << x;
        EXPECT_EQ(At(out, std::size_t(width)), (std::array<uint8_t, 4>{0x5A, 0x5A, 0x5A, 0x5A}))
            << "written past the row of " << width;
      }
    }
  }
}

// A 7x3 picture into rows with room after each (left as they were), and
// packed into a vector: whole, and with its pixels cleared as the browser
// host clears them to scan afresh (the size stays, the rows turn black).
TEST(Pixels, ConvertPictureKeepsItsRowsAndBlacksOutWhatItLacks) {
  pc::Picture picture;
  picture.width = 7;
  picture.height = 3;
  for (int i = 0; i < 7 * 3 * 3; ++i) picture.rgb.push_back(uint8_t(i * 11 + 3));
  for (PixelOrder order : {PixelOrder::Xrgb8888, PixelOrder::Rgba8888}) {
    constexpr int kPitch = 4 * 7 + 8;
    std::vector<uint8_t> rows(kPitch * 3, 0x5A);
    pc::ConvertPicture(picture, order, rows.data(), kPitch);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(At(rows, std::size_t(y * kPitch / 4 + x)),
                  Expected(&picture.rgb[std::size_t(3 * (y * 7 + x))], order));
      for (int b = 4 * 7; b < kPitch; ++b) EXPECT_EQ(rows[std::size_t(y * kPitch + b)], 0x5A);
    }

    std::vector<uint8_t> packed(5, 0x5A);
    pc::ConvertPicture(picture, order, packed);
    ASSERT_EQ(packed.size(), 4u * 7 * 3);
    for (std::size_t i = 0; i < 7 * 3; ++i) EXPECT_EQ(At(packed, i), Expected(&picture.rgb[3 * i], order));

    pc::Picture cleared = picture;
    cleared.rgb.clear();
    pc::ConvertPicture(cleared, order, packed);
    ASSERT_EQ(packed.size(), 4u * 7 * 3);
    const uint8_t black[3] = {};
    for (std::size_t i = 0; i < 7 * 3; ++i) EXPECT_EQ(At(packed, i), Expected(black, order));
  }
}

}  // namespace
