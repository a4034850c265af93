// Polygons for the generator: outlines in integer units, their coverage of
// a pixel raster (anti-aliased), and the block letters every picture and the
// title mesh are made from.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gen {

struct Pt {
  int64_t x, y;
};
using Contour = std::vector<Pt>;
// Filled by the even-odd rule. For letters, contour 0 is the outline and the
// others are its holes.
using Shape = std::vector<Contour>;

// Maps every point to (x * num / den + dx, y * numY / denY + dy), rounded.
Shape Transform(const Shape& shape, int64_t num, int64_t den, int64_t numY, int64_t denY,
                int64_t dx, int64_t dy);
void Append(Shape& to, const Shape& from);

// Coverage of each pixel of a width x height raster by the shape, whose
// coordinates are in 1/256 pixel: 0 (outside) .. 4096 (inside).
std::vector<int32_t> Coverage(const Shape& shape, int width, int height);

// Twice the signed area of a contour (positive when counter-clockwise with
// y upwards).
int64_t DoubleArea(const Contour& contour);

// The proportions of a block letter, all in the letter's own units, y down.
struct LetterStyle {
  int64_t height;
  int64_t width;      // of a normal letter; I, M, W and others differ
  int64_t stem;       // vertical strokes
  int64_t bar;        // horizontal strokes
  int64_t cut;        // the 45-degree cut of rounded outer corners (x and y)
  int64_t cutY;       // its height
  int64_t innerCut;   // the cut of the corners of holes and inner bends
  bool mono = false;  // every letter in a box of `width` (I centred in it)
};

// The advance width of a letter (its box), and the letter itself in a box
// from (0, 0) to (LetterWidth, height). The space is empty; 0FAh is a
// four-pointed star.
int64_t LetterWidth(char c, const LetterStyle& style);
Shape Letter(char c, const LetterStyle& style);
// A line of letters with `gap` units between boxes, starting at x = 0.
Shape Text(std::string_view text, const LetterStyle& style, int64_t gap);
int64_t TextWidth(std::string_view text, const LetterStyle& style, int64_t gap);

}  // namespace gen
