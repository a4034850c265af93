#include "look/look.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

namespace pc {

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

double Linear(uint8_t value) {
  static const std::array<double, 256> kLight = [] {
    std::array<double, 256> light{};
    for (int i = 0; i < 256; ++i) light[std::size_t(i)] = std::pow(i / 255.0, kGamma);
    return light;
  }();
  return kLight[value];
}

double BeamSigma(double light) { return kBeamNarrow + (kBeamWide - kBeamNarrow) * light; }

// The average over v0..v1 (in line heights from the top of the tube) of the
// beam of line `line` at brightness `light`.
double BeamAverage(double v0, double v1, int line, double light) {
  if (light <= 0) return 0;
  const double sigma = BeamSigma(light);
  const double centre = line + 0.5;
  const double s = sigma * std::numbers::sqrt2;
  const double integral = sigma * std::sqrt(std::numbers::pi / 2) *
                          (std::erf((v1 - centre) / s) - std::erf((v0 - centre) / s));
  return light * integral / (v1 - v0);
}

// The rows of the tube an output row covers, and the line under its centre.
struct RowSpan {
  double v0, v1;
  int line;
};
RowSpan SpanOfRow(int y, int h) {
  const double v0 = double(y) * kLines / h, v1 = double(y + 1) * kLines / h;
  return RowSpan{v0, v1, int(std::floor((v0 + v1) / 2))};
}

// The mask's transmission for channel `channel` on output column x.
double Mask(int x, int channel) { return x % 3 == channel ? 1.0 : kMaskDim; }

uint8_t EncodePlain(double light) {
  return uint8_t(std::lround(255 * std::pow(std::clamp(light, 0.0, 1.0), 1 / kGamma)));
}

// The glow's Gaussian along one axis of a picture `size` pixels long, which
// spans `lines` tube lines' worth of distance (zero beyond the picture).
std::vector<double> GlowKernel(double sigma) {
  const int radius = int(std::ceil(3 * sigma));
  std::vector<double> k(std::size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += k[std::size_t(i + radius)] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& w : k) w /= sum;
  return k;
}
// A line height is 1/400 of the picture's height and, on a 4:3 frame, 3/1600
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
  const double g = (x + 0.5) * size / w - 0.5;
  const double base = std::floor(g);
  const int i = int(base);
  return GlowTap{std::clamp(i, 0, size - 1), std::clamp(i + 1, 0, size - 1), g - base};
}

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
          if (sx < 0 || sx >= pw || sy < 0 || sy >= ph) continue;
          const double w = kx[std::size_t(dx + rx)] * ky[std::size_t(dy + ry)];
          for (int c = 0; c < 3; ++c)
            glow[(std::size_t(y) * pw + x) * 3 + c] +=
                w * Linear(picture.rgb[(std::size_t(sy) * pw + sx) * 3 + c]);
        }
  return glow;
}

// The light of each byte value, and the least light that encodes to each
// 8-bit value: out >= k exactly when light >= threshold[k].
struct Encoding {
  std::array<float, 256> linear{};
  std::array<float, 257> threshold{};
  // The encoding of (i / kSteps)^2, indexed by the square root of the light:
  // steps fine enough that the light in [i, i+1) reaches at most one value
  // more, even near black where the curve is steepest.
  static constexpr int kSteps = 16384;
  std::vector<uint8_t> below;
};
const Encoding& Encoder() {
  static const Encoding e = [] {
    Encoding e;
    for (int i = 0; i < 256; ++i) e.linear[std::size_t(i)] = float(Linear(uint8_t(i)));
    e.threshold[0] = -1;
    for (int k = 1; k < 256; ++k) e.threshold[std::size_t(k)] = float(std::pow((k - 0.5) / 255.0, kGamma));
    e.threshold[256] = 2;  // never reached: light is at most 1 here
    e.below.resize(Encoding::kSteps + 1);
    for (int i = 0; i <= Encoding::kSteps; ++i) {
      const double root = double(i) / Encoding::kSteps;
      const float light = float(root * root);
      int k = 0;
      while (light >= e.threshold[std::size_t(k + 1)]) ++k;
      e.below[std::size_t(i)] = uint8_t(k);
    }
    return e;
  }();
  return e;
}

