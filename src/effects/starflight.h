// The star flight: 3,001 stars turning about the horizontal screen axis, a
// bright band sliding down, and five strips of text in its place.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "memory/blockstore.h"

// BandRowOffsets[r] = 320 * r: both where the band starts and how long it is.
extern std::array<uint16_t, 201> BandRowOffsets;

// Start-up: fills BandRowOffsets.
void InitBandTable();

// 8,000 random stars (x -75..74, y and z -50..49) from the shared generator,
// with their x*y terms. Made once while preloading.
void MakeStarField(const WorkBuffer& block);

// Rotates and divides stars 0..lastIndex like ProjectVertices and adds 8 to
// the pixel of every star that lands on the screen.
void PlotStars(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
               int16_t lastIndex, std::span<const uint8_t, 65536> vertices,
               std::span<uint8_t, 64000> picture);

// Adds 8 to the 34 rows from `row` that lie on the screen, four pixels per
// 32-bit addition: a carry moves into the next pixel of the group of four and
// is lost at the group's end.
void AddBrightBand(int16_t row, std::span<uint8_t, 64000> picture);

// Adds byteCount bytes of source onto destination in 32-bit little-endian
// groups, with the same carries as the band. byteCount is a multiple of 4.
void AddPicture(std::span<const uint8_t> source, std::span<uint8_t> destination,
                uint16_t byteCount);

// The scene; returns at its music position, or at once when a key is waiting.
void RunStarFlight();
