/*
 * Checks the 3D projection against worked numbers: table entries, the fixed-point product, single
 * rotated points and runs over packed vertices. The fixture fills the tables before each test and
 * owns two 64K arrays, one of 8-byte vertices and one of 8-byte screen points. The later tests put
 * a vertex in, call ProjectVertices and read the point back, so results pass through the stored
 * layout.
 */
#include "effects/projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class ProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override { InitProjection(); }

  std::span<const uint8_t, 65536> Vertices() const {
    return std::span<const uint8_t, 65536>(vertices_.data(), 65536);
  }
  std::span<uint8_t, 65536> Points() { return std::span<uint8_t, 65536>(points_.data(), 65536); }

  // Vertices sit 8 bytes apart, which gives room for indices 0 to 8191; i is not checked.
  void PutVertex(int i, Vertex v) { std::memcpy(vertices_.data() + 8 * i, &v, 8); }
  ScreenPoint Point(int i) const { return ReadScreenPoint(std::span<const uint8_t, 65536>(points_.data(), 65536), i); }
  void FillPoints(uint8_t value) { std::fill(points_.begin(), points_.end(), value); }

  std::vector<uint8_t> vertices_ = std::vector<uint8_t>(65536);
  std::vector<uint8_t> points_ = std::vector<uint8_t>(65536);
};

TEST_F(ProjectionTest, TablesHoldRoundedSineAndCosine) {
  struct Entry {
    int angle;
    int32_t cos, sin;
  };
  // A turn has 256 steps and 1.0 is stored as 1024. One step gives a sine of 25.13, stored as 25,
  // while its cosine of 1023.69 rounds up to 1024.
  for (const Entry& e : {Entry{0, 1024, 0}, Entry{1, 1024, 25}, Entry{2, 1023, 50},
                         Entry{64, 0, 1024}, Entry{128, -1024, 0}, Entry{192, 0, -1024}}) {
    EXPECT_EQ(CosTable[e.angle], e.cos) << e.angle;
    EXPECT_EQ(SinTable[e.angle], e.sin) << e.angle;
  }
  EXPECT_EQ(RowOffsets[0], 0);
  EXPECT_EQ(RowOffsets[199], 63'680);
}

TEST(FixedProductTest, FloorsTheExactProduct) {
  EXPECT_EQ(FixedProduct(-200, 1), -1);
  EXPECT_EQ(FixedProduct(200, 1), 0);
  EXPECT_EQ(FixedProduct(1024, -1024), -1024);
  // The product needs more than 32 bits before the shift.
  EXPECT_EQ(FixedProduct(3'000'000, 3'000'000), int32_t((int64_t(3'000'000) * 3'000'000) >> 10));
}

TEST_F(ProjectionTest, StatedVerticesRotateAndLandExactly) {
  struct Case {
    const char* what;
    int16_t pitch, yaw, roll;
    // The fourth word carries x * y / 1024 and is taken off the rotated sum. In the wrapped case
    // that makes 200 + 39 - (-24) = 263.
    Vertex vertex;
    int32_t rx, ry, rz;
    uint16_t sx, sy;
    uint16_t offScreen;
  };
  // The screen position is centre + 256 * coordinate / (z' - 120), the quotient cut toward zero.
  // For the identity case the divisor is -90, giving 160 - 28 = 132 and 100 - 56 = 44. With
  // divisor 0 the product is added undivided: 160 + 256 = 416, while x = 256 gives 65,536 + 160,
  // which wraps to 160 in 16 bits.
  const Case cases[] = {
      {"identity", 0, 0, 0, {10, 20, 30, 0}, 10, 20, 30, 132, 44, 0},
      {"negative x*y comes out one lower", 0, 0, 0, {10, -20, 30, 0}, 9, -21, 29, 135, 159, 0},
      {"pitch quarter turn", 64, 0, 0, {10, 20, 30, 0}, 10, -30, 20, 135, 176, 0},
      {"yaw quarter turn", 0, 64, 0, {10, 20, 30, 0}, 30, 20, -10, 101, 61, 0},
      {"roll quarter turn", 0, 0, 64, {10, 20, 30, 0}, -20, 10, 30, 216, 72, 0},
      {"angles wrap modulo 256", 320, -192, 256, {10, 20, 30, 0}, 20, -30, -10, 121, 159, 0},
      {"origin at odd angles", 37, 200, 91, {0, 0, 0, 0}, 0, 0, 0, 160, 100, 0},
      {"den 0 takes no division", 0, 0, 0, {1, 1, 120, 0}, 1, 1, 120, 416, 356, 1},
      {"wrapped x*y term", 0, 0, 0, {200, 200, 0, -24}, 263, 263, 63, uint16_t(-1021),
       uint16_t(-1081), 1},
      {"wrapped screen coordinate counts as on-screen", 0, 0, 0, {256, 0, 120, 0}, 256, 0, 120,
       160, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rotation r = BuildRotation(c.pitch, c.yaw, c.roll);
    const ProjectedPoint p = ProjectPoint(r, c.vertex, CentreOf(160, 100), 120);
    EXPECT_EQ(p.x, c.rx);
    EXPECT_EQ(p.y, c.ry);
    EXPECT_EQ(p.z, c.rz);
    PutVertex(0, c.vertex);
    ProjectVertices(c.pitch, c.yaw, c.roll, CentreOf(160, 100), 120, 0, Vertices(), Points());
    EXPECT_EQ(uint16_t(Point(0).x), c.sx);
    EXPECT_EQ(uint16_t(Point(0).y), c.sy);
    EXPECT_EQ(Point(0).offScreen, c.offScreen);
  }
}

TEST_F(ProjectionTest, LastIndexBoundsTheWrittenPointsAndTheSpareWordStays) {
  PutVertex(0, {10, 20, 30, 0});
  PutVertex(1, {10, 20, 30, 0});
  FillPoints(0xEE);
  // The last index is inclusive: -1 leaves the filler alone, 0 writes point 0 and stops before
  // point 1.
  ProjectVertices(0, 0, 0, CentreOf(160, 100), 120, -1, Vertices(), Points());
  EXPECT_EQ(uint16_t(Point(0).x), 0xEEEE);

  ProjectVertices(0, 0, 0, CentreOf(160, 100), 120, 0, Vertices(), Points());
  EXPECT_EQ(Point(0).x, 132);
  EXPECT_EQ(Point(0).spare, 0xEEEE);
  EXPECT_EQ(uint16_t(Point(1).x), 0xEEEE);
}

TEST_F(ProjectionTest, OffScreenFlagsNegativeAndLargeCoordinates) {
  // Centres that put the origin just inside and just outside each edge.
  struct Case {
    int32_t cx, cy;
    uint16_t offScreen;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{319, 199, 0}, Case{-1, 100, 1}, Case{160, -1, 1},
                        Case{320, 100, 1}, Case{160, 200, 1}}) {
    // The origin projects exactly onto the centre, so the centre's own coordinates are what gets
    // tested against 0..319 and 0..199.
    ProjectVertices(0, 0, 0, CentreOf(c.cx, c.cy), 120, 0, Vertices(), Points());
    EXPECT_EQ(Point(0).offScreen, c.offScreen) << c.cx << "," << c.cy;
  }
}

}  // namespace
