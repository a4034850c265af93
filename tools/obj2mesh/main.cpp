// obj2mesh: converts a Wavefront OBJ triangle mesh into the show's text mesh
// format, with integer coordinates that the show's rotation handles exactly.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matfile.h"
#include "os/exit_status.h"
#include "os/files.h"

namespace {

constexpr int kMaxVertices = 8000;  // what a vertex block holds
constexpr int kMaxFaces = 8187;     // what a face block holds
constexpr double kMaxProduct = 32767;  // |x*y| below 32,768 keeps the rotation exact

int Usage() {
  std::fprintf(stderr,
               "usage: obj2mesh [--scale S] [--pad VERTICES FACES] [--title TEXT] MODEL.obj OUT.mat\n"
               "Reads the vertices (v) and triangles (f) of an OBJ file; normals, texture\n"
               "coordinates, groups and materials are ignored. Coordinates are multiplied by S\n"
               "(default 1) and rounded to integers. Every vertex must keep |x*y| below 32768.\n"
               "--pad adds unused vertices and faces that repeat an edge up to the counts that\n"
               "a scene expects: the title 658 and 1260, the fighter 2956 and 5760.\n"
               "The title scene shows the model's x to the right, z up and y towards the\n"
               "viewer; the fighter scene x to the left, y up and z towards the viewer.\n");
  return os::kExitUsage;
}

// Ends the program, so callers need no error path: code after a failed check can rely on the check
// having passed.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "obj2mesh: %s\n", message.c_str());
  std::exit(1);
}

// An OBJ index (1-based, or negative from the end) as a 0-based index.
int Index(const std::string& token, int count, int line) {
  // Keeps the part before the first slash, so "7/2/5" gives "7"; a token without a slash is taken
  // whole.
  const std::string number = token.substr(0, token.find('/'));
  char* end = nullptr;
  const long v = std::strtol(number.c_str(), &end, 10);
  // Text left after the number, as in "3x", is refused, and so is 0, because OBJ counts from 1.
  if (number.empty() || *end != '\0' || v == 0) {
    Fail("line " + std::to_string(line) + ": \"" + token + "\" is not a vertex index");
  }
  // With 10 vertices read, 1 gives 0, -1 gives 9, and 11 gives 10, which the range check refuses.
  const long i = v > 0 ? v - 1 : count + v;
  if (i < 0 || i >= count) {
    Fail("line " + std::to_string(line) + ": vertex " + std::to_string(v) +
         " does not exist (there are " + std::to_string(count) + " so far)");
  }
  return int(i);
}

}  // namespace

