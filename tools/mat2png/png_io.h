// Indexed-colour PNG files: 8-bit palette indices and up to 256 RGB entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IndexedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;           // width * height, rows top to bottom
  std::vector<std::array<uint8_t, 3>> palette;  // 8-bit red, green, blue
};

// False with a message in `error` when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const IndexedPng& png, std::string& error);
// Reads an indexed-colour PNG of any bit depth; other colour types, and files
// that are not PNG, give false and a message.
bool ReadIndexedPng(const std::string& path, IndexedPng& png, std::string& error);
