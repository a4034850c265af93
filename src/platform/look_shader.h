// The VGA-monitor look as a shader pair for OpenGL 3.3 and WebGL 2: the same
// function as VgaLookReference, in single precision, one fragment per output
// pixel. The inputs:
//   picture      the picture, RGB8 (texelFetch, rows top to bottom)
//   glow         VgaGlow of it, RGB32F at the picture's size
//   light        the linear light of each byte value, R32F, 256 x 1
//   frame        the frame's x, y (from the top), w, h in drawable pixels
//   drawableHeight  the drawable's height, to count rows from the top
// The constants are the look's own, written in from look.h.
#pragma once

#include <string>

namespace pc {

enum class ShaderDialect { Desktop, Web };  // GLSL 3.30 core, GLSL ES 3.00

std::string VgaLookVertexShader(ShaderDialect dialect);
std::string VgaLookFragmentShader(ShaderDialect dialect);

}  // namespace pc
