// The window on an X display where no window manager runs (a display
// started by xinit, a kiosk): nobody there acts on SDL's request for full
// screen, and SDL takes the window for the screen's size while it keeps its
// own, so the program places and sizes the window itself.
#pragma once

#include <SDL.h>

namespace pc {

// Whether the window is on an X display that no window manager manages.
bool WithoutWindowManager(SDL_Window* window);

// Moves and sizes the window to `place` (on such a display it takes it at
// once); false where it cannot.
bool PlaceWindow(SDL_Window* window, const SDL_Rect& place);

}  // namespace pc
