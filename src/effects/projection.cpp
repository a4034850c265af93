/*
 * Turns blocks of 8-byte vertices into 8-byte screen points with integer arithmetic.
 * ProjectVertices builds one rotation from three angles, then reads, rotates and divides vertex by
 * vertex and flags points outside the 320x200 screen. InitProjection must run first, as the
 * rotation reads its cosine and sine tables.
 */
#include "effects/projection.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/wiremesh.h"

// Records are read and written as the machine's own little-endian words.
static_assert(std::endian::native == std::endian::little);

std::array<int32_t, 261> CosTable, SinTable;
std::array<uint16_t, 221> RowOffsets;

Rotation BuildRotation(int16_t pitch, int16_t yaw, int16_t roll) {
  const int32_t cP = CosTable[pitch & 255], sP = SinTable[pitch & 255];
  const int32_t cY = CosTable[yaw & 255], sY = SinTable[yaw & 255];
  const int32_t cR = CosTable[roll & 255], sR = SinTable[roll & 255];
  auto m = FixedProduct;
  Rotation r;
  r.r11 = m(cY, cR) + m(m(sP, sY), sR);
  r.r12 = m(-sR, cY) + m(m(sP, sY), cR);
  r.r13 = m(sY, cP);
  r.r21 = m(sR, cP);
  r.r22 = m(cR, cP);
  r.r23 = -sP;
  r.r31 = m(-cR, sY) + m(m(sP, sR), cY);
  r.r32 = m(sY, sR) + m(m(sP, cY), cR);
  r.r33 = m(cP, cY);
  // (y + r11) * (x + r12) holds x*r11 + y*r12 plus x*y and r11*r12; RotatePoint takes the last two
  // off again, so each pair product is worked out once per rotation.
  r.p1 = m(r.r11, r.r12);
  r.p2 = m(r.r21, r.r22);
  r.p3 = m(r.r31, r.r32);
  return r;
}

ProjectedPoint ProjectPoint(const Rotation& rotation, const Vertex& vertex, uint32_t centre,
                            int32_t distance) {
  ProjectedPoint p;
  RotatePoint(rotation, vertex, p.x, p.y, p.z);
  // The rotated values stay far inside 32 bits; only the caller's distance
  // can make the difference wrap.
  p.den = int32_t(uint32_t(p.z) - uint32_t(distance));
  const int32_t centreX = int16_t(centre >> 16), centreY = int16_t(centre);
  const int32_t scaledX = p.x * 256, scaledY = p.y * 256;
  if (p.den != 0) {
    // With z 0 and distance 512, den is -512, so x 100 gives 25,600 / -512 = -50 and lands at
    // column 110 for a centre of 160: a negative den mirrors both axes.
    p.sx = uint16_t(centreX + scaledX / p.den);
    p.sy = uint16_t(centreY + scaledY / p.den);
  } else {
    p.sx = uint16_t(centreX + scaledX);
    p.sy = uint16_t(centreY + scaledY);
  }
  return p;
}

Vertex ReadVertex(std::span<const uint8_t, 65536> block, uint32_t i) {
  Vertex v;
  // The mask wraps index 8,192 back to record 0, and multiples of 8 keep a record from running
  // over the block's end.
  std::memcpy(&v, block.data() + ((8 * i) & 0xFFFF), sizeof v);
  return v;
}

ScreenPoint ReadScreenPoint(std::span<const uint8_t, 65536> block, uint32_t i) {
  ScreenPoint p;
  std::memcpy(&p, block.data() + ((8 * i) & 0xFFFF), sizeof p);
  return p;
}

void ProjectVertices(int16_t pitch, int16_t yaw, int16_t roll, uint32_t centre, int32_t distance,
                     int16_t lastIndex, std::span<const uint8_t, 65536> vertices,
                     std::span<uint8_t, 65536> points) {
  const Rotation rotation = BuildRotation(pitch, yaw, roll);
  // A block holds 8,192 records; none lies beyond it.
  const int32_t last = lastIndex < 8191 ? lastIndex : 8191;
  for (int32_t i = 0; i <= last; ++i) {
    const ProjectedPoint p = ProjectPoint(rotation, ReadVertex(vertices, i), centre, distance);
    // Being unsigned, a position of -1 reads as 65,535, so one comparison per axis catches both
    // edges.
    const uint16_t words[3] = {p.sx, p.sy, uint16_t(p.sy > 199 || p.sx > 319 ? 1 : 0)};
    std::memcpy(points.data() + 8 * i, words, sizeof words);  // the fourth word stays
  }
}

void InitProjection() {
  for (int i = 0; i <= 260; ++i) {
    // 64 steps are a quarter turn: cosine 0, sine 1024.
    const double angle = i * std::numbers::pi / 128.0;
    CosTable[i] = int32_t(std::lround(std::cos(angle) * 1024.0));
    SinTable[i] = int32_t(std::lround(std::sin(angle) * 1024.0));
  }
  for (int r = 0; r <= 220; ++r) RowOffsets[r] = uint16_t(r * 320);
  LineColour = 1;
}
