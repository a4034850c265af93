#include "hosts/live/window.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/live/x11.h"
#include "look/pixels.h"
#include "os/files.h"
#include "os/system.h"
#ifdef ZD_WINDOW_ICON
#include "window_icon.h"
#endif

namespace pc {

namespace {

SDL_Rect ToSdl(Viewport area) { return SDL_Rect{area.x, area.y, area.w, area.h}; }

// Whether an accelerated renderer is OpenGL drawn by the processor (Mesa's
// llvmpipe, softpipe or swrast, as in virtual machines and remote desktops).
bool RendersInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto* name = reinterpret_cast<const char*>(getString(kGlRenderer));
  if (!name) return false;
  const std::string_view text(name);
  for (std::string_view software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
    if (text.find(software) != std::string_view::npos) return true;
  return false;
}

// The largest of the usual 4:3 sizes that fits on the desktop with room for
// the window's borders, the whole-block size first.
void DefaultSize(int& w, int& h) {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  constexpr int kSizes[][2] = {{1600, 1200}, {1280, 960}, {960, 720}, {640, 480}};
  for (const auto& size : kSizes) {
    w = size[0];
    h = size[1];
    if (w * 100 <= usable.w * 95 && h * 100 <= usable.h * 90) return;
  }
}

// The pause sign, as the page shows one: a small box by the viewport's top
// right corner, a grey edge and two bars; in drawable pixels, drawn in order.
struct SignPart {
  SDL_Rect rect;
  uint8_t r, g, b;
};

std::array<SignPart, 4> PauseSign(const SDL_Rect& viewport) {
  const int s = std::max(12, viewport.h / 16);
  const int margin = viewport.h * 3 / 100;
  const int edge = std::max(1, s / 24);
  const SDL_Rect box{viewport.x + viewport.w - margin - s, viewport.y + margin, s, s};
  const int bar = s / 6, gap = s / 8;
  const int left = box.x + (s - 2 * bar - gap) / 2;
  return {{{box, 0x88, 0x88, 0x88},
           {{box.x + edge, box.y + edge, s - 2 * edge, s - 2 * edge}, 0x10, 0x10, 0x10},
           {{left, box.y + s / 4, bar, s / 2}, 0xE6, 0xE6, 0xE6},
           {{left + bar + gap, box.y + s / 4, bar, s / 2}, 0xE6, 0xE6, 0xE6}}};
}

constexpr const char* kTitle = "Zephyr Dive";
constexpr const char* kPausedTitle = "Zephyr Dive - Paused";

bool IsModifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

Window::~Window() {
  shader_.reset();  // its context before the window
  if (lookTexture_) SDL_DestroyTexture(lookTexture_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool Window::Show(const Picture& picture) {
  if (!window_ && !Create()) return false;
  if (!shown_) {
    SDL_ShowWindow(window_);
    shown_ = true;
    if (fullScreen_) FitWithoutWindowManager();
  }
  if (look_ == Look::Vga) return ShowVga(picture);
  if (!renderer_) return PresentDirect(picture);
  if (!texture_ || textureWidth_ != picture.width || textureHeight_ != picture.height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, textureFormat_, SDL_TEXTUREACCESS_STREAMING, picture.width,
                                 picture.height);
    if (!texture_) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    textureWidth_ = picture.width;
    textureHeight_ = picture.height;
  }
  if (textureFormat_ == SDL_PIXELFORMAT_RGB24) {
    SDL_UpdateTexture(texture_, nullptr, picture.rgb.data(), picture.width * 3);
  } else if (!Upload32(picture)) {
    return false;
  }
  Present();
  return true;
}

void Window::Hide() {
  if (window_ && shown_) SDL_HideWindow(window_);
  shown_ = false;
}

void Window::Redraw(const Picture& onScreen) {
  lookPixels_ = nullptr;  // the window's pixels may be new
  if (look_ == Look::Vga) {
    if (window_ && shown_) ShowVga(onScreen);
  } else if (renderer_) Present();
  else if (window_ && shown_) PresentDirect(onScreen);
}

KeyUse Window::Key(const SDL_KeyboardEvent& event, const Picture& onScreen) {
  const SDL_Keysym key = event.keysym;
  if (event.repeat || IsModifier(key.sym)) return KeyUse::None;
  if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT)) {
    ToggleFullScreen(onScreen);
    return KeyUse::Window;
  }
  if (key.sym == SDLK_v && (key.mod & KMOD_ALT)) {
    ToggleLook(onScreen);
    return KeyUse::Window;
  }
  return key.sym == SDLK_PAUSE ? KeyUse::Pause : KeyUse::Pc;
}

void Window::SetPaused(bool paused, const Picture& onScreen) {
  if (paused_ == paused) return;
  paused_ = paused;
  if (!window_) return;
  SDL_SetWindowTitle(window_, paused_ ? kPausedTitle : kTitle);
  Redraw(onScreen);
}

void Window::ToggleFullScreen(const Picture& onScreen) {
  if (!window_) return;
  if (!fullScreen_ && WithoutWindowManager(window_)) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  }
  fullScreen_ = !fullScreen_;
  SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  FitWithoutWindowManager();
  Redraw(onScreen);
}

