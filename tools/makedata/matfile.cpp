/*
 * Turns pictures into file bytes and back, and meshes into text, all in memory; ReadFile and
 * WriteFile move the bytes to and from disk. An image file is a 2-byte length, low byte first,
 * then the packed pixels and a 768-byte palette.
 */
#include "matfile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "assets/packed_image.h"
#include "os/files.h"

namespace mat {

bool EncodeImage(const Image& image, std::vector<uint8_t>& file) {
  std::vector<uint8_t> packed;
  packed.reserve(kPixels);
  for (int i = 0; i < kPixels;) {
    const uint8_t v = image.pixels[i];
    // FFh starts a token, so it is handled before runs are counted: each FFh pixel takes two
    // bytes, even in a long run.
    if (v == 0xFF) {
      packed.insert(packed.end(), {0xFF, 0xFF});
      ++i;
      continue;
    }
    // The count must fit one byte: 600 equal pixels become runs of 255, 255 and 90, nine bytes in
    // all.
    int run = 1;
    while (i + run < kPixels && run < 255 && image.pixels[i + run] == v) ++run;
    if (run >= 3) {
      packed.insert(packed.end(), {0xFF, v, uint8_t(run)});
    } else {
      packed.insert(packed.end(), image.pixels.begin() + i, image.pixels.begin() + i + run);
    }
    i += run;
  }
  // Pixels without runs or FFh pack to exactly 64,000 bytes and pass; a single FFh among them
  // makes 64,001 and fails, with file untouched.
  if (packed.size() > 64'000) return false;
  file.clear();
  file.push_back(uint8_t(packed.size()));
  file.push_back(uint8_t(packed.size() >> 8));
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), image.palette.begin(), image.palette.end());
  return true;
}

bool DecodeImage(const std::vector<uint8_t>& file, Image& image, std::string& error) {
  if (file.size() < 2) {
    error = "shorter than its 2-byte length field";
    return false;
  }
  const std::size_t length = file[0] | (file[1] << 8);
  if (length > 64'000) {
    error = "its packed picture claims " + std::to_string(length) + " bytes, more than 64000";
    return false;
  }
  if (file.size() < 2 + length + 768) {
    error = "shorter than its packed picture and palette (" + std::to_string(2 + length + 768) +
            " bytes)";
    return false;
  }
  // Zeroed, so that pixels the decoder leaves unwritten come out as colour 0.
  std::array<uint8_t, 65536> target{};
  DecodePackedImage(std::span<const uint8_t>(file).subspan(2, length), target);
  std::copy(target.begin(), target.begin() + kPixels, image.pixels.begin());
  std::copy(file.begin() + 2 + long(length), file.begin() + 2 + long(length) + 768,
            image.palette.begin());
  return true;
}

std::string MeshText(const std::string& title, const std::vector<MeshVertex>& vertices,
                     const std::vector<MeshFace>& faces) {
  std::string text = title + "\r\n\r\nVERTICES x " + std::to_string(vertices.size()) +
                     "\r\n*****\r\n";
  for (const MeshVertex& v : vertices) {
    text += std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + "\r\n";
  }
  // The capitals in VERTICES and FACES keep the lowercase x and s unique as marks before the
  // counts.
  text += "\r\nFACES s " + std::to_string(faces.size()) + "\r\n***********\r\n";
  for (const MeshFace& f : faces) {
    text += std::to_string(f.a) + " " + std::to_string(f.b) + " " + std::to_string(f.c) + "\r\n";
  }
  return text;
}

namespace {
}  // namespace

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  os::File f(os::OpenFile(path, "rb"));
  if (!f) return false;
  bytes.clear();
  uint8_t buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 at the end and on an error alike; ferror tells them apart.
  return !std::ferror(f.get());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  os::File f(os::OpenFile(path, "wb"));
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  // Closing flushes what is still buffered, so a full disk may show only here.
  return std::fclose(f.release()) == 0;
}

}  // namespace mat
