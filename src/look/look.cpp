/*
 * Turns a small RGB picture into what a VGA monitor would show at the output size: beams that
 * widen with brightness, a three-column colour mask and a blurred glow, added as linear light and
 * then encoded to bytes. VgaLookReference works out every pixel directly in doubles, while VgaLook
 * reaches the look through lookup tables, a glow blurred across and then down, and a record of
 * which picture rows changed. Prepare has to run before RenderBand or RenderRows, which only read
 * what it left in the object and keep their working planes in the caller's scratch. The tables
 * depend on the output height alone and are rebuilt when it changes.
 */
#include "look/look.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace pc {

// The match is exact, so "VGA" is refused, and on failure `look` keeps the value it had.
bool ParseLook(std::string_view text, Look& look) {
  if (text == "sharp") {
    look = Look::Sharp;
  } else if (text == "vga") {
    look = Look::Vga;
  } else {
    return false;
  }
  return true;
}

const char* LookName(Look look) { return look == Look::Vga ? "vga" : "sharp"; }

namespace {

using namespace vga_look;

// The power curve is computed once per byte value on the first call, with 0 giving 0.0 and 255
// giving 1.0.
double Linear(uint8_t value) {
  static const std::array<double, 256> kLight = [] {
    std::array<double, 256> light{};
    for (int i = 0; i < 256; ++i) light[std::size_t(i)] = std::pow(i / 255.0, kGamma);
    return light;
  }();
  return kLight[value];
}

// The beam's width in line heights, going evenly from kBeamNarrow for black to kBeamWide for full
// light.
double BeamSigma(double light) { return kBeamNarrow + (kBeamWide - kBeamNarrow) * light; }

// The average over v0..v1 (in line heights from the top of the tube) of the
// beam of line `line` at brightness `light`.
double BeamAverage(double v0, double v1, int line, double light) {
  if (light <= 0) return 0;
  const double sigma = BeamSigma(light);
  const double centre = line + 0.5;
  const double s = sigma * std::numbers::sqrt2;
  // The exact integral of a Gaussian whose peak is 1, by the error function. Since the peak and
  // not the area is fixed, a wider beam gives more light in total. Dividing by v1 - v0 makes it an
  // average, which holds for output rows thinner or thicker than a line, as long as v1 is above
  // v0.
  const double integral = sigma * std::sqrt(std::numbers::pi / 2) *
                          (std::erf((v1 - centre) / s) - std::erf((v0 - centre) / s));
  return light * integral / (v1 - v0);
}

// The rows of the tube an output row covers, and the line under its centre.
struct RowSpan {
  double v0, v1;
  int line;
};
// With 400 lines and h = 1200, row 4 covers 1.33 to 1.67, its centre is 1.5 and its line is 1.
RowSpan SpanOfRow(int y, int h) {
  const double v0 = double(y) * kLines / h, v1 = double(y + 1) * kLines / h;
  return RowSpan{v0, v1, int(std::floor((v0 + v1) / 2))};
}

// The mask's transmission for channel `channel` on output column x.
double Mask(int x, int channel) { return x % 3 == channel ? 1.0 : kMaskDim; }

// The inverse of Linear. Beams and glow together can pass 1, so the sum is clamped before it
// becomes a byte, which would otherwise wrap.
uint8_t EncodePlain(double light) {
  return uint8_t(std::lround(255 * std::pow(std::clamp(light, 0.0, 1.0), 1 / kGamma)));
}

// The glow's Gaussian along one axis of a picture `size` pixels long, which
// spans `lines` tube lines' worth of distance (zero beyond the picture).
std::vector<double> GlowKernel(double sigma) {
  // The curve is cut off at three sigmas: sigma 1.5 gives radius 5 and 11 weights.
  const int radius = int(std::ceil(3 * sigma));
  std::vector<double> k(std::size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += k[std::size_t(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
  // Scaled to a sum of 1, so that the cut tails do not darken the glow inside the picture.
  for (double& w : k) w /= sum;
  return k;
}
// A line height is 1/400 of the picture's height and, on a 4:3 viewport, 3/1600
// of its width.
double GlowSigmaX(int width) { return kGlowLines * width * 3.0 / (4.0 * kLines); }
double GlowSigmaY(int height) { return kGlowLines * height / double(kLines); }

// Where output column x (of w) or row y (of h) samples the glow of a picture
// `size` wide: the two pixels around its centre and the weight of the second.
struct GlowTap {
  int i0, i1;
  double fraction;
};
GlowTap GlowTapOf(int x, int w, int size) {
  // Pixel centres are matched to pixel centres. For 2 pixels drawn 4 wide, x = 1 gives 0.25:
  // pixels 0 and 1, the second weighing a quarter. x = 0 gives -0.25, where both indices clamp to
  // 0 and the edge pixel is repeated.
  const double g = (x + 0.5) * size / w - 0.5;
  // Rounded down, not towards zero: -0.25 has to give -1 and a fraction of 0.75, where a plain
  // cast would leave a negative weight.
  const double base = std::floor(g);
  const int i = int(base);
  return GlowTap{std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), g - base};
}

// A pixel buffer too short for its stated size counts as empty too, so the loops past this test
// can index it without checking.
bool Empty(const Picture& picture) {
  return picture.width <= 0 || picture.height <= 0 ||
         picture.rgb.size() < std::size_t(picture.width) * std::size_t(picture.height) * 3;
}

// The glow computed directly, each pixel the sum over its whole neighbourhood.
std::vector<double> GlowPlain(const Picture& picture) {
  const int pw = picture.width, ph = picture.height;
  const std::vector<double> kx = GlowKernel(GlowSigmaX(pw)), ky = GlowKernel(GlowSigmaY(ph));
  const int rx = int(kx.size() / 2), ry = int(ky.size() / 2);
  std::vector<double> glow(std::size_t(pw) * ph * 3, 0.0);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x)
      for (int dy = -ry; dy <= ry; ++dy)
        for (int dx = -rx; dx <= rx; ++dx) {
          const int sx = x + dx, sy = y + dy;
          // The weight of a missing neighbour is not shared out among the others, so the glow
          // fades towards the picture's edges.
          if (sx < 0 || sx >= pw || sy < 0 || sy >= ph) continue;
          const double w = kx[std::size_t(dx + rx)] * ky[std::size_t(dy + ry)];
          for (int c = 0; c < 3; ++c)
            glow[(std::size_t(y) * pw + x) * 3 + c] +=
                w * Linear(picture.rgb[(std::size_t(sy) * pw + sx) * 3 + c]);
        }
  return glow;
}

// The light of each byte value.
struct Encoding {
  std::array<float, 256> linear{};
};
const Encoding& Encoder() {
  static const Encoding e = [] {
    Encoding e;
    for (int i = 0; i < 256; ++i) e.linear[std::size_t(i)] = float(Linear(uint8_t(i)));
    return e;
  }();
  return e;
}

}  // namespace

// The Gaussian is the product of a horizontal and a vertical one, so two passes give GlowPlain's
// sum, up to float rounding, with far fewer multiplications per pixel. An empty picture leaves
// `glow` empty.
void VgaGlow(const Picture& picture, std::vector<float>& glow) {
  if (Empty(picture)) {
    glow.clear();
    return;
  }
  const int pw = picture.width, ph = picture.height;
  const Encoding& e = Encoder();
  std::vector<float> kx, ky;
  for (double w : GlowKernel(GlowSigmaX(pw))) kx.push_back(float(w));
  for (double w : GlowKernel(GlowSigmaY(ph))) ky.push_back(float(w));
  const int rx = int(kx.size() / 2), ry = int(ky.size() / 2);
  // Across, then down.
  std::vector<float> across(std::size_t(pw) * ph * 3, 0.0f);
  // One row with rx black pixels on either side, so the sum below needs no edge test. Only the
  // middle is overwritten for each row; the margins stay zero.
  std::vector<float> light(std::size_t(pw + 2 * rx) * 3, 0.0f);
  for (int y = 0; y < ph; ++y) {
    const uint8_t* row = picture.rgb.data() + std::size_t(y) * pw * 3;
    for (int i = 0; i < pw * 3; ++i) light[std::size_t(3 * rx + i)] = e.linear[row[i]];
    float* out = across.data() + std::size_t(y) * pw * 3;
    for (int x = 0; x < pw; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        // Because of the margin this points rx pixels left of pixel x, and the kernel's middle
        // weight falls on x itself.
        const float* in = light.data() + std::size_t(x) * 3 + c;
        for (std::size_t k = 0; k < kx.size(); ++k) sum += kx[k] * in[3 * k];
        out[3 * x + c] = sum;
      }
  }
  glow.assign(std::size_t(pw) * ph * 3, 0.0f);
  for (int y = 0; y < ph; ++y) {
    float* out = glow.data() + std::size_t(y) * pw * 3;
    for (int dy = -ry; dy <= ry; ++dy) {
      const int sy = y + dy;
      if (sy < 0 || sy >= ph) continue;
      const float w = ky[std::size_t(dy + ry)];
      const float* in = across.data() + std::size_t(sy) * pw * 3;
      for (int i = 0; i < pw * 3; ++i) out[i] += w * in[i];
    }
  }
}

void VgaLookReference(const Picture& picture, int w, int h, std::span<uint8_t> rgb) {
  // With a bad size or too small a buffer nothing is written at all, whereas an empty picture
  // gives black.
  if (w <= 0 || h <= 0 || rgb.size() < std::size_t(w) * h * 3) return;
  if (Empty(picture)) {
    std::fill_n(rgb.begin(), std::size_t(w) * h * 3, uint8_t(0));
    return;
  }
  const int pw = picture.width, ph = picture.height;
  const std::vector<double> glow = GlowPlain(picture);
  auto light = [&](int line, int column, int c) {
    return Linear(picture.rgb[(std::size_t(RowOfLine(line, ph)) * pw + column) * 3 + c]);
  };
  for (int y = 0; y < h; ++y) {
    const RowSpan span = SpanOfRow(y, h);
    const GlowTap gy = GlowTapOf(y, h, ph);
    for (int x = 0; x < w; ++x) {
      // The picture column under the output column's centre, without blending. For 320 columns
      // drawn 960 wide, x = 4 gives 9 * 320 / 1920 = 1.5, so column 1. 64 bits keep the product
      // from overflowing.
      const int column = int((2 * int64_t(x) + 1) * pw / (2 * int64_t(w)));
      const GlowTap gx = GlowTapOf(x, w, pw);
      for (int c = 0; c < 3; ++c) {
        double beams = 0;
        // Only the line under the row's centre and its two neighbours are summed, and the tables
        // of the fast path hold just these three.
        for (int line = span.line - 1; line <= span.line + 1; ++line)
          if (line >= 0 && line < kLines) beams += BeamAverage(span.v0, span.v1, line, light(line, column, c));
        auto g = [&](int gxi, int gyi) { return glow[(std::size_t(gyi) * pw + gxi) * 3 + c]; };
        const double top = g(gx.i0, gy.i0) * (1 - gx.fraction) + g(gx.i1, gy.i0) * gx.fraction;
        const double bottom = g(gx.i0, gy.i1) * (1 - gx.fraction) + g(gx.i1, gy.i1) * gx.fraction;
        const double glowHere = top * (1 - gy.fraction) + bottom * gy.fraction;
        // The mask dims the beams only; the glow is added past it, and both are still linear light
        // when they meet.
        rgb[(std::size_t(y) * w + x) * 3 + c] =
            EncodePlain(kBrightness * Mask(x, c) * beams + kGlow * glowHere);
      }
    }
  }
}

void MakeVgaBeamTables(int h, VgaBeamTables& tables) {
  // Nothing but h and constants goes into the tables, so the same height needs no work.
  if (tables.height == h) return;
  const Encoding& e = Encoder();
  tables.rowLine.assign(std::size_t(h), 0);
  tables.rowPhase.assign(std::size_t(h), 0);
  tables.beams.clear();
  std::vector<int> phaseOf(std::size_t(h), -1);
  for (int y = 0; y < h; ++y) {
    const RowSpan span = SpanOfRow(y, h);
    // The row's top edge lies at q + r / h lines, and rows with equal r sit alike on their lines
    // and share one table. With 400 lines and h = 1200, r runs 0, 400, 800 and repeats, so three
    // phases serve all rows. The centre's line can differ from q: at h = 500, row 1 covers 0.8 to
    // 1.6, so q is 0 and the line is 1.
    const int q = int(int64_t(y) * kLines / h);
    const std::size_t r = std::size_t(int64_t(y) * kLines % h);
    tables.rowLine[std::size_t(y)] = span.line;
    if (phaseOf[r] < 0) {
      // Taken before the entries below are appended, so it is the index of the block of 3 * 256
      // they form.
      phaseOf[r] = tables.phases();
      // Relative to the row's own top line, so that the tables hold for
      // every row of this phase.
      for (int k = 0; k < 3; ++k)
        for (int b = 0; b < 256; ++b)
          tables.beams.push_back(float(
              kBrightness * BeamAverage(span.v0 - q, span.v1 - q, span.line - q + k - 1, e.linear[std::size_t(b)])));
    }
    tables.rowPhase[std::size_t(y)] = phaseOf[r];
  }
  // Set last, once the tables really are for this height, since the test at the top relies on it.
  tables.height = h;
}

// Works out for each output row which tables to look up with which picture rows, so that drawing a
// row has no geometry left to do. None of it depends on the picture's contents or the output's
// width.
void VgaLook::PrepareRows(int ph, int h) {
  if (rowsPictureHeight_ == ph && int(rows_.size()) == h && tables_.height == h) return;
  MakeVgaBeamTables(h, tables_);
  const int phases = tables_.phases();
  sums_.assign(std::size_t(phases) * 3 * 256, 0.0f);
  for (int p = 0; p < phases; ++p) {
    const float* t = tables_.beams.data() + std::size_t(p) * 3 * 256;
    float* s = sums_.data() + std::size_t(p) * 3 * 256;
    for (int b = 0; b < 256; ++b) {
      // Lines that show the same picture row are looked up with the same byte, so their tables can
      // be added beforehand. Block 0 is the upper two lines, block 1 the lower two, block 2 all
      // three.
      s[b] = t[b] + t[256 + b];
      s[256 + b] = t[256 + b] + t[512 + b];
      s[512 + b] = t[b] + t[256 + b] + t[512 + b];
    }
  }
  rows_.assign(std::size_t(h), RowInputs{});
  for (int y = 0; y < h; ++y) {
    RowInputs& r = rows_[std::size_t(y)];
    const int line = tables_.rowLine[std::size_t(y)];
    const std::size_t phase = std::size_t(tables_.rowPhase[std::size_t(y)]) * 3 * 256;
    // The lines above, at and below, merged where they show one picture row.
    int first = -1, row = -1;
    auto flush = [&](int last) {
      if (first < 0) return;
      const int n = last - first + 1;
      const float* table = n == 1   ? tables_.beams.data() + phase + 256 * std::size_t(first)
                           : n == 3 ? sums_.data() + phase + 512
                                    : sums_.data() + phase + 256 * std::size_t(first);
      r.table[std::size_t(r.terms)] = table;
      r.row[std::size_t(r.terms)] = row;
      ++r.terms;
      first = -1;
    };
    for (int k = 0; k < 3; ++k) {
      const int l = line + k - 1;
      // Lines above or below the tube give no light; they close the open run and add no term.
      if (l < 0 || l >= kLines) {
        flush(k - 1);
        continue;
      }
      const int here = RowOfLine(l, ph);
      if (first >= 0 && here != row) flush(k - 1);
      if (first < 0) {
        first = k;
        row = here;
      }
    }
    flush(2);
    const GlowTap gy = GlowTapOf(y, h, ph);
    r.glow0 = gy.i0;
    r.glow1 = gy.i1;
    // kGlow is folded into the two weights, so the mixed glow needs no further scaling.
    r.weight0 = float(kGlow * (1 - gy.fraction));
    r.weight1 = float(kGlow * gy.fraction);
  }
  rowsPictureHeight_ = ph;
}

namespace {
#if defined(__GNUC__) && !defined(__clang__)
// GCC can turn vectorizing on for a single function, whatever the build's optimization level.
// Clang also defines __GNUC__ but does not know this attribute, so it is kept out.
#define ZD_VECTORIZE __attribute__((optimize("tree-vectorize")))
#else
#define ZD_VECTORIZE
#endif

// out[x] = sum over k of kernel[k] * in[x + k], for x below n.
ZD_VECTORIZE void Across(const float* in, const std::vector<float>& kernel, float* out, int n) {
  // The kernel is the outer loop so that the inner one runs over neighbouring floats and
  // vectorizes. `in` must hold n + kernel.size() - 1 values.
  std::fill_n(out, n, 0.0f);
  for (std::size_t k = 0; k < kernel.size(); ++k) {
    const float weight = kernel[k];
    const float* from = in + k;
    for (int x = 0; x < n; ++x) out[x] += weight * from[x];
  }
}
ZD_VECTORIZE void AddScaled(const float* in, float k, float* out, int n) {
  for (int x = 0; x < n; ++x) out[x] += k * in[x];
}
ZD_VECTORIZE void Mix(const float* a, float wa, const float* b, float wb, float* out, int n) {
  for (int x = 0; x < n; ++x) out[x] = wa * a[x] + wb * b[x];
}
// The beams of one output row at the picture's width, `Terms` tables and
// picture rows summed, into three planes.
template <int Terms>
void BeamRow(const std::array<const float*, 3>& table, const uint8_t* const* in, int pw, float* const* beam) {
  for (int x = 0; x < pw; ++x)
    for (int c = 0; c < 3; ++c) {
      // The picture has its channels interleaved, while each beam plane holds one channel.
      const std::size_t i = std::size_t(3 * x + c);
      float sum = table[0][in[0][i]];
      if constexpr (Terms > 1) sum += table[1][in[1][i]];
      if constexpr (Terms > 2) sum += table[2][in[2][i]];
      beam[c][x] = sum;
    }
}
}  // namespace

// The glow as VgaGlow makes it, in planes, for the rows the changed rows of
// the picture reach.
void VgaLook::UpdateGlow(const Picture& picture) {
  const int pw = picture.width, ph = picture.height;
  const std::size_t bytes = std::size_t(pw) * ph * 3;
  // Also false after an empty picture, which makes everything below start afresh even at an
  // unchanged size.
  const bool same = glowValid_ && glowWidth_ == pw && glowHeight_ == ph;
  if (!same) {
    kernelX_.clear();
    kernelY_.clear();
    for (double k : GlowKernel(GlowSigmaX(pw))) kernelX_.push_back(float(k));
    for (double k : GlowKernel(GlowSigmaY(ph))) kernelY_.push_back(float(k));
    const int rx = int(kernelX_.size() / 2);
    // Each row has rx zeros on either side for Across to run into; only the part between them is
    // ever rewritten.
    light_.assign(std::size_t(3) * ph * std::size_t(pw + 2 * rx), 0.0f);
    across_.assign(std::size_t(3) * ph * pw, 0.0f);
    glow_.assign(std::size_t(3) * ph * std::size_t(vga_rows::GlowPlane(pw)), 0.0f);
    glowPicture_.assign(bytes, 0);
    glowWidth_ = pw;
    glowHeight_ = ph;
  }
  const int rx = int(kernelX_.size() / 2), ry = int(kernelY_.size() / 2);
  const std::size_t rowBytes = std::size_t(pw) * 3;
  const int lightStride = pw + 2 * rx, glowStride = vga_rows::GlowPlane(pw);
  rowChanged_.assign(std::size_t(ph), 0);
  glowChanged_.assign(std::size_t(ph), 0);
  const Encoding& e = Encoder();
  for (int y = 0; y < ph; ++y) {
    const uint8_t* row = picture.rgb.data() + std::size_t(y) * rowBytes;
    uint8_t* kept = glowPicture_.data() + std::size_t(y) * rowBytes;
    // `same` has to be asked first: the fresh copy is all zeros, and a black row would otherwise
    // pass for unchanged and not be redrawn.
    if (same && std::memcmp(row, kept, rowBytes) == 0) continue;
    std::memcpy(kept, row, rowBytes);
    rowChanged_[std::size_t(y)] = 1;
    for (int c = 0; c < 3; ++c) {
      float* light = light_.data() + (std::size_t(c) * ph + y) * lightStride + rx;
      for (int x = 0; x < pw; ++x) light[x] = e.linear[row[3 * x + c]];
      Across(light - rx, kernelX_, across_.data() + (std::size_t(c) * ph + y) * pw, pw);
    }
    // The blur carries a change ry rows up and down: with ry = 2, a change in row 10 remakes glow
    // rows 8 to 12.
    for (int r = std::max(0, y - ry); r <= std::min(ph - 1, y + ry); ++r) glowChanged_[std::size_t(r)] = 1;
  }
  // A separate pass, because a glow row also needs the across_ rows below it, which must be up to
  // date first.
  for (int y = 0; y < ph; ++y) {
    if (!glowChanged_[std::size_t(y)]) continue;
    for (int c = 0; c < 3; ++c) {
      float* out = glow_.data() + (std::size_t(c) * ph + y) * glowStride;
      std::fill_n(out, glowStride, 0.0f);
      for (int dy = -ry; dy <= ry; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= ph) continue;
        AddScaled(across_.data() + (std::size_t(c) * ph + sy) * pw, kernelY_[std::size_t(dy + ry)], out + 1, pw);
      }
      // The outermost pixels are repeated into the border columns, the counterpart of the clamped
      // indices in GlowTapOf. This is why the sums above go to out + 1.
      out[0] = out[1];
      out[pw + 1] = out[pw];
    }
  }
  glowValid_ = true;
}

