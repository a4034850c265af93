// The live host: the program on its own thread in real time, its pictures in
// an SDL window on the main thread, its sound on the audio device, and the
// terminal it was started from as its console.
#pragma once

#include "hosts/live/settings.h"

namespace pc {

// Runs the program and returns its exit code.
int RunLive(void (*program)(), const LiveSettings& settings = {});

}  // namespace pc
