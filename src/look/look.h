// How a picture looks on a 31 kHz VGA monitor: the opt-in "vga" look.
//
// Every mode the show uses comes out on 400 lines of the tube (a 320x200
// picture is double-scanned, each row drawn as two lines; 640x400 and the
// 720x400 text screen once). The look is one function of the picture and
// the size of the 4:3 viewport it fills, in linear light:
//
//   line l (0..399) shows picture row l * height / 400. Each line is a beam
//   whose brightness falls off across its height as a Gaussian of width
//   sigma(L) = kBeamNarrow + (kBeamWide - kBeamNarrow) * L (in line heights,
//   L the channel's linear value), so dark lines leave a wide gap and bright
//   ones almost close it. An output row averages the beams of the line under
//   its centre and of the lines above and below over its own height (the
//   integral of the Gaussian: no moire where rows and lines do not align).
//   Along a line the picture column is the nearest one, as the dots of a
//   VGA are sharp.
//
//   An aperture grille of red, green and blue stripes, one output column
//   each: a channel passes whole on its own stripe and kMaskDim on the
//   other two.
//
//   A glow: the picture in linear light blurred by a Gaussian of kGlowLines
//   line heights (the same distance across), sampled bilinearly and added.
//
//   out = min(1, kBrightness * mask * beams + kGlow * glow), encoded with
//   1 / kGamma and rounded to 8 bits.
//
// VgaLookReference computes exactly that in double precision and is what the
// other versions (VgaLook on the processor, the shaders) are checked against.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "look/look_rows.h"
#include "pc/machine.h"

namespace pc {

enum class Look { Sharp, Vga };
// "sharp" or "vga"; false for anything else.
bool ParseLook(std::string_view text, Look& look);
const char* LookName(Look look);

namespace vga_look {
inline constexpr int kLines = 400;  // the tube's visible lines in every mode the show uses
// The monitor's response: the picture's values are decoded with it to light
// and the light encoded back, as a display of about that gamma shows it.
inline constexpr double kGamma = 2.4;
// The beam's width (Gaussian sigma, in line heights) at black and at full
// brightness: 0.20 leaves a dark gap of about half a line between dim lines,
// 0.36 nearly closes it, the bloom of a bright trace.
inline constexpr double kBeamNarrow = 0.20;
inline constexpr double kBeamWide = 0.36;
// What the two other stripes of the grille let through: enough to keep
// colours, little enough that the stripes show at 3 output pixels a triad.
inline constexpr double kMaskDim = 0.65;
// Makes up for the gaps and the mask, so that a field keeps about its
// average brightness; bright line centres clip, which is what a tube does.
inline constexpr double kBrightness = 1.35;
// The glow: its Gaussian sigma in line heights, and how much of it is added.
inline constexpr double kGlowLines = 2.5;
inline constexpr double kGlow = 0.12;
// The tube's lines drawn from each picture row, and the picture row of line l.
constexpr int RowOfLine(int line, int height) { return line * height / kLines; }
}  // namespace vga_look

// The beams of a viewport h rows high as tables, which depend on nothing else:
// for every output row the line under it and its phase (rows whose top lies
// at the same fraction of a line share one), and for every phase the beams of
// the line above, that line and the line below for each byte value, averaged
// over the row, kBrightness included. VgaLook and the shaders use them.
struct VgaBeamTables {
  int height = 0;
  std::vector<int> rowLine, rowPhase;
  std::vector<float> beams;  // [phase][line 0..2][byte value]
  int phases() const { return int(beams.size() / (3 * 256)); }
};
void MakeVgaBeamTables(int h, VgaBeamTables& tables);

// The glow of a picture: its linear light blurred (kGlowLines), at the
// picture's own size, three floats a pixel. Shared by every version (the
// shaders take it as a texture) and computed the plain way by the
// reference, which checks it.
void VgaGlow(const Picture& picture, std::vector<float>& glow);

// The look of `picture` filling a 4:3 viewport of w x h pixels, as RGB24
// (w * h * 3 bytes). Plain and slow: the definition the tests use.
void VgaLookReference(const Picture& picture, int w, int h, std::span<uint8_t> rgb);

// The same for every picture of a window or a video: the tables that depend
// only on the viewport's size are made once, the beams and the glow of a row
// computed at the picture's width as planes of floats, and the output row
// made from them on the processor's vectors (look_rows.h). The glow is
// kept from the picture before and made again only around the rows that
// changed. Agrees with the reference to within 1 in any channel.
class VgaLook {
 public:
  enum class Format { Rgb24, Xrgb32 };  // R, G, B bytes; or uint32 0xFFRRGGBB
  // Into w x h pixels, rows `pitch` bytes apart.
  void Render(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h);

