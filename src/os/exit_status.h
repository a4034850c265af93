// The exit statuses of the programs, their hosts and the build's tools,
// besides the one the show itself ends with (0, or 1 for a message): one
// table, so that a number means one thing wherever a process ends with it.
// They follow sysexits.h where one fits, and the shell's conventions for a
// bound reached (timeout's 124) and a signal (128 + its number).
#pragma once

namespace os {

inline constexpr int kExitUsage = 64;          // a wrong option, or outputs that cannot go together
inline constexpr int kExitEndlessWait = 65;    // the show waits for what never comes (music, a key)
inline constexpr int kExitUnavailable = 69;    // a program the run needs is not installed (ffmpeg)
inline constexpr int kExitFailed = 70;         // the program's thread or a tool failed inside
inline constexpr int kExitSystemRefused = 71;  // the system refused memory, a thread or a process
inline constexpr int kExitOutput = 74;         // an output cannot be made or written completely
inline constexpr int kExitBoundReached = 124;  // the run reached the bound it was given
inline constexpr int kExitSignal = 128;        // + N: stopped by signal N
inline constexpr int kExitStopped = kExitSignal + 2;  // stopped, as by an interrupt (SIGINT, Ctrl+C)

}  // namespace os
