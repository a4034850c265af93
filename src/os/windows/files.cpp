// Names, the environment, files and folders, for Windows.
#include "os/files.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "os/windows/seam.h"

namespace os {

// The first conversion only measures, the second fills. Empty text returns early because the call
// reports a length of zero as an error. Lengths are passed explicitly, so no terminator is counted
// in the result.
std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string Message(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address in `text`, which is why a pointer to the
  // pointer is passed and LocalFree releases it. A code without a message leaves it null, and code
  // 5 would then read "error 5".
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : "error " + std::to_string(code);
  LocalFree(text);
  // System messages end in a full stop and a line break, dropped so that the text fits inside a
  // longer sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

namespace {

bool IsFile(const std::filesystem::path& p) {
  std::error_code error;
  // With an error code, a path that is missing or cannot be looked at counts as no file instead of
  // throwing.
  return std::filesystem::is_regular_file(p, error);
}

}  // namespace

// A program named without a folder, as Windows itself looks for it: in the
// folder of this program, then in PATH's folders; ".exe" is added to a name
// without an extension.
std::optional<std::filesystem::path> FindProgram(const std::string& name) {
  std::filesystem::path file(Wide(name));
  if (!file.has_extension()) file += L".exe";
  // A separator or drive colon makes the name a path: it is tested as it stands, without a search.
  if (name.find_first_of("/\\:") != std::string::npos)
    return IsFile(file) ? std::optional(file) : std::nullopt;
  if (const auto own = OwnPath()) {
    const std::filesystem::path beside = std::filesystem::path(Wide(*own)).parent_path() / file;
    if (IsFile(beside)) return beside;
  }
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view dirs = path ? path : L"";
  while (!dirs.empty()) {
    // Without a further semicolon `end` is the whole rest. For "C:\a;C:\b" it is 4 and five
    // characters go; then it is 4 again, all four go and the loop ends.
    const std::size_t end = std::min(dirs.find(L';'), dirs.size());
    std::wstring dir(dirs.substr(0, end));
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
    // Entries may be quoted in PATH, but the quotes are no part of the folder's name. An empty
    // entry is skipped, as it would mean the current folder.
    std::erase(dir, L'"');
    if (!dir.empty() && IsFile(std::filesystem::path(dir) / file)) return std::filesystem::path(dir) / file;
  }
  return std::nullopt;
}

Arguments::Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide && n == argc) {
    for (int i = 0; i < n; ++i) strings_.push_back(Narrow(wide[i]));
  } else {
    strings_.assign(argv, argv + argc);  // not this process's own command line: as given
  }
  if (wide) LocalFree(wide);
  // Pointers are taken only once the list is complete: growing it moves the strings, and a short
  // string keeps its characters inside itself. The closing null matches argv's convention.
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

std::optional<std::string> Environment(const char* name) {
  const std::wstring wideName = Wide(name);
  // This size counts the terminator, the next call's result does not: for "abc" they are 4 and 3.
  // A result of `n` or more means that the value grew between the calls.
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
  if (got >= n) return std::nullopt;  // changed meanwhile
  value.resize(got);
  return Narrow(value);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
}

std::filesystem::path PathOf(std::string_view name) { return std::filesystem::path(Wide(name)); }

std::string Utf8(const std::filesystem::path& path) { return Narrow(path.wstring()); }

std::optional<std::string> OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return std::nullopt;
    // A path that does not fit is cut and fills the buffer, so only a smaller result is known to
    // be whole; otherwise the buffer doubles, from 260 to 520 and on.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> MakeTempDirectory(const std::string& parent, const std::string& prefix,
                                             std::string& error) {
  // The new folder takes its parent's permissions (in the user's own
  // folders: only the user's).
  const std::filesystem::path base(Wide(parent.empty() ? "." : parent));
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    const std::filesystem::path dir = base / Wide(name);
    // Creating the folder is itself the test that the name is free, so two processes cannot both
    // take it. Only a name already in use is tried again; another failure, such as a missing
    // parent, ends the search at once.
    if (CreateDirectoryW(dir.c_str(), nullptr)) return Narrow(dir.wstring());
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      error = Message(code);
      return std::nullopt;
    }
  }
  error = "no unused name";
  return std::nullopt;
}

std::optional<std::string> FindOnPath(const std::string& name) {
  // FindProgram would accept a path here, so names with a folder are turned away first.
  if (name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
  const auto found = FindProgram(name);
  return found ? std::optional(Narrow(found->wstring())) : std::nullopt;
}

}  // namespace os
