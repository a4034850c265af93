// Writes the stand-in data set: the ten images and the two meshes.
#include <cstdio>
#include <string>
#include <vector>

#include "matfile.h"
#include "os/exit_status.h"
#include "meshes.h"
#include "pictures.h"

namespace {

// The file is opened only after the image has packed, so a failed encode leaves an existing file
// of that name as it was.
bool WriteImage(const std::string& dir, const char* name, const mat::Image& image) {
  std::vector<uint8_t> bytes;
  if (!mat::EncodeImage(image, bytes)) {
    std::fprintf(stderr, "makedata: %s packs to more than 64000 bytes\n", name);
    return false;
  }
  if (!mat::WriteFile(dir + "/" + name, bytes)) {
    std::fprintf(stderr, "makedata: cannot write %s/%s\n", dir.c_str(), name);
    return false;
  }
  return true;
}

bool WriteMesh(const std::string& dir, const char* name, const gen::Mesh& mesh) {
  const std::string text = mat::MeshText(mesh.title, mesh.vertices, mesh.faces);
  // MeshText already ends its lines with CR LF; the bytes go out through a binary-mode file and
  // stay as built.
  if (!mat::WriteFile(dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end()))) {
    std::fprintf(stderr, "makedata: cannot write %s/%s\n", dir.c_str(), name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makedata OUTPUT-DIRECTORY\n");
    return os::kExitUsage;
  }
  const std::string dir = argv[1];
  const std::array<mat::Image, 4> swars = gen::MakeSwars();
  // The chain stops at the first failure: later pictures are neither made nor written, while files
  // written before it stay in the directory.
  bool ok = WriteImage(dir, "zorta.mat", gen::MakeZorta()) &&
            WriteImage(dir, "swars1.mat", swars[0]) && WriteImage(dir, "swars2.mat", swars[1]) &&
            WriteImage(dir, "swars3.mat", swars[2]) && WriteImage(dir, "swars4.mat", swars[3]) &&
            WriteImage(dir, "words.mat", gen::MakeWords()) &&
            WriteImage(dir, "star.mat", gen::MakeStar()) &&
            WriteImage(dir, "font.mat", gen::MakeFont()) &&
            WriteImage(dir, "sunset.mat", gen::MakeSunset()) &&
            WriteImage(dir, "ssun.mat", gen::MakeSsun());
  // The mesh makers check their own face and vertex limits and end the process with status 1 when
  // one is exceeded; by then all ten images are written.
  ok = ok && WriteMesh(dir, "zdive3d.mat", gen::MakeTitleMesh()) &&
       WriteMesh(dir, "tie3d.mat", gen::MakeFighterMesh());
  return ok ? 0 : 1;
}
