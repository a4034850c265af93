/*
 * Reads a packed picture through a temporary heap block into a work buffer, palette last.
 * Preloading goes through the shared buffer B, so B's earlier contents are lost.
 */
#include "assets/image.h"

#include <algorithm>
#include <optional>
#include <string>

#include "assets/datafile.h"
#include "memory/program_state.h"
#include "pc/pc.h"

namespace {

constexpr int kHeapOverflow = 203;  // the run-time error for a full heap

}  // namespace

void LoadImage(const WorkBuffer& target, std::string_view name) {
  DataFile file(name, "LoadImage(\"" + std::string(name) + "\")");
  std::optional<pc::HeapBlock> heap = pc::HeapAllocate(kMaxPackedLength);
  if (!heap) pc::RunError(kHeapOverflow, file.Location());
  const std::span<uint8_t> temp = heap->bytes();
  std::fill(temp.begin(), temp.end(), uint8_t(0));

  file.ReadExactly(temp.first(2));
  // Taken out now, since the packed bytes overwrite these two. 00h FAh gives 64,000, the largest
  // length accepted; 01h FAh gives 64,001 and stops the program.
  const uint16_t length = uint16_t(temp[0] | (temp[1] << 8));
  if (length > kMaxPackedLength) {
    StopOnCorruptFile(name, "its packed picture claims " + std::to_string(length) +
                                " bytes, more than the 64000 a picture can have");
  }
  file.ReadExactly(temp.first(length));
  DecodePackedImage(temp.first(length), target.bytes());
  file.ReadExactly(target.palette());
}

void LoadImageAsset(AssetBlock handle, std::string_view name) {
  LoadImage(B, name);
  // Stored before the fill below wipes the picture.
  StoreBlock(B, handle);
  std::fill_n(B.data, BlockMoveLength, uint8_t(0));
}
