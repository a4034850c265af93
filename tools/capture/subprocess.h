// Child processes started from an argument vector, never through a shell, so
// that file names reach the child exactly as given.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

struct Child {
  pid_t pid = -1;
  int input = -1;   // write end of the child's standard input, or -1
  int output = -1;  // read end of the child's standard output, or -1
};

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH unless it has a '/'
  bool pipeInput = false;         // else standard input is /dev/null
  bool pipeOutput = false;        // else standard output is /dev/null
  bool quietErrors = false;       // standard error to /dev/null instead of ours
  std::string errorFile;          // else, when given, standard error to this new file
};

// Starts the child in its own process group, so that a Ctrl+C on the terminal
// reaches only us and we decide how the child ends. False with `error` set
// (errno-style text; ENOENT when the program is not installed).
bool Spawn(const SpawnRequest& request, Child& child, std::string& error, int& errorNumber);

// Whether `name` is an executable file in one of PATH's directories.
bool ProgramOnPath(const std::string& name);

// Writes all of `bytes`; false when the child has gone away.
bool WriteAll(int fd, std::span<const uint8_t> bytes);

// Closes our ends of the pipes and waits; returns the exit status, or
// 128 + the signal that ended the child. When `stopped` turns true while
// waiting (a signal interrupted the wait), the child is ended instead.
int WaitChild(Child& child, bool (*stopped)() = nullptr);

// Ends a child we no longer need and reaps it.
void KillChild(Child& child);

// True when the child has ended; its status goes to `status`.
bool ChildEnded(Child& child, int& status);

// The processors this process may run on (its affinity, as taskset or a
// container's CPU set gives it), at least one.
int UsableProcessors();