  // The same in parts, for a caller that shares the rows among threads:
  // Prepare for the picture and viewport once, then each band of rows y0..y1-1
  // on any thread, each with scratch space of its own. `kept`: the pixels
  // still hold what this look drew for the picture prepared before, at the
  // same size and format; then only the rows that the changed rows of the
  // picture reach are drawn again. Returns the number of rows to draw.
  struct Scratch {
    std::vector<float> beams, glow;
  };
  int Prepare(const Picture& picture, int w, int h, bool kept = false);
  // Whether RenderBand draws row y after the last Prepare.
  bool Drawn(int y) const { return empty_ || drawn_[std::size_t(y)] != 0; }
  void RenderBand(const Picture& picture, Format format, uint8_t* pixels, int pitch, int w, int h, int y0, int y1,
                  Scratch& scratch) const;
  // The same into rows of their own: `rows` is where row y0 goes.
  void RenderRows(const Picture& picture, Format format, uint8_t* rows, int pitch, int w, int h, int y0, int y1,
                  Scratch& scratch) const;

 private:
  // What one output row is made of: up to three lines' beams (a table of
  // 256 and a picture row each; lines that show the same picture row share
  // a table of their sums) and two glow rows with their weights.
  struct RowInputs {
    int terms = 0;
    std::array<const float*, 3> table{};
    std::array<int, 3> row{};
    int glow0 = 0, glow1 = 0;
    float weight0 = 0, weight1 = 0;
  };
  void PrepareRows(int pictureHeight, int h);
  void UpdateGlow(const Picture& picture);

  VgaBeamTables tables_;
  std::vector<float> sums_;  // per phase: T0+T1, T1+T2, T0+T1+T2
  std::vector<RowInputs> rows_;
  int rowsPictureHeight_ = 0;
  vga_rows::Columns columns_;
  // The glow kept between pictures: the picture it is of, its light and
  // the pass across (planes), the glow planes (look_rows.h), and which
  // picture rows and glow rows the last picture changed.
  int glowWidth_ = 0, glowHeight_ = 0;
  bool glowValid_ = false;
  std::vector<uint8_t> glowPicture_;
  std::vector<float> kernelX_, kernelY_;
  std::vector<float> light_, across_, glow_;
  std::vector<uint8_t> rowChanged_, glowChanged_, drawn_;
  bool empty_ = true;  // the picture prepared for has nothing to show
  Scratch scratch_;
};

// The look drawn by a few threads, a band of rows each, so that a picture
// takes what one band takes. The threads start with the first picture and
// wait for the next one between pictures; where the system gives fewer, the
// bands are fewer (none: the calling thread draws it all).
class VgaLookBands {
 public:
  explicit VgaLookBands(int bands);
  ~VgaLookBands();
  VgaLookBands(const VgaLookBands&) = delete;
  VgaLookBands& operator=(const VgaLookBands&) = delete;
  // VgaLook::Prepare (with `kept`), then the rows to draw shared evenly
  // among the bands; returns when all are drawn.
  void Render(VgaLook& look, const Picture& picture, VgaLook::Format format, uint8_t* pixels, int pitch, int w,
              int h, bool kept);

 private:
  struct Shared;
  void Work(int band);

  int wanted_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace pc
