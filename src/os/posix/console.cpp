// The standard streams and the terminal, for POSIX.
#include "os/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/posix/seam.h"

namespace os {

namespace {

// The terminal's saved mode, as the signal handlers see it.
struct termios savedMode {};
struct termios rawMode {};
std::atomic<bool> modeSaved{false};  // while raw mode is on
struct sigaction suspendAction {}, continueAction {};  // as they were before raw mode

void RestoreMode() {
  if (modeSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

// Ctrl+Z: the terminal goes back to its own mode for the shell, and the
// process stops as the signal's default has it; continued, it takes this
// handler again.
void OnSuspend(int signal) {
  const int savedErrno = errno;
  if (modeSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  struct sigaction standard {}, self {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, &self);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, signal);
  pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(signal);  // stops here until continued (at once, where no shell can continue it)
  sigaction(signal, &self, nullptr);
  if (modeSaved.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  errno = savedErrno;
}

// Continued in the foreground: raw mode again (in the background, setting
// the terminal would stop the process; the next continue does it).
void OnContinue(int) {
  const int savedErrno = errno;
  if (modeSaved.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  errno = savedErrno;
}

}  // namespace

void RestoreTerminal() {
  if (modeSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

bool IsTerminal(Stream stream) {
  switch (stream) {
    case Stream::Input: return ::isatty(STDIN_FILENO);
    case Stream::Output: return ::isatty(STDOUT_FILENO);
    case Stream::Error: return ::isatty(STDERR_FILENO);
  }
  return false;
}

void BinaryStandardStreams() {}

void UseParentConsole() {}

RawTerminal::RawTerminal() {
  if (!::isatty(STDIN_FILENO) || modeSaved.load() || tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  modeSaved = true;
  static const bool registered = std::atexit(RestoreMode) == 0;
  (void)registered;
  rawMode = savedMode;
  rawMode.c_lflag &= ~tcflag_t(ICANON | ECHO);  // one key at a time, no echo; Ctrl+C still signals
  rawMode.c_cc[VMIN] = 1;
  rawMode.c_cc[VTIME] = 0;
  // Suspended, the terminal has its own mode; continued, raw mode again. A
  // suspend that is ignored stays ignored.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &continueAction);
  sigaction(SIGTSTP, nullptr, &suspendAction);
  if (suspendAction.sa_handler != SIG_IGN) {
    action.sa_handler = OnSuspend;
    sigaction(SIGTSTP, &action, nullptr);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (!active_) return;
  RestoreMode();
  sigaction(SIGTSTP, &suspendAction, nullptr);
  sigaction(SIGCONT, &continueAction, nullptr);
}

InputReader::InputReader() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) wake_[0] = fds[0], wake_[1] = fds[1];
}

InputReader::~InputReader() {
  CloseHandle(wake_[0]);
  CloseHandle(wake_[1]);
}

InputReader::Got InputReader::Next(char& byte) {
  for (;;) {
    if (woken_.load()) return Got::Woken;
    // Without the waking pipe, the flag is looked at every 50 ms.
    const bool canWake = wake_[0] >= 0;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {int(wake_[0]), POLLIN, 0}};
    const int ready = ::poll(fds, canWake ? 2 : 1, canWake ? -1 : 50);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Got::End;
    }
    if (ready == 0) continue;
    if (canWake && fds[1].revents) return Got::Woken;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return Got::Byte;
    if (n == 0 || errno != EINTR) return Got::End;
  }
}

void InputReader::Wake() {
  woken_ = true;
  if (wake_[1] < 0) return;
  const char c = 0;
  while (::write(int(wake_[1]), &c, 1) < 0 && errno == EINTR) {
  }
}

HeldErrors::HeldErrors() {
  std::FILE* file = std::tmpfile();  // removed already: gone with its last descriptor
  if (!file) return;
  const int held = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
  std::fclose(file);
  if (held < 0) return;
  std::fflush(stderr);
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(held, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(held);
    return;
  }
  saved_ = saved;
  held_ = held;
}

HeldErrors::~HeldErrors() { Take(); }

std::string HeldErrors::Take() {
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(int(saved_), STDERR_FILENO);
  ::close(int(saved_));
  saved_ = -1;
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(int(held_), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 20)) break;
    text.append(buffer, std::size_t(n));
    at += n;
  }
  ::close(int(held_));
  held_ = -1;
  return text;
}

}  // namespace os
