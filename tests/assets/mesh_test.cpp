// Mesh files: the character scanner, the records it writes, the product
// terms, the preloading step, and the files that end the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>


#include "assets/mesh.h"
#include "memory/program_state.h"
#include "support/headless_run.h"

namespace {

void WriteText(const std::string& dir, const std::string& name, const std::string& text) {
  // Binary mode writes each newline as one byte on every platform, so the scanner gets exactly the
  // text of the case.
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out << text;
}

// A vertex record's four words, copied out of the work buffer so that whole lists can be compared
// with one EXPECT_EQ.
struct V {
  int16_t x, y, z, xy;
  bool operator==(const V&) const = default;
};
// GoogleTest finds this operator and prints the coordinates when a comparison fails, instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const V& v) {
  return out << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.xy << ")";
}

// Loads the vertices of a file; returns the count and the first records.
std::pair<int, std::vector<V>> Vertices(const std::string& dir, const std::string& text,
                                        int records, bool products = false) {
  WriteText(dir, "v.mat", text);
  // No good file has a count of -1, so this value in a failure shows that the load never returned.
  int count = -1;
  std::vector<V> out;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    const WorkBuffer target = NewWorkBuffer();
    count = LoadVertices(target, "v.mat");
    if (products) ComputeXyTerms(target);
    // The caller may ask for more records than the file has, to see that those behind the last
    // vertex stay zero.
    for (int i = 0; i < records; ++i) {
      const Vertex v = VertexAt(target, i);
      out.push_back({v.x, v.y, v.z, v.xy});
    }
  });
  // An ASSERT cannot be used in a function that returns a value, so after a failed run the list
  // may be shorter than asked for.
  EXPECT_EQ(run.exitCode, 0) << text;
  EXPECT_EQ(run.report.openFiles, 0u);
  return {count, out};
}

TEST(MeshScanner, ReadsTheVertexSection) {
  const std::string dir = TestDirectory("mesh-vertices");
  const auto [count, vertices] =
      Vertices(dir, "x 2 *****1 2 3 -4 5 6\ns 1 *********** 0 1 0\n", 3, true);
  EXPECT_EQ(count, 2);
  // The products 2 and -20 are too small to give a term: both truncate to 0, where rounding down
  // would make the second -1. The third record is zero, so the numbers of the face section were
  // not taken for a vertex.
  EXPECT_EQ(vertices, (std::vector<V>{{1, 2, 3, 0}, {-4, 5, 6, 0}, {0, 0, 0, 0}}));
}

TEST(MeshScanner, StarsAndMarkers) {
  const std::string dir = TestDirectory("mesh-stars");
  struct Case {
    const char* text;
    int count;
    std::vector<V> vertices;
  };
  // In the first case the count's own '*' leaves four, so the fifth is the one before the 4, and 1
  // 2 3 is skipped as text between stars. In the second a space ends the count, and all five stars
  // must still come: two, one and two around the 7 and the 8.
  const Case cases[] = {
      // The '*' that ends the count is not one of the five.
      {"x2*****1 2 3 *4 5 6 7 8 9", 2, {{4, 5, 6, 0}, {7, 8, 9, 0}}},
      // Digits between the stars are skipped; everything before the first
      // 'x' is skipped, capitals included.
      {"MESH X 9\nx 1 **7*8** 10 20 30", 1, {{10, 20, 30, 0}}},
      // The last number may end at the end of the file.
      {"x1 *****-1 -2 -3", 1, {{-1, -2, -3, 0}}},
  };
  for (const Case& c : cases) {
    const auto [count, vertices] = Vertices(dir, c.text, int(c.vertices.size()));
    EXPECT_EQ(count, c.count) << c.text;
    EXPECT_EQ(vertices, c.vertices) << c.text;
  }
}

