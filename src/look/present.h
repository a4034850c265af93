// What the live window does with a picture: where the 4:3 viewport goes in the
// drawable and how the picture is scaled into it. No SDL here, so that the
// arithmetic can be checked on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc {

struct Viewport {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where the picture goes in a drawable of w x h pixels: a 4:3 viewport with
// black bars, the same for 320x200 and 640x400 so that a mode change never
// moves the picture. A 320x200 pixel is 5:6 on a 4:3 monitor, so 1600x1200
// is the smallest viewport where every pixel is a whole block (5x6); where the
// drawable holds a multiple of it that is used, elsewhere the largest 4:3
// viewport with nearest-neighbour pixels.
Viewport ViewportIn(int w, int h);

// Nearest-neighbour scaling of a picture into w x h pixels of 32-bit XRGB,
// rows `pitch` bytes apart. Each picture row is converted once, spread out
// along the columns, and copied where it repeats.
class PictureScaler {
 public:
  void Scale(const Picture& picture, uint8_t* pixels, int pitch, int w, int h);

 private:
  void SpreadRow(int w);  // row_ along the columns into line_

  std::vector<uint32_t> columns_;  // the picture column of each viewport column
  std::vector<uint32_t> row_;      // one picture row as XRGB
  std::vector<uint32_t> line_;     // that row as a line of the viewport
};

}  // namespace pc
