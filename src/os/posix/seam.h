// What the parts of the POSIX side share among themselves; nothing outside
// src/os/posix/ includes this.
#pragma once

#include <array>
#include <cstdint>

namespace os {

// The signals that ask the program to end (interrupt, termination, hang-up,
// quit): the stop handler takes them, a child gets their defaults back.
extern const std::array<int, 4> kStopSignals;

// Closes the descriptor `fd` if it is open, and marks it closed.
void CloseHandle(intptr_t& fd);

// For the stop handler (async-signal-safe): the terminal back in the mode
// it had before raw mode, if raw mode is on.
void RestoreTerminal();

// For the stop handler (async-signal-safe): SIGKILL to every running child
// (its group where it has one); whether one was sent.
bool KillRunningChildren();

}  // namespace os
