// The process's start and the stop handlers, for POSIX.
#include "os/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "os/exit_status.h"
#include "os/posix/seam.h"

namespace os {

namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> repeatedSignals{0};

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (stopSignal.compare_exchange_strong(none, signal)) {
    errno = savedErrno;
    return;
  }
  // Asked again while stopping: the children end at once, so that the
  // cleanup finishes; with none left to end, or asked a third time, the
  // process ends now.
  const bool ended = KillRunningChildren();
  if (!ended || repeatedSignals.fetch_add(1) >= 1) {
    RestoreTerminal();
    _exit(kExitSignal + signal);
  }
  errno = savedErrno;
}

}  // namespace

const std::array<int, 4> kStopSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// ---- The process at its start ------------------------------------------

void PrepareProcess() {
  // In order, so that each open takes the number that is free.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

// ---- Ending on a signal -------------------------------------------------

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no restart: a blocking wait must see the signal
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return stopSignal.load(); }

int StopExitCode() {
  const int signal = stopSignal.load();
  return signal ? kExitSignal + signal : 0;
}

}  // namespace os
