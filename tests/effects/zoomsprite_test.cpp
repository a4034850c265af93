#include "effects/zoomsprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "memory/program_state.h"
#include "hosts/headless/headless.h"
#include "support/headless_run.h"
#include "cues/cues.h"
#include "video/vga_output.h"

namespace {

uint8_t SpritePixel(int r, int c) { return uint8_t(1 + (r * 5 + c * 3) % 250); }

std::vector<uint8_t> MakeSprite() {
  std::vector<uint8_t> sprite(16384);
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) sprite[r * 128 + c] = SpritePixel(r, c);
  return sprite;
}

TEST(PathTables, StatedEntries) {
  FillPathTables();
  const struct { int i, cos, sin; } cases[] = {
      {0, 256, 0}, {64, 0, 256}, {128, -256, 0}, {192, 0, -256}, {255, 256, -6}};
  for (const auto& c : cases) {
    EXPECT_EQ(PathCos[c.i], c.cos) << c.i;
    EXPECT_EQ(PathSin[c.i], c.sin) << c.i;
  }
  EXPECT_EQ(PathCos[260], PathCos[4]);
}

// The picture with guard bands either side: anything written outside the
// 64,000 bytes shows up in the guards (and under the address sanitizer).
struct GuardedPicture {
  static constexpr std::size_t kGuard = 70'000;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64'000 + 2 * kGuard, 0xFF);
  std::span<uint8_t, 64000> picture() { return std::span<uint8_t, 64000>(&bytes[kGuard], 64000); }
  bool GuardsIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == 0xFF; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == 0xFF; });
  }
};

// Every picture pixel either untouched (0xFF, never a sprite pixel) or the sprite pixel that the
// square at (left, top) of `size` would put there; returns the drawn box.
struct Box {
  int x0 = 1000, y0 = 1000, x1 = -1, y1 = -1;
  int Count() const { return x1 < x0 ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
};
Box CheckSquare(std::span<const uint8_t, 64000> picture, int left, int top, int size) {
  const int step = size ? 32640 / size : 32640;
  Box box;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int i = y - top, j = x - left;
      const uint8_t got = picture[y * 320 + x];
      if (i < 0 || j < 0 || i > size || j > size) {
        EXPECT_EQ(got, 0xFF) << x << "," << y;
        continue;
      }
      EXPECT_EQ(got, SpritePixel(i * step / 256, j * step / 256)) << x << "," << y;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  }
  return box;
}

TEST(BlitScaledSprite, ClipsToThePictureOnEveryEdge) {
  const std::vector<uint8_t> sprite = MakeSprite();
  const std::span<const uint8_t, 16384> s(sprite.data(), 16384);
  const struct { int x, y, size, left, top, pixels; } cases[] = {
      {224, 254, 127, 161, 191, 128 * 9},   // retrace 0: the top 9 rows only
      {96, 128, 64, 64, 96, 65 * 65},        // wholly on the picture
      {224, 2, 0, 224, 2, 1},               // size 0: one pixel
      {10, -20, 100, -40, -70, 61 * 31},    // across the top-left corner
      {300, 100, 127, 237, 37, 83 * 128},   // across the right edge
      {160, 100, 1000, -340, -400, 64000},  // larger than the picture
      {100, 250, 50, 75, 225, 0},           // top row below the picture
      {10, -40, 60, -20, -70, 0},           // wholly above
      {-40, 10, 60, -70, -20, 0},           // wholly left
      {400, 100, 20, 390, 90, 0},           // wholly right
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " size " << c.size);
    GuardedPicture p;
    BlitScaledSprite(int16_t(c.x), int16_t(c.y), uint16_t(c.size), s, p.picture());
    EXPECT_TRUE(p.GuardsIntact());
    EXPECT_EQ(CheckSquare(p.picture(), c.left, c.top, c.size).Count(), c.pixels);
  }
}

