// Rotation and perspective for the star and wireframe effects: fixed-point
// sine and cosine tables, a rotation built from three 8-bit angles, and the
// integer projection of vertices onto the 320x200 screen.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "assets/mesh.h"

// 10 fraction bits: 1.0 is 1024. Entries 0..260 for angles in 1/256 turns;
// lookups use angle mod 256.
extern std::array<int32_t, 261> CosTable, SinTable;
// RowOffsets[r] = 320 * r, the start of screen row r.
extern std::array<uint16_t, 221> RowOffsets;

// The fixed-point product: floor(a * b / 1024) from the exact 64-bit product.
constexpr int32_t FixedProduct(int32_t a, int32_t b) {
  return int32_t((int64_t(a) * int64_t(b)) >> 10);
}

// The nine matrix entries and the three pair products r11*r12, r21*r22,
// r31*r32 that the two-multiplication row form subtracts.
struct Rotation {
  int32_t r11, r12, r13;
  int32_t r21, r22, r23;
  int32_t r31, r32, r33;
  int32_t p1, p2, p3;
};

// An 8-byte projected point: x, y, offScreen, and a fourth word the
// projection never writes.
struct ScreenPoint {
  int16_t x, y;
  uint16_t offScreen;
  uint16_t spare;
};

// The view axis on the screen: x in the upper 16 bits, y in the lower 16.
constexpr uint32_t CentreOf(int32_t x, int32_t y) {
  return (uint32_t(uint16_t(x)) << 16) | uint16_t(y);
}

struct ProjectedPoint {
  int32_t x, y, z;    // rotated coordinates X', Y', Z'
  int32_t den;        // Z' - distance
  uint16_t sx, sy;    // screen position, low 16 bits
};

// Angles in 1/256 turns; only their low 8 bits count.
Rotation BuildRotation(int16_t pitch, int16_t yaw, int16_t roll);

// Turns a vertex by the rotation with the vertex's own x*y term.
inline void RotatePoint(const Rotation& r, const Vertex& v, int32_t& rx, int32_t& ry,
                        int32_t& rz) {
  const int32_t x = v.x, y = v.y, z = v.z, xy = v.xy;
  rx = FixedProduct(y + r.r11, x + r.r12) + FixedProduct(z, r.r13) - xy - r.p1;
  ry = FixedProduct(y + r.r21, x + r.r22) + FixedProduct(z, r.r23) - xy - r.p2;
  rz = FixedProduct(y + r.r31, x + r.r32) + FixedProduct(z, r.r33) - xy - r.p3;
}

// Rotation and perspective divide of one vertex; den 0 takes no division.
ProjectedPoint ProjectPoint(const Rotation& rotation, const Vertex& vertex, uint32_t centre,
                            int32_t distance);

// Projects vertices 0..lastIndex of the vertex block into the same indices
// of the point block, none when lastIndex is negative.
void ProjectVertices(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
                     int16_t lastIndex, std::span<const uint8_t, 65536> vertices,
                     std::span<uint8_t, 65536> points);

// Vertex record i of a block (8i lies inside the block).
Vertex ReadVertex(std::span<const uint8_t, 65536> block, uint32_t i);
ScreenPoint ReadScreenPoint(std::span<const uint8_t, 65536> block, uint32_t i);

// Start-up: the two angle tables, the row offsets and the line colour.
void InitProjection();
