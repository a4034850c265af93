// The process's start and the stop handler, for Windows.
#include "os/signals.h"

#include <windows.h>

#include <atomic>

#include "os/exit_status.h"
#include "os/windows/seam.h"

namespace os {

namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> repeatedSignals{0};

// Runs on a thread that Windows starts for the console's events.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kInterrupt;
  if (event == CTRL_CLOSE_EVENT) signal = kHangUp;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal = kTerminate;
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) {
    // Asked again while stopping: the children end at once; with none to
    // end, or asked a third time, the process ends now.
    const bool ended = EndRunningChildren();
    if (!ended || repeatedSignals.fetch_add(1) >= 1) {
      RestoreTerminal();
      ExitProcess(UINT(kExitSignal + signal));
    }
  }
  // Windows ends the process once this returns from a close, log-off or
  // shut-down (after at most five seconds): the program gets that long to
  // clean up, and ends itself sooner.
  if (signal != kInterrupt) Sleep(4500);
  return TRUE;
}

}  // namespace

void RequestStop(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

// ---- The process at its start ------------------------------------------

// Windows has no file size signal, and the C runtime gives a program without
// standard streams (a window program) numbers that no file opened later takes.
void PrepareProcess() {}

// ---- Ending on a signal -------------------------------------------------

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return stopSignal.load(); }

int StopExitCode() {
  const int signal = stopSignal.load();
  return signal ? kExitSignal + signal : 0;
}

}  // namespace os
