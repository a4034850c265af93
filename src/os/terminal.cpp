/*
 * Runs callbacks on a thread that reads keys, and notes whether output is a terminal.
 */
#include "os/terminal.h"

namespace pc {

TerminalSession::TerminalSession() : outputTty_(os::IsTerminal(os::Stream::Output)) {}

TerminalKeys::TerminalKeys(std::function<void(char)> onKey, std::function<void()> onEnd)
    : onKey_(std::move(onKey)), onEnd_(std::move(onEnd)) {
  thread_ = std::thread([this] { Run(); });
}

TerminalKeys::~TerminalKeys() {
  // Woken first: the join would otherwise wait for a key.
  input_.Wake();
  thread_.join();
}

void TerminalKeys::Run() {
  char c = 0;
  while (input_.Next(c) == os::InputReader::Got::Byte) onKey_(c);
  onEnd_();
}

}  // namespace pc
