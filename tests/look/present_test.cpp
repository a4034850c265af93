// Where the live window puts the picture and how it scales it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "look/present.h"

namespace {

struct ViewportCase {
  int w, h;
  pc::Viewport expected;
};

TEST(LiveWindow, ViewportIsFourThirdsWithWholeBlocksWhereTheyFit) {
  const ViewportCase cases[] = {
      {1600, 1200, {0, 0, 1600, 1200}},   // one whole 5x6 block per pixel
      {3840, 2400, {320, 0, 3200, 2400}}, // two blocks wide and high
      {1920, 1080, {240, 0, 1440, 1080}}, // too low for whole blocks: bars left and right
      {640, 480, {0, 0, 640, 480}},
      {800, 400, {133, 0, 533, 400}},
      {500, 800, {0, 212, 500, 375}},     // bars above and below
  };
  for (const ViewportCase& c : cases) {
    const pc::Viewport got = pc::ViewportIn(c.w, c.h);
    EXPECT_EQ(got.x, c.expected.x) << c.w << "x" << c.h;
    EXPECT_EQ(got.y, c.expected.y) << c.w << "x" << c.h;
    EXPECT_EQ(got.w, c.expected.w) << c.w << "x" << c.h;
    EXPECT_EQ(got.h, c.expected.h) << c.w << "x" << c.h;
  }
}

// An 8x2 picture whose pixel (x, y) has red x, green y and blue 200 + x
// (wide enough for the four-pixel conversion and its plain tail).
pc::Picture Checker() {
  pc::Picture picture;
  picture.mode = pc::DisplayMode::Mode13h;
  picture.width = 8;
  picture.height = 2;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) picture.rgb.insert(picture.rgb.end(), {uint8_t(x), uint8_t(y), uint8_t(200 + x)});
  return picture;
}

uint32_t Xrgb(int x, int y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(200 + x); }

TEST(LiveWindow, ScalingShowsTheNearestPictureColourAndStaysInsideTheViewport) {
  struct ScaleCase {
    int w, h;
    std::vector<int> columns, rows;  // the picture column and row of each viewport pixel
  };
  const ScaleCase cases[] = {
      {16, 6, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}, {0, 0, 0, 1, 1, 1}},  // 2x3 blocks
      {24, 2, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7}, {0, 1}},  // 3 wide
      {12, 3, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}, {0, 1, 1}},  // nearest to each pixel's centre
      {3, 1, {1, 4, 6}, {1}},                                    // smaller than the picture
  };
  for (const ScaleCase& c : cases) {
    constexpr uint32_t kUntouched = 0x12345678;
    const int pitchWords = c.w + 2;  // padding after each row must stay as it was
    std::vector<uint32_t> pixels(std::size_t(pitchWords) * c.h, kUntouched);
    pc::PictureScaler scaler;
    scaler.Scale(Checker(), reinterpret_cast<uint8_t*>(pixels.data()), pitchWords * 4, c.w, c.h);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(pixels[std::size_t(y * pitchWords + x)], Xrgb(c.columns[std::size_t(x)], c.rows[std::size_t(y)]))
            << c.w << "x" << c.h << " at " << x << "," << y;
      EXPECT_EQ(pixels[std::size_t(y * pitchWords + c.w)], kUntouched);
      EXPECT_EQ(pixels[std::size_t(y * pitchWords + c.w + 1)], kUntouched);
    }
  }
}

}  // namespace
