// The program's long-lived memory: the four work buffers and the sixteen
// asset blocks that the frame takes at start-up and every scene borrows, and
// their release on every way out.
#pragma once

#include "memory/blockstore.h"

// The four work buffers, allocated A, B, C, D.
extern WorkBuffer A, B, C, D;

// The sixteen asset blocks, in the order they are taken.
extern AssetBlock ZortaBlock, Swars1Block, Swars2Block, Swars3Block, Swars4Block;
extern AssetBlock WordsBlock, StarBlock, FontBlock, SunsetBlock, SsunBlock;
extern AssetBlock TitleVertexBlock, TitleFaceBlock, FighterVertexBlock, FighterFaceBlock;
extern AssetBlock StarFieldBlock, TunnelTableBlock;

// At program start nothing is held.
void ForgetMemory();
// Frees whatever blocks and work buffers are taken, the blocks in the order
// the exit releases them, then A, B, C, D.
void ReleaseMemory();
