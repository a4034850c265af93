// The terminal the program runs in: raw key input without echo, restored on
// every way out, and SIGINT/SIGTERM turned into a stop request.
#pragma once

#include <atomic>

namespace pc {

class TerminalSession {
 public:
  TerminalSession();   // raw mode when standard input is a terminal
  ~TerminalSession();  // the saved mode is restored
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  bool interactive() const { return interactive_; }
  bool outputIsTerminal() const { return outputTty_; }

 private:
  bool interactive_ = false;
  bool outputTty_ = false;
};

// The signal that asked the program to stop, or 0.
int StopSignal();
void InstallStopHandlers();

}  // namespace pc
