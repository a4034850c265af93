// How a child is waited for and ended, the same on every system; the
// system's side (the signals, the waits, the pipes) is in posix/process.cpp
// and windows/process.cpp.
#include <chrono>
#include <optional>

#include "os/process.h"

namespace os {

namespace {
constexpr std::chrono::seconds kGrace{2};    // asked to end, it may tidy up
constexpr std::chrono::seconds kForced{10};  // forced, the system ends it
}  // namespace

std::optional<int> Child::EndedAfterGrace() {
  if (const auto status = WaitFor(kGrace)) return status;
  Send(Signal::Kill);
  return WaitFor(kForced);
}

int Child::Wait(bool (*stopWaiting)()) {
  CloseInput();
  for (;;) {
    if (!running()) return 1;
    std::optional<int> status = WaitFor(std::chrono::milliseconds(100));
    if (!status && stopWaiting && stopWaiting()) {
      stopWaiting = nullptr;
      Send(Signal::Terminate);
      status = EndedAfterGrace();
    }
    if (status) {
      CloseOutput();
      return *status;
    }
  }
}

void Child::End() {
  if (!running()) return;
  Send(Signal::Terminate);
  CloseInput();
  if (!EndedAfterGrace() && running()) Abandon();
  CloseOutput();
}

}  // namespace os
