/*
 * Builds the GLSL source of the shader pair as strings. Both start with the dialect's header, so
 * one body serves desktop and web; the fragment shader then takes its uniforms, the constants as
 * text and a fixed body. For each pixel that body sums the light of nearby scan lines, applies a
 * colour mask, adds the glow and encodes with the gamma.
 */
#include "platform/look_shader.h"

#include <cstdio>

#include "platform/look.h"

namespace pc {

namespace {

std::string Header(ShaderDialect dialect) {
  // The version line has to come first in the source. ES gives fragment shaders no default float
  // precision and makes sampler2D lowp, hence the highp lines.
  return dialect == ShaderDialect::Desktop ? "#version 330 core\n"
                                           : "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                             "precision highp sampler2D;\n";
}

std::string Constant(const char* name, double value) {
  char text[96];
  std::snprintf(text, sizeof text, "const float %s = %.9g;\n", name, value);
  return text;
}

}  // namespace

// One triangle over the whole viewport, without vertex data.
std::string VgaLookVertexShader(ShaderDialect dialect) {
  // Meant for three vertices: ids 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), a triangle that
  // contains the whole clip square.
  return Header(dialect) +
         "void main() {\n"
         "  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
         "  gl_Position = vec4(p, 0.0, 1.0);\n"
         "}\n";
}

std::string VgaLookFragmentShader(ShaderDialect dialect) {
  using namespace vga_look;
  std::string s = Header(dialect);
  s += "uniform sampler2D picture;\nuniform sampler2D glow;\nuniform sampler2D light;\n"
       "uniform ivec4 frame;\nuniform int drawableHeight;\nout vec4 colour;\n";
  s += "const int kLines = " + std::to_string(kLines) + ";\n";
  s += Constant("kGamma", kGamma) + Constant("kBeamNarrow", kBeamNarrow) + Constant("kBeamWide", kBeamWide) +
       Constant("kMaskDim", kMaskDim) + Constant("kBrightness", kBrightness) + Constant("kGlow", kGlow);
  // Pixel row y covers v0..v1 in scan lines. Beam averages a Gaussian over that span through Erf
  // instead of sampling one point; the line at the middle and its two neighbours count. The column
  // lies under the pixel's centre: with w = 960 and 320 columns, x = 3 gives 7 * 320 / 1920 = 1.
  // Glow is blended by hand, as WebGL 2 does not promise filtering of 32-bit float textures. The
  // early return also keeps a zero w or h from being divided by.
  s += R"(
// erf to within 1.5e-7 (Abramowitz and Stegun 7.1.26): GLSL has none.
float Erf(float x) {
  float a = abs(x);
  float t = 1.0 / (1.0 + 0.3275911 * a);
  float y = 1.0 - ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) *
                      t * exp(-a * a);
  return x < 0.0 ? -y : y;
}

// The average over v0..v1 of the beam of `line` at light l.
float Beam(float v0, float v1, int line, float l) {
  if (l <= 0.0) return 0.0;
  float sigma = kBeamNarrow + (kBeamWide - kBeamNarrow) * l;
  float centre = float(line) + 0.5;
  float s = sigma * 1.41421356;
  return l * sigma * 1.25331414 * (Erf((v1 - centre) / s) - Erf((v0 - centre) / s)) / (v1 - v0);
}

float Light(float byteValue) { return texelFetch(light, ivec2(int(byteValue * 255.0 + 0.5), 0), 0).r; }

vec3 GlowAt(ivec2 p) { return texelFetch(glow, p, 0).rgb; }

void main() {
  ivec2 size = textureSize(picture, 0);
  int x = int(gl_FragCoord.x) - frame.x;
  int y = drawableHeight - 1 - int(gl_FragCoord.y) - frame.y;
  int w = frame.z, h = frame.w;
  if (x < 0 || y < 0 || x >= w || y >= h) {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  float v0 = float(y) * float(kLines) / float(h), v1 = float(y + 1) * float(kLines) / float(h);
  int line = int(floor((v0 + v1) * 0.5));
  int column = (2 * x + 1) * size.x / (2 * w);
  vec3 beams = vec3(0.0);
  for (int k = -1; k <= 1; ++k) {
    int m = line + k;
    if (m < 0 || m >= kLines) continue;
    vec3 c = texelFetch(picture, ivec2(column, m * size.y / kLines), 0).rgb;
    beams += vec3(Beam(v0, v1, m, Light(c.r)), Beam(v0, v1, m, Light(c.g)), Beam(v0, v1, m, Light(c.b)));
  }
  vec2 g = (vec2(float(x), float(y)) + 0.5) * vec2(size) / vec2(float(w), float(h)) - 0.5;
  vec2 base = floor(g), f = g - base;
  ivec2 i0 = clamp(ivec2(base), ivec2(0), size - 1), i1 = clamp(ivec2(base) + 1, ivec2(0), size - 1);
  vec3 glowHere = mix(mix(GlowAt(i0), GlowAt(ivec2(i1.x, i0.y)), f.x),
                      mix(GlowAt(ivec2(i0.x, i1.y)), GlowAt(i1), f.x), f.y);
  vec3 mask = vec3(kMaskDim);
  int stripe = x - 3 * (x / 3);
  if (stripe == 0) mask.r = 1.0; else if (stripe == 1) mask.g = 1.0; else mask.b = 1.0;
  vec3 v = clamp(kBrightness * mask * beams + kGlow * glowHere, 0.0, 1.0);
  colour = vec4(floor(255.0 * pow(v, vec3(1.0 / kGamma)) + 0.5) / 255.0, 1.0);
}
)";
  return s;
}

}  // namespace pc
