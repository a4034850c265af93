/*
 * Runs the four-image picture on an emulated machine, once with VESA and once without, and
 * compares the resulting screen pixel by pixel. ShowOnMachine stores four generated images, shows
 * them and copies mode, palette and screen into a QuadRun while the machine is still running; the
 * tests then check that record. A separate test drives PutPixelBanked directly. Reads of the
 * 640x400 screen go through a 64K window, so they move the bank as they go.
 */
#include "effects/quadpicture.h"

#include <gtest/gtest.h>

#include <array>

#include "memory/blockstore.h"
#include "pc/machine.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

// Pixel (x, y) of image q: never 0, so the black of unwritten pixels stands out.
uint8_t ImagePixel(int q, int x, int y) { return uint8_t(1 + (x * 7 + y * 13 + q * 50) % 255); }

// A pixel of the 640x400 screen, read through the bank window.
uint8_t VesaPixel(int x, int y) {
  // The high word of the linear address picks the 64K bank, the low word the offset in it: (0,
  // 200) is address 128,000, so bank 1, offset 62,464.
  const uint32_t address = uint32_t(640 * y + x);
  pc::VesaSetWindow(0, uint16_t(address >> 16));
  return pc::VideoWindow()[address & 0xFFFF];
}

struct QuadRun {
  uint16_t status = 0, bank = 0;
  pc::DisplayMode mode = pc::DisplayMode::Text;
  std::array<uint8_t, 768> dac{};
  // True when the work buffer holds image 3, pixel for pixel, once the show has returned.
  bool bufferHoldsBottomRight = false;
  std::vector<uint8_t> screen;  // 640x400 or 320x200 indices, row by row
};

QuadRun ShowOnMachine(bool vesaPresent) {
  QuadRun run;
  pc::MachineConfig config;
  config.vesaPresent = vesaPresent;
  RunOnMachine(
      [&] {
        DetectXms();
        const WorkBuffer buffer = WorkBufferAt(AllocWorkBuffer());
        std::array<AssetBlock, 4> blocks{};
        for (int q = 0; q < 4; ++q) {
          for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) buffer[320 * y + x] = ImagePixel(q, x, y);
          AllocBlock(blocks[q]);
          // The next round overwrites the shared buffer, so each image has to be stored before q
          // moves on.
          StoreBlock(buffer, blocks[q]);
        }
        SetGraphMode();
        ShowQuadPicture(blocks[0], blocks[1], blocks[2], blocks[3], buffer);
        // Status and bank are taken first, because reading the screen back through VesaPixel moves
        // the window.
        run.status = VesaStatus;
        run.bank = CurrentBank;
        run.mode = [] {
          pc::Picture picture;
          pc::Scanout(picture);
          return picture.mode;
        }();
        for (int e = 0; e < 256; ++e) {
          const pc::DacEntry c = pc::DacColour(uint8_t(e));
          run.dac[3 * e] = c.r, run.dac[3 * e + 1] = c.g, run.dac[3 * e + 2] = c.b;
        }
        run.bufferHoldsBottomRight = true;
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x)
            run.bufferHoldsBottomRight &= buffer[320 * y + x] == ImagePixel(3, x, y);
        if (vesaPresent) {
          for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) run.screen.push_back(VesaPixel(x, y));
        } else {
          run.screen.assign(Screen().begin(), Screen().end());
        }
      },
      config);
  return run;
}