TEST(MeshScanner, NumberTexts) {
  const std::string dir = TestDirectory("mesh-numbers");
  // 12: and 7/ are invalid; '-' alone is 0; only the first ten characters of
  // 123456789012 count (1234567890, whose low 16 bits are 722); values keep
  // their low 16 bits; a letter separates 1a2 into 1 and 2.
  const auto [count, vertices] =
      Vertices(dir, "x 3 ***** 12: 7/ - 123456789012 65535 -32769 1a2 40000", 3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(vertices, (std::vector<V>{{0, 0, 0, 0}, {722, -1, 32767, 0}, {1, 2, -25536, 0}}));
}

TEST(MeshScanner, ProductTerms) {
  const std::string dir = TestDirectory("mesh-products");
  const auto [count, vertices] = Vertices(
      dir, "x 5 ***** 100 100 0 -100 100 0 200 200 0 -200 200 0 181 181 0", 6, true);
  EXPECT_EQ(count, 5);
  // Truncation toward zero; 40,000 wraps to -25,536 and -40,000 to 25,536.
  const int16_t xy[] = {9, -9, -24, 24, 31, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(vertices[i].xy, xy[i]) << i;
}

TEST(MeshScanner, ReadsTheFaceSection) {
  const std::string dir = TestDirectory("mesh-faces");
  // The face count follows the first 's'; its eleven stars may hold digits.
  WriteText(dir, "f.mat", "x 1 ***** 1 1 1\ns2 ****5******** 0 1 2\n3 4 5");
  int count = -1;
  std::vector<Face> faces;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    const WorkBuffer target = NewWorkBuffer();
    // The marker covers eight records of 8 bytes, more than the three read back, so a word the
    // loader did not write shows as EEEEh.
    std::fill_n(target.data, 64, uint8_t(0xEE));
    count = LoadFaces(target, "f.mat");
    for (int i = 0; i < 3; ++i) faces.push_back(FaceAt(target, i));
  });
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(count, 2);
  // The fourth word of a record is stepped over, not written.
  EXPECT_EQ(faces[0].a, 0);
  EXPECT_EQ(faces[0].b, 1);
  EXPECT_EQ(faces[0].c, 2);
  EXPECT_EQ(faces[0].reserved, 0xEEEE);
  EXPECT_EQ(faces[1].a, 3);
  EXPECT_EQ(faces[1].c, 5);
  // With a count of 2 the third record must keep its marker.
  EXPECT_EQ(faces[2].a, 0xEEEE);
}

std::string Numbers(int count) {
  std::string text;
  // The values repeat 0 to 99, with a line break after every twelfth. A separator follows the last
  // number too, so the text appended next cannot run into it.
  for (int i = 0; i < count; ++i) text += std::to_string(i % 100) + (i % 12 == 11 ? "\n" : " ");
  return text;
}

