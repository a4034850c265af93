/*
 * Builds a whole PNG file in memory from an RGB24 picture; putting the bytes on disk is left to
 * the caller. The rows are first laid out with a filter byte before each, then packed by zlib in
 * one piece and wrapped in length-prefixed, checksummed chunks.
 */
#include "png_writer.h"

#include <zlib.h>

#include <vector>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void Chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, so it starts at typeAt, past
  // whatever earlier chunks `out` holds.
  const uLong crc = crc32(0L, out.data() + typeAt, uInt(out.size() - typeAt));
  Put32(out, uint32_t(crc));
}

}  // namespace

bool EncodePng(const pc::Picture& picture, std::vector<uint8_t>& out, std::string& error, bool upFilter) {
  if (picture.width == 0 || picture.height == 0) {
    error = "no picture is on the screen";
    return false;
  }
  std::vector<uint8_t> raw;
  const std::size_t stride = std::size_t(picture.width) * 3;
  raw.reserve((stride + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.rgb.data() + stride * y;
    if (upFilter && y > 0) {
      raw.push_back(2);  // filter: up
      // The difference wraps modulo 256 and a reader's addition wraps back: 3 below 250 is stored
      // as 9.
      for (std::size_t i = 0; i < stride; ++i) raw.push_back(uint8_t(row[i] - row[i - stride]));
    } else {
      raw.push_back(0);  // filter: none
      raw.insert(raw.end(), row, row + stride);
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) {
    error = "the picture could not be compressed";
    return false;
  }
  // compress2 has set packedSize to the length really used; uncut, the bound's spare bytes would
  // end up in IDAT.
  packed.resize(packedSize);

  out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(picture.width));
  Put32(header, uint32_t(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return true;
}
