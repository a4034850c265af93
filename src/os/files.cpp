// What the seam does with files the same way on every system: it reaches
// the system only through std::filesystem and os/files.h.
#include "os/files.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace os {

void RemoveFolder(const std::string& path) {
  const std::filesystem::path folder = PathOf(path);
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ignored))) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace os
