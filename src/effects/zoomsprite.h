// The zooming sprite: a 128x128 square of "star.mat" swings across a black
// screen on a path of 8-bit angles while it shrinks to a single pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// cos and sin of i/256 turns times 256, rounded, for i = 0..260.
extern std::array<int16_t, 261> PathCos, PathSin;

// Start-up: fills PathCos and PathSin.
void FillPathTables();

// Draws the 128-byte-wide sprite as a square of size + 1 pixels centred on
// (x, y), picking source rows and columns by truncation. Only the part that
// lies on the picture is drawn.
void BlitScaledSprite(int16_t x, int16_t y, uint16_t size, std::span<const uint8_t, 16384> sprite,
                      std::span<uint8_t, 64000> picture);

// The scene: 32 retraces, then the cue (0, 2) and a fade to black. Returns at
// once when a key is waiting at one of its tests.
void RunZoomSprite();
