// The stand-in data set: the same bytes from every build, every file read by
// the show's own loaders, the layouts the scenes rely on, and the preloading
// of a data directory with a bad file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "assets/image.h"
#include "assets/mesh.h"
#include "effects/projection.h"
#include "support/headless_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(ZD_DATA_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t Crc32(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(StandInData, EveryBuildMakesTheSameBytes) {
  struct Pin {
    const char* name;
    uint32_t crc;
    std::size_t size;
  };
  // A change to the generator's pictures or meshes shows up here; update
  // the pins on purpose when it is meant.
  const Pin pins[] = {
      {"zorta.mat", 0xC94DD9EA, 38563},   {"swars1.mat", 0xF29C3227, 18806},
      {"swars2.mat", 0xE989FEC6, 36858},  {"swars3.mat", 0xEFE9BCBA, 33623},
      {"swars4.mat", 0x0083197A, 26949},  {"words.mat", 0xB125613F, 27465},
      {"star.mat", 0x40BDC8E2, 11041},    {"font.mat", 0x0CFE406E, 6941},
      {"sunset.mat", 0xB6069203, 44620},  {"ssun.mat", 0xADEDB962, 38722},
      {"zdive3d.mat", 0xB12B4C44, 23176}, {"tie3d.mat", 0x4F5C2195, 122870},
  };
  for (const Pin& pin : pins) {
    const Bytes bytes = ReadData(pin.name);
    EXPECT_EQ(bytes.size(), pin.size) << pin.name;
    EXPECT_EQ(Crc32(bytes), pin.crc) << pin.name;
  }
}

// ---- the files through the show's loaders ----------------------------------

struct Picture {
  Bytes pixels;  // 64,000
  Bytes palette;  // 768
  uint8_t at(int x, int y) const { return pixels[std::size_t(y) * 320 + std::size_t(x)]; }
  int Brightness(int index) const {
    return 30 * palette[std::size_t(3 * index)] + 59 * palette[std::size_t(3 * index + 1)] +
           11 * palette[std::size_t(3 * index + 2)];
  }
};

struct MeshData {
  int vertexCount = 0, faceCount = 0;
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
};

struct Loaded {
  std::map<std::string, Picture> pictures;
  MeshData title, fighter;
};

