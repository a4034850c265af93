#include "effects/wiremesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/mesh.h"
#include "effects/projection.h"
#include "support/headless_run.h"
#include "support/show_events.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

struct Picture {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64000);
  std::span<uint8_t, 64000> span() { return std::span<uint8_t, 64000>(bytes.data(), 64000); }
  uint8_t at(int x, int y) const { return bytes[y * 320 + x]; }
  // Every lit pixel, row by row.
  Pixels Lit() const {
    Pixels lit;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (at(x, y) != 0) lit.emplace_back(x, y);
    return lit;
  }
};

TEST(DrawLineTest, VisitsTheStartButNotTheEndAndOnlyOnScreen) {
  struct Case {
    const char* what;
    int16_t x1, y1, x2, y2;
    Pixels lit;
  };
  const Case cases[] = {
      {"rightwards", 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {"leftwards", 3, 0, 0, 0, {{1, 0}, {2, 0}, {3, 0}}},
      {"one diagonal step", 0, 0, 2, 1, {{0, 0}, {1, 1}}},
      {"shallow slope", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"steep slope", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
      {"equal end points", 7, 7, 7, 7, {}},
      {"clipped per pixel", -10, 5, 10, 5,
       {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}}},
      // 30,000 - (-30,000) wraps to -5,536 in 16 bits: the walk goes left,
      // away from the screen.
      {"16-bit difference wraps", -30000, 0, 30000, 0, {}},
  };
  SetLineColour(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture picture;
    DrawLine(c.x1, c.y1, c.x2, c.y2, picture.span());
    EXPECT_EQ(picture.Lit(), c.lit);
  }
}

// The walk as specified, pixel by pixel: 16-bit registers, each pixel
// drawn only when it is on the screen.
void ReferenceLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Picture& picture) {
  if (x1 == x2 && y1 == y2) return;
  const int16_t dx = int16_t(x2 - x1), dy = int16_t(y2 - y1);
  const uint16_t absX = uint16_t(dx < 0 ? -dx : dx), absY = uint16_t(dy < 0 ? -dy : dy);
  const bool xMajor = absX >= absY;
  const uint16_t major = xMajor ? absX : absY, minor = xMajor ? absY : absX;
  uint16_t d = uint16_t(2 * minor - major), x = uint16_t(x1), y = uint16_t(y1);
  for (uint32_t n = major; n != 0; --n) {
    if (x <= 319 && y <= 199) ++picture.bytes[y * 320u + x];
    const bool diagonal = int16_t(d) >= 0;
    if (diagonal || xMajor) x = uint16_t(x + (dx < 0 ? -1 : 1));
    if (diagonal || !xMajor) y = uint16_t(y + (dy < 0 ? -1 : 1));
    d = uint16_t(d + 2 * minor - (diagonal ? 2 * major : 0));
  }
}

// Lines in every direction and of every slope, from the corners and the
// middle of the screen, wholly on it or leaving it, add up pixel for pixel
// as the specified walk does.
TEST(DrawLineTest, EveryDirectionAndSlopeWalksAsSpecified) {
  SetLineColour(1);
  const int16_t starts[][2] = {{0, 0}, {319, 199}, {319, 0}, {0, 199}, {160, 100}, {3, 197}};
  Picture drawn, expected;
  int lines = 0;
  for (const auto& start : starts) {
    for (int16_t x = -40; x <= 360; x += 7) {
      for (int16_t y = -30; y <= 230; y += 9) {
        DrawLine(start[0], start[1], x, y, drawn.span());
        ReferenceLine(start[0], start[1], x, y, expected);
        ++lines;
      }
    }
  }
  EXPECT_GT(lines, 10'000);
  EXPECT_TRUE(drawn.bytes == expected.bytes);
}

TEST(DrawLineTest, AddsTheLowByteOfTheColourWrapping) {
  Picture picture;
  picture.bytes[0] = 254;
  SetLineColour(0x106);
  DrawLine(0, 0, 2, 0, picture.span());
  EXPECT_EQ(picture.at(0, 0), 4);
  EXPECT_EQ(picture.at(1, 0), 6);
  SetLineColour(1);
}

class DrawWireMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitProjection();
    SetLineColour(1);
  }
  template <std::size_t N>
  static std::span<uint8_t, N> Fixed(std::vector<uint8_t>& v) {
    return std::span<uint8_t, N>(v.data(), N);
  }
  void PutPoint(int i, int16_t x, int16_t y) {
    const ScreenPoint p{x, y, uint16_t(uint16_t(x) > 319 || uint16_t(y) > 199), 0};
    std::memcpy(points.data() + 8 * i, &p, 8);
  }
  void PutFace(int f, uint16_t a, uint16_t b, uint16_t c) {
    const uint16_t words[4] = {a, b, c, 0};
    std::memcpy(faces.data() + 8 * f, words, 8);
  }
  void PutVertex(int i, Vertex v) { std::memcpy(vertices.data() + 8 * i, &v, 8); }
  void Draw(int16_t lastVertex, int16_t firstFace, int16_t lastFace) {
    DrawWireMesh(0, 0, 0, CentreOf(160, 100), 120, lastVertex, firstFace, lastFace,
                 Fixed<65536>(vertices), Fixed<65536>(points), Fixed<65536>(faces),
                 picture.span());
  }

  std::vector<uint8_t> vertices = std::vector<uint8_t>(65536);
  std::vector<uint8_t> points = std::vector<uint8_t>(65536);
  std::vector<uint8_t> faces = std::vector<uint8_t>(65536);
  Picture picture;
};

