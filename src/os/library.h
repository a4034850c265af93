// Shared libraries loaded into this process, and the file of the library that
// holds a function.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace os {

// A shared library loaded into this process (dlopen, LoadLibrary), unloaded
// when this goes.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();
  // False, with the system's reason in `error`, when it cannot be loaded.
  bool Load(const std::string& path, std::string& error);
  bool loaded() const { return handle_ != nullptr; }
  // The address of an exported function or object; null when it has none.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// The file of the shared library (or the program) that holds `address`, a
// function of it; nullopt where the system does not say.
std::optional<std::string> LibraryPathOf(const void* address);

}  // namespace os
