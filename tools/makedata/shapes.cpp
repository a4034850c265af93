/*
 * Builds block capitals as polygons and turns polygons into pixel coverage. Letter picks an
 * outline from the measurements in a LetterStyle, and Text lays such outlines side by side by the
 * advances that LetterWidth gives, which TextWidth adds up in the same way. Transform moves or
 * scales the result, and Coverage rasterises it at 256 units to the pixel. Letters are drawn y
 * down from a top left corner at the origin, in integers throughout. A shape's first contour is
 * its outside and later ones are holes, until Append mixes several shapes in one list.
 */
#include "shapes.h"

#include <algorithm>

#include "fixed.h"

namespace gen {

// Scales about the origin first and shifts afterwards, so dx and dy are in output units and are
// not scaled. Each point is rounded on its own. Both denominators must be nonzero, and scaling
// just one axis by a negative factor reverses the winding.
Shape Transform(const Shape& shape, int64_t num, int64_t den, int64_t numY, int64_t denY,
                int64_t dx, int64_t dy) {
  Shape out = shape;
  for (Contour& c : out) {
    for (Pt& p : c) p = {DivRound(p.x * num, den) + dx, DivRound(p.y * numY, denY) + dy};
  }
  return out;
}

void Append(Shape& to, const Shape& from) { to.insert(to.end(), from.begin(), from.end()); }

// Each pixel sums 16 sample rows of up to 256 units, so a fully covered one holds 4,096. Whatever
// lies outside the picture is dropped.
std::vector<int32_t> Coverage(const Shape& shape, int width, int height) {
  std::vector<int32_t> cover(std::size_t(width) * height, 0);
  std::vector<int64_t> crossings;
  constexpr int kRows = 16;  // sample rows per pixel
  for (int py = 0; py < height; ++py) {
    for (int s = 0; s < kRows; ++s) {
      // Rows sit in the middle of their sixteenth: 8, 24, up to 248 within the pixel.
      const int64_t y = int64_t(py) * 256 + 8 + 16 * s;
      crossings.clear();
      for (const Contour& c : shape) {
        for (std::size_t i = 0; i < c.size(); ++i) {
          const Pt& a = c[i];
          const Pt& b = c[(i + 1) % c.size()];
          // The half-open test counts a vertex shared by two edges once when the outline passes
          // through it, which keeps the crossings in pairs. It also skips horizontal and
          // zero-length edges, so the division below never has a zero divisor.
          if ((a.y <= y && y < b.y) || (b.y <= y && y < a.y)) {
            crossings.push_back(a.x + FloorDiv((y - a.y) * (b.x - a.x), b.y - a.y));
          }
        }
      }
      std::sort(crossings.begin(), crossings.end());
      // Filling between alternate crossings leaves holes empty whichever way they wind. Contours
      // that overlap cancel out in the same way.
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        const int64_t x0 = std::max<int64_t>(crossings[i], 0);
        const int64_t x1 = std::min<int64_t>(crossings[i + 1], int64_t(width) * 256);
        if (x0 >= x1) continue;
        // The span's end is exclusive. From 200 to 600 it adds 56, 256 and 88 to pixels 0, 1 and
        // 2; without the - 1, a span ending at the right border would reach a pixel past the row.
        for (int64_t px = x0 >> 8; px <= (x1 - 1) >> 8; ++px) {
          const int64_t overlap = std::min(x1, (px + 1) * 256) - std::max(x0, px * 256);
          cover[std::size_t(py) * width + std::size_t(px)] += int32_t(overlap);
        }
      }
    }
  }
  return cover;
}

