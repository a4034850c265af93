// The VGA output's moves of whole pictures: present, clear, copy backward.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "memory/blockstore.h"
#include "pc/machine.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

TEST(Pictures, PresentClearAndCopyBackward) {
  RunOnMachine([] {
    SetGraphMode();
    const WorkBuffer a = WorkBufferAt(AllocWorkBuffer());
    // Byte i holds the low 8 bits of i + 1, so a[0] is 1 and a[64000], the first byte past the
    // picture, is 1 again.
    std::iota(a.data, a.data + 65536, uint8_t(1));
    const std::array<uint8_t, 4> palette = {a[64000], a[64001], a[64767], a[65535]};
    PresentAndClear(a.picture(), Screen());
    EXPECT_EQ(Screen()[0], 1);
    EXPECT_EQ(Screen()[63999], uint8_t(64000));
    EXPECT_TRUE(std::all_of(a.data, a.data + 64000, [](uint8_t b) { return b == 0; }));
    // Only the 64000 picture bytes are moved and cleared; what lies behind them in the buffer must
    // stay.
    EXPECT_EQ((std::array{a[64000], a[64001], a[64767], a[65535]}), palette);
    // From the screen into a buffer: the screen goes black.
    PresentAndClear(Screen(), a.picture());
    EXPECT_EQ(a[63999], uint8_t(64000));
    EXPECT_TRUE(std::all_of(Screen().begin(), Screen().end(), [](uint8_t b) { return b == 0; }));
    // Before this the buffer holds the picture and the screen is black, so they can only match
    // through the copy.
    CopyBackward(a.bytes(), Screen(), 64000);
    EXPECT_TRUE(std::equal(Screen().begin(), Screen().end(), a.data));
    ClearPicture(a.picture());
    EXPECT_EQ(a[63999], 0);
    // Still 1, so the clear stopped at the picture's end.
    EXPECT_EQ(a[64000], palette[0]);
  });
}

}  // namespace