TEST(BlitScaledSprite, PicksByTruncationAndCopiesBlack) {
  std::vector<uint8_t> sprite(16384);
  for (int c = 0; c < 128; ++c) sprite[c] = uint8_t(c);  // column index; column 0 black
  std::vector<uint8_t> picture(64000, 0xEE);
  BlitScaledSprite(64, 32, 64, std::span<const uint8_t, 16384>(sprite.data(), 16384),
                   std::span<uint8_t, 64000>(picture.data(), 64000));
  // Step 510: source columns 0, 1, 3, 5, ... 127.
  const uint8_t expected[] = {0, 1, 3, 5, 7};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(picture[32 + j], expected[j]) << j;
  EXPECT_EQ(picture[32 + 64], 127);
}

// Runs the scene on a machine with a stand-in "star.mat" and returns the
// index picture of every retrace from the first it presents.
std::vector<std::vector<uint8_t>> ZoomRetraces(bool& keyStillWaiting) {
  std::vector<std::vector<uint8_t>> shown;
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = {60};  // ends the wait for the music cue
  pc::HeadlessHost host(script);
  host.onRetrace = [&](uint32_t n) {
    if (n == 0) return;  // before the program's first step: the text screen the machine starts on
    const auto screen = Screen();
    if (!shown.empty() || std::any_of(screen.begin(), screen.end(), [](uint8_t b) { return b; }))
      shown.emplace_back(screen.begin(), screen.end());
  };
  RunOnMachine(
      [&] {
        DetectXms();
        for (WorkBuffer* w : {&A, &B, &C, &D}) *w = WorkBufferAt(AllocWorkBuffer());
        AllocBlock(StarBlock);
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x) B[y * 320 + x] = x < 128 && y < 128 ? SpritePixel(y, x) : 0xFF;
        for (int i = 0; i < 768; ++i) B[64000 + i] = uint8_t(i % 64);
        StoreBlock(B, StarBlock);
        std::fill_n(B.data, 65536, 0);
        SetGraphMode();
        FillPathTables();
        RunZoomSprite();
        keyStillWaiting = KeyWaiting();
      },
      {}, &host);
  return shown;
}

TEST(RunZoomSprite, ThirtyTwoRetracesOnTheirPath) {
  bool keyWaiting = false;
  const auto shown = ZoomRetraces(keyWaiting);
  ASSERT_GE(shown.size(), 32u);
  EXPECT_TRUE(keyWaiting);
  const struct { int retrace, left, top, size; Box box; } cases[] = {
      {0, 161, 191, 127, {161, 191, 288, 199}},
      {1, 149, 122, 111, {149, 122, 260, 199}},
      {2, 116, 84, 97, {116, 84, 213, 181}},
      {5, 64, 96, 64, {64, 96, 128, 160}},
      {10, 146, 112, 31, {146, 112, 177, 143}},
      {20, 217, 30, 6, {217, 30, 223, 36}},
      {29, 224, 2, 0, {224, 2, 224, 2}},
      {30, 224, 0, 0, {224, 0, 224, 0}},
      {31, 161, 191, 127, {161, 191, 288, 199}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "retrace " << c.retrace);
    std::vector<uint8_t> picture = shown[c.retrace];
    for (uint8_t& b : picture) b = b ? b : 0xFF;  // the black background as "untouched"
    const Box box = CheckSquare(std::span<const uint8_t, 64000>(picture.data(), 64000), c.left,
                                c.top, c.size);
    EXPECT_EQ(box.x0, c.box.x0);
    EXPECT_EQ(box.y0, c.box.y0);
    EXPECT_EQ(box.x1, c.box.x1);
    EXPECT_EQ(box.y1, c.box.y1);
  }
  // The wait for the cue shows the last picture; the key ends the scene
  // before its fade.
  EXPECT_EQ(shown.back(), shown[31]);
  EXPECT_EQ(pc::DacColour(1).r, 3);
}

}  // namespace