inline uint8_t Encode(const Encoding& e, float light) {
  light = std::clamp(light, 0.0f, 1.0f);
  const int k = e.below[std::size_t(std::sqrt(light) * Encoding::kSteps)];
  return uint8_t(k + (light >= e.threshold[std::size_t(k + 1)]));
}

}  // namespace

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
  std::vector<float> light(std::size_t(pw + 2 * rx) * 3, 0.0f);
  for (int y = 0; y < ph; ++y) {
    const uint8_t* row = picture.rgb.data() + std::size_t(y) * pw * 3;
    for (int i = 0; i < pw * 3; ++i) light[std::size_t(3 * rx + i)] = e.linear[row[i]];
    float* out = across.data() + std::size_t(y) * pw * 3;
    for (int x = 0; x < pw; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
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
      const int column = int((2 * int64_t(x) + 1) * pw / (2 * int64_t(w)));
      const GlowTap gx = GlowTapOf(x, w, pw);
      for (int c = 0; c < 3; ++c) {
        double beams = 0;
        for (int line = span.line - 1; line <= span.line + 1; ++line)
          if (line >= 0 && line < kLines) beams += BeamAverage(span.v0, span.v1, line, light(line, column, c));
        auto g = [&](int gxi, int gyi) { return glow[(std::size_t(gyi) * pw + gxi) * 3 + c]; };
        const double top = g(gx.i0, gy.i0) * (1 - gx.fraction) + g(gx.i1, gy.i0) * gx.fraction;
        const double bottom = g(gx.i0, gy.i1) * (1 - gx.fraction) + g(gx.i1, gy.i1) * gx.fraction;
        const double glowHere = top * (1 - gy.fraction) + bottom * gy.fraction;
        rgb[(std::size_t(y) * w + x) * 3 + c] =
            EncodePlain(kBrightness * Mask(x, c) * beams + kGlow * glowHere);
      }
    }
  }
}

