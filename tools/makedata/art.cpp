/*
 * Turns computed values into paletted 320x200 images. Ramp fills palette ranges from colour keys
 * through MixColour and SetColour. Cover and Blur produce fixed-point fields, Quantise picks a
 * palette index for such a value, and ToImage cuts the screen-sized window out of a canvas.
 */
#include "art.h"

namespace gen {

void SetColour(Palette& palette, int index, Rgb c) {
  palette[std::size_t(3 * index)] = uint8_t(Clamp(c.r, 0, 63));
  palette[std::size_t(3 * index + 1)] = uint8_t(Clamp(c.g, 0, 63));
  palette[std::size_t(3 * index + 2)] = uint8_t(Clamp(c.b, 0, 63));
}

Rgb GetColour(const Palette& palette, int index) {
  return {palette[std::size_t(3 * index)], palette[std::size_t(3 * index + 1)],
          palette[std::size_t(3 * index + 2)]};
}

Rgb MixColour(Rgb a, Rgb b, int64_t t) {
  const auto mix = [&](int x, int y) { return int(x + DivRound(int64_t(y - x) * t, kOne)); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

void Ramp(Palette& palette, int first, int count, std::initializer_list<Key> keys) {
  for (int i = 0; i < count; ++i) {
    // Position of the entry on the 0..1000 scale: with count 5, entry 1 is at 250. A single entry
    // takes 0, which avoids dividing by zero.
    const int64_t at = count == 1 ? 0 : DivRound(int64_t(i) * 1000, count - 1);
    // The keys must be in ascending order and not empty: lo becomes the last key at or before the
    // position, hi the first at or after it. Outside the keys both are the nearest end key.
    const Key* lo = keys.begin();
    const Key* hi = keys.end() - 1;
    for (const Key* p = keys.begin(); p != keys.end(); ++p) {
      if (p->at <= at) lo = p;
    }
    for (const Key* p = keys.begin(); p != keys.end(); ++p) {
      if (p->at >= at) {
        hi = p;
        break;
      }
    }
    const int64_t span = hi->at - lo->at;
    // Between keys at 0 and 500, position 250 gives t = 32768, half of each colour. Exactly on a
    // key the span is 0 and lo's colour is taken.
    const int64_t t = span <= 0 ? 0 : (at - lo->at) * kOne / span;
    SetColour(palette, first + i, MixColour(lo->colour, hi->colour, t));
  }
}

Field Cover(const Shape& shape, int width, int height) {
  Field f(width, height);
  const std::vector<int32_t> c = Coverage(shape, width, height);
  for (std::size_t i = 0; i < c.size(); ++i) f.v[i] = c[i];
  return f;
}

namespace {

// Keeps a running sum of the 2r + 1 values around the pixel, so the cost per pixel doesn't grow
// with r. Edge values repeat outside the field: with r = 1 the row 0 0 9 becomes 0 3 6.
Field BoxPass(const Field& in, int r, bool horizontal) {
  Field out(in.width, in.height);
  const int n = 2 * r + 1;
  if (horizontal) {
    for (int y = 0; y < in.height; ++y) {
      int64_t sum = 0;
      for (int x = -r; x <= r; ++x) sum += in.clamped(x, y);
      for (int x = 0; x < in.width; ++x) {
        out.at(x, y) = sum / n;
        sum += in.clamped(x + r + 1, y) - in.clamped(x - r, y);
      }
    }
  } else {
    for (int x = 0; x < in.width; ++x) {
      int64_t sum = 0;
      for (int y = -r; y <= r; ++y) sum += in.clamped(x, y);
      for (int y = 0; y < in.height; ++y) {
        out.at(x, y) = sum / n;
        sum += in.clamped(x, y + r + 1) - in.clamped(x, y - r);
      }
    }
  }
  return out;
}

}  // namespace

Field Blur(const Field& field, int radius) {
  if (radius <= 0) return field;
  Field f = field;
  for (int pass = 0; pass < 3; ++pass) {
    f = BoxPass(f, radius, true);
    f = BoxPass(f, radius, false);
  }
  return f;
}

// A q8 of 640 (2.5 steps) gives first + 2 on half of the pixels in each 8x8 tile and first + 3 on
// the other half, if count allows.
uint8_t Quantise(int64_t q8, int first, int count, int x, int y) {
  return uint8_t(first + Clamp(DitherStep(q8, x, y), 0, count - 1));
}

// left and top may be negative or reach past the canvas; pixels outside it get index 0.
mat::Image ToImage(const Canvas& canvas, const Palette& palette, int left, int top) {
  mat::Image image;
  for (int y = 0; y < mat::kHeight; ++y) {
    for (int x = 0; x < mat::kWidth; ++x) {
      const int cx = left + x, cy = top + y;
      uint8_t v = 0;
      if (cx >= 0 && cy >= 0 && cx < canvas.width && cy < canvas.height) {
        v = canvas.pixels[std::size_t(cy) * canvas.width + std::size_t(cx)];
      }
      image.pixels[std::size_t(y) * mat::kWidth + std::size_t(x)] = v;
    }
  }
  image.palette = palette;
  return image;
}

}  // namespace gen
