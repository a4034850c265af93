// The program frame: start-up, the requirement check, the work buffers, the
// preloading of every asset into its block, the show, and the exit.
#pragma once

#include "assets/blockstore.h"

// The four work buffers, owned by the frame for the whole run.
extern WorkBuffer A, B, C, D;

// The sixteen asset blocks, in the order they are taken.
extern AssetBlock ZortaBlock, Swars1Block, Swars2Block, Swars3Block, Swars4Block;
extern AssetBlock WordsBlock, StarBlock, FontBlock, SunsetBlock, SsunBlock;
extern AssetBlock TitleVertexBlock, TitleFaceBlock, FighterVertexBlock, FighterFaceBlock;
extern AssetBlock StarFieldBlock, TunnelTableBlock;

inline constexpr const char* kRequirementMessage =
    "This demo requires 1 Mb of XMS, 1 Mb of EMS and 570 Kb of free base memory. ";
inline constexpr const char* kExitLines[3] = {
    "Zephyr Dive", "A 1996 Zorta contribution to the Quelta Party IV",
    "Special thanks to BWSB author for the player"};

// The program: runs once from start-up to exit.
void RunZephyrDive();
// Frees whatever blocks and work buffers are taken (every way out).
void ReleaseMemory();
