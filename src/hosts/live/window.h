// The live host's window: created with the first picture, drawn with the GPU
// where there is one and straight into the window's pixels where there is not,
// the 4:3 viewport scaled into it with black bars, full screen on Alt+Enter.
// Alt+V switches between the sharp look and the VGA-monitor look, which the GPU
// draws with a shader and the processor otherwise, at the window's size. A
// paused show has "Paused" in the title and a small sign on the picture.
// Everything the window puts on the screen goes through Present.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/live/look_gl.h"
#include "look/look.h"
#include "pc/machine.h"
#include "look/present.h"

namespace pc {

// What a key pressed in the window is for.
enum class KeyUse {
  None,    // a modifier alone, or a key held down
  Window,  // the window's own (Alt+Enter), already done
  Pause,   // the Pause key
  Pc,      // a key for the PC's keyboard
};

class Window {
 public:
  // `scale` 0: the default size.
  Window(int scale, bool fullScreen, Look look = Look::Sharp)
      : scale_(scale), fullScreen_(fullScreen), look_(look) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  bool visible() const { return shown_; }
  bool paused() const { return paused_; }
  SDL_Window* handle() const { return window_; }  // for tests


  // Shows the window if hidden, uploads the picture and presents it; with
  // vsync this returns at the display's next refresh. False, with SDL's
  // reason, when the window cannot be made or drawn.
  bool Show(const Picture& picture);
  void Hide();
  // The picture on the screen again, after a resize or an expose.
  void Redraw(const Picture& onScreen);
  // Sorts a key event, doing what is the window's own.
  KeyUse Key(const SDL_KeyboardEvent& event, const Picture& onScreen);
  // "Paused" in the title and the pause sign over the picture on the screen,
  // or neither; the pictures themselves are not touched.
  void SetPaused(bool paused, const Picture& onScreen);

 private:
  static int LookBands();
  bool Create();
  void SetIcon();
  bool ChooseRenderer();
  bool Upload32(const Picture& picture);
  void Present();
  bool PresentDirect(const Picture& picture);
  void ToggleFullScreen(const Picture& onScreen);
  void FitWithoutWindowManager();
  void SignOnRenderer(int w, int h);
  void SignOnSurface(SDL_Surface* surface);
  void SignOnGl(int w, int h);
  void ToggleLook(const Picture& onScreen);
  // The VGA look: with the shader, else computed into a texture of the
  // viewport's size (a renderer without the shader) or the window's pixels.
  bool ShowVga(const Picture& picture);
  bool PresentVgaTexture(const Picture& picture);
  bool PresentVgaDirect(const Picture& picture);
  void StartShader();
  void TimeProcessorLook(uint64_t started, int w, int h);
  void RenderProcessorLook(const Picture& picture, uint8_t* pixels, int pitch, int w, int h, bool kept);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none: the window's surface is drawn directly
  PictureScaler scaler_;
  SDL_Texture* texture_ = nullptr;
  uint32_t textureFormat_ = SDL_PIXELFORMAT_RGB24;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool shown_ = false;
  int scale_;
  bool fullScreen_;
  bool paused_ = false;
  SDL_Rect windowed_{0, 0, 0, 0};  // the window's place out of full screen
  Look look_;
  bool forceOpenGl_ = false;          // OpenGL even where it runs on the processor
  std::unique_ptr<GlLook> shader_;    // the look's shader, once asked for and made
  bool shaderTried_ = false;
  VgaLook processorLook_;
  VgaLookBands lookBands_{LookBands()};
  // Where the processor's look was last drawn into the window's own pixels,
  // which keep it until something else is drawn there: then only the rows
  // that the picture's changes reach are drawn again.
  const void* lookPixels_ = nullptr;
  SDL_Rect lookViewport_{};
  int lookPitch_ = 0;
  SDL_Texture* lookTexture_ = nullptr;  // the look at the viewport's size, without the shader
  int lookTextureWidth_ = 0, lookTextureHeight_ = 0;
  // The processor's time for the look over its first pictures, told once
  // when it is more than a retrace can afford.
  int timedPictures_ = 0;
  uint64_t timedTicks_ = 0;
  bool toldCost_ = false;
};

}  // namespace pc