const Loaded& LoadEverything() {
  static const Loaded loaded = [] {
    Loaded l;
    const int code = RunOnMachine(
        [&] {
          const WorkBuffer target = WorkBufferAt(AllocWorkBuffer());
          for (const char* name : {"zorta.mat", "swars1.mat", "swars2.mat", "swars3.mat", "swars4.mat",
                                   "words.mat", "star.mat", "font.mat", "sunset.mat", "ssun.mat"}) {
            LoadImage(target, name);
            l.pictures[name] = {Bytes(target.data, target.data + 64'000),
                                Bytes(target.data + 64'000, target.data + 64'768)};
          }
          for (auto [name, mesh] : {std::pair{"zdive3d.mat", &l.title}, {"tie3d.mat", &l.fighter}}) {
            const WorkBuffer faces = WorkBufferAt(AllocWorkBuffer());
            std::fill_n(target.data, 65'536, uint8_t(0));
            mesh->vertexCount = LoadVertices(target, name);
            mesh->faceCount = LoadFaces(faces, name);
            ComputeXyTerms(target);
            for (int i = 0; i < mesh->vertexCount; ++i) mesh->vertices.push_back(VertexAt(target, i));
            for (int i = 0; i < mesh->faceCount; ++i) mesh->faces.push_back(FaceAt(faces, i));
            FreeWorkBuffer(faces.segment);
          }
        },
        StandInConfig());
    EXPECT_EQ(code, 0);
    return l;
  }();
  return loaded;
}

TEST(StandInData, FontHasTheGlyphSlotLayout) {
  const Picture& font = LoadEverything().pictures.at("font.mat");
  for (int slot = 0; slot < 29; ++slot) {
    int ink = 0;
    for (int y = 0; y < 28; ++y) {
      for (int x = 0; x < 10; ++x) ink += font.at(11 * slot + x, y) != 0;
      // The column between two slots is never read and stays empty.
      EXPECT_EQ(font.at(11 * slot + 10, y), 0) << "slot " << slot;
    }
    // Slot 14 is unused and 27 is the space; every other slot has a glyph.
    if (slot == 14 || slot == 27) {
      EXPECT_EQ(ink, 0) << "slot " << slot;
    } else {
      EXPECT_GT(ink, 40) << "slot " << slot;
    }
  }
  // The glyphs use only the font colours of the sunset's palette, in which
  // they are shown; index 0 is the text column's background.
  for (uint8_t p : font.pixels) EXPECT_LT(p, 57);
  EXPECT_EQ(font.palette, LoadEverything().pictures.at("sunset.mat").palette);
}

TEST(StandInData, WordsAreFiveStripsWithAnAdditivePalette) {
  const Picture& words = LoadEverything().pictures.at("words.mat");
  for (int n = 0; n < 5; ++n) {
    int ink = 0;
    for (int y = 36 * n; y < 36 * n + 34; ++y) {
      for (int x = 0; x < 320; ++x) ink += words.at(x, y) != 0;
    }
    EXPECT_GT(ink, 1000) << "strip " << n;
    for (int y = 36 * n + 34; y < 36 * n + 36; ++y) {
      for (int x = 0; x < 320; ++x) EXPECT_EQ(words.at(x, y), 0) << "strip " << n;
    }
  }
  for (int y = 180; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) EXPECT_EQ(words.at(x, y), 0);
  }
  // k stars on a pixel (index 8k) look brighter the more there are, up to
  // white.
  for (int k = 1; k <= 4; ++k) EXPECT_GT(words.Brightness(8 * k), words.Brightness(8 * (k - 1))) << k;
  for (int k = 5; k <= 15; ++k) EXPECT_GE(words.Brightness(8 * k), words.Brightness(8 * (k - 1))) << k;
  // A letter with two stars on it stays on the letters' ramp.
  for (uint8_t p : words.pixels) EXPECT_LE(p, 255 - 16);
}

TEST(StandInData, PicturesKeepTheirPalettesInOrder) {
  const Loaded& l = LoadEverything();
  // The logo's blending by the mean of two indices needs one ramp.
  const Picture& zorta = l.pictures.at("zorta.mat");
  for (int i = 1; i < 255; ++i) EXPECT_GE(zorta.Brightness(i), zorta.Brightness(i - 1)) << i;
  // The sprite: a star in the top-left 128x128 on black, the square's edge
  // black so that no border shows.
  const Picture& star = l.pictures.at("star.mat");
  EXPECT_GT(star.at(64, 64), 200);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(star.at(i, 0) | star.at(i, 127) | star.at(0, i) | star.at(127, i), 0) << i;
  }
  // The mesh scenes' picture uses only the first colour of each group of
  // four, so that one, two or three lines show as its brighter steps.
  const Picture& ssun = l.pictures.at("ssun.mat");
  for (uint8_t p : ssun.pixels) {
    EXPECT_GE(p, 64);
    EXPECT_EQ(p % 4, 0);
  }
  EXPECT_EQ(ssun.Brightness(0), 0);
  // The quarters: one palette, and the right-hand ones carry on from
  // column 319, where the show places them.
  const Picture* q[4] = {&l.pictures.at("swars1.mat"), &l.pictures.at("swars2.mat"),
                         &l.pictures.at("swars3.mat"), &l.pictures.at("swars4.mat")};
  for (int i = 1; i < 4; ++i) EXPECT_EQ(q[i]->palette, q[0]->palette);
  int same = 0;
  for (int y = 0; y < 200; ++y) same += (q[0]->at(319, y) == q[1]->at(0, y)) + (q[2]->at(319, y) == q[3]->at(0, y));
  EXPECT_EQ(same, 400);
}

void CheckMesh(const MeshData& mesh, int vertices, int faces) {
  EXPECT_EQ(mesh.vertexCount, vertices);
  EXPECT_EQ(mesh.faceCount, faces);
  for (const Face& f : mesh.faces) {
    EXPECT_LT(f.a, vertices);
    EXPECT_LT(f.b, vertices);
    EXPECT_LT(f.c, vertices);
  }
  for (const Vertex& v : mesh.vertices) EXPECT_LT(std::abs(int32_t(v.x) * v.y), 32'768);
}

// The screen box of the points of some faces, projected as a scene does.
struct Box {
  int left = 32767, top = 32767, right = -32768, bottom = -32768;
  int offScreen = 0;
};
Box Project(const MeshData& mesh, int pitch, int yaw, int roll, int cx, int cy, int distance,
            int firstFace, int lastFace) {
  static std::array<uint8_t, 65536> vertexBlock, pointBlock;
  vertexBlock.fill(0);
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    const int16_t words[4] = {v.x, v.y, v.z, v.xy};
    std::memcpy(vertexBlock.data() + 8 * i, words, 8);
  }
  InitProjection();
  ProjectVertices(int16_t(pitch), int16_t(yaw), int16_t(roll), CentreOf(cx, cy), distance,
                  int16_t(mesh.vertices.size() - 1), vertexBlock, pointBlock);
  Box box;
  for (int f = firstFace; f <= lastFace; ++f) {
    for (uint16_t i : {mesh.faces[f].a, mesh.faces[f].b, mesh.faces[f].c}) {
      const ScreenPoint p = ReadScreenPoint(pointBlock, i);
      box.left = std::min<int>(box.left, p.x);
      box.right = std::max<int>(box.right, p.x);
      box.top = std::min<int>(box.top, p.y);
      box.bottom = std::max<int>(box.bottom, p.y);
      box.offScreen += p.offScreen;
    }
  }
  return box;
}