void MakeVgaBeamTables(int h, VgaBeamTables& tables) {
  if (tables.height == h) return;
  const Encoding& e = Encoder();
  tables.rowLine.assign(std::size_t(h), 0);
  tables.rowPhase.assign(std::size_t(h), 0);
  tables.beams.clear();
  std::vector<int> phaseOf(std::size_t(h), -1);
  for (int y = 0; y < h; ++y) {
    const RowSpan span = SpanOfRow(y, h);
    const int q = int(int64_t(y) * kLines / h);
    const std::size_t r = std::size_t(int64_t(y) * kLines % h);
    tables.rowLine[std::size_t(y)] = span.line;
    if (phaseOf[r] < 0) {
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
  tables.height = h;
}

void VgaLook::PrepareTables(const Picture& picture, int w, int h) {
  MakeVgaBeamTables(h, tables_);
  if (columnsWidth_ != w || columnsPictureWidth_ != picture.width) {
    column_.resize(std::size_t(w));
    glowColumn_.resize(std::size_t(2 * w));
    glowFraction_.resize(std::size_t(w));
    for (int x = 0; x < w; ++x) {
      column_[std::size_t(x)] = int((2 * int64_t(x) + 1) * picture.width / (2 * int64_t(w)));
      const GlowTap t = GlowTapOf(x, w, picture.width);
      glowColumn_[std::size_t(2 * x)] = t.i0;
      glowColumn_[std::size_t(2 * x + 1)] = t.i1;
      glowFraction_[std::size_t(x)] = float(t.fraction);
    }
    columnsWidth_ = w;
    columnsPictureWidth_ = picture.width;
  }
}

template <int kBytes>
void VgaLook::RenderRows(const Picture& picture, uint8_t* pixels, int pitch, int w, int h, int y0, int y1,
                         Scratch& scratch) const {
  const Encoding& e = Encoder();
  const int pw = picture.width, ph = picture.height;
  const std::size_t rowBytes = std::size_t(pw) * 3;
  std::vector<float>& beamRow_ = scratch.beamRow;
  std::vector<float>& glowRow_ = scratch.glowRow;
  beamRow_.resize(rowBytes);
  glowRow_.resize(rowBytes);
  static const std::array<float, 256> kDark{};
  const float masks[3][3] = {{1, float(kMaskDim), float(kMaskDim)},
                             {float(kMaskDim), 1, float(kMaskDim)},
                             {float(kMaskDim), float(kMaskDim), 1}};
  const float glowWeight = float(kGlow);
  for (int y = y0; y < y1; ++y) {
    // The beams of this row at the picture's width.
    const int line = tables_.rowLine[std::size_t(y)];
    const float* tables = tables_.beams.data() + std::size_t(tables_.rowPhase[std::size_t(y)]) * 3 * 256;
    const float* t[3];
    const uint8_t* rows[3];
    for (int k = 0; k < 3; ++k) {
      const int l = line + k - 1;
      const bool on = l >= 0 && l < kLines;
      t[k] = on ? tables + 256 * k : kDark.data();
      rows[k] = picture.rgb.data() + (on ? std::size_t(RowOfLine(l, ph)) * rowBytes : 0);
    }
    for (std::size_t i = 0; i < rowBytes; ++i)
      beamRow_[i] = t[0][rows[0][i]] + t[1][rows[1][i]] + t[2][rows[2][i]];
    // The glow between the picture rows around it.
    const GlowTap gy = GlowTapOf(y, h, ph);
    const float fy = float(gy.fraction);
    const float* g0 = glow_.data() + std::size_t(gy.i0) * rowBytes;
    const float* g1 = glow_.data() + std::size_t(gy.i1) * rowBytes;
    for (std::size_t i = 0; i < rowBytes; ++i) glowRow_[i] = glowWeight * (g0[i] * (1 - fy) + g1[i] * fy);

    uint8_t* out = pixels + std::ptrdiff_t(y) * pitch;
    for (int x = 0; x < w; ++x, out += kBytes) {
      const float* beam = beamRow_.data() + 3 * column_[std::size_t(x)];
      const float* ga = glowRow_.data() + 3 * glowColumn_[std::size_t(2 * x)];
      const float* gb = glowRow_.data() + 3 * glowColumn_[std::size_t(2 * x + 1)];
      const float fx = glowFraction_[std::size_t(x)];
      const float* mask = masks[x % 3];
      uint8_t v[3];
      for (int c = 0; c < 3; ++c) v[c] = Encode(e, mask[c] * beam[c] + (ga[c] * (1 - fx) + gb[c] * fx));
      if constexpr (kBytes == 3) {
        out[0] = v[0], out[1] = v[1], out[2] = v[2];
      } else {
        const uint32_t p = 0xFF000000u | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2];
        std::memcpy(out, &p, 4);
      }
    }
  }
}

void VgaLook::Prepare(const Picture& picture, int w, int h) {
  empty_ = Empty(picture) || w <= 0 || h <= 0;
  if (empty_) return;
  PrepareTables(picture, w, h);
  VgaGlow(picture, glow_);
}

void VgaLook::RenderBand(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h, int y0,
                         int y1, Scratch& scratch) const {
  if (empty_) {
    const uint32_t black = 0xFF000000u;
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = pixels + std::ptrdiff_t(y) * pitch;
      if (format == Format::Rgb24) {
        std::memset(row, 0, std::size_t(w) * 3);
      } else {
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, &black, 4);
      }
    }
    return;
  }
  if (format == Format::Rgb24) {
    RenderRows<3>(picture, pixels, pitch, w, h, y0, y1, scratch);
  } else {
    RenderRows<4>(picture, pixels, pitch, w, h, y0, y1, scratch);
  }
}

void VgaLook::Render(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h) {
  if (w <= 0 || h <= 0) return;
  Prepare(picture, w, h);
  RenderBand(picture, format, pixels, pitch, w, h, 0, h, scratch_);
}

}  // namespace pc
