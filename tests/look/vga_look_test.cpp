// The VGA-monitor look: what its definition shows on small pictures, and the
// fast version against the definition on pictures of the show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "look/look.h"
#include "look/look_rows.h"
#include "support/headless_run.h"
#include "support/show_events.h"

namespace {

pc::Picture Flat(int w, int h, uint8_t value) {
  pc::Picture p;
  p.mode = pc::DisplayMode::Mode13h;
  p.width = w;
  p.height = h;
  p.rgb.assign(std::size_t(w) * h * 3, value);
  return p;
}

struct Rgb {
  std::vector<uint8_t> bytes;
  int w = 0;
  int at(int x, int y, int c) const { return bytes[(std::size_t(y) * w + x) * 3 + c]; }
};

Rgb Reference(const pc::Picture& p, int w, int h) {
  Rgb out{std::vector<uint8_t>(std::size_t(w) * h * 3, 0x55), w};
  pc::VgaLookReference(p, w, h, out.bytes);
  return out;
}

TEST(VgaLook, LinesLeaveGapsThatNarrowWithBrightness) {
  // 1600x1200: three output rows per tube line, six per 320x200 row.
  const Rgb grey = Reference(Flat(320, 200, 90), 1600, 1200);
  const Rgb light = Reference(Flat(320, 200, 200), 1600, 1200);
  const Rgb white = Reference(Flat(320, 200, 255), 1600, 1200);
  // Green on a green stripe (x mod 3 = 1), far from the edges: row 601 is
  // a line's middle, 602 and 603 the edges where a picture row's two lines
  // meet.
  for (const Rgb* r : {&grey, &light}) {
    EXPECT_GT(r->at(802, 601, 1), r->at(802, 602, 1));
    EXPECT_EQ(r->at(802, 602, 1), r->at(802, 603, 1));
    EXPECT_EQ(r->at(802, 601, 1), r->at(802, 607, 1));  // every line alike
  }
  const double greyGap = double(grey.at(802, 602, 1)) / grey.at(802, 601, 1);
  const double lightGap = double(light.at(802, 602, 1)) / light.at(802, 601, 1);
  EXPECT_LT(greyGap, 0.75);
  EXPECT_GT(lightGap, greyGap + 0.1);
  EXPECT_EQ(white.at(802, 601, 1), 255);  // a bright line's middle clips
  // The grille: each channel strongest on its own stripe, every third column.
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(grey.at(801 + c, 601, c), grey.at(802 + c, 601, c)) << c;
    EXPECT_EQ(grey.at(801 + c, 601, c), grey.at(804 + c, 601, c)) << c;
  }
}

TEST(VgaLook, DoubleScanDrawsEachRowAsTwoLinesAndOnlyOnce) {
  // 320x200 rows alternately white and black against 640x400 rows the same:
  // at 640x400 a white row is one line; at 320x200 it is two.
  pc::Picture low = Flat(320, 200, 0), high = Flat(640, 400, 0);
  for (int y = 0; y < 200; y += 2) std::fill_n(low.rgb.begin() + std::ptrdiff_t(y) * 320 * 3, 320 * 3, 255);
  for (int y = 0; y < 400; y += 2) std::fill_n(high.rgb.begin() + std::ptrdiff_t(y) * 640 * 3, 640 * 3, 255);
  const Rgb l = Reference(low, 800, 1200), h = Reference(high, 800, 1200);
  // Rows 601 and 604: the middles of lines 200 and 201.
  EXPECT_EQ(l.at(400, 601, 1), 255);
  EXPECT_EQ(l.at(400, 604, 1), 255);
  EXPECT_EQ(h.at(400, 601, 1), 255);
  // A dark line between bright ones: their beams' edges and glow, under a
  // quarter of their light.
  EXPECT_LT(std::pow(h.at(400, 604, 1) / 255.0, pc::vga_look::kGamma), 0.25);
  EXPECT_GT(h.at(400, 604, 1), 0);
}