TEST_F(DrawWireMeshTest, StoredPointsAndFaceRanges) {
  struct Case {
    const char* what;
    int16_t lastVertex, firstFace, lastFace;
    bool projected;  // point 0 was overwritten by the projection
    bool drawn;
  };
  const Case cases[] = {
      {"lastVertex 0 draws from the stored points", 0, 0, 0, false, true},
      {"firstFace above lastFace still projects", 1, 1, 0, true, false},
      {"projects and draws", 1, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    picture = Picture{};
    // Vertices (10, 20, 30) and the origin project to (132, 44) and (160, 100).
    PutVertex(0, {10, 20, 30, 0});
    PutVertex(1, {0, 0, 0, 0});
    PutPoint(0, 10, 10);
    PutPoint(1, 20, 10);
    PutFace(0, 0, 1, 1);
    Draw(c.lastVertex, c.firstFace, c.lastFace);
    EXPECT_EQ(ReadScreenPoint(Fixed<65536>(points), 0).x, c.projected ? 132 : 10);
    EXPECT_EQ(!picture.Lit().empty(), c.drawn);
  }
}

TEST_F(DrawWireMeshTest, CornerBGainsTwiceCornerCOnceCornerANever) {
  PutPoint(0, 10, 10);  // a
  PutPoint(1, 30, 10);  // b
  PutPoint(2, 10, 30);  // c
  PutFace(0, 0, 1, 2);
  Draw(0, 0, 0);
  EXPECT_EQ(picture.at(30, 10), 2);
  EXPECT_EQ(picture.at(10, 30), 1);
  EXPECT_EQ(picture.at(10, 10), 0);
}

TEST_F(DrawWireMeshTest, FaceWithAllCornersOffScreenIsSkippedEvenWhereItCrosses) {
  PutPoint(0, -50, 100);
  PutPoint(1, 400, 100);
  PutPoint(2, 160, -50);
  PutFace(0, 0, 1, 2);
  Draw(0, 0, 0);
  EXPECT_TRUE(picture.Lit().empty());

  // One corner on the screen: all three edges appear, cut to the screen.
  PutPoint(2, 160, 50);
  Draw(0, 0, 0);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(picture.at(x, 100), 1) << x;
  EXPECT_EQ(picture.at(160, 50), 1);
  int left = 0, right = 0;
  for (int y = 51; y < 100; ++y)
    for (int x = 0; x < 320; ++x)
      if (picture.at(x, y) != 0) ++(x < 160 ? left : right);
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
}

// The scenes know the meshes' counts as fixed numbers; the stand-in files
// must have them, with every face on the mesh's own vertices, and the title's
// three face ranges must be separate parts.
TEST(StandInMeshes, AgreeWithTheScenesFixedCounts) {
  struct Mesh {
    const char* name;
    int16_t vertices, faces;
    std::vector<int> partStarts;  // first face of each part
  };
  const Mesh meshes[] = {{"zdive3d.mat", 658, 1260, {0, 382, 556}},
                         {"tie3d.mat", 2956, 5760, {0}}};
  for (const Mesh& mesh : meshes) {
    SCOPED_TRACE(mesh.name);
    int16_t vertices = 0, faces = 0;
    std::vector<std::set<int>> partVertices(mesh.partStarts.size());
    const int code = RunOnMachine(
        [&] {
          const WorkBuffer b = WorkBufferAt(AllocWorkBuffer());
          const WorkBuffer d = WorkBufferAt(AllocWorkBuffer());
          vertices = LoadVertices(b, mesh.name);
          faces = LoadFaces(d, mesh.name);
          std::size_t part = 0;
          for (int f = 0; f < faces; ++f) {
            while (part + 1 < mesh.partStarts.size() && f >= mesh.partStarts[part + 1]) ++part;
            const Face face = FaceAt(d, f);
            for (uint16_t corner : {face.a, face.b, face.c}) {
              EXPECT_LT(corner, vertices) << "face " << f;
              partVertices[part].insert(corner);
            }
          }
        },
        StandInConfig());
    ASSERT_EQ(code, 0);
    EXPECT_EQ(vertices, mesh.vertices);
    EXPECT_EQ(faces, mesh.faces);
    for (std::size_t p = 0; p < partVertices.size(); ++p)
      for (std::size_t q = p + 1; q < partVertices.size(); ++q) {
        int shared = 0;
        for (int v : partVertices[p]) shared += int(partVertices[q].count(v));
        EXPECT_EQ(shared, 0) << "parts " << p << " and " << q;
      }
  }
}

// The whole show without a key: the fixed phases of the 3D scenes last
// their retraces, and the phases that wait for the music end where it says.
TEST(ShowRun, MeshPhasesLastTheirRetracesAndEndOnTheMusic) {
  const ShowRecord& show = WholeShow();
  ASSERT_EQ(show.run.exitCode, 0);
  EXPECT_EQ(show.Phase("TitleWait") - show.Phase("TitleGather"), 51u);
  EXPECT_EQ(show.Phase("TitleTurn") - show.Phase("TitleApproach"), 36u);
  EXPECT_EQ(show.Phase("FighterRollAway") - show.Phase("FighterArrival"), 151u);
  EXPECT_EQ(show.Phase("FighterClimb") - show.Phase("FighterRollAway"), 129u);
  EXPECT_GE(show.Value("StarFlightEnd", "row"), 35);
  EXPECT_GE(show.Value("TitleCloseIn", "order"), 8);
  EXPECT_GE(show.Value("TitleFade", "order"), 9);
  EXPECT_GE(show.Value("FighterFade", "order"), 12);
  EXPECT_GE(show.Value("FighterFade", "row"), 30);
  // The title waits for its cue (7, 0) between gathering and approach.
  EXPECT_GT(show.Phase("TitleApproach"), show.Phase("TitleWait"));
  const MusicStatus approach = show.MusicAt(show.Phase("TitleApproach") + 1);
  EXPECT_GE(approach.order, 7);
}

}  // namespace
