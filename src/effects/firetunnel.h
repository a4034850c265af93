// The fire tunnel: a fire simulated at half horizontal resolution in the
// lower half of B, shown as the walls of a tunnel through a table that maps
// every two-pixel screen cell to a byte of the fire (angle around the axis to
// the fire column, distance from the axis to the fire row).
#pragma once

#include <array>
#include <cstdint>
#include <span>

// 320 * y for y = 0..202: the start of fire row y.
extern std::array<uint16_t, 203> FireRowOffsets;
// 320 * y for y = 0..200: where BuildTunnelTable puts row y.
extern std::array<uint16_t, 201> TunnelRows;

// Start-up (frame tables): fills FireRowOffsets.
void FillFireRowOffsets();
// Start-up (module): fills TunnelRows.
void InitTunnel();
// 32,000 little-endian fire offsets into bytes 0..63,999; entry (x, y) at
// byte 320y + 2x serves screen pixels 2x and 2x + 1 of row y.
void BuildTunnelTable(std::span<uint8_t, 65536> buffer);
// The mode set with its default palette, then entries 1..160 dark red to white.
void SetFirePalette();

// The filters run in place, ascending, on cells of two bytes at even offsets;
// each cell takes the value computed from the even bytes of its neighbours.
// Rows 100..199, four neighbours with the one below counted twice.
void SpreadFire(std::span<uint8_t, 65536> fire);
// The same over 8,000 cells from byte 56,000, offsets wrapping at 65,536.
void SpreadFireLow(std::span<uint8_t, 65536> fire);
// Rows 100..199, the cell itself, the one above and twice the one below.
void SmoothFireVertical(std::span<uint8_t, 65536> fire);
// The tunnel straight into the screen: one table entry per two pixels.
void DrawTunnel(std::span<const uint8_t, 65536> table, std::span<const uint8_t, 65536> fire);

// The scene: four fire phases on the music's orders, the last 251 retraces,
// then fades to white and to black. Returns at once when a key is waiting at
// a retrace's key test.
void RunFireTunnel();