TEST(VgaLook, GlowReachesBeyondTheBeamsAndFadesAway) {
  pc::Picture p = Flat(320, 200, 0);
  for (int c = 0; c < 3; ++c) p.rgb[(100 * 320 + 160) * 3 + c] = 255;
  const Rgb r = Reference(p, 1600, 1200);
  // The pixel is at rows 600..605; the beams of lines 200, 201 reach only
  // into the lines beside them (rows 597..608).
  EXPECT_EQ(r.at(802, 602, 1), 255);
  EXPECT_GT(r.at(802, 614, 1), 0);  // glow two lines further on
  EXPECT_GT(r.at(820, 602, 1), 0);  // and to the side
  EXPECT_EQ(r.at(802, 680, 1), 0);
  EXPECT_EQ(r.at(900, 602, 1), 0);
  // A black picture and an empty one are black.
  for (const pc::Picture& dark : {Flat(320, 200, 0), pc::Picture{}}) {
    const Rgb d = Reference(dark, 64, 48);
    EXPECT_TRUE(std::all_of(d.bytes.begin(), d.bytes.end(), [](uint8_t b) { return b == 0; }));
  }
}

// Pictures of the show on the stand-in data: the dialogue's text screen, the
// fire tunnel (mode 13h) and the four-quadrant picture (640x400).
const std::map<uint32_t, pc::Picture>& ShowPictures() {
  static const std::map<uint32_t, pc::Picture> pictures = PicturesAt({0, 4600, 5200});
  return pictures;
}

// Each version of the rows this processor runs (the vectors it has, and the
// plain code) against the reference, whole, in bands, and in both formats.
TEST(VgaLook, FastVersionAgreesWithTheReferenceOnShowPictures) {
  const auto& pictures = ShowPictures();
  ASSERT_EQ(pictures.at(0).mode, pc::DisplayMode::Text);
  ASSERT_EQ(pictures.at(4600).mode, pc::DisplayMode::Mode13h);
  ASSERT_EQ(pictures.at(5200).mode, pc::DisplayMode::Vesa);
  struct Size {
    int w, h;
  };
  // Whole rows per line, 2.4 and 3.6 rows a line, one with no common factor
  // with 400, and one narrower than the 640- and 720-wide pictures.
  const Size sizes[] = {{1600, 1200}, {1280, 960}, {1920, 1440}, {1017, 763}, {424, 318}};
  const std::vector<const char*> versions = pc::vga_rows::RowVersions();
  for (const auto& [retrace, picture] : pictures) {
    for (const Size s : sizes) {
      const Rgb reference = Reference(picture, s.w, s.h);
      for (const char* version : versions) {
        ASSERT_TRUE(pc::vga_rows::UseRowVersion(version));
        pc::VgaLook look;
        // Into rows with room to spare: nothing is written past a row.
        const int pitch = s.w * 3 + 5;
        std::vector<uint8_t> rows(std::size_t(pitch) * s.h, 0x55);
        look.Render(picture, pc::VgaLook::Format::Rgb24, rows.data(), pitch, s.w, s.h);
        std::vector<uint8_t> xrgb(std::size_t(s.w) * s.h * 4);
        look.Render(picture, pc::VgaLook::Format::Xrgb32, xrgb.data(), s.w * 4, s.w, s.h);
        // In bands, as threads share it: the same bytes.
        std::vector<uint8_t> banded(xrgb.size());
        pc::VgaLook::Scratch first, second;
        look.Prepare(picture, s.w, s.h);
        look.RenderBand(picture, pc::VgaLook::Format::Xrgb32, banded.data(), s.w * 4, s.w, s.h, s.h / 3, s.h,
                        second);
        look.RenderBand(picture, pc::VgaLook::Format::Xrgb32, banded.data(), s.w * 4, s.w, s.h, 0, s.h / 3, first);
        const std::string what = std::string(version) + ", " + std::to_string(retrace) + " at " +
                                 std::to_string(s.w) + "x" + std::to_string(s.h);
        EXPECT_TRUE(banded == xrgb) << what;
        int worst = 0;
        std::size_t off = 0, padding = 0, formats = 0;
        for (int y = 0; y < s.h; ++y) {
          for (int x = 0; x < s.w; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, &xrgb[(std::size_t(y) * s.w + x) * 4], 4);
            for (int c = 0; c < 3; ++c) {
              const int fast = rows[std::size_t(y) * pitch + std::size_t(x) * 3 + c];
              const int d = std::abs(fast - reference.at(x, y, c));
              worst = std::max(worst, d);
              off += d != 0;
              formats += uint32_t(fast) != (p >> (16 - 8 * c) & 0xFF);
            }
            formats += (p >> 24) != 0xFF;
          }
          for (int i = s.w * 3; i < pitch; ++i) padding += rows[std::size_t(y) * pitch + i] != 0x55;
        }
        EXPECT_LE(worst, 1) << what;
        EXPECT_LE(off, std::size_t(s.w) * s.h * 3 / 1000) << what;
        EXPECT_EQ(padding, 0u) << what;
        EXPECT_EQ(formats, 0u) << what;
      }
    }
  }
  pc::vga_rows::UseRowVersion(versions.front());
}

