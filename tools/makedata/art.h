// Shared tools of the pictures: palettes built from colour ramps, a raster
// of fixed-point values, blurs, and the quantising of values to palette
// ranges with ordered dithering.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "fixed.h"
#include "matfile.h"
#include "shapes.h"

namespace gen {

struct Rgb {
  int r, g, b;  // 0..63
};

struct Key {
  int at;  // position in the ramp, 0..1000
  Rgb colour;
};

using Palette = std::array<uint8_t, 768>;

void SetColour(Palette& palette, int index, Rgb colour);
Rgb GetColour(const Palette& palette, int index);
// Entries first..first+count-1 interpolated through the keys.
void Ramp(Palette& palette, int first, int count, std::initializer_list<Key> keys);
Rgb MixColour(Rgb a, Rgb b, int64_t t);  // t in Q16

// A raster of integers, one per pixel.
struct Field {
  int width = 0, height = 0;
  std::vector<int64_t> v;
  Field() = default;
  Field(int w, int h, int64_t fill = 0) : width(w), height(h), v(std::size_t(w) * h, fill) {}
  int64_t& at(int x, int y) { return v[std::size_t(y) * width + std::size_t(x)]; }
  int64_t at(int x, int y) const { return v[std::size_t(y) * width + std::size_t(x)]; }
  // Clamped to the edges.
  int64_t clamped(int x, int y) const {
    return at(int(Clamp(x, 0, width - 1)), int(Clamp(y, 0, height - 1)));
  }
};

// The coverage of a shape (in 1/256 pixel units), 0..4096 per pixel.
Field Cover(const Shape& shape, int width, int height);
// Three box passes of radius r each way: close to a Gaussian.
Field Blur(const Field& field, int radius);

// A 320x200 image from a field of palette positions in 1/256 steps.
struct Canvas {
  int width, height;
  std::vector<uint8_t> pixels;
  Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h, 0) {}
  uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + std::size_t(x)]; }
};

// Index first + the dithered step of q8 (1/256 steps), clamped to the range.
uint8_t Quantise(int64_t q8, int first, int count, int x, int y);

mat::Image ToImage(const Canvas& canvas, const Palette& palette, int left = 0, int top = 0);

}  // namespace gen