// Gets everything ready for RenderBand and returns how many output rows need drawing. `kept` means
// the target still holds the look of the picture prepared before, at the same w and h: a new size
// marks no picture row as changed, so the caller must then pass false.
int VgaLook::Prepare(const Picture& picture, int w, int h, bool kept) {
  empty_ = Empty(picture) || w <= 0 || h <= 0;
  if (empty_) {
    // The target is about to turn black, so the next real picture has to count as changed in every
    // row, even with `kept`.
    glowValid_ = false;
    return h;
  }
  PrepareRows(picture.height, h);
  vga_rows::MakeColumns(w, picture.width, columns_);
  UpdateGlow(picture);
  drawn_.assign(std::size_t(h), 1);
  int drawn = h;
  if (kept) {
    drawn = 0;
    for (int y = 0; y < h; ++y) {
      const RowInputs& r = rows_[std::size_t(y)];
      // An output row depends on two glow rows and up to three picture rows; it is drawn again
      // when one of them changed.
      bool changed = glowChanged_[std::size_t(r.glow0)] || glowChanged_[std::size_t(r.glow1)];
      for (int t = 0; t < r.terms; ++t) changed = changed || rowChanged_[std::size_t(r.row[std::size_t(t)])];
      drawn_[std::size_t(y)] = changed;
      drawn += changed;
    }
  }
  return drawn;
}

