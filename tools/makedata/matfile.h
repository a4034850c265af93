// The two data file formats as the tools write and read them: the packed
// 320x200 image with its palette, and the text mesh.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mat {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kPixels = kWidth * kHeight;

struct Image {
  std::array<uint8_t, kPixels> pixels{};
  std::array<uint8_t, 768> palette{};  // 256 x red, green, blue, each 0..63
};

// Runs of three or more equal pixels (other than FFh) become FFh v n tokens,
// FFh pixels become FFh FFh, everything else a literal byte. Fails (returns
// false) when the packed data would exceed the 64,000 bytes a loader reads.
bool EncodeImage(const Image& image, std::vector<uint8_t>& file);
// Decodes a whole file with the show's own decoder; the error text says what
// is wrong with a file that does not hold a complete image.
bool DecodeImage(const std::vector<uint8_t>& file, Image& image, std::string& error);

struct MeshVertex {
  int x, y, z;
};
struct MeshFace {
  int a, b, c;
};
// The text of a mesh file: a title line, the vertex count after an 'x' and
// five '*', the coordinates, the face count after an 's' and eleven '*', the
// indices. The title must not hold a lowercase 'x' or 's'.
std::string MeshText(const std::string& title, const std::vector<MeshVertex>& vertices,
                     const std::vector<MeshFace>& faces);

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace mat