// Shoelace sum, twice the signed area, which avoids a halving. It is positive for
// counter-clockwise contours with y up, which look clockwise with y down.
int64_t DoubleArea(const Contour& c) {
  int64_t sum = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Pt& a = c[i];
    const Pt& b = c[(i + 1) % c.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// The advance of a character without the gap; Letter draws to this same width, so the two must
// change together. With width 78 and stem 22, 'I' gets max(42, 44) = 44 and 'M' gets 101.
int64_t LetterWidth(char c, const LetterStyle& st) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (st.mono) return st.width;
  if (c == 'I') return std::max(st.width * 11 / 20, st.stem * 2);
  if (c == 'M' || c == 'W') return st.width * 13 / 10;
  if (c == ' ') return st.width * 6 / 10;
  if (u == 0xFA) return st.width;
  return st.width;
}

// Outer contours and holes are both listed clockwise as seen on screen. Characters without a case
// give an empty shape, yet still take up their LetterWidth in a line of text.
Shape Letter(char c, const LetterStyle& st) {
  const unsigned char u = static_cast<unsigned char>(c);
  int64_t W = LetterWidth(c, st);
  const int64_t H = st.height, s = st.stem, b = st.bar;
  const int64_t kx = st.cut, ky = st.cutY;
  // iy gives the inner corner cut the slope of the outer one: innerCut 6 with cut 18 and cutY 9
  // gives 3. With innerCut 0 the two points of a cut coincide, so users of the outline must accept
  // repeated points.
  const int64_t ix = st.innerCut, iy = st.innerCut * st.cutY / std::max<int64_t>(st.cut, 1);
  // Top and bottom of the middle bar: height 104 and bar 20 give 42 and 62.
  const int64_t m1 = (H - b) / 2, m2 = m1 + b;
  int64_t shift = 0;
  // A monospaced 'I' keeps its narrow form; it is drawn at the origin and centred in the full cell
  // by the shift at the end.
  if (c == 'I' && st.mono) {
    const int64_t narrow = std::max(st.width * 11 / 20, st.stem * 2);
    shift = (W - narrow) / 2;
    W = narrow;
  }
  const int64_t xc = W / 2;
  const int64_t d = s * 6 / 5;  // horizontal width of a diagonal stroke
  Shape shape;
  switch (c) {
    case 'A':
      shape = {{{0, H}, {0, ky}, {kx, 0}, {W - kx, 0}, {W, ky}, {W, H}, {W - s, H}, {W - s, m2},
                {s, m2}, {s, H}},
               {{s, m1}, {s, b + iy}, {s + ix, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, m1}}};
      break;
    case 'B':
      shape = {{{0, 0}, {W - kx, 0}, {W, ky}, {W, H / 2 - ky / 2}, {W - kx / 2, H / 2},
                {W, H / 2 + ky / 2}, {W, H - ky}, {W - kx, H}, {0, H}},
               {{s, b}, {W - s, b}, {W - s, m1}, {s, m1}},
               {{s, m2}, {W - s, m2}, {W - s, H - b}, {s, H - b}}};
      break;
    case 'C':
      shape = {{{kx, 0}, {W, 0}, {W, b}, {s + ix, b}, {s, b + iy}, {s, H - b - iy},
                {s + ix, H - b}, {W, H - b}, {W, H}, {kx, H}, {0, H - ky}, {0, ky}}};
      break;
    case 'D':
      shape = {{{0, 0}, {W - kx, 0}, {W, ky}, {W, H - ky}, {W - kx, H}, {0, H}},
               {{s, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, H - b - iy}, {W - s - ix, H - b},
                {s, H - b}}};
      break;
    case 'E':
    case 'F': {
      const int64_t e = W - s / 3;
      if (c == 'E') {
        shape = {{{0, 0}, {W, 0}, {W, b}, {s, b}, {s, m1}, {e, m1}, {e, m2}, {s, m2}, {s, H - b},
                  {W, H - b}, {W, H}, {0, H}}};
      } else {
        shape = {{{0, 0}, {W, 0}, {W, b}, {s, b}, {s, m1}, {e, m1}, {e, m2}, {s, m2}, {s, H}, {0, H}}};
      }
      break;
    }
    case 'G': {
      const int64_t g = W / 2;
      shape = {{{kx, 0}, {W, 0}, {W, b}, {s + ix, b}, {s, b + iy}, {s, H - b - iy}, {s + ix, H - b},
                {W - s, H - b}, {W - s, m2}, {g, m2}, {g, m1}, {W, m1}, {W, H - ky}, {W - kx, H},
                {kx, H}, {0, H - ky}, {0, ky}}};
      break;
    }
    case 'H':
      shape = {{{0, 0}, {s, 0}, {s, m1}, {W - s, m1}, {W - s, 0}, {W, 0}, {W, H}, {W - s, H},
                {W - s, m2}, {s, m2}, {s, H}, {0, H}}};
      break;
    case 'I':
      shape = {{{0, 0}, {W, 0}, {W, b}, {xc + s / 2, b}, {xc + s / 2, H - b}, {W, H - b}, {W, H},
                {0, H}, {0, H - b}, {xc - s / 2, H - b}, {xc - s / 2, b}, {0, b}}};
      break;
    case 'J': {
      const int64_t j0 = W * 3 / 10, jh = H * 6 / 10;
      shape = {{{j0, 0}, {W, 0}, {W, H - ky}, {W - kx, H}, {kx, H}, {0, H - ky}, {0, jh}, {s, jh},
                {s, H - b - iy}, {s + ix, H - b}, {W - s - ix, H - b}, {W - s, H - b - iy},
                {W - s, b}, {j0, b}}};
      break;
    }
    case 'K': {
      // Where the arms' right edges meet, chosen to keep the upper arm's two edges parallel. W 78,
      // H 104, d 26, s 22 and m1 42 give 78 - 37 = 41.
      const int64_t xk = W - DivRound((H / 2) * (W - d - s), m1);
      shape = {{{0, 0}, {s, 0}, {s, m1}, {W - d, 0}, {W, 0}, {xk, H / 2}, {W, H}, {W - d, H},
                {s, m2}, {s, H}, {0, H}}};
      break;
    }
    case 'L':
      shape = {{{0, 0}, {s, 0}, {s, H - b}, {W, H - b}, {W, H}, {0, H}}};
      break;
    case 'M':
    case 'W': {
      if (st.mono) {
        // Too narrow for diagonals: thinner stems and a short middle stem.
        const int64_t so = W / 4, sm = W / 5, reach = H * 13 / 20;
        Contour m = {{0, 0}, {W, 0}, {W, H}, {W - so, H}, {W - so, b}, {xc + sm / 2, b},
                     {xc + sm / 2, reach}, {xc - sm / 2, reach}, {xc - sm / 2, b}, {so, b},
                     {so, H}, {0, H}};
        if (c == 'W') {
          for (Pt& p : m) p.y = H - p.y;
          std::reverse(m.begin(), m.end());
        }
        shape = {m};
        break;
      }
      const int64_t vm = H * 11 / 20, dv = b * 8 / 5;
      // Height at which the diagonal's lower edge meets the stem, parallel to the upper edge from
      // (d, 0) to (W / 2, vm). W / 2 must differ from d.
      const int64_t h1 = vm + dv - DivRound((W / 2 - s) * vm, W / 2 - d);
      Contour m = {{0, 0}, {d, 0}, {W / 2, vm}, {W - d, 0}, {W, 0}, {W, H}, {W - s, H},
                   {W - s, h1}, {W / 2, vm + dv}, {s, h1}, {s, H}, {0, H}};
      // 'W' is 'M' upside down. Mirroring reverses the winding, so the points are reversed to
      // restore it.
      if (c == 'W') {
        for (Pt& p : m) p.y = H - p.y;
        std::reverse(m.begin(), m.end());
      }
      shape = {m};
      break;
    }
    case 'N': {
      // yB and yA follow the diagonal's upper and lower edges to the inner sides of the stems.
      // With W 78, H 104, d 26 and s 22 they give 60 on the right and 44 on the left.
      const auto yB = [&](int64_t x) { return DivRound(H * (x - d), W - d); };
      const auto yA = [&](int64_t x) { return DivRound(H * x, W - d); };
      shape = {{{0, 0}, {d, 0}, {W - s, yB(W - s)}, {W - s, 0}, {W, 0}, {W, H}, {W - d, H},
                {s, yA(s)}, {s, H}, {0, H}}};
      break;
    }
    case 'O':
      shape = {{{kx, 0}, {W - kx, 0}, {W, ky}, {W, H - ky}, {W - kx, H}, {kx, H}, {0, H - ky},
                {0, ky}},
               {{s + ix, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, H - b - iy},
                {W - s - ix, H - b}, {s + ix, H - b}, {s, H - b - iy}, {s, b + iy}}};
      break;
    case 'P':
      // ExtrudeText edits this outline by index: it erases point 4 and lowers point 3 by cutY to
      // square the bowl's lower corner. Keep the order of these points.
      shape = {{{0, 0}, {W - kx, 0}, {W, ky}, {W, m2 - ky}, {W - kx, m2}, {s, m2}, {s, H}, {0, H}},
               {{s, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, m1 - iy}, {W - s - ix, m1},
                {s, m1}}};
      break;
    case 'Q':
      shape = {{{kx, 0}, {W - kx, 0}, {W, ky}, {W, H}, {kx, H}, {0, H - ky}, {0, ky}},
               {{s + ix, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, H - b - 3 * iy},
                {W - s - 3 * ix, H - b}, {s + ix, H - b}, {s, H - b - iy}, {s, b + iy}}};
      break;
    case 'R': {
      // Limits the leg so that its top starts at least half a stem clear of the upright.
      const int64_t leg = std::min(d, W - kx - s - s / 2);
      shape = {{{0, 0}, {W - kx, 0}, {W, ky}, {W, m2 - ky}, {W - kx, m2}, {W, H}, {W - leg, H},
                {W - kx - leg, m2}, {s, m2}, {s, H}, {0, H}},
               {{s, b}, {W - s - ix, b}, {W - s, b + iy}, {W - s, m1 - iy}, {W - s - ix, m1},
                {s, m1}}};
      break;
    }
    case 'S':
      shape = {{{kx, 0}, {W, 0}, {W, b}, {s, b}, {s, m1}, {W - kx, m1}, {W, m1 + ky}, {W, H - ky},
                {W - kx, H}, {0, H}, {0, H - b}, {W - s, H - b}, {W - s, m2}, {kx, m2},
                {0, m2 - ky}, {0, ky}}};
      break;
    case 'T':
      shape = {{{0, 0}, {W, 0}, {W, b}, {xc + s / 2, b}, {xc + s / 2, H}, {xc - s / 2, H},
                {xc - s / 2, b}, {0, b}}};
      break;
    case 'U':
      shape = {{{0, 0}, {s, 0}, {s, H - b - iy}, {s + ix, H - b}, {W - s - ix, H - b},
                {W - s, H - b - iy}, {W - s, 0}, {W, 0}, {W, H - ky}, {W - kx, H}, {kx, H},
                {0, H - ky}}};
      break;
    case 'V': {
      const int64_t dd = s / 2;
      // Depth of the notch that keeps each stroke's edges parallel: H 104, xc 39, d 26 and dd 11
      // give 48.
      const int64_t inner = DivRound(H * (xc - d), xc - dd);
      shape = {{{0, 0}, {d, 0}, {xc, inner}, {W - d, 0}, {W, 0}, {xc + dd, H}, {xc - dd, H}}};
      break;
    }
    case 'X': {
      // The strokes' edges cross at xc on this height above and at H - top below; side is where
      // the right-hand edges cross at half height.
      const int64_t top = DivRound(H * (xc - d), W - d);
      const int64_t side = (W + d) / 2;
      shape = {{{0, 0}, {d, 0}, {xc, top}, {W - d, 0}, {W, 0}, {side, H / 2}, {W, H}, {W - d, H},
                {xc, H - top}, {d, H}, {0, H}, {W - side, H / 2}}};
      break;
    }
    case 'Y': {
      const int64_t ym = H / 2;
      const int64_t inner = DivRound(ym * (xc - d), xc - s / 2);
      shape = {{{0, 0}, {d, 0}, {xc, inner}, {W - d, 0}, {W, 0}, {xc + s / 2, ym},
                {xc + s / 2, H}, {xc - s / 2, H}, {xc - s / 2, ym}}};
      break;
    }
    case 'Z': {
      const int64_t dz = s * 7 / 5;
      shape = {{{0, 0}, {W, 0}, {W, b}, {dz, H - b}, {W, H - b}, {W, H}, {0, H}, {0, H - b},
                {W - dz, b}, {0, b}}};
      break;
    }
    default:
      // Compared as unsigned, since a plain char may be signed and would then never equal 0xFA.
      if (u == 0xFA) {
        const int64_t yc = H / 2, a = W / 8, ay = a * 2;
        shape = {{{xc, H * 3 / 20}, {xc + a, yc - ay}, {W, yc}, {xc + a, yc + ay},
                  {xc, H * 17 / 20}, {xc - a, yc + ay}, {0, yc}, {xc - a, yc - ay}}};
      }
      break;
  }
  if (shift != 0) shape = Transform(shape, 1, 1, 1, 1, shift, 0);
  return shape;
}

// Contours of all letters end up in one flat list, which suits Coverage but no longer tells which
// hole belongs to which letter.
Shape Text(std::string_view text, const LetterStyle& style, int64_t gap) {
  Shape out;
  int64_t x = 0;
  for (char c : text) {
    Append(out, Transform(Letter(c, style), 1, 1, 1, 1, x, 0));
    x += LetterWidth(c, style) + gap;
  }
  return out;
}

int64_t TextWidth(std::string_view text, const LetterStyle& style, int64_t gap) {
  int64_t w = 0;
  for (char c : text) w += LetterWidth(c, style) + gap;
  // Takes off the gap after the last letter; an empty text would otherwise come out as -gap.
  return text.empty() ? 0 : w - gap;
}

}  // namespace gen
