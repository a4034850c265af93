/*
 * Asks the X server about SDL windows and screen pixels over a connection separate from SDL's. SDL
 * supplies only the window's id, which is valid across the server's clients, so `display` must
 * name the server SDL is using. If the connection or window is missing, the queries return
 * fallback values.
 */
#include "support/x_screen.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* Of(void* display) { return static_cast<Display*>(display); }

::Window XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to know the structure's layout, so it must be set before the call.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace

XScreen::XScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XScreen::~XScreen() {
  if (display_) XCloseDisplay(Of(display_));
}

SDL_Rect XScreen::Placed(SDL_Window* window) {
  Display* d = Of(display_);
  const ::Window w = XWindowOf(window);
  XWindowAttributes a{};
  ::Window child = 0;
  int x = 0, y = 0;
  // The attributes' own x and y are relative to the parent, which may be a window manager's frame;
  // translating the window's (0, 0) to the root gives screen coordinates.
  if (!d || !w || !XGetWindowAttributes(d, w, &a) ||
      !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
    return {0, 0, 0, 0};
  return {x, y, a.width, a.height};
}

uint32_t XScreen::Pixel(int x, int y) {
  Display* d = Of(display_);
  XImage* image = d ? XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap) : nullptr;
  // Cannot be mistaken for a colour, since real results are masked to 24 bits.
  if (!image) return 0xFFFFFFFF;
  const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

std::vector<uint32_t> XScreen::Cardinals(SDL_Window* window, const char* property) {
  Display* d = Of(display_);
  const ::Window w = XWindowOf(window);
  if (!d || !w) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &rest, &data) != Success || !data)
    return {};
  std::vector<uint32_t> values;
  if (format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);  // Xlib gives 32-bit items as longs
    values.assign(longs, longs + count);
  }
  XFree(data);
  return values;
}
