/*
 * Builds the GLSL source of the look's two shaders as strings and lays the beam tables out as the
 * textures that the fragment shader reads. The packing and the shader share one layout: table
 * `phase * 3 + k` sits at a column and row found by remainder and quotient, and so does each
 * output row's entry. Both sides take the widths from the same constants, so a change to the
 * layout must be made in the packer and in the shader text together.
 */
#include "look/look_shader.h"

#include <algorithm>
#include <cstdio>

#include "look/look.h"

namespace pc {

namespace {

// Must come first in each source, as GLSL wants #version before anything else. The ES text also
// sets precisions, since a fragment shader there has no default for float.
std::string Header(ShaderDialect dialect) {
  return dialect == ShaderDialect::Desktop ? "#version 330 core\n"
                                           : "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                             "precision highp sampler2D;\n";
}

// Nine significant digits are enough to bring back any single-precision value exactly.
std::string Constant(const char* name, double value) {
  char text[96];
  std::snprintf(text, sizeof text, "const float %s = %.9g;\n", name, value);
  return text;
}

}  // namespace

// One triangle over the whole viewport, without vertex data.
std::string VgaLookVertexShader(ShaderDialect dialect) {
  // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3), so the triangle covers the whole
  // clip square; draw exactly three.
  return Header(dialect) +
         "void main() {\n"
         "  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
         "  gl_Position = vec4(p, 0.0, 1.0);\n"
         "}\n";
}

std::string VgaLookFragmentShader(ShaderDialect dialect) {
  using namespace vga_look;
  std::string s = Header(dialect);
  s += "uniform sampler2D picture;\nuniform sampler2D glow;\nuniform sampler2D beams;\n"
       "uniform sampler2D rows;\n"
       "uniform ivec4 viewport;\nuniform int drawableHeight;\nout vec4 colour;\n";
  s += "const int kLines = " + std::to_string(kLines) + ";\n";
  s += "const int kBeamsPerRow = " + std::to_string(kBeamsWide / 256) + ";\nconst int kRowsWide = " +
       std::to_string(kRowsWide) + ";\n";
  s += Constant("kGamma", kGamma) + Constant("kMaskDim", kMaskDim) + Constant("kGlow", kGlow);
  // The picture column is the one under the pixel's centre, in integers: x = 3 of w = 8 over 4
  // columns gives 7 * 4 / 16 = 1. Lines outside the picture add no light, while glow taps are
  // clamped to the edge and blended by hand from four fetches.
  s += R"(
// The beam of line k (0: above, 1: under, 2: below the row) of phase
// `phase` at a byte value given as the texture's 0..1.
float Beam(int phase, int k, float byteValue) {
  int table = phase * 3 + k;
  int b = int(byteValue * 255.0 + 0.5);
  return texelFetch(beams, ivec2(b + 256 * (table % kBeamsPerRow), table / kBeamsPerRow), 0).r;
}

vec3 GlowAt(ivec2 p) { return texelFetch(glow, p, 0).rgb; }

void main() {
  ivec2 size = textureSize(picture, 0);
  int x = int(gl_FragCoord.x) - viewport.x;
  int y = drawableHeight - 1 - int(gl_FragCoord.y) - viewport.y;
  int w = viewport.z, h = viewport.w;
  if (x < 0 || y < 0 || x >= w || y >= h) {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  vec2 row = texelFetch(rows, ivec2(y % kRowsWide, y / kRowsWide), 0).rg;
  int line = int(row.r), phase = int(row.g);
  int column = (2 * x + 1) * size.x / (2 * w);
  vec3 lit = vec3(0.0);
  for (int k = 0; k < 3; ++k) {
    int m = line + k - 1;
    if (m < 0 || m >= kLines) continue;
    vec3 c = texelFetch(picture, ivec2(column, m * size.y / kLines), 0).rgb;
    lit += vec3(Beam(phase, k, c.r), Beam(phase, k, c.g), Beam(phase, k, c.b));
  }
  vec2 g = (vec2(float(x), float(y)) + 0.5) * vec2(size) / vec2(float(w), float(h)) - 0.5;
  vec2 base = floor(g), f = g - base;
  ivec2 i0 = clamp(ivec2(base), ivec2(0), size - 1), i1 = clamp(ivec2(base) + 1, ivec2(0), size - 1);
  vec3 glowHere = mix(mix(GlowAt(i0), GlowAt(ivec2(i1.x, i0.y)), f.x),
                      mix(GlowAt(ivec2(i0.x, i1.y)), GlowAt(i1), f.x), f.y);
  vec3 mask = vec3(kMaskDim);
  int stripe = x - 3 * (x / 3);
  if (stripe == 0) mask.r = 1.0; else if (stripe == 1) mask.g = 1.0; else mask.b = 1.0;
  vec3 v = clamp(mask * lit + kGlow * glowHere, 0.0, 1.0);
  colour = vec4(floor(255.0 * pow(v, vec3(1.0 / kGamma)) + 0.5) / 255.0, 1.0);
}
)";
  return s;
}

void PackVgaBeamTextures(const VgaBeamTables& tables, VgaBeamTextures& textures) {
  constexpr int kPerRow = kBeamsWide / 256;
  const int count = tables.phases() * 3;
  // Rounded up, and at least 1 so that the texture is never empty: 9 tables at 8 a row need 2
  // rows.
  textures.beamsHigh = std::max(1, (count + kPerRow - 1) / kPerRow);
  textures.beams.assign(std::size_t(kBeamsWide) * std::size_t(textures.beamsHigh), 0.0f);
  // Table 10 goes to row 1, texel 512.
  for (int table = 0; table < count; ++table)
    std::copy_n(tables.beams.begin() + std::ptrdiff_t(table) * 256, 256,
                textures.beams.begin() + std::ptrdiff_t(table / kPerRow) * kBeamsWide + (table % kPerRow) * 256);
  textures.rowsHigh = std::max(1, (tables.height + kRowsWide - 1) / kRowsWide);
  textures.rows.assign(std::size_t(kRowsWide) * std::size_t(textures.rowsHigh) * 2, 0.0f);
  // Row 1500 becomes texel (476, 1), which the shader finds by % and /.
  for (int y = 0; y < tables.height; ++y) {
    textures.rows[std::size_t(y) * 2] = float(tables.rowLine[std::size_t(y)]);
    textures.rows[std::size_t(y) * 2 + 1] = float(tables.rowPhase[std::size_t(y)]);
  }
}

}  // namespace pc
