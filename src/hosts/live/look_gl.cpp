/*
 * Draws one picture in four steps: computes its glow on the processor, uploads picture and glow,
 * refreshes the light tables when the viewport's height has changed, and runs the shader over a
 * single triangle. Create has to succeed first: it makes the context, fetches the driver's
 * functions, links the program and prepares its inputs, and the later steps call through that
 * function table. Texture number i sits on texture unit i throughout, which ties the samplers to
 * the uploads. Present is Draw followed by a swap, so a caller can use Draw alone and add to the
 * frame before swapping.
 */
#include "hosts/live/look_gl.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>

#include "look/look.h"
#include "look/look_shader.h"

namespace pc {

// The OpenGL 3.3 entry points the look uses, from the context's driver.
struct GlLook::Functions {
  PFNGLCREATESHADERPROC CreateShader;
  PFNGLSHADERSOURCEPROC ShaderSource;
  PFNGLCOMPILESHADERPROC CompileShader;
  PFNGLGETSHADERIVPROC GetShaderiv;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
  PFNGLDELETESHADERPROC DeleteShader;
  PFNGLCREATEPROGRAMPROC CreateProgram;
  PFNGLATTACHSHADERPROC AttachShader;
  PFNGLLINKPROGRAMPROC LinkProgram;
  PFNGLGETPROGRAMIVPROC GetProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
  PFNGLDELETEPROGRAMPROC DeleteProgram;
  PFNGLUSEPROGRAMPROC UseProgram;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
  PFNGLUNIFORM1IPROC Uniform1i;
  PFNGLUNIFORM4IPROC Uniform4i;
  PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
  PFNGLBINDVERTEXARRAYPROC BindVertexArray;
  PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
  PFNGLACTIVETEXTUREPROC ActiveTexture;
  // These date from OpenGL 1.0 and 1.1, for which the extension header defines no pointer types,
  // so their signatures are written out. APIENTRY keeps the driver's calling convention.
  void(APIENTRY* GenTextures)(GLsizei, GLuint*);
  void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
  void(APIENTRY* BindTexture)(GLenum, GLuint);
  void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void(APIENTRY* TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
  void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
  void(APIENTRY* PixelStorei)(GLenum, GLint);
  void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void(APIENTRY* Clear)(GLbitfield);
  void(APIENTRY* DrawArrays)(GLenum, GLint, GLsizei);
  void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  const GLubyte*(APIENTRY* GetString)(GLenum);
};

namespace {

// F is deduced from the field passed in, so each address is cast to exactly that field's
// signature.
template <typename F>
bool Get(F& f, const char* name) {
  f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  return f != nullptr;
}

}  // namespace

// Defaulted here rather than in the header because the unique_ptr member needs Functions to be a
// complete type.
GlLook::GlLook() = default;

// Deletions act on the current context, so this one is made current first, and the window must
// still exist. Creation may have stopped halfway: gl_ is null if loading failed, and texture names
// still 0 are ignored by OpenGL.
GlLook::~GlLook() {
  if (context_) {
    SDL_GL_MakeCurrent(window_, context_);
    if (gl_) {
      if (program_) gl_->DeleteProgram(program_);
      if (vertexArray_) gl_->DeleteVertexArrays(1, &vertexArray_);
      gl_->DeleteTextures(4, textures_);
    }
    SDL_GL_DeleteContext(context_);
  }
}

// Needs a current context. The table becomes gl_ only once every function is found, so a non-null
// gl_ means a complete table; the first missing one ends the search.
bool GlLook::Load(std::string& error) {
  auto f = std::make_unique<Functions>();
  const bool all =
      Get(f->CreateShader, "glCreateShader") && Get(f->ShaderSource, "glShaderSource") &&
      Get(f->CompileShader, "glCompileShader") && Get(f->GetShaderiv, "glGetShaderiv") &&
      Get(f->GetShaderInfoLog, "glGetShaderInfoLog") && Get(f->DeleteShader, "glDeleteShader") &&
      Get(f->CreateProgram, "glCreateProgram") && Get(f->AttachShader, "glAttachShader") &&
      Get(f->LinkProgram, "glLinkProgram") && Get(f->GetProgramiv, "glGetProgramiv") &&
      Get(f->GetProgramInfoLog, "glGetProgramInfoLog") && Get(f->DeleteProgram, "glDeleteProgram") &&
      Get(f->UseProgram, "glUseProgram") && Get(f->GetUniformLocation, "glGetUniformLocation") &&
      Get(f->Uniform1i, "glUniform1i") && Get(f->Uniform4i, "glUniform4i") &&
      Get(f->GenVertexArrays, "glGenVertexArrays") && Get(f->BindVertexArray, "glBindVertexArray") &&
      Get(f->DeleteVertexArrays, "glDeleteVertexArrays") && Get(f->ActiveTexture, "glActiveTexture") &&
      Get(f->GenTextures, "glGenTextures") && Get(f->DeleteTextures, "glDeleteTextures") &&
      Get(f->BindTexture, "glBindTexture") && Get(f->TexImage2D, "glTexImage2D") &&
      Get(f->TexSubImage2D, "glTexSubImage2D") && Get(f->TexParameteri, "glTexParameteri") &&
      Get(f->PixelStorei, "glPixelStorei") && Get(f->Viewport, "glViewport") &&
      Get(f->ClearColor, "glClearColor") && Get(f->Clear, "glClear") && Get(f->DrawArrays, "glDrawArrays") &&
      Get(f->ReadPixels, "glReadPixels") && Get(f->GetString, "glGetString");
  if (!all) {
    error = "the OpenGL driver lacks functions of OpenGL 3.3";
    return false;
  }
  gl_ = std::move(f);
  return true;
}

// The order matters: Load needs the context that creation has just made current, Link calls
// through the loaded table, and SetUpInputs needs a linked program to find uniforms in. After a
// failure, what was already made stays in the members until the destructor frees it.
bool GlLook::Create(SDL_Window* window, std::string& error) {
  window_ = window;
  // SDL reads these attributes when the context is created, so they must be set before that.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  context_ = SDL_GL_CreateContext(window);
  // What a later context (an SDL renderer's) asks for is its own business.
  SDL_GL_ResetAttributes();
  if (!context_) {
    error = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
    return false;
  }
  if (!Load(error) || !Link(error)) return false;
  SetUpInputs();
  return true;
}

unsigned GlLook::Compile(unsigned type, const std::string& source, std::string& error) {
  const Functions& gl = *gl_;
  const GLuint shader = gl.CreateShader(type);
  const char* text = source.c_str();
  // Null lengths mean that the source is read up to its terminating zero.
  gl.ShaderSource(shader, 1, &text, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("the look's shader does not compile: ") + log;
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

bool GlLook::Link(std::string& error) {
  const Functions& gl = *gl_;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, VgaLookVertexShader(ShaderDialect::Desktop), error);
  // Skipped when the vertex shader failed, so that error keeps the first reason.
  const GLuint fragment =
      vertex ? Compile(GL_FRAGMENT_SHADER, VgaLookFragmentShader(ShaderDialect::Desktop), error) : 0;
  if (!fragment) {
    if (vertex) gl.DeleteShader(vertex);
    return false;
  }
  program_ = gl.CreateProgram();
  gl.AttachShader(program_, vertex);
  gl.AttachShader(program_, fragment);
  gl.LinkProgram(program_);
  // An attached shader is only marked for deletion here; it goes when the program does.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  GLint linked = 0;
  gl.GetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[1024] = {};
    gl.GetProgramInfoLog(program_, sizeof log, nullptr, log);
    error = std::string("the look's shader does not link: ") + log;
    return false;
  }
  return true;
}

// The program in use, its samplers given their texture units, its other
// uniforms found, and its four textures made.
void GlLook::SetUpInputs() {
  const Functions& gl = *gl_;
  gl.UseProgram(program_);
  // Sampler values are kept in the program, so setting them once is enough. They are unit numbers,
  // equal to the indices in textures_.
  gl.Uniform1i(gl.GetUniformLocation(program_, "picture"), 0);
  gl.Uniform1i(gl.GetUniformLocation(program_, "glow"), 1);
  gl.Uniform1i(gl.GetUniformLocation(program_, "beams"), 2);
  gl.Uniform1i(gl.GetUniformLocation(program_, "rows"), 3);
  viewportLocation_ = gl.GetUniformLocation(program_, "viewport");
  heightLocation_ = gl.GetUniformLocation(program_, "drawableHeight");
  // A core profile draws nothing without a bound vertex array, even an empty one.
  gl.GenVertexArrays(1, &vertexArray_);
  gl.GenTextures(4, textures_);
  for (int i = 0; i < 4; ++i) {
    gl.ActiveTexture(GL_TEXTURE0 + GLenum(i));
    gl.BindTexture(GL_TEXTURE_2D, textures_[i]);
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete and could not be sampled.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
}

// Empty before the functions are loaded. The answer describes whichever context is current at the
// call.
std::string GlLook::RendererName() const {
  if (!gl_) return "";
  const auto* name = reinterpret_cast<const char*>(gl_->GetString(GL_RENDERER));
  return name ? name : "";
}

void GlLook::Upload(const Picture& picture) {
  const Functions& gl = *gl_;
  VgaGlow(picture, glow_);
  // True for the first picture, since the stored size starts at 0 x 0. A new size needs new
  // storage; otherwise the existing storage is overwritten.
  const bool resize = picture.width != pictureWidth_ || picture.height != pictureHeight_;
  // Rows are packed without padding. At a width of 321 a row has 963 bytes, and the default
  // alignment of 4 would step 964 and skew the picture.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, textures_[0]);
  if (resize) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, picture.width, picture.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                  picture.rgb.data());
  } else {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE,
                     picture.rgb.data());
  }
  gl.ActiveTexture(GL_TEXTURE1);
  gl.BindTexture(GL_TEXTURE_2D, textures_[1]);
  if (resize) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, picture.width, picture.height, 0, GL_RGB, GL_FLOAT, glow_.data());
  } else {
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGB, GL_FLOAT, glow_.data());
  }
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
}

