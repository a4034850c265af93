/*
 * Holds the shared handles and buffers and gives them back. Zero marks a handle or segment as not
 * taken, so ForgetMemory has to run before anything is allocated, and ReleaseMemory can follow a
 * start-up that got only part way.
 */
#include "memory/program_state.h"

WorkBuffer A, B, C, D;

AssetBlock ZortaBlock, Swars1Block, Swars2Block, Swars3Block, Swars4Block;
AssetBlock WordsBlock, StarBlock, FontBlock, SunsetBlock, SsunBlock;
AssetBlock TitleVertexBlock, TitleFaceBlock, FighterVertexBlock, FighterFaceBlock;
AssetBlock StarFieldBlock, TunnelTableBlock;

namespace {

// Pointers, so that the loops below change the globals themselves.
AssetBlock* const kBlocksInReleaseOrder[] = {
    &ZortaBlock,     &Swars1Block,        &Swars2Block,      &Swars3Block,
    &Swars4Block,    &StarFieldBlock,     &WordsBlock,       &TitleVertexBlock,
    &TitleFaceBlock, &FighterVertexBlock, &FighterFaceBlock, &StarBlock,
    &FontBlock,      &SunsetBlock,        &SsunBlock,        &TunnelTableBlock};

}  // namespace

void ForgetMemory() {
  // Frees nothing: a handle still held here would be lost.
  for (AssetBlock* block : kBlocksInReleaseOrder) *block = 0;
  A = B = C = D = WorkBuffer{};
}

void ReleaseMemory() {
  for (AssetBlock* block : kBlocksInReleaseOrder) {
    // Each entry is zeroed after its release, so a second call frees nothing twice.
    if (*block != 0) FreeBlock(*block);
    *block = 0;
  }
  WorkBuffer* buffers[] = {&A, &B, &C, &D};
  for (WorkBuffer* buffer : buffers) {
    if (buffer->segment != 0) FreeWorkBuffer(buffer->segment);
    *buffer = WorkBuffer{};
  }
}
