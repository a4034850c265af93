// The live host: the program on its own thread in real time, its pictures in
// an SDL window on the main thread, its sound on the audio device, and the
// terminal it was started from as its console.
#pragma once

#include "hosts/live/settings.h"

namespace pc {

// Runs the program and returns its exit code. Where the system refuses the
// run memory or a thread, the std::bad_alloc or std::system_error comes out
// of here once the window is closed and the terminal restored.
int RunLive(void (*program)(), const LiveSettings& settings = {});

}  // namespace pc
