// The terminal the program runs in: raw key input without echo, restored on
// every way out, its keys read on a thread of their own, and SIGINT/SIGTERM
// turned into a stop request.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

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

// Reads the keys typed in the terminal on a thread of its own, from creation
// until destruction: `onKey` for each, `onEnd` once at the end of the input
// (or at destruction). The thread sleeps in poll() on the terminal and on a
// pipe that tells it to finish.
class TerminalKeys {
 public:
  TerminalKeys(std::function<void(char)> onKey, std::function<void()> onEnd);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

 private:
  void Run();

  std::function<void(char)> onKey_;
  std::function<void()> onEnd_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> quit_{false};
  std::thread thread_;  // last: starts once the rest is ready
};

// The signal that asked the program to stop, or 0.
int StopSignal();
void InstallStopHandlers();

}  // namespace pc