// Where no window manager acts on full screen, SDL takes the window for the
// screen's size (or, back from full screen, keeps that size) while it stays
// as it was: the window is given the size SDL draws for, the screen's or its
// own from before, and SDL's size follows the window's from then on.
void Window::FitWithoutWindowManager() {
  if (!shown_ || !WithoutWindowManager(window_)) return;
  SDL_Rect place = windowed_;
  if (fullScreen_ && SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &place) != 0) return;
  if (place.w > 0 && place.h > 0) PlaceWindow(window_, place);
}

void Window::ToggleLook(const Picture& onScreen) {
  look_ = look_ == Look::Vga ? Look::Sharp : Look::Vga;
  if (!window_ || !shown_) return;
  if (look_ == Look::Sharp && renderer_) {
    Show(onScreen);  // the texture again from the picture
  } else {
    Redraw(onScreen);
  }
}

bool Window::Create() {
  // For measuring and testing: OpenGL also where Mesa draws it on the processor.
  forceOpenGl_ = os::Environment("ZEPHYRDIVE_OPENGL") == "1";
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  int w = 320 * scale_, h = 240 * scale_;
  if (scale_ == 0) DefaultSize(w, h);
  SDL_Rect screen{0, 0, w, h};
  SDL_GetDisplayBounds(0, &screen);
  windowed_ = {screen.x + (screen.w - w) / 2, screen.y + (screen.h - h) / 2, w, h};
  window_ = SDL_CreateWindow(paused_ ? kPausedTitle : kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!window_) return false;
  SDL_SetWindowMinimumSize(window_, 320, 240);
  SetIcon();
  return ChooseRenderer();
}

void Window::SetIcon() {
#ifdef ZD_WINDOW_ICON
  // The build's icon (a Windows program has its own in the executable).
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(kWindowIcon), kWindowIconSize,
                                                             kWindowIconSize, 32, kWindowIconSize * 4,
                                                             SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
#endif
}

// The GPU's renderer where there is one, else the window's own pixels or
// SDL's software renderer; false where none can draw.
bool Window::ChooseRenderer() {
  // Vsync: a present waits for the display's refresh, so each refresh shows
  // the newest completed picture and a fast display shows every one.
  if (os::GraphicsDevicePresent() || forceOpenGl_) {
    if (forceOpenGl_) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ && !forceOpenGl_ && RendersInSoftware(renderer_)) {
      // Each picture would be a full-window textured quad through the
      // software rasterizer, then copied out at the swap: many times the
      // direct path's cost.
      std::fprintf(stderr, "Zephyr Dive: OpenGL is drawn by the processor here, so the window is drawn directly\n");
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
  }
  // Without a GPU the picture is scaled straight into the window's own
  // pixels: far cheaper than OpenGL drawn in software or SDL's software
  // renderer, which stretch every pixel of the viewport on its own. The
  // window's pixels are then the display's own (X11 shared memory), not a
  // texture that SDL would draw with OpenGL again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const uint32_t native = SDL_GetWindowPixelFormat(window_);
  const bool native32 = native == SDL_PIXELFORMAT_RGB888 || native == SDL_PIXELFORMAT_ARGB8888;
  if (!renderer_ && native32) return true;
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) return false;
  // A texture in the window's own 32-bit format is copied and scaled
  // without a conversion for every picture (the software renderer's fast path).
  SDL_RendererInfo info{};
  if (native32 && SDL_GetRendererInfo(renderer_, &info) == 0) {
    for (uint32_t i = 0; i < info.num_texture_formats; ++i)
      if (info.texture_formats[i] == native) textureFormat_ = native;
  }
  return true;
}