// Drawing over the look of the picture before, only the rows that changed
// rows of the picture reach are drawn, and the result is what drawing the
// new picture afresh gives.
TEST(VgaLook, OverThePictureBeforeOnlyChangedRowsAreDrawn) {
  const pc::Picture& before = ShowPictures().at(4600);
  pc::Picture after = before;
  for (int x = 40; x < 60; ++x) after.rgb[(std::size_t(120) * 320 + x) * 3 + 1] ^= 0x80;  // one row
  pc::Picture other = before;
  other.rgb.assign(other.rgb.size(), 0x20);
  constexpr int kW = 1280, kH = 960;
  std::vector<uint8_t> fresh(std::size_t(kW) * kH * 4), kept(fresh.size());
  pc::VgaLook look;
  look.Render(after, pc::VgaLook::Format::Xrgb32, fresh.data(), kW * 4, kW, kH);
  struct Case {
    const pc::Picture* next;
    int least, most;  // rows drawn
  };
  // The same picture again: nothing; one row changed: the output rows that
  // its beams and glow reach (the glow's 4 rows each side, 4.8 output rows
  // a picture row), no more; every row: all.
  const Case cases[] = {{&before, 0, 0}, {&after, 20, 60}, {&other, kH, kH}, {&after, kH, kH}};
  look.Render(before, pc::VgaLook::Format::Xrgb32, kept.data(), kW * 4, kW, kH);
  for (const Case& c : cases) {
    const int drawn = look.Prepare(*c.next, kW, kH, true);
    EXPECT_GE(drawn, c.least);
    EXPECT_LE(drawn, c.most);
    pc::VgaLook::Scratch scratch;
    look.RenderBand(*c.next, pc::VgaLook::Format::Xrgb32, kept.data(), kW * 4, kW, kH, 0, kH, scratch);
  }
  EXPECT_TRUE(kept == fresh);
  // Shared among threads kept between pictures, over the look drawn before.
  pc::VgaLookBands bands(4);
  for (const pc::Picture* p : std::array<const pc::Picture*, 3>{&other, &before, &after})
    bands.Render(look, *p, pc::VgaLook::Format::Xrgb32, kept.data(), kW * 4, kW, kH, true);
  EXPECT_TRUE(kept == fresh);
}

// The encoding's table gives what comparing with each value's least light
// gives, at every one of them, a step either side and between them.
TEST(VgaLook, EncodingMatchesTheComparisons) {
  std::vector<float> least(256, -1.0f);
  for (int k = 1; k < 256; ++k) least[std::size_t(k)] = float(std::pow((k - 0.5) / 255.0, pc::vga_look::kGamma));
  auto compared = [&](float light) {
    int k = 0;
    while (k < 255 && light >= least[std::size_t(k + 1)]) ++k;
    return k;
  };
  std::vector<float> lights = {0.0f, -0.0f, 1e-30f, 1e-8f, 1.0f, 1.5f, 1e30f};
  for (int k = 1; k < 256; ++k)
    for (float l : {least[std::size_t(k)], std::nextafter(least[std::size_t(k)], 0.0f),
                    std::nextafter(least[std::size_t(k)], 2.0f), least[std::size_t(k)] * 1.003f})
      lights.push_back(l);
  for (float l : lights) EXPECT_EQ(pc::vga_rows::EncodeLight(l), std::min(compared(l), 255)) << l;
}

