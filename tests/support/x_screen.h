// A test's own connection to an X server, to see what is really there: where
// a window is, a pixel of the screen, a property. Xlib stays in its .cpp
// (its macros, None and Bool, would clash with the program's names).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

class XScreen {
 public:
  explicit XScreen(const std::string& display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  bool open() const { return display_ != nullptr; }

  // The window's place on the screen as the server has it (zeros if none).
  SDL_Rect Placed(SDL_Window* window);
  // The screen's pixel as 0xRRGGBB.
  uint32_t Pixel(int x, int y);
  // A property of 32-bit items (_NET_WM_ICON, say); empty when unset.
  std::vector<uint32_t> Cardinals(SDL_Window* window, const char* property);

 private:
  void* display_ = nullptr;
};