TEST(MeshScanner, BadFilesEndTheProgramCleanly) {
  const std::string dir = TestDirectory("mesh-bad");
  // The smallest complete face section. It follows the vertex cases, so that a bad vertex count is
  // the only thing wrong with them.
  const std::string faces = "s 1 *********** 0 0 0\n";
  struct Case {
    const char* what;
    std::string text;
    int exitCode;
    std::string line;  // "" when the file loads
  };
  const std::string corrupt = "Corrupt data file \"m.mat\": ";
  // The messages number vertices and faces from 0: in "cut short" vertex 0 is complete and vertex
  // 1 has one coordinate of three. The files at and just past each limit carry all their numbers,
  // so 8001 and 8188 are refused for the count itself. With 8 bytes a record, 8000 vertices take
  // 64,000 bytes and 8187 faces 65,496, both within a 65,536-byte buffer.
  const Case cases[] = {
      {"no 'x'", "nothing here", 100, corrupt + "it ends before the vertex count's marker 'x'."},
      {"no count", "x ****", 100, corrupt + "it ends before the vertex count."},
      {"four stars", "x 2 ****", 100, corrupt + "it ends before the five '*' after the vertex count."},
      {"cut short", "x 2 ***** 1 2 3 4", 100,
       corrupt + "it ends before the coordinates of vertex 1 (of 2)."},
      {"count 0", "x 0 *****" + faces, 100, corrupt + "its vertex count is 0; it must be 1 to 8000."},
      {"negative count", "x -3 *****" + faces, 100,
       corrupt + "its vertex count is -3; it must be 1 to 8000."},
      {"8001 vertices", "x 8001 *****" + Numbers(3 * 8001) + faces, 100,
       corrupt + "its vertex count is 8001; it must be 1 to 8000."},
      {"8000 vertices", "x 8000 *****" + Numbers(3 * 8000) + faces, 0, ""},
      {"no 's'", "x 1 ***** 1 2 3", 100, corrupt + "it ends before the face count's marker 's'."},
      {"ten stars", "x 1 ***** 1 2 3 s 1 **********", 100,
       corrupt + "it ends before the eleven '*' after the face count."},
      {"faces cut short", "x 1 ***** 1 2 3 s 2 *********** 0 0 0 0", 100,
       corrupt + "it ends before the vertex indices of face 1 (of 2)."},
      {"face count 0", "x 1 ***** 1 2 3 s 0 ***********", 100,
       corrupt + "its face count is 0; it must be 1 to 8187."},
      {"8188 faces", "x 1 ***** 1 2 3 s 8188 ***********" + Numbers(3 * 8188), 100,
       corrupt + "its face count is 8188; it must be 1 to 8187."},
      {"8187 faces", "x 1 ***** 1 2 3 s 8187 ***********" + Numbers(3 * 8187), 0, ""},
      // Far longer than any mesh: refused where the scan passes 4 MB.
      {"no 'x' in 5 MB", std::string(5 << 20, '.'), 100,
       corrupt + "it runs on past 4 MB, longer than any mesh, before the vertex count's marker 'x'."},
      {"no 's' in 5 MB", "x 1 ***** 1 2 3" + std::string(5 << 20, '.'), 100,
       corrupt + "it runs on past 4 MB, longer than any mesh, before the face count's marker 's'."},
      // What the scan needs lies within the 4 MB: the rest is never read.
      {"a mesh, then 5 MB", "x 1 ***** 1 2 3 s 1 *********** 0 0 0" + std::string(5 << 20, '.'), 0, ""},
  };
  for (const Case& c : cases) {
    WriteText(dir, "m.mat", c.text);
    const HeadlessRun run = RunInDirectory(dir, [] {
      // LoadMeshAsset is given only the blocks and the name; it does its work in the shared
      // buffers B and D, which must exist first.
      B = NewWorkBuffer();
      D = NewWorkBuffer();
      AssetBlock vertices = 0, faces = 0;
      AllocBlock(vertices);
      AllocBlock(faces);
      LoadMeshAsset(vertices, faces, "m.mat");
    });
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    if (c.line.empty()) {
      // A file that loads must leave the console empty, and not merely end with exit code 0.
      EXPECT_TRUE(run.console.empty()) << c.what;
    } else {
      EXPECT_EQ(run.console, std::vector<std::string>{c.line}) << c.what;
    }
    EXPECT_EQ(run.report.openFiles, 0u) << c.what;
  }

  // A file that cannot be opened is reported as a run-time error naming the loader, not as a
  // corrupt data file.
  const HeadlessRun missing = RunInDirectory(dir, [] { LoadVertices(NewWorkBuffer(), "none.mat"); });
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.console,
            std::vector<std::string>{"Runtime error 2 at LoadVertices(\"none.mat\")."});
  B = D = WorkBuffer{};
}

TEST(LoadMeshAsset, StoresBothListsAndLeavesTheBuffersZero) {
  const std::string dir = TestDirectory("mesh-asset");
  WriteText(dir, "m.mat", "x 3 *****\n100 100 5\n-100 100 6\n7 8 9\ns 2 ***********\n0 1 2\n2 1 0\n");
  std::vector<uint8_t> vertexBlock, faceBlock;
  bool clean = false;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    A = NewWorkBuffer();
    B = NewWorkBuffer();
    D = NewWorkBuffer();
    AssetBlock vertices = 0, faces = 0;
    AllocBlock(vertices);
    AllocBlock(faces);
    LoadMeshAsset(vertices, faces, "m.mat");
    // Both buffers are checked before the blocks are fetched, and the fetches go to A, so the
    // stored bytes cannot be leftovers in B or D.
    clean = std::all_of(B.data, B.data + BlockMoveLength, [](uint8_t b) { return b == 0; }) &&
            std::all_of(D.data, D.data + BlockMoveLength, [](uint8_t b) { return b == 0; });
    FetchBlock(A, vertices);
    vertexBlock.assign(A.data, A.data + 65'536);
    FetchBlock(A, faces);
    faceBlock.assign(A.data, A.data + 65'536);
  });
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(clean);
  // Each row is one vertex as four little-endian words: x, y, z and the product term. -100 is
  // FF9Ch, stored as 156, 255, and its term -9 is FFF7h. The terms are in the block, so they were
  // computed before it was stored.
  const std::vector<uint8_t> vertices = {100, 0, 100, 0, 5, 0, 9,    0,  //
                                         156, 255, 100, 0, 6, 0, 0xF7, 0xFF,  //
                                         7,   0,   8,   0, 9, 0, 0,    0};
  EXPECT_TRUE(std::equal(vertices.begin(), vertices.end(), vertexBlock.begin()));
  // Three records of 8 bytes end at 24; the block must be zero from there on.
  EXPECT_TRUE(std::all_of(vertexBlock.begin() + 24, vertexBlock.begin() + BlockMoveLength,
                          [](uint8_t b) { return b == 0; }));
  // The loader steps over a face's fourth word, so it is 0 here only because the work buffer was
  // zero before the load.
  const std::vector<uint8_t> faces = {0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(faces.begin(), faces.end(), faceBlock.begin()));
  EXPECT_TRUE(std::all_of(faceBlock.begin() + 16, faceBlock.begin() + BlockMoveLength,
                          [](uint8_t b) { return b == 0; }));
  A = B = D = WorkBuffer{};
}

