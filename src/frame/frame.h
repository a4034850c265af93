// The program frame: start-up, the requirement check, the work buffers, the
// preloading of every asset into its block, the show, and the exit.
#pragma once

inline constexpr const char* kRequirementMessage =
    "This demo requires 1 Mb of XMS, 1 Mb of EMS and 570 Kb of free base memory. ";
inline constexpr const char* kExitLines[3] = {
    "Zephyr Dive", "A 1996 Zorta contribution to the Quelta Party IV",
    "Special thanks to BWSB author for the player"};

// The program: runs once from start-up to exit.
void RunZephyrDive();
