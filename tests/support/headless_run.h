// Running the whole program in tests: in this process on the headless host,
// or as the capture tool in a child process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory/blockstore.h"
#include "hosts/headless/headless.h"

struct HeadlessRun {
  int exitCode = -1;
  std::vector<std::string> console;  // the lines the program wrote
  std::vector<std::string> events;   // "<retrace> <text>" of every trace event
  uint32_t retraces = 0;             // the last retrace begun
  pc::MachineReport report;          // the machine after the run
};

// Runs the show on the stand-in data unless the config names other data;
// `watch` may set the host's sinks before the run.
HeadlessRun RunHeadless(pc::MachineConfig config, pc::HeadlessHost::Script script,
                        const std::function<void(pc::HeadlessHost&)>& watch = {});

struct CaptureRun {
  int exitCode = -1;
  std::string output;            // standard output and standard error
  std::vector<std::string> log;  // the --log lines
};
// Runs zephyrdive-capture with these arguments (a --log is added).
CaptureRun RunCapture(const std::vector<std::string>& arguments);

struct Shell {
  int status = -1;      // -1 when a signal ended it
  std::string output;   // standard output and standard error
};
// Runs a shell command line (for what only a shell does: ulimit, traps,
// redirections), its input empty.
Shell RunShell(const std::string& command);

// Runs `body` as the program on a fresh headless machine; returns the exit
// code. The host may be given to script keys or watch retraces.
int RunOnMachine(const std::function<void()>& body, pc::MachineConfig config = {},
                 pc::HeadlessHost* host = nullptr);

// Runs `body` on a fresh machine that reads its files from `dir`; the result
// holds the exit code, the console lines and the machine after the run.
HeadlessRun RunInDirectory(const std::string& dir, const std::function<void()>& body,
                           uint32_t heapBytes = 100'000);

// A fresh, zeroed work buffer on the machine that runs the body.
inline WorkBuffer NewWorkBuffer() { return WorkBufferAt(AllocWorkBuffer()); }

// A fresh empty directory under the build tree for one test's files.
std::string TestDirectory(const std::string& name);

inline pc::MachineConfig StandInConfig() {
  pc::MachineConfig config;
  config.dataDir = ZD_DATA_DIR;
  return config;
}

// Whether the programs are built with the address and undefined-behaviour
// sanitizers, whose run-times need resources of their own that some limits
// take away.
inline bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}