int Tool(const std::string& command) {
  return RunShell(std::string(ZD_TOOLS_DIR) + "/" + command + " 2>/dev/null >/dev/null").status;
}

TEST(MeshTools, Obj2MeshWritesWhatTheLoadersRead) {
  const std::string dir = TestDirectory("mesh-tools");
  // OBJ counts vertices from 1, and a negative index counts back from the latest one. With three
  // vertices, -1 -2 -3 therefore means 2 1 0 in the mesh. The normals, the texture indices and the
  // lines that are neither vertex nor face must leave no trace in the result.
  WriteText(dir, "model.obj",
            "# a wedge\nmtllib x.mtl\nv -1.5 2 3\nv 4 -5.25 6\nv 7 8 -9\nvn 0 0 1\n"
            "s off\nf 1//1 2//1 3//1\nf -1/1 -2/1 -3/1\n");
  // The two numbers after --pad are totals, not additions: three vertices become 5 and two faces
  // become 4.
  ASSERT_EQ(Tool("obj2mesh --scale 10 --pad 5 4 --title 'my wedge' '" + dir + "/model.obj' '" + dir +
                 "/wedge.mat'"),
            0);
  int vertices = -1, faces = -1;
  std::vector<Vertex> v;
  std::vector<Face> f;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    const WorkBuffer vb = NewWorkBuffer(), fb = NewWorkBuffer();
    vertices = LoadVertices(vb, "wedge.mat");
    faces = LoadFaces(fb, "wedge.mat");
    for (int i = 0; i < 5; ++i) v.push_back(VertexAt(vb, i));
    for (int i = 0; i < 4; ++i) f.push_back(FaceAt(fb, i));
  });
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(vertices, 5);
  EXPECT_EQ(faces, 4);
  // Scaling by 10 turns -5.25 into -52.5, which is stored as -53, not -52. Vertex 4 is padding,
  // with an x of 0.
  EXPECT_EQ((std::vector<int>{v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[2].z, v[4].x}),
            (std::vector<int>{-15, 20, 30, 40, -53, -90, 0}));
  EXPECT_EQ((std::vector<int>{f[0].a, f[0].b, f[0].c, f[1].a, f[1].b, f[1].c}),
            (std::vector<int>{0, 1, 2, 2, 1, 0}));
  // The padding repeats an edge of the last face.
  EXPECT_EQ(f[3].a, f[3].b);

  // What does not fit is refused.
  WriteText(dir, "quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  // A face with four corners is refused, not split into triangles.
  EXPECT_EQ(Tool("obj2mesh '" + dir + "/quad.obj' '" + dir + "/quad.mat'"), 1);
  // At this scale the largest coordinate is -900, which would fit in 16 bits, so the tool's limit
  // is narrower than the record's.
  EXPECT_EQ(Tool("obj2mesh --scale 100 '" + dir + "/model.obj' '" + dir + "/big.mat'"), 1);
  // A padded total of 2 vertices is less than the 3 the model has.
  EXPECT_EQ(Tool("obj2mesh --pad 2 4 '" + dir + "/model.obj' '" + dir + "/pad.mat'"), 1);
}

}  // namespace
