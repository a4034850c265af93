// What the live program asks of the live host: the machine, the scripted
// answers, the window and the start point, and the program-thread callbacks
// through which it logs a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hosts/core/host_core.h"
#include "look/look.h"
#include "pc/machine.h"

namespace pc {

struct LiveSettings {
  MachineConfig machine;
  std::string answers;  // keys the console reads first, without waiting
  bool fullScreen = false;
  Look look = Look::Sharp;  // the window's look at the start (Alt+V switches)
  // The display and sound systems' own messages on standard error, which
  // are held back otherwise: the program says in one line what is missing.
  bool verbose = false;
  int scale = 0;  // a window of 320x240 times this; 0: the largest usual size that fits
  // Until the start point the program runs ahead, unseen and unheard; from
  // there on live from the same state, its sound stream continuing where it
  // stands.
  StartPoint start;
  // On the program's thread: every retrace with the picture on the monitor,
  // and every trace event.
  struct Retrace {
    uint32_t retrace;
    const Picture& picture;
    bool changed;          // not the picture of the previous call
    uint64_t heardSamples;  // of the open sound stream, as the program would be told
  };
  std::function<void(const Retrace&)> onRetrace;
  std::function<void(uint32_t retrace, std::string_view text)> onTrace;
  // The run ahead to the start point waits for what will never come (see
  // pc::WaitNeverEnds); the program then ends.
  std::function<void(std::string_view what)> onEndlessWait;
};

}  // namespace pc