bool Window::Upload32(const Picture& picture) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
  ConvertPicture(picture, PixelOrder::Xrgb8888, static_cast<uint8_t*>(pixels), pitch);
  SDL_UnlockTexture(texture_);
  return true;
}

// The texture drawn into the viewport, the bars around it black.
void Window::Present() {
  if (!renderer_ || !texture_ || !shown_) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const SDL_Rect viewport = ToSdl(ViewportIn(w, h));
  if (viewport.w != w || viewport.h != h) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, &viewport);
  SignOnRenderer(w, h);
  SDL_RenderPresent(renderer_);
}

void Window::SignOnRenderer(int w, int h) {
  if (!paused_) return;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  for (const SignPart& part : PauseSign(ToSdl(ViewportIn(w, h)))) {
    SDL_SetRenderDrawColor(renderer_, part.r, part.g, part.b, 255);
    SDL_RenderFillRect(renderer_, &part.rect);
  }
}

void Window::SignOnSurface(SDL_Surface* surface) {
  if (!paused_) return;
  for (const SignPart& part : PauseSign(ToSdl(ViewportIn(surface->w, surface->h))))
    SDL_FillRect(surface, &part.rect, SDL_MapRGB(surface->format, part.r, part.g, part.b));
}

// In the look's OpenGL context, after it has drawn: each part a cleared
// rectangle, OpenGL's rows counted from the bottom.
void Window::SignOnGl(int w, int h) {
  if (!paused_) return;
  using Enable = void(APIENTRY*)(GLenum);
  using Scissor = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei);
  using ClearColor = void(APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);
  using Clear = void(APIENTRY*)(GLbitfield);
  const auto enable = reinterpret_cast<Enable>(SDL_GL_GetProcAddress("glEnable"));
  const auto disable = reinterpret_cast<Enable>(SDL_GL_GetProcAddress("glDisable"));
  const auto scissor = reinterpret_cast<Scissor>(SDL_GL_GetProcAddress("glScissor"));
  const auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
  const auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
  if (!enable || !disable || !scissor || !clearColor || !clear) return;
  enable(GL_SCISSOR_TEST);
  for (const SignPart& part : PauseSign(ToSdl(ViewportIn(w, h)))) {
    scissor(part.rect.x, h - part.rect.y - part.rect.h, part.rect.w, part.rect.h);
    clearColor(part.r / 255.0f, part.g / 255.0f, part.b / 255.0f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT);
  }
  disable(GL_SCISSOR_TEST);
}

// The shader needs the window's OpenGL (the renderer made it an OpenGL
// window) and an OpenGL 3.3 context beside the renderer's.
void Window::StartShader() {
  shaderTried_ = true;
  SDL_RendererInfo info{};
  if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name ||
      std::strcmp(info.name, "opengl") != 0 || !(SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL)) {
    std::fprintf(stderr, "Zephyr Dive: the VGA look is computed on the processor (%s)\n",
                 renderer_ ? "the window's renderer is not OpenGL" : "no GPU");
    return;
  }
  auto shader = std::make_unique<GlLook>();
  std::string error;
  if (!shader->Create(window_, error)) {
    std::fprintf(stderr, "Zephyr Dive: the VGA look is computed on the processor (%s)\n", error.c_str());
    return;
  }
  SDL_GL_SetSwapInterval(1);
  shader_ = std::move(shader);
}

bool Window::ShowVga(const Picture& picture) {
  if (!shaderTried_) StartShader();
  if (shader_) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (!paused_) {
      shader_->Present(picture, ViewportIn(w, h), w, h);
    } else {
      shader_->Draw(picture, ViewportIn(w, h), w, h);
      SignOnGl(w, h);
      SDL_GL_SwapWindow(window_);
    }
    return true;
  }
  return renderer_ ? PresentVgaTexture(picture) : PresentVgaDirect(picture);
}

// The processor's look costs about the same for every picture (it depends on
// the viewport's size, not the picture): the first 35 pictures' time, threads
// and all, tells whether it keeps up with 70 a second.
void Window::TimeProcessorLook(uint64_t started, int w, int h) {
  if (toldCost_) return;
  timedTicks_ += SDL_GetPerformanceCounter() - started;
  if (++timedPictures_ < 35) return;
  toldCost_ = true;
  const double ms = 1000.0 * double(timedTicks_) / double(SDL_GetPerformanceFrequency()) / timedPictures_;
  if (ms > 10.0)
    std::fprintf(stderr,
                 "Zephyr Dive: the VGA look takes %.0f ms a frame on the processor at %dx%d, too much for 70 "
                 "frames a second: a smaller window keeps it smooth, Alt+V switches back to the sharp look\n",
                 ms, w, h);
}