int main(int argc, char** argv) {
  os::Arguments utf8(argc, argv);  // UTF-8, whatever the system's code page
  argc = utf8.argc();
  argv = utf8.argv();
  double scale = 1;
  // A negative vertex count means no padding.
  long padVertices = -1, padFaces = -1;
  std::string title = "CONVERTED MESH";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that lacks its values fails these tests and falls through to the dash branch,
    // which prints the usage text.
    if (a == "--scale" && i + 1 < argc) {
      scale = std::atof(argv[++i]);
      // Written as a negation so that NaN is refused too; text that is not a number gives 0 from
      // atof and also fails.
      if (!(scale > 0)) Fail("--scale needs a positive number");
    } else if (a == "--pad" && i + 2 < argc) {
      padVertices = std::atol(argv[++i]);
      padFaces = std::atol(argv[++i]);
    } else if (a == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return Usage();

  std::ifstream in(os::PathOf(files[0]));
  if (!in) Fail("cannot read " + files[0]);
  std::vector<std::array<double, 3>> points;
  std::vector<mat::MeshFace> faces;
  std::string text;
  // Blank lines and comments count too, so the number in a message matches the one in an editor.
  for (int line = 1; std::getline(in, text); ++line) {
    std::istringstream words(text);
    std::string kind;
    // The first word is later compared as a whole, so "vn" and "vt" are not taken for "v" and are
    // skipped like other unknown kinds.
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "v") {
      std::array<double, 3> p{};
      if (!(words >> p[0] >> p[1] >> p[2])) Fail("line " + std::to_string(line) + ": a vertex needs x, y and z");
      points.push_back(p);
    } else if (kind == "f") {
      std::vector<int> corners;
      // The count passed is that of the vertices read so far: a face can't refer to a later
      // vertex, and negative indices count back from this point in the file.
      for (std::string token; words >> token;) corners.push_back(Index(token, int(points.size()), line));
      if (corners.size() != 3) {
        Fail("line " + std::to_string(line) + ": a face with " + std::to_string(corners.size()) +
             " corners; only triangles convert, so triangulate the mesh when exporting it");
      }
      faces.push_back({corners[0], corners[1], corners[2]});
    }
  }
  if (points.empty() || faces.empty()) Fail(files[0] + " has no vertices or no triangles");
  if (points.size() > std::size_t(kMaxVertices)) {
    Fail(std::to_string(points.size()) + " vertices; a mesh of the show holds at most 8000");
  }
  if (faces.size() > std::size_t(kMaxFaces)) {
    Fail(std::to_string(faces.size()) + " triangles; a mesh of the show holds at most 8187");
  }

  std::vector<mat::MeshVertex> vertices;
  // The largest |x*y| of the unscaled model, taken over all points first, so that the hint below
  // fits the whole mesh and not just the vertex that failed.
  double worstProduct = 0;
  for (const auto& p : points) worstProduct = std::max(worstProduct, std::fabs(p[0] * p[1]));
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Rounding comes before the check, so the check sees the integers that go into the file: 181.4
    // by 181.4 becomes 181 * 181 = 32761 and passes, while 182 * 181 = 32942 fails.
    const double x = std::round(points[i][0] * scale), y = std::round(points[i][1] * scale),
                 z = std::round(points[i][2] * scale);
    if (std::fabs(x * y) > kMaxProduct || std::fabs(z) > 32767) {
      // A scale S multiplies x*y by S squared, hence the root. A worst product of 1,000,000 gives
      // sqrt(0.032767) = 0.1810, and the factor 0.999 brings it to 0.1808 to leave some room for
      // rounding.
      const double fit = worstProduct > 0 ? std::sqrt(kMaxProduct / worstProduct) * 0.999 : scale;
      char hint[160];
      std::snprintf(hint, sizeof hint, "; a --scale of at most %.6g fits", fit);
      Fail("vertex " + std::to_string(i + 1) + " becomes (" + std::to_string(long(x)) + ", " +
           std::to_string(long(y)) + ", " + std::to_string(long(z)) +
           "): |x*y| must stay below 32768 for the show's rotation" + hint);
    }
    vertices.push_back({int(x), int(y), int(z)});
  }
  // Padding only adds to the end of both lists, so the indices in the existing faces stay valid. A
  // mesh that is already larger than the requested counts is an error and is never cut down.
  if (padVertices >= 0) {
    if (long(vertices.size()) > padVertices || long(faces.size()) > padFaces) {
      Fail("the mesh has " + std::to_string(vertices.size()) + " vertices and " +
           std::to_string(faces.size()) + " triangles, more than --pad " +
           std::to_string(padVertices) + " " + std::to_string(padFaces));
    }
    // The earlier limits looked at the model alone; the padded counts need their own check.
    if (padVertices > kMaxVertices || padFaces > kMaxFaces) Fail("--pad is beyond what a mesh holds");
    while (long(vertices.size()) < padVertices) vertices.push_back({0, 0, 0});
    // A copy, not a reference: push_back may move the vector's storage while the loop below still
    // reads from it. Each added face uses corner a twice, so it has no area.
    const mat::MeshFace last = faces.back();
    while (long(faces.size()) < padFaces) faces.push_back({last.a, last.a, last.b});
  }
  // The scanner looks for the first lowercase 'x' and 's' in the file.
  for (char& c : title) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string mesh = mat::MeshText(title, vertices, faces);
  if (!mat::WriteFile(files[1], std::vector<uint8_t>(mesh.begin(), mesh.end()))) {
    Fail("cannot write " + files[1]);
  }
  // The counts printed include the padding.
  std::printf("%s: %zu vertices, %zu faces\n", files[1].c_str(), vertices.size(), faces.size());
  return 0;
}
