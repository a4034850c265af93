// The capture log's CRC-32 over the picture bytes, on the path this
// processor takes (carry-less folding on x86, the CRC instructions on 64-bit
// ARM, zlib's elsewhere), against the reference: the lengths and starts
// cover each path's blocks, their tails and misaligned data.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "programs/capture_log.h"
#include "support/reference_crc.h"

namespace {

std::vector<uint8_t> Noise(std::size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

TEST(CaptureLog, Crc32IsTheReferenceForEveryLengthAndStart) {
  const std::vector<uint8_t> data = Noise(640 * 400 * 3 + 64, 7);
  const std::size_t lengths[] = {0,  1,  7,  8,   15,  16,  31,  32,   33,   63,     64,
                                 65, 79, 80, 127, 128, 129, 1000, 4096, 64'000, 192'000, 640 * 400 * 3};
  for (std::size_t start : {0, 1, 3, 8, 13}) {
    for (std::size_t length : lengths) {
      const std::span<const uint8_t> bytes(data.data() + start, length);
      EXPECT_EQ(Crc32(bytes.data(), bytes.size()), ReferenceCrc32(bytes)) << "length " << length << " from " << start;
    }
  }
  // All zeros and all ones, where a lost inversion or carry shows.
  for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
    const std::vector<uint8_t> same(4096 + 5, fill);
    EXPECT_EQ(Crc32(same.data(), same.size()), ReferenceCrc32(same)) << int(fill);
  }
}

}  // namespace
