// The block store: the extended-memory moves, the detection of the driver
// and its free memory, and the DOS work buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>

#include "memory/blockstore.h"
#include "pc/machine.h"
#include "support/headless_run.h"

namespace {

TEST(BlockStore, MovesCarryExactlyBytes0To65499) {
  RunOnMachine([] {
    DetectXms();
    ASSERT_TRUE(XmsAvailable);
    const WorkBuffer from = WorkBufferAt(AllocWorkBuffer());
    const WorkBuffer to = WorkBufferAt(AllocWorkBuffer());
    ASSERT_NE(from.segment, 0);
    ASSERT_NE(to.segment, 0);
    // The factor 31 is odd, so the source runs through all 256 byte values before it repeats, and
    // a shifted or shortened copy shows. The 0xAA in the target marks bytes that no fetch has
    // written.
    for (std::size_t i = 0; i < 65536; ++i) from[i] = uint8_t(i * 31 + 7), to[i] = 0xAA;
    AssetBlock block = 0;
    ASSERT_EQ(AllocBlock(block), 0);
    StoreBlock(from, block);
    // The length is stored lowest byte first: 65500 is 0xFFDC, so these bytes are DC, FF and 00.
    EXPECT_EQ(MoveRecord[0] | MoveRecord[1] << 8 | MoveRecord[2] << 16, 65500);
    EXPECT_EQ(MoveRecord[10] | MoveRecord[11] << 8, block);
    EXPECT_EQ(MoveRecord[8] | MoveRecord[9] << 8, from.segment);  // segment in the high word
    FetchBlock(to, block);
    FetchBlock(to, block);  // twice gives the same bytes
    EXPECT_TRUE(std::equal(to.data, to.data + 65500, from.data));
    for (std::size_t i = 65500; i < 65536; ++i) ASSERT_EQ(to[i], 0xAA) << i;
    FreeBlock(block);
    // The two work buffers are still allocated here, but they are DOS memory and hold no XMS
    // handle.
    EXPECT_EQ(pc::Report().xmsHandlesInUse, 0u);
  });
}

TEST(BlockStore, DetectionAndFreeMemory) {
  struct Case {
    bool present;
    uint16_t version;
    bool available;
  };
  // 0x0200 is the lowest version accepted and 0x01FF the value just below it. The last case has a
  // good version but no driver, so the version alone must not be enough.
  for (Case c : {Case{true, 0x0200, true}, Case{true, 0x0300, true}, Case{true, 0x01FF, false},
                 Case{false, 0x0300, false}}) {
    pc::MachineConfig config;
    config.xmsPresent = c.present;
    config.xmsVersion = c.version;
    config.xmsFreeKb = 1024;
    RunOnMachine(
        [&] {
          DetectXms();
          EXPECT_EQ(XmsAvailable, c.available) << std::hex << c.version;
          if (XmsAvailable) {
            EXPECT_EQ(XmsFreeBytes(), 1'048'576u);
          }
        },
        config);
  }
}

TEST(WorkBuffers, FreshBuffersAreAllZeroAndRefusalsAreReported) {
  pc::MachineConfig config;
  config.dosFreeKb = 200;  // room for three 64 KB buffers
  RunOnMachine(
      [] {
        uint16_t first = AllocWorkBuffer();
        ASSERT_NE(first, 0);
        // Dirty the memory before freeing it, so that zeros in the next buffer can't just be left
        // over from a fresh machine.
        std::fill_n(WorkBufferAt(first).data, 65536, uint8_t(0x5A));
        FreeWorkBuffer(first);
        const uint16_t again = AllocWorkBuffer();
        ASSERT_NE(again, 0);
        const WorkBuffer buffer = WorkBufferAt(again);
        EXPECT_TRUE(std::all_of(buffer.data, buffer.data + 65536, [](uint8_t b) { return b == 0; }));
        // The buffer in again is still held, so these two are the second and third. They leave 200
        // - 192 = 8 KB, and the fourth request returns segment 0.
        EXPECT_NE(AllocWorkBuffer(), 0);
        EXPECT_NE(AllocWorkBuffer(), 0);
        EXPECT_EQ(AllocWorkBuffer(), 0);
      },
      config);
}

}  // namespace
