// An X server of the test's own (Xvfb) for a test that needs a real window.
#pragma once

#include <string>

#include "os/process.h"

class VirtualDisplay {
 public:
  // What the server says goes to `log` (nowhere when empty).
  explicit VirtualDisplay(const std::string& log = "", const std::string& screen = "1280x1024x24");
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // Its display, ":N"; empty when there is none (Xvfb is not installed).
  const std::string& name() const { return display_; }
  bool running();
  std::string said() const;  // its log

 private:
  std::string log_;
  os::Child server_;  // ended with this
  std::string display_;
};
