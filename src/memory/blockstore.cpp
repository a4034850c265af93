/*
 * Reaches extended memory through driver calls made with register sets, and takes 64 KB work
 * buffers from DOS. DetectXms comes first, since the other extended-memory calls rely on a driver
 * being there. StoreBlock and FetchBlock both go through Move, which fills the one shared
 * MoveRecord, so moves must not overlap.
 */
#include "memory/blockstore.h"

#include "pc/pc.h"

bool XmsAvailable = false;
uint16_t XmsEntrySegment = 0, XmsEntryOffset = 0;
uint16_t XmsVersion = 0;
std::array<uint8_t, 16> MoveRecord{};

namespace {

void Put16(int at, uint16_t v) {
  MoveRecord[at] = uint8_t(v);
  MoveRecord[at + 1] = uint8_t(v >> 8);
}

void Put32(int at, uint32_t v) {
  Put16(at, uint16_t(v));
  Put16(at + 2, uint16_t(v >> 16));
}

// The function number goes in AH: 0x09 becomes AX = 0x0900.
pc::XmsRegisters CallXms(uint8_t function, uint16_t dx = 0) {
  pc::XmsRegisters regs;
  regs.ax = uint16_t(function << 8);
  regs.dx = dx;
  pc::XmsCall(regs);
  return regs;
}

void Move(uint16_t sourceHandle, uint32_t sourceOffset, uint16_t targetHandle,
          uint32_t targetOffset) {
  Put32(0, BlockMoveLength);
  // Handle 0 means conventional memory, whose offset is then a segment:offset pair: segment 0x2000
  // gives 0x20000000.
  Put16(4, sourceHandle);
  Put32(6, sourceOffset);
  Put16(10, targetHandle);
  Put32(12, targetOffset);
  pc::XmsRegisters regs;
  regs.ax = 0x0B00;
  regs.dsSi = MoveRecord.data();
  pc::XmsCall(regs);
}

// A conventional-memory address as the move structure holds it.
uint32_t FarAddress(const WorkBuffer& buffer) { return uint32_t(buffer.segment) << 16; }

}  // namespace

void DetectXms() {
  XmsAvailable = false;
  if (pc::XmsInstallationCheck() != 0x80) return;
  pc::XmsEntryPoint(XmsEntrySegment, XmsEntryOffset);
  const pc::XmsRegisters regs = CallXms(0x00);
  // The version is BCD, so 0x0200 is 2.00; an older driver leaves XmsAvailable false.
  if (regs.ax < 0x0200) return;
  XmsVersion = regs.ax;
  XmsAvailable = true;
}

uint32_t XmsFreeBytes() { return uint32_t(CallXms(0x08).dx) * 1024; }

uint8_t AllocBlock(AssetBlock& handle) {
  // DX asks for 64 KB; on failure BL holds the error code and `handle` keeps its value.
  const pc::XmsRegisters regs = CallXms(0x09, 64);
  if (regs.ax != 1) return uint8_t(regs.bx);
  handle = regs.dx;
  return 0;
}

void FreeBlock(AssetBlock handle) { CallXms(0x0A, handle); }

void StoreBlock(const WorkBuffer& buffer, AssetBlock handle) {
  Move(0, FarAddress(buffer), handle, 0);
}

void FetchBlock(const WorkBuffer& buffer, AssetBlock handle) {
  Move(handle, 0, 0, FarAddress(buffer));
}

uint16_t AllocWorkBuffer() {
  uint16_t segment = 0;
  // 4096 paragraphs of 16 bytes make 65,536 bytes.
  if (!pc::DosAllocate(4096, segment)) return 0;
  auto bytes = pc::SegmentBytes(segment);
  for (uint8_t& b : bytes) b = 0;
  return segment;
}

void FreeWorkBuffer(uint16_t segment) { pc::DosFree(segment); }

WorkBuffer WorkBufferAt(uint16_t segment) {
  return WorkBuffer{segment, pc::SegmentBytes(segment).data()};
}
