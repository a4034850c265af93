// What the parts of the Windows side share among themselves; nothing outside
// src/os/windows/ includes this.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The numbers a stop is reported with, as on POSIX (128 + the number is the
// exit status): Ctrl+C and Ctrl+Break as SIGINT, the console closing as
// SIGHUP, a log-off or shut-down as SIGTERM.
constexpr int kHangUp = 1, kInterrupt = 2, kKill = 9, kQuit = 3, kTerminate = 15;

// UTF-8 to UTF-16 and back, as the wide calls take names.
std::wstring Wide(std::string_view s);
std::string Narrow(std::wstring_view w);
// The system's words for an error code (GetLastError's).
std::string Message(unsigned long code);

// A handle held as intptr_t (-1 when there is none), and back.
inline void* AsHandle(intptr_t h) { return reinterpret_cast<void*>(h); }
inline intptr_t FromHandle(void* h) { return h ? reinterpret_cast<intptr_t>(h) : -1; }
// Closes the handle `h` if there is one, and marks it closed.
void CloseOne(intptr_t& h);

// A program named without a folder, as Windows itself looks for it: in the
// folder of this program, then in PATH's folders; ".exe" is added to a name
// without an extension.
std::optional<std::filesystem::path> FindProgram(const std::string& name);

// A stop request with `signal`'s number, unless one was made already.
void RequestStop(int signal);

// For the console's event handler: the console back in the mode it had
// before raw mode, if raw mode is on.
void RestoreTerminal();

// For the console's event handler: every running child ended at once
// through their job; whether there was one to end.
bool EndRunningChildren();

}  // namespace os
