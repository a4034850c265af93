// The terminal the program runs in: raw key input without echo, restored on
// every way out, and its keys read on a thread of their own (the system's
// side in console.h).
#pragma once

#include <functional>
#include <thread>

#include "os/console.h"

namespace pc {

class TerminalSession {
 public:
  TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  bool interactive() const { return raw_.active(); }
  bool outputIsTerminal() const { return outputTty_; }

 private:
  os::RawTerminal raw_;  // raw mode when standard input is a terminal
  bool outputTty_ = false;
};

// Reads the keys typed in the terminal on a thread of its own, from creation
// until destruction: `onKey` for each, `onEnd` once at the end of the input
// (or at destruction).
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
  os::InputReader input_;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace pc