TEST(StandInData, TitleMeshAssemblesOnTheScreen) {
  const MeshData& title = LoadEverything().title;
  CheckMesh(title, 658, 1260);
  // The last retrace of the gathering: the words at distance 550 from below,
  // the swoosh from the left and the sparkles from the right at 400, all at
  // the centre and all inside the screen.
  const Box words = Project(title, 208, 128, 0, 160, 100, 550, 556, 1259);
  const Box swoosh = Project(title, 192, 128, 0, 160, 100, 400, 0, 381);
  const Box sparkles = Project(title, 192, 128, 0, 160, 100, 400, 382, 555);
  for (const Box* b : {&words, &swoosh, &sparkles}) EXPECT_EQ(b->offScreen, 0);
  EXPECT_GT(words.right - words.left, 240);
  EXPECT_GT(words.bottom - words.top, 90);
  EXPECT_GT(swoosh.right - swoosh.left, 280);
  // Both words are in the last part: ZEPHYR (556..955) above DIVE.
  const Box zephyr = Project(title, 208, 128, 0, 160, 100, 550, 556, 955);
  const Box dive = Project(title, 208, 128, 0, 160, 100, 550, 956, 1259);
  EXPECT_LT(zephyr.bottom, dive.top + 10);
  // The side parts vanish into the centre once their distance wraps: every
  // point of theirs is within 250 of the axis.
  for (int f = 0; f <= 555; ++f) {
    for (uint16_t i : {title.faces[f].a, title.faces[f].b, title.faces[f].c}) {
      EXPECT_LT(std::abs(title.vertices[i].x), 250);
      EXPECT_LT(std::abs(title.vertices[i].z), 250);
    }
  }
}

TEST(StandInData, FighterFillsTheScreenNearAndShowsFar) {
  const MeshData& fighter = LoadEverything().fighter;
  CheckMesh(fighter, 2956, 5760);
  const Box near = Project(fighter, 0, 0, 0, 160, 100, 400, 0, 5759);
  EXPECT_LT(near.left, 50);
  EXPECT_GT(near.right, 270);
  EXPECT_LT(near.top, 10);
  EXPECT_GT(near.bottom, 190);
  const Box far = Project(fighter, 0, 0, 0, 160, 132, 4496, 0, 5759);
  EXPECT_EQ(far.offScreen, 0);
  EXPECT_GT(far.right - far.left, 12);
}

// ---- preloading a data directory with a bad file ---------------------------

std::string DataWith(const std::string& name, const std::string& broken, std::size_t keepBytes) {
  const std::string dir = TestDirectory(name);
  for (const auto& entry : std::filesystem::directory_iterator(ZD_DATA_DIR)) {
    std::filesystem::copy(entry.path(), dir + "/" + entry.path().filename().string());
  }
  if (keepBytes == 0) {
    std::filesystem::remove(dir + "/" + broken);
  } else {
    std::filesystem::resize_file(dir + "/" + broken, keepBytes);
  }
  return dir;
}

TEST(Preloading, ABadFileEndsTheProgramAndNothingIsLeftBehind) {
  struct Case {
    const char* broken;
    std::size_t keep;
    int exitCode;
    std::string line;
  };
  const Case cases[] = {
      {"words.mat", 0, 2, "Runtime error 2 at LoadImage(\"words.mat\")."},
      {"ssun.mat", 5000, 100, "Runtime error 100 at LoadImage(\"ssun.mat\")."},
      {"tie3d.mat", 0, 2, "Runtime error 2 at LoadVertices(\"tie3d.mat\")."},
      {"tie3d.mat", 30'000, 100,
       "Corrupt data file \"tie3d.mat\": it ends before the coordinates of vertex "},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = StandInConfig();
    config.dataDir = DataWith(std::string("preload-") + c.broken, c.broken, c.keep);
    pc::HeadlessHost::Script script;
    script.answers = "5000";
    const HeadlessRun run = RunHeadless(config, script);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.broken;
    ASSERT_FALSE(run.console.empty()) << c.broken;
    // The line, or for a cut mesh its start (the vertex depends on the cut).
    EXPECT_EQ(run.console.back().substr(0, c.line.size()), c.line) << c.broken;
    if (c.line.back() == '.') {
      EXPECT_EQ(run.console.back(), c.line) << c.broken;
    }
    EXPECT_EQ(run.report.xmsHandlesInUse, 0u) << c.broken;
    EXPECT_EQ(run.report.dosBlocksInUse, 0u) << c.broken;
    EXPECT_EQ(run.report.heapBytesInUse, 0u) << c.broken;
    EXPECT_EQ(run.report.openFiles, 0u) << c.broken;
  }
}

}  // namespace