void VgaLook::RenderBand(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h, int y0,
                         int y1, Scratch& scratch) const {
  // `pixels` is the start of the whole target, while RenderRows wants the address of row y0.
  // Neither writes a member, so bands drawn at the same time each need their own scratch.
  if (y0 < y1) RenderRows(picture, format, pixels + std::ptrdiff_t(y0) * pitch, pitch, w, h, y0, y1, scratch);
}

void VgaLook::RenderRows(const Picture& picture, Format format, uint8_t* rows, int pitch, int w, int h, int y0,
                         int y1, Scratch& scratch) const {
  if (empty_) {
    const uint32_t black = 0xFF000000u;
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = rows + std::ptrdiff_t(y - y0) * pitch;
      if (format == Format::Rgb24) {
        std::memset(row, 0, std::size_t(w) * 3);
      } else {
        // Copied bytewise, so the rows need not be aligned to four bytes.
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, &black, 4);
      }
    }
    return;
  }
  (void)h;
  const int pw = picture.width, ph = picture.height;
  const std::size_t beamStride = std::size_t(vga_rows::BeamPlane(pw));
  const std::size_t glowStride = std::size_t(vga_rows::GlowPlane(pw));
  const std::size_t rowBytes = std::size_t(pw) * 3;
  scratch.beams.resize(3 * beamStride);
  scratch.glow.resize(3 * glowStride);
  vga_rows::RowPlanes planes;
  for (int c = 0; c < 3; ++c) {
    // The pointers are taken after the resizing above, which may move the buffers.
    planes.beam[std::size_t(c)] = scratch.beams.data() + std::size_t(c) * beamStride;
    planes.glow[std::size_t(c)] = scratch.glow.data() + std::size_t(c) * glowStride;
  }
  float* beam[3] = {scratch.beams.data(), scratch.beams.data() + beamStride, scratch.beams.data() + 2 * beamStride};
  for (int y = y0; y < y1; ++y) {
    // A skipped row is not touched, so the target must still hold it from before.
    if (!drawn_[std::size_t(y)]) continue;
    const RowInputs& r = rows_[std::size_t(y)];
    // The beams of this row at the picture's width.
    const uint8_t* in[3] = {};
    for (int t = 0; t < r.terms; ++t) in[t] = picture.rgb.data() + std::size_t(r.row[std::size_t(t)]) * rowBytes;
    // There are one to three terms: the line under the row's centre is always on the tube, so a
    // row never has none.
    if (r.terms == 1) {
      BeamRow<1>(r.table, in, pw, beam);
    } else if (r.terms == 2) {
      BeamRow<2>(r.table, in, pw, beam);
    } else {
      BeamRow<3>(r.table, in, pw, beam);
    }
    // The glow between the picture rows around it.
    for (int c = 0; c < 3; ++c) {
      const float* plane = glow_.data() + std::size_t(c) * ph * glowStride;
      // The whole stride is mixed, so the repeated border columns come along.
      Mix(plane + std::size_t(r.glow0) * glowStride, r.weight0, plane + std::size_t(r.glow1) * glowStride, r.weight1,
          scratch.glow.data() + std::size_t(c) * glowStride, int(glowStride));
    }
    vga_rows::DrawRow(columns_, planes, format == Format::Xrgb32, rows + std::ptrdiff_t(y - y0) * pitch);
  }
}

// Draws all rows as one band with the object's own scratch_, so two calls on one object must not
// overlap.
void VgaLook::Render(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h) {
  if (w <= 0 || h <= 0) return;
  Prepare(picture, w, h);
  RenderBand(picture, format, pixels, pitch, w, h, 0, h, scratch_);
}

}  // namespace pc
