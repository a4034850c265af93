// The process's start and its end on a signal: the standard streams made safe
// before anything opens a file, and the signals that ask the program to end
// turned into a stop request that it answers at its next wait.
#pragma once

namespace os {

// First in every program's main. A standard stream that is closed (a
// program started with `<&-`) is opened on the null device, so that no file
// or socket opened later takes its number and is read as the keyboard or
// written as the output. A write past the file size limit (ulimit -f) fails
// with an error (EFBIG) that the program reports, instead of ending it; the
// children started later keep that. Nothing to do on Windows.
void PrepareProcess();

// Makes every signal that asks the program to end (Ctrl+C, termination, the
// terminal closing, Ctrl+\ on POSIX; Ctrl+C, Ctrl+Break and the console
// closing on Windows) a stop request that the program answers at its next
// wait, cleaning up as it would at the end. A second such signal ends the
// children still running at once, so that no wait for them can hang; when
// none runs, or at a third, the process ends at once with the terminal
// restored. A write to a closed pipe is an error, not a signal.
void InstallStopHandlers();

// The signal that asked the program to stop, or 0.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// The exit status for a stop by that signal: 128 + its number.
int StopExitCode();

}  // namespace os
