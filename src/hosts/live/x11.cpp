// Xlib's few calls, from the library SDL itself has loaded: nothing is
// linked, and where the window is not on X (Wayland, Windows) nothing is done.
#include "hosts/live/x11.h"

#ifndef _WIN32
#include <SDL_syswm.h>
#endif

namespace pc {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

struct Xlib {
  Status (*getAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
  int (*moveResize)(Display*, ::Window, int, int, unsigned, unsigned) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  bool loaded = false;
};

const Xlib& Library() {
  static const Xlib xlib = [] {
    Xlib x;
    void* library = SDL_LoadObject("libX11.so.6");  // already loaded by SDL: only found
    if (!library) return x;
    x.getAttributes = reinterpret_cast<decltype(x.getAttributes)>(SDL_LoadFunction(library, "XGetWindowAttributes"));
    x.moveResize = reinterpret_cast<decltype(x.moveResize)>(SDL_LoadFunction(library, "XMoveResizeWindow"));
    x.sync = reinterpret_cast<decltype(x.sync)>(SDL_LoadFunction(library, "XSync"));
    x.loaded = x.getAttributes && x.moveResize && x.sync;
    return x;
  }();
  return xlib;
}

bool X11Of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display && xwindow && Library().loaded;
}

}  // namespace

// A window manager is the client that redirects the root window's
// substructure requests to itself; without one, nobody has.
bool WithoutWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  XWindowAttributes own{}, root{};
  if (!Library().getAttributes(display, xwindow, &own) || !Library().getAttributes(display, own.root, &root))
    return false;
  return (root.all_event_masks & SubstructureRedirectMask) == 0;
}

bool PlaceWindow(SDL_Window* window, const SDL_Rect& place) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow) || place.w <= 0 || place.h <= 0) return false;
  Library().moveResize(display, xwindow, place.x, place.y, unsigned(place.w), unsigned(place.h));
  Library().sync(display, False);
  return true;
}

#else

bool WithoutWindowManager(SDL_Window*) { return false; }
bool PlaceWindow(SDL_Window*, const SDL_Rect&) { return false; }

#endif

}  // namespace pc
