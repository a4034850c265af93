// The VGA look's output rows on the processor, the look's own helper: one
// row of the viewport from the row's beams and glow at the picture's width,
// on the widest vectors the processor has (AVX2 with FMA or SSE2 on x86-64,
// chosen when the program starts; NEON on arm64; plain code elsewhere);
// and two such rows in YUV 4:2:0, as a video encoder takes them.
//
// The rows are planes of floats, one a channel. An output column takes the
// beams of the picture column under its centre and the glow between the
// two around it; columns go in blocks of kBlock, each with a base in the
// picture row and each column's offset from it, so that where the viewport is
// at least as wide as the picture a block's inputs lie within kBlock floats
// of its base and are moved into place inside the registers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>


namespace pc::vga_rows {

inline constexpr int kBlock = 8;

struct Columns {
  int width = 0, pictureWidth = 0;
  bool near = false;  // every offset below kBlock (the viewport at least as wide as the picture)
  std::vector<int32_t> beamBase, glowBase;      // per block
  std::vector<int32_t> beamOffset, glowOffset;  // per column, in whole blocks
  std::vector<float> fraction;                  // the right glow tap's weight, per column
  std::array<std::vector<float>, 3> mask;       // the grille's transmission per channel and column
  std::vector<uint8_t> beamBytes, glowBytes;    // the offsets as byte indices (NEON's table lookups)
};
void MakeColumns(int w, int pictureWidth, Columns& columns);

// The room a beam plane needs beyond the picture's width, and the length of
// a glow plane: the picture's columns with one more at each edge (the edge
// column again), then room.
inline int BeamPlane(int pictureWidth) { return pictureWidth + kBlock; }
inline int GlowPlane(int pictureWidth) { return pictureWidth + 2 + kBlock; }

// One output row: channel c's beams in beam[c] (kBrightness included) and its
// glow in glow[c] (kGlow included, index 0 the column left of the picture),
// into `out` as `width` pixels of RGB24 or 32-bit XRGB.
struct RowPlanes {
  std::array<const float*, 3> beam, glow;
};
void DrawRow(const Columns& columns, const RowPlanes& planes, bool xrgb, uint8_t* out);

// The encoding to 8 bits: the number of k in 1..255 with light >= the least
// light of k, ((k - 0.5) / 255)^kGamma in single precision, exactly as the
// comparisons would give it.
uint8_t EncodeLight(float light);

// Two rows of 32-bit XRGB pixels `w` wide (as DrawRow writes them) in YUV
// 4:2:0, BT.601 in video range in 8-bit fixed point: a row of Y from each
// (`y0`, `y1`), and w / 2 samples of U and V from the sums of the four
// pixels of each two columns. Every version gives the same bytes.
void ToYuv420(const uint32_t* top, const uint32_t* bottom, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v, int w);

// Which version DrawRow and ToYuv420 run: "avx2", "sse2", "neon" or
// "plain". The tests choose each that the processor has in turn (the
// default is the first).
const char* RowVersion();
std::vector<const char*> RowVersions();
bool UseRowVersion(const char* name);

}  // namespace pc::vga_rows
