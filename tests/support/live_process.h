// The live program in a child process, under SDL's dummy video driver: its
// standard input a pipe the test types into, its standard output and error
// in files.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/process.h"

class LiveProcess {
 public:
  // Starts the program in ZD_DATA_DIR with `args`; `env` is set on top of
  // SDL_VIDEODRIVER=dummy and SDL_AUDIODRIVER=dummy. Its output goes to
  // files in `dir`.
  LiveProcess(std::string dir, const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {});
  ~LiveProcess();  // a child still running is killed
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  void Type(std::string_view keys);
  // The exit code; nullopt when it runs longer than `limit` (it is killed).
  std::optional<int> Wait(std::chrono::seconds limit);
  std::string Output() const;  // standard output
  std::string Errors() const;  // standard error

 private:
  std::string dir_;
  os::Child child_;
};

// A child's status as the tests compare it: its exit code, or 1000 + the
// signal that killed it (never a valid exit code).
int TestStatus(const os::Child& child, int status);

// Waits until the capture log at `path` has a line for `retrace` (or the
// time is up); false then.
bool WaitForLogRetrace(const std::string& path, uint32_t retrace, std::chrono::seconds limit);

std::string ReadFile(const std::string& path);
