// Names, the environment, files and folders, for POSIX.
#include "os/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace os {

// Wraps process-level lookups: an argv copy, environment values, this executable's path, new
// temporary folders and the PATH search that Child::Start runs before it forks. Lookups that find
// nothing return nullopt; only MakeTempDirectory also gives a reason.
Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& s : strings_) pointers_.push_back(s.data());
  pointers_.push_back(nullptr);
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> OwnPath() {
#ifdef __linux__
  // The link names the executable this process runs even when its file has
  // been replaced or removed since.
  if (::access("/proc/self/exe", X_OK) == 0) return std::string("/proc/self/exe");
#endif
  return std::nullopt;
}

std::optional<std::string> MakeTempDirectory(const std::string& parent, const std::string& prefix,
                                             std::string& error) {
  std::string pattern = (std::filesystem::path(parent.empty() ? "." : parent) / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the created folder's name.
  if (!::mkdtemp(pattern.data())) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry means the current folder: "/bin::/opt" tries /bin, then ".", then /opt.
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + name;
    struct stat info {};
    // Folders usually carry execute permission too, so access() alone would accept one.
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return file;
    // Checked after the test above, so the last entry, which has no colon, is still tried.
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace os
