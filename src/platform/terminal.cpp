#include "platform/terminal.h"

#include <csignal>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace pc {

namespace {

std::atomic<int> stopSignal{0};
struct termios savedMode {};
std::atomic<bool> modeSaved{false};

void RestoreMode() {
  if (modeSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void OnStopSignal(int signal) {
  // A second signal while stopping ends the process at once, with the
  // terminal restored.
  if (stopSignal.exchange(signal) != 0) {
    if (modeSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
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

}  // namespace pc
