// The VGA-monitor look drawn by OpenGL 3.3 in the current context: the
// picture, its glow and the light table as textures, the look's shader over
// the viewport. The window's SDL renderer keeps a context of its own, so this
// one's state never meets it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "look/look.h"
#include "look/look_shader.h"
#include "pc/machine.h"
#include "look/present.h"

namespace pc {

class GlLook {
 public:
  GlLook();
  GlLook(const GlLook&) = delete;
  GlLook& operator=(const GlLook&) = delete;
  ~GlLook();

  // Makes an OpenGL 3.3 core context on `window` (created with
  // SDL_WINDOW_OPENGL) and the shader in it; false with the reason.
  bool Create(SDL_Window* window, std::string& error);
  // The look of `picture` in `viewport` of the drawable w x h, black around it,
  // into the bound framebuffer (the window's unless a test binds its own).
  void Draw(const Picture& picture, Viewport viewport, int w, int h);
  // Draws and shows on the window.
  void Present(const Picture& picture, Viewport viewport, int w, int h);
  // The name of the OpenGL renderer (for messages: "llvmpipe ...").
  std::string RendererName() const;
  // Reads back the bound framebuffer's pixels as RGB24, rows top to bottom.
  std::vector<uint8_t> ReadRgb(int x, int y, int w, int h, int drawableHeight) const;

 private:
  bool Load(std::string& error);
  // A shader of `type` compiled from `source`; 0 with the reason.
  unsigned Compile(unsigned type, const std::string& source, std::string& error);
  // The look's program compiled and linked; false with the reason.
  bool Link(std::string& error);
  void SetUpInputs();
  void Upload(const Picture& picture);
  void UploadTables(int h);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  unsigned program_ = 0, vertexArray_ = 0;
  unsigned textures_[4] = {0, 0, 0, 0};  // picture, glow, beams, rows
  int viewportLocation_ = -1, heightLocation_ = -1;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  std::vector<float> glow_;
  VgaBeamTables tables_;  // of the viewport's height last drawn
  VgaBeamTextures tableTextures_;
  struct Functions;
  std::unique_ptr<Functions> gl_;
};

}  // namespace pc