// Two rows of the look's pixels in YUV 4:2:0: every version gives what the
// fixed-point BT.601 formulas give, pixel for pixel, with the X byte left
// out and nothing written past the rows; the primaries at their usual
// video-range values.
TEST(VgaLook, YuvOfTwoRowsIsTheFormulasInEveryVersion) {
  auto luma = [](uint32_t p) {
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  };
  auto chroma = [](const std::array<uint32_t, 4>& q, int kr, int kg, int kb) {
    int sum = 512;
    for (uint32_t p : q) sum += kr * int(p >> 16 & 0xFF) + kg * int(p >> 8 & 0xFF) + kb * int(p & 0xFF);
    return (sum >> 10) + 128;
  };
  struct Colour {
    uint32_t pixel;
    int y, u, v;
  };
  const Colour colours[] = {{0xFF000000, 16, 128, 128}, {0xFFFFFFFF, 235, 128, 128}, {0xFFFF0000, 82, 90, 240},
                            {0xFF00FF00, 144, 54, 34},  {0xFF0000FF, 41, 240, 110}, {0x00808080, 126, 128, 128}};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const std::vector<const char*> versions = pc::vga_rows::RowVersions();
  for (const int w : {1600, 40, 37, 2, 0}) {
    const std::size_t n = std::size_t(w);
    std::vector<uint32_t> top(n), bottom(n);
    for (std::size_t x = 0; x < n; ++x) {
      top[x] = next();
      bottom[x] = next();
    }
    // The colours each as a block of two columns of both rows.
    if (w >= 12)
      for (std::size_t i = 0; i < 6; ++i)
        top[2 * i] = top[2 * i + 1] = bottom[2 * i] = bottom[2 * i + 1] = colours[i].pixel;
    for (const char* version : versions) {
      ASSERT_TRUE(pc::vga_rows::UseRowVersion(version));
      const std::string what = std::string(version) + ", " + std::to_string(w) + " wide";
      std::vector<uint8_t> y0(n + 32, 0x55), y1(y0), u(n / 2 + 32, 0x55), v(u);
      pc::vga_rows::ToYuv420(top.data(), bottom.data(), y0.data(), y1.data(), u.data(), v.data(), w);
      int wrong = 0, past = 0;
      for (std::size_t x = 0; x < n; ++x) wrong += (y0[x] != luma(top[x])) + (y1[x] != luma(bottom[x]));
      for (std::size_t x = 0; x < n / 2; ++x) {
        const std::array<uint32_t, 4> q = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
        wrong += (u[x] != chroma(q, -38, -74, 112)) + (v[x] != chroma(q, 112, -94, -18));
      }
      for (std::size_t i = n; i < y0.size(); ++i) past += (y0[i] != 0x55) + (y1[i] != 0x55);
      for (std::size_t i = n / 2; i < u.size(); ++i) past += (u[i] != 0x55) + (v[i] != 0x55);
      EXPECT_EQ(wrong, 0) << what;
      EXPECT_EQ(past, 0) << what;
      if (w >= 12)
        for (std::size_t i = 0; i < 6; ++i) {
          EXPECT_EQ(y0[2 * i], colours[i].y) << what << ", colour " << i;
          EXPECT_EQ(u[i], colours[i].u) << what << ", colour " << i;
          EXPECT_EQ(v[i], colours[i].v) << what << ", colour " << i;
        }
    }
  }
  pc::vga_rows::UseRowVersion(versions.front());
}

}  // namespace
