// The block store: the extended-memory driver that keeps every asset in its
// own 64 KB block, the moves between blocks and work buffers, and the DOS
// work buffers themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// A 65,536-byte block of conventional memory: a 320x200 picture in bytes
// 0..63,999 and the palette of a loaded image in bytes 64,000..64,767.
struct WorkBuffer {
  uint16_t segment = 0;
  uint8_t* data = nullptr;  // far pointer to byte 0

  uint8_t& operator[](std::size_t i) const { return data[i]; }
  std::span<uint8_t, 65536> bytes() const { return std::span<uint8_t, 65536>(data, 65536); }
  std::span<uint8_t, 64000> picture() const { return std::span<uint8_t, 64000>(data, 64000); }
  std::span<uint8_t, 768> palette() const { return std::span<uint8_t, 768>(data + 64000, 768); }
  // The first 768 bytes, used as a scratch palette by the fades.
  std::span<uint8_t, 768> scratch() const { return std::span<uint8_t, 768>(data, 768); }
};

using AssetBlock = uint16_t;

inline constexpr uint32_t BlockMoveLength = 65'500;

extern bool XmsAvailable;
extern uint16_t XmsEntrySegment, XmsEntryOffset;
extern uint16_t XmsVersion;
// The extended-memory move structure, filled anew by every move.
extern std::array<uint8_t, 16> MoveRecord;

void DetectXms();
uint32_t XmsFreeBytes();
uint8_t AllocBlock(AssetBlock& handle);
void FreeBlock(AssetBlock handle);
void StoreBlock(const WorkBuffer& buffer, AssetBlock handle);
void FetchBlock(const WorkBuffer& buffer, AssetBlock handle);
// Returns the segment of a fresh, zeroed block, or 0 when DOS refuses it.
uint16_t AllocWorkBuffer();
void FreeWorkBuffer(uint16_t segment);
// The work buffer at a segment that AllocWorkBuffer gave.
WorkBuffer WorkBufferAt(uint16_t segment);
