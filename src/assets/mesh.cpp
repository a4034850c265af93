#include "assets/mesh.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "assets/datafile.h"
#include "memory/program_state.h"

namespace {

// The one text-file state that the scanners share: the open mesh file, a
// small read buffer, and what is being looked for (for the error message).
struct MeshText {
  DataFile* file = nullptr;
  std::array<uint8_t, 128> buffer{};
  std::size_t position = 0;
  std::size_t filled = 0;
  std::size_t read = 0;  // bytes of the file so far
  // What the scan looks for: a description, and for a record its index and
  // the count it belongs to.
  const char* expected = "";
  int record = -1;
  int count = 0;
};
MeshText Text;

// Opens the file for one scan and closes it on every way out.
class MeshScan {
 public:
  MeshScan(std::string_view name, std::string location) : file_(name, std::move(location)) {
    Text.file = &file_;
    Text.position = Text.filled = Text.read = 0;
  }
  ~MeshScan() { Text.file = nullptr; }

 private:
  DataFile file_;
};

// What the scan looks for, for a message.
std::string Expected() {
  std::string what = Text.expected;
  if (Text.record >= 0) what += " " + std::to_string(Text.record) + " (of " + std::to_string(Text.count) + ")";
  return what;
}

// The next character, or nothing at the end of the file. A file far longer
// than any mesh is refused where the scan passes that length, instead of
// being read to its end in search of a marker.
std::optional<char> NextChar() {
  if (Text.position == Text.filled) {
    if (Text.read >= kMostMeshBytes)
      StopOnCorruptFile(Text.file->Name(), "it runs on past " + std::to_string(kMostMeshBytes >> 20) +
                                               " MB, longer than any mesh, before " + Expected());
    Text.filled = Text.file->ReadSome(Text.buffer);
    Text.read += Text.filled;
    Text.position = 0;
    if (Text.filled == 0) return std::nullopt;
  }
  return char(Text.buffer[Text.position++]);
}

// The next character where the scan cannot do without one.
char RequiredChar() {
  const std::optional<char> c = NextChar();
  if (!c) StopOnCorruptFile(Text.file->Name(), "it ends before " + Expected());
  return *c;
}

void Expect(const char* what, int record = -1, int count = 0) {
  Text.expected = what;
  Text.record = record;
  Text.count = count;
}

void SkipPast(char marker) {
  while (RequiredChar() != marker) {
  }
}

void SkipStars(int count) {
  for (int seen = 0; seen < count;) {
    if (RequiredChar() == '*') ++seen;
  }
}

// A number's text as the run-time library's conversion reads it: an optional
// leading '-' and decimal digits; anything else in it makes the text invalid
// and the value 0. The low 16 bits are kept.
int16_t ConvertNumber(const char* text, int length) {
  int i = text[0] == '-' ? 1 : 0;
  if (i == length) return 0;
  int64_t value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  if (text[0] == '-') value = -value;
  return int16_t(uint16_t(uint64_t(value) & 0xFFFF));
}

std::string Location(const char* loader, std::string_view name) {
  return std::string(loader) + "(\"" + std::string(name) + "\")";
}

void CheckCount(std::string_view name, const char* what, int count, int limit) {
  if (count >= 1 && count <= limit) return;
  StopOnCorruptFile(name, "its " + std::string(what) + " count is " + std::to_string(count) +
                              "; it must be 1 to " + std::to_string(limit));
}

void Put16(const WorkBuffer& buffer, std::size_t at, uint16_t value) {
  buffer[at] = uint8_t(value);
  buffer[at + 1] = uint8_t(value >> 8);
}

int16_t Get16(const WorkBuffer& buffer, std::size_t at) {
  return int16_t(uint16_t(buffer[at] | (buffer[at + 1] << 8)));
}

}  // namespace

int16_t ReadNumber() {
  char c = RequiredChar();
  while (!((c >= '0' && c <= '9') || c == '-')) c = RequiredChar();
  std::array<char, 10> text{};
  int length = 0;
  text[length++] = c;
  // The end of the file ends a number like any other separator.
  for (std::optional<char> next = NextChar(); next && *next >= 0x2F && *next <= 0x3A;
       next = NextChar()) {
    if (length < int(text.size())) text[length++] = *next;
  }
  return ConvertNumber(text.data(), length);
}

int16_t ReadVertexCount() {
  Expect("the vertex count's marker 'x'");
  SkipPast('x');
  Expect("the vertex count");
  const int16_t n = ReadNumber();
  Expect("the five '*' after the vertex count");
  SkipStars(5);
  return n;
}

int16_t ReadFaceCount() {
  Expect("the face count's marker 's'");
  SkipPast('s');
  Expect("the face count");
  const int16_t m = ReadNumber();
  Expect("the eleven '*' after the face count");
  SkipStars(11);
  return m;
}

int16_t LoadVertices(const WorkBuffer& target, std::string_view name) {
  MeshScan scan(name, Location("LoadVertices", name));
  const int16_t n = ReadVertexCount();
  CheckCount(name, "vertex", n, kMaxVertices);
  for (int i = 0; i < n; ++i) {
    Expect("the coordinates of vertex", i, n);
    const std::size_t at = std::size_t(i) * 8;
    Put16(target, at, uint16_t(ReadNumber()));
    Put16(target, at + 2, uint16_t(ReadNumber()));
    Put16(target, at + 4, uint16_t(ReadNumber()));
    Put16(target, at + 6, 0);
  }
  return n;
}

int16_t LoadFaces(const WorkBuffer& target, std::string_view name) {
  MeshScan scan(name, Location("LoadFaces", name));
  const int16_t m = ReadFaceCount();
  CheckCount(name, "face", m, kMaxFaces);
  for (int i = 0; i < m; ++i) {
    Expect("the vertex indices of face", i, m);
    const std::size_t at = std::size_t(i) * 8;
    Put16(target, at, uint16_t(ReadNumber()));
    Put16(target, at + 2, uint16_t(ReadNumber()));
    Put16(target, at + 4, uint16_t(ReadNumber()));
  }
  return m;
}

void ComputeXyTerms(const WorkBuffer& vertices) {
  for (std::size_t i = 0; i < std::size_t(kMaxVertices); ++i) {
    const std::size_t at = i * 8;
    const int32_t product = int16_t(uint16_t(Get16(vertices, at) * Get16(vertices, at + 2)));
    Put16(vertices, at + 6, uint16_t(int16_t(product / 1024)));
  }
}

void LoadMeshAsset(AssetBlock vertexHandle, AssetBlock faceHandle, std::string_view name) {
  LoadVertices(B, name);
  LoadFaces(D, name);
  ComputeXyTerms(B);
  StoreBlock(B, vertexHandle);
  std::fill_n(B.data, BlockMoveLength, uint8_t(0));
  StoreBlock(D, faceHandle);
  std::fill_n(D.data, BlockMoveLength, uint8_t(0));
}

Vertex VertexAt(const WorkBuffer& buffer, int i) {
  const std::size_t at = std::size_t(i) * 8;
  return {Get16(buffer, at), Get16(buffer, at + 2), Get16(buffer, at + 4), Get16(buffer, at + 6)};
}

Face FaceAt(const WorkBuffer& buffer, int i) {
  const std::size_t at = std::size_t(i) * 8;
  return {uint16_t(Get16(buffer, at)), uint16_t(Get16(buffer, at + 2)),
          uint16_t(Get16(buffer, at + 4)), uint16_t(Get16(buffer, at + 6))};
}
