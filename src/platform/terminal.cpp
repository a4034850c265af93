/*
 * Switches the terminal to unbuffered input, hands its keys to callbacks from a second thread and
 * records stop signals. The saved mode and its flag are process-wide, since the destructor, the
 * exit hook and the signal handler can each have to restore it.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace pc {

namespace {

std::atomic<int> stopSignal{0};
struct termios savedMode {};
std::atomic<bool> modeSaved{false};

// The exchange lets the first caller restore the mode and turns later calls into no-ops.
void RestoreMode() {
  if (modeSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void OnStopSignal(int signal) {
  // A second signal while stopping ends the process at once, with the
  // terminal restored.
  if (stopSignal.exchange(signal) != 0) {
    if (modeSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    // _exit runs no atexit hooks, hence the restore just before; SIGINT, 2, gives status 130.
    _exit(128 + signal);
  }
}

}  // namespace

int StopSignal() { return stopSignal.load(); }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

TerminalSession::TerminalSession() {
  outputTty_ = isatty(STDOUT_FILENO);
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  // Set once savedMode is filled and before the mode changes, so a signal in between finds valid
  // data.
  modeSaved = true;
  std::atexit(RestoreMode);
  struct termios raw = savedMode;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // one key at a time, no echo; Ctrl+C still signals
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  interactive_ = true;
}

TerminalSession::~TerminalSession() { RestoreMode(); }

TerminalKeys::TerminalKeys(std::function<void(char)> onKey, std::function<void()> onEnd)
    : onKey_(std::move(onKey)), onEnd_(std::move(onEnd)) {
  // Without a pipe, Run polls with a 50 ms timeout and notices quit_ that way.
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

TerminalKeys::~TerminalKeys() {
  quit_ = true;
  if (wake_[1] >= 0) {
    const char c = 0;
    while (::write(wake_[1], &c, 1) < 0 && errno == EINTR) {
    }
  }
  thread_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void TerminalKeys::Run() {
  while (!quit_.load()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const bool canWake = wake_[0] >= 0;
    const int ready = ::poll(fds, canWake ? 2 : 1, canWake ? -1 : 50);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    // Checked before the keys, so input still waiting at destruction is dropped.
    if (canWake && fds[1].revents) break;
    if (fds[0].revents == 0) continue;
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      onKey_(c);
    } else if (n == 0 || errno != EINTR) {
      break;  // end of input
    }
  }
  // Runs on the reader thread, so at destruction it finishes before the join returns.
  onEnd_();
}

}  // namespace pc
