// The standard streams and the console, for Windows.
#include "os/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/windows/seam.h"

namespace os {

namespace {

DWORD savedMode = 0;
std::atomic<bool> modeSaved{false};

void RestoreMode() {
  if (modeSaved.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
}

}  // namespace

void RestoreTerminal() { RestoreMode(); }

bool IsTerminal(Stream stream) {
  const DWORD which = stream == Stream::Input ? STD_INPUT_HANDLE
                      : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void UseParentConsole() {
  auto missing = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return !h || h == INVALID_HANDLE_VALUE;
  };
  const bool output = missing(STD_OUTPUT_HANDLE), errors = missing(STD_ERROR_HANDLE);
  if ((!output && !errors) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (output) std::freopen("CONOUT$", "w", stdout);
  if (errors) std::freopen("CONOUT$", "w", stderr);
}

void BinaryStandardStreams() {
  std::fflush(stdout);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

RawTerminal::RawTerminal() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (modeSaved.load() || !GetConsoleMode(in, &savedMode)) return;
  modeSaved = true;
  static const bool registered = std::atexit(RestoreMode) == 0;
  (void)registered;
  // One key at a time, no echo; Ctrl+C still reaches the handler.
  SetConsoleMode(in, (savedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (active_) RestoreMode();
}

// wake_[0] holds an event that Wake sets.
InputReader::InputReader() { wake_[0] = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

InputReader::~InputReader() { CloseOne(wake_[0]); }

InputReader::Got InputReader::Next(char& byte) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE wake = AsHandle(wake_[0]);
  if (!in || in == INVALID_HANDLE_VALUE) return woken_.load() ? Got::Woken : Got::End;
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode);
  const DWORD type = GetFileType(in);
  for (;;) {
    if (woken_.load()) return Got::Woken;
    if (console) {
      // The console's keys: a key's character once per repeat; Enter as a
      // terminal gives it.
      const HANDLE both[2] = {in, wake};
      const DWORD got = wake ? WaitForMultipleObjects(2, both, FALSE, INFINITE) : WaitForSingleObject(in, 50);
      if (got == WAIT_OBJECT_0 + 1) return Got::Woken;
      if (got != WAIT_OBJECT_0) continue;
      INPUT_RECORD record{};
      DWORD n = 0;
      if (!ReadConsoleInputA(in, &record, 1, &n)) return Got::End;
      if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          record.Event.KeyEvent.uChar.AsciiChar != 0) {
        byte = record.Event.KeyEvent.uChar.AsciiChar == '\r' ? '\n' : record.Event.KeyEvent.uChar.AsciiChar;
        return Got::Byte;
      }
      continue;
    }
    // Another character device (NUL; under Wine 10 the terminal of a window
    // program, which gets no console on it): a read of it could never be
    // woken, and the program could not end while it waits. Its input is
    // not read.
    if (type == FILE_TYPE_CHAR) return woken_.load() ? Got::Woken : Got::End;
    if (type == FILE_TYPE_PIPE) {
      // A read on a pipe cannot be woken: only what is there is read, and
      // the pipe is looked at every 10 ms.
      DWORD available = 0;
      if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return Got::End;  // the writer has gone
      if (available == 0) {
        if (wake && WaitForSingleObject(wake, 10) == WAIT_OBJECT_0) return Got::Woken;
        continue;
      }
    }
    DWORD n = 0;
    if (!ReadFile(in, &byte, 1, &n, nullptr) || n == 0) return Got::End;
    return Got::Byte;
  }
}

void InputReader::Wake() {
  woken_ = true;
  if (wake_[0] != -1) SetEvent(AsHandle(wake_[0]));
}

// The sound and display systems that SDL tries on Windows report through
// the debugger's channel, not standard error: nothing to hold.
HeldErrors::HeldErrors() {}
HeldErrors::~HeldErrors() {}
std::string HeldErrors::Take() { return {}; }

}  // namespace os
