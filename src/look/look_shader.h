// The VGA-monitor look as a shader pair for OpenGL 3.3 and WebGL 2: the same
// function as VgaLookReference, in single precision, one fragment per output
// pixel. The inputs:
//   picture      the picture, RGB8 (texelFetch, rows top to bottom)
//   glow         VgaGlow of it, RGB32F at the picture's size
//   light        the linear light of each byte value, R32F, 256 x 1
//   viewport     the viewport's x, y (from the top), w, h in drawable pixels
//   drawableHeight  the drawable's height, to count rows from the top
// The constants are the look's own, written in from look.h.
#pragma once

#include <string>
#include <vector>

#include "look/look.h"

namespace pc {

enum class ShaderDialect { Desktop, Web };  // GLSL 3.30 core, GLSL ES 3.00

std::string VgaLookVertexShader(ShaderDialect dialect);
std::string VgaLookFragmentShader(ShaderDialect dialect);

// The beam tables as the shader reads them: the beams as R32F, kBeamsWide
// texels a row (eight of the 256-value tables side by side), and each output
// row's line and phase as RG32F, kRowsWide texels a row; both within the
// 2048 texels that every WebGL 2 offers.
inline constexpr int kBeamsWide = 2048, kRowsWide = 1024;
struct VgaBeamTextures {
  int beamsHigh = 0, rowsHigh = 0;
  std::vector<float> beams, rows;
};
void PackVgaBeamTextures(const VgaBeamTables& tables, VgaBeamTextures& textures);

}  // namespace pc
