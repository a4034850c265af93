// The browser host: the program on the page's own thread in real time. Its
// waits return to the browser (the build resumes them later), its pictures
// go to a canvas at each animation frame, its sound to Web Audio, and the
// page's keys to the keyboard buffer. The page's script (web/page.js) is the
// other half of this host.
#pragma once

#include <string>

#include "hosts/core/host_core.h"
#include "pc/machine.h"

namespace pc {

// Where the show becomes visible and audible (a retrace, or the start of a
// step: before it the program runs unseen and unheard on a virtual clock),
// and the dialogue's first keys.
struct BrowserStart : StartPoint {
  std::string answers;
};

// Runs the program and returns its exit code.
int RunInBrowser(void (*program)(), const MachineConfig& config, const BrowserStart& start);

}  // namespace pc