// The tables depend on the height alone, so a change of width or position costs nothing here.
void GlLook::UploadTables(int h) {
  if (tables_.height == h) return;
  const Functions& gl = *gl_;
  MakeVgaBeamTables(h, tables_);
  PackVgaBeamTextures(tables_, tableTextures_);
  gl.ActiveTexture(GL_TEXTURE2);
  gl.BindTexture(GL_TEXTURE_2D, textures_[2]);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kBeamsWide, tableTextures_.beamsHigh, 0, GL_RED, GL_FLOAT,
                tableTextures_.beams.data());
  gl.ActiveTexture(GL_TEXTURE3);
  gl.BindTexture(GL_TEXTURE_2D, textures_[3]);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, kRowsWide, tableTextures_.rowsHigh, 0, GL_RG, GL_FLOAT,
                tableTextures_.rows.data());
}

// Does nothing before a successful Create. The viewport's y counts from the top but OpenGL's from
// the bottom: in a drawable 1000 high, y 100 and height 600 become 1000 - 100 - 600 = 300.
void GlLook::Draw(const Picture& picture, Viewport viewport, int w, int h) {
  if (!gl_ || !program_) return;
  const Functions& gl = *gl_;
  // The SDL renderer's own context may have been made current since the last frame.
  SDL_GL_MakeCurrent(window_, context_);
  gl.Viewport(0, 0, w, h);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // An empty picture or viewport leaves the frame black.
  if (picture.width <= 0 || picture.height <= 0 || viewport.w <= 0 || viewport.h <= 0) return;
  Upload(picture);
  UploadTables(viewport.h);
  gl.UseProgram(program_);
  gl.Uniform4i(viewportLocation_, viewport.x, viewport.y, viewport.w, viewport.h);
  gl.Uniform1i(heightLocation_, h);
  for (int i = 0; i < 4; ++i) {
    gl.ActiveTexture(GL_TEXTURE0 + GLenum(i));
    gl.BindTexture(GL_TEXTURE_2D, textures_[i]);
  }
  // Only the viewport: the bars stay cleared.
  gl.Viewport(viewport.x, h - viewport.y - viewport.h, viewport.w, viewport.h);
  gl.BindVertexArray(vertexArray_);
  // No attribute arrays are set up, so the vertex shader has only the vertex number to tell the
  // three corners apart.
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
}

// The swap also follows a frame that was only cleared, which then shows black.
void GlLook::Present(const Picture& picture, Viewport viewport, int w, int h) {
  Draw(picture, viewport, w, h);
  SDL_GL_SwapWindow(window_);
}

// Call it after Draw and before a swap, which leaves the back buffer's contents undefined. Here y
// counts from the top: with a drawable height of 480, y 10 and h 100, reading starts at OpenGL row
// 370.
std::vector<uint8_t> GlLook::ReadRgb(int x, int y, int w, int h, int drawableHeight) const {
  std::vector<uint8_t> flipped(std::size_t(w) * h * 3), rgb(flipped.size());
  if (!gl_) return {};
  // Without this, rows would be padded to 4 bytes: 5 pixels would take 16 bytes instead of 15 and
  // overrun the buffer.
  gl_->PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl_->ReadPixels(x, drawableHeight - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
  // OpenGL delivers the bottom row first, so output row 0 comes from row h - 1.
  for (int row = 0; row < h; ++row)
    std::copy_n(flipped.begin() + std::ptrdiff_t(h - 1 - row) * w * 3, std::size_t(w) * 3,
                rgb.begin() + std::ptrdiff_t(row) * w * 3);
  return rgb;
}

}  // namespace pc
