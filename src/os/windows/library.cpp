// Shared libraries, for Windows.
#include "os/library.h"

#include <windows.h>

#include "os/windows/seam.h"

namespace os {

// Loads a DLL, looks up its symbols and finds the module file that holds an address. handle_ owns
// one reference to the module, given back on destruction, on a move into the object or on another
// Load, so pointers from Symbol may dangle after that.
SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool SharedLibrary::Load(const std::string& path, std::string& error) {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = LoadLibraryW(Wide(path).c_str());
  if (!handle_) error = Message(GetLastError());
  return handle_ != nullptr;
}

void* SharedLibrary::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

std::optional<std::string> LibraryPathOf(const void* address) {
  HMODULE module = nullptr;
  // The module's reference count stays as it was, so no return path has anything to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0) return std::nullopt;
    // A path that was cut off returns the full buffer size, so 260 of 260 tries again with 520.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace os