TEST(PutPixelBanked, MovesTheWindowOnlyAcrossBanks) {
  struct Case {
    int x, y;
    uint16_t bank, offset;
  } cases[] = {
      {0, 0, 0, 0},
      {255, 102, 0, 65'535},   // the last pixel of bank 0, in the middle of row 102
      {256, 102, 1, 0},        // the rest of the row lies in bank 1
      {639, 399, 3, 59'391},   // address 255,999
      {100, 250, 2, 29'028},
  };
  RunOnMachine([&] {
    SetVesaMode();
    // A failed ASSERT returns from this lambda, not from the test function; here the lambda holds
    // all of the test's work.
    ASSERT_EQ(VesaStatus, kVesaOk);
    ASSERT_EQ(CurrentBank, 0);
    // Each case writes its own non-zero colour, so a pixel left by an earlier case cannot pass for
    // the current one.
    uint8_t colour = 1;
    for (const Case& c : cases) {
      PutPixelBanked(c.x, c.y, colour);
      EXPECT_EQ(CurrentBank, c.bank) << c.x << "," << c.y;
      pc::VesaSetWindow(0, c.bank);
      EXPECT_EQ(pc::VideoWindow()[c.offset], colour) << c.x << "," << c.y;
      // The read-back set the window without going through the program. It returns to the bank
      // that CurrentBank names, so that the next PutPixelBanked starts with the two in agreement.
      pc::VesaSetWindow(0, CurrentBank);
      ++colour;
    }
  });
}

TEST(ShowQuadPicture, FourImagesAt640x400) {
  const QuadRun run = ShowOnMachine(true);
  EXPECT_EQ(run.status, 0x004F);
  EXPECT_EQ(run.mode, pc::DisplayMode::Vesa);
  EXPECT_EQ(run.bank, 3);  // the last pixel written, (638, 399), lies in bank 3
  EXPECT_TRUE(run.bufferHoldsBottomRight);
  // Bytes 0 to 764 are DAC entries 0 to 254, which must be black after the show; entry 255 is
  // outside this check.
  for (int i = 0; i < 765; ++i) ASSERT_EQ(run.dac[i], 0) << "DAC byte " << i;
  ASSERT_EQ(run.screen.size(), 640u * 400u);
  auto at = [&](int x, int y) { return run.screen[640 * y + x]; };
  // The right-hand images start at column 319: their first column covers
  // the left image's last; column 639 is never written.
  EXPECT_EQ(at(0, 0), ImagePixel(0, 0, 0));
  EXPECT_EQ(at(318, 0), ImagePixel(0, 318, 0));
  EXPECT_EQ(at(319, 0), ImagePixel(1, 0, 0));
  EXPECT_EQ(at(638, 199), ImagePixel(1, 319, 199));
  EXPECT_EQ(at(0, 200), ImagePixel(2, 0, 0));
  EXPECT_EQ(at(319, 200), ImagePixel(3, 0, 0));
  EXPECT_EQ(at(638, 399), ImagePixel(3, 319, 199));
  for (int y = 0; y < 400; ++y) {
    const int top = y < 200 ? 0 : 2;
    for (int x = 0; x < 640; ++x) {
      // The row picks the pair of images and the column the one within it. Pixel (400, 250) has
      // top = 2 and lies right of the seam, so it must show image 3 at column 400 - 319 = 81, row
      // 50.
      const uint8_t expected = x == 639   ? 0
                               : x < 319  ? ImagePixel(top, x, y % 200)
                                          : ImagePixel(top + 1, x - 319, y % 200);
      ASSERT_EQ(at(x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
}

TEST(ShowQuadPicture, FallbackShrinksEachImageToAQuarter) {
  const QuadRun run = ShowOnMachine(false);
  EXPECT_EQ(run.status, 0x4F02);  // no VESA BIOS: AX as it was passed
  EXPECT_EQ(run.mode, pc::DisplayMode::Mode13h);
  EXPECT_TRUE(run.bufferHoldsBottomRight);
  for (int i = 0; i < 765; ++i) ASSERT_EQ(run.dac[i], 0) << "DAC byte " << i;
  auto at = [&](int x, int y) { return run.screen[320 * y + x]; };
  // The top-left pixel of every 2x2 block, no averaging.
  EXPECT_EQ(at(0, 0), ImagePixel(0, 0, 0));
  EXPECT_EQ(at(1, 0), ImagePixel(0, 2, 0));
  EXPECT_EQ(at(0, 1), ImagePixel(0, 0, 2));
  EXPECT_EQ(at(159, 0), ImagePixel(1, 0, 0));
  EXPECT_EQ(at(0, 100), ImagePixel(2, 0, 0));
  EXPECT_EQ(at(159, 100), ImagePixel(3, 0, 0));
  for (int y = 0; y < 200; ++y) {
    const int top = y < 100 ? 0 : 2;
    for (int x = 0; x < 320; ++x) {
      // Halving keeps even source columns and rows, and the right-hand images start at column 159.
      // Pixel (200, 150) must show image 3 at column 2 * (200 - 159) = 82, row 2 * 50 = 100.
      const uint8_t expected = x == 319   ? 0
                               : x < 159  ? ImagePixel(top, 2 * x, 2 * (y % 100))
                                          : ImagePixel(top + 1, 2 * (x - 159), 2 * (y % 100));
      ASSERT_EQ(at(x, y), expected) << "(" << x << ", " << y << ")";
    }
  }
}

}  // namespace