// The processor's look shared among a few threads kept from picture to picture,
// a band of rows each, so that a picture takes what one band takes (the
// processor time is the same).
int Window::LookBands() {
  constexpr int kMostThreads = 4;
  return std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, kMostThreads);
}

void Window::RenderProcessorLook(const Picture& picture, uint8_t* pixels, int pitch, int w, int h, bool kept) {
  lookBands_.Render(processorLook_, picture, VgaLook::Format::Xrgb32, pixels, pitch, w, h, kept);
}

bool Window::PresentVgaTexture(const Picture& picture) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const SDL_Rect viewport = ToSdl(ViewportIn(w, h));
  if (viewport.w <= 0 || viewport.h <= 0) return true;
  if (!lookTexture_ || lookTextureWidth_ != viewport.w || lookTextureHeight_ != viewport.h) {
    if (lookTexture_) SDL_DestroyTexture(lookTexture_);
    lookTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, viewport.w,
                                     viewport.h);
    if (!lookTexture_) return false;
    SDL_SetTextureBlendMode(lookTexture_, SDL_BLENDMODE_NONE);
    lookTextureWidth_ = viewport.w;
    lookTextureHeight_ = viewport.h;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(lookTexture_, nullptr, &pixels, &pitch) != 0) return false;
  const uint64_t started = SDL_GetPerformanceCounter();
  RenderProcessorLook(picture, static_cast<uint8_t*>(pixels), pitch, viewport.w, viewport.h, false);
  TimeProcessorLook(started, viewport.w, viewport.h);
  SDL_UnlockTexture(lookTexture_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, lookTexture_, nullptr, &viewport);
  SignOnRenderer(w, h);
  SDL_RenderPresent(renderer_);
  return true;
}

namespace {

// Black where the window's surface is wider or taller than the 4:3 viewport.
void FillBars(SDL_Surface* surface, const SDL_Rect& viewport) {
  if (viewport.w == surface->w && viewport.h == surface->h) return;
  const uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
  const SDL_Rect bars[] = {{0, 0, surface->w, viewport.y},
                           {0, viewport.y + viewport.h, surface->w, surface->h - viewport.y - viewport.h},
                           {0, viewport.y, viewport.x, viewport.h},
                           {viewport.x + viewport.w, viewport.y, surface->w - viewport.x - viewport.w, viewport.h}};
  SDL_FillRects(surface, bars, 4, black);
}

}  // namespace

// The look computed into the window's own pixels, as the sharp picture is
// scaled into them.
bool Window::PresentVgaDirect(const Picture& picture) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  const SDL_Rect viewport = ToSdl(ViewportIn(surface->w, surface->h));
  FillBars(surface, viewport);
  if (viewport.w > 0 && viewport.h > 0) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const uint64_t started = SDL_GetPerformanceCounter();
    const bool kept = lookPixels_ == surface->pixels && lookPitch_ == surface->pitch && lookViewport_.x == viewport.x &&
                      lookViewport_.y == viewport.y && lookViewport_.w == viewport.w && lookViewport_.h == viewport.h;
    RenderProcessorLook(picture,
                        static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(viewport.y) * surface->pitch +
                            std::ptrdiff_t(viewport.x) * 4,
                        surface->pitch, viewport.w, viewport.h, kept);
    lookPixels_ = surface->pixels;
    lookPitch_ = surface->pitch;
    lookViewport_ = viewport;
    TimeProcessorLook(started, viewport.w, viewport.h);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SignOnSurface(surface);
  if (paused_) lookPixels_ = nullptr;  // the sign is over the look now
  return SDL_UpdateWindowSurface(window_) == 0;
}

// The picture scaled into the window's surface: black bars, then the viewport.
bool Window::PresentDirect(const Picture& picture) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  lookPixels_ = nullptr;
  const SDL_Rect viewport = ToSdl(ViewportIn(surface->w, surface->h));
  FillBars(surface, viewport);
  if (picture.width > 0 && viewport.w > 0 && viewport.h > 0) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    scaler_.Scale(picture,
                  static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(viewport.y) * surface->pitch +
                      std::ptrdiff_t(viewport.x) * 4,
                  surface->pitch, viewport.w, viewport.h);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  SignOnSurface(surface);
  return SDL_UpdateWindowSurface(window_) == 0;
}

}  // namespace pc
