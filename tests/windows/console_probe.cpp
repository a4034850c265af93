// What Wine delivers to a console program's control handler: started on a
// terminal, this registers a handler, says "ready", and writes each event
// it gets to the file named first (0 Ctrl+C, 1 Ctrl+Break, 2 the console
// closing), after a line saying whether its input is a console; it ends
// with status 0 a moment after the first event, or after ten seconds
// without one (an event can be slow to come on a loaded machine). With "break" or "ctrl-c" as second argument it
// first asks for that event in its own console (GenerateConsoleCtrlEvent)
// and writes whether it could be sent to the same file.
// Built twice: as a console program and, with ZD_WINDOW_PROBE, as a window
// program that takes its terminal's console as zephyrdive.exe does (the
// console of the process that started it, when it has no output of its own).
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HANDLE events = INVALID_HANDLE_VALUE;
HANDLE got = nullptr;

BOOL WINAPI OnEvent(DWORD event) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "event %lu\n", static_cast<unsigned long>(event));
  DWORD written = 0;
  WriteFile(events, line, DWORD(n), &written, nullptr);
  FlushFileBuffers(events);
  SetEvent(got);
  return TRUE;  // handled: the process goes on
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
#ifdef ZD_WINDOW_PROBE
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  if (!out || out == INVALID_HANDLE_VALUE || !err || err == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stdout);
  }
#endif
  // The file is there once the handler is: a test may send events then.
  got = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!got || !SetConsoleCtrlHandler(OnEvent, TRUE)) return 1;
  events = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (events == INVALID_HANDLE_VALUE) return 1;
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
  std::printf("ready (%s)\n", console ? "a console" : "no console");
  std::fflush(stdout);
  {
    const char* line = console ? "console yes\n" : "console no\n";
    DWORD written = 0;
    WriteFile(events, line, DWORD(std::strlen(line)), &written, nullptr);
  }
  if (argc > 2) {
    const bool brk = std::strcmp(argv[2], "break") == 0;
    const char* name = brk ? "Ctrl+Break" : "Ctrl+C";
    char line[96];
    const int n = GenerateConsoleCtrlEvent(brk ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0)
                      ? std::snprintf(line, sizeof line, "%s sent\n", name)
                      : std::snprintf(line, sizeof line, "%s not sent: error %lu\n", name,
                                      static_cast<unsigned long>(GetLastError()));
    DWORD written = 0;
    WriteFile(events, line, DWORD(n), &written, nullptr);
  }
  if (WaitForSingleObject(got, 10000) == WAIT_OBJECT_0) Sleep(200);  // a second event would be written too
  return 0;
}
