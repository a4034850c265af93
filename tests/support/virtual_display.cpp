#include "support/virtual_display.h"

#include <chrono>
#include <fstream>
#include <iterator>

VirtualDisplay::VirtualDisplay(const std::string& log, const std::string& screen) : log_(log) {
  // The server names its display on its standard output. -noreset: by
  // default the server resets when its last client leaves, and a connection
  // made during the reset is refused.
  os::ChildOptions launch;
  launch.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  launch.output = os::Io::Pipe;
  launch.errors = log.empty() ? os::Io::Null : os::Io::File;
  launch.errorsFile = log;
  std::string error;
  if (!server_.Start(launch, error)) return;
  std::string number;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;)
    if (!server_.Read(number, std::chrono::milliseconds(100))) break;
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (!number.empty()) display_ = ":" + number;
}

bool VirtualDisplay::running() {
  int status = 0;
  return server_.running() && !server_.Ended(status);
}

std::string VirtualDisplay::said() const {
  std::ifstream in(log_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
