#include "programs/outputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "os/os.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

// Names are UTF-8 (on Windows the library's narrow paths are not).
fs::path P(const std::string& name) { return os::PathOf(name); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The module, picture, mesh or driver file in `dataDir` that `path` names
// (through any link), if any.
std::string ShowFileNamed(const std::string& path, const std::string& dataDir) {
  std::error_code error;
  if (!fs::exists(P(path), error)) return {};
  fs::directory_iterator entries(P(dataDir.empty() ? "." : dataDir), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string extension = Lower(os::Utf8(entries->path().extension()));
    if (extension != ".gdm" && extension != ".mat" && extension != ".mse") continue;
    std::error_code same;
    if (fs::equivalent(entries->path(), P(path), same)) return os::Utf8(entries->path().filename());
  }
  return {};
}

// Whether a new file can be made in `dir`: one is made and removed again.
bool TakesNewFiles(const fs::path& dir, std::string& why) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path probe = dir / (".zephyrdive-probe-" + std::to_string(random()));
    std::error_code error;
    if (fs::exists(fs::symlink_status(probe, error))) continue;  // never another's file
    std::FILE* f = os::OpenFile(os::Utf8(probe), "wb");
    if (!f) {
      why = std::strerror(errno);
      return false;
    }
    std::fclose(f);
    fs::remove(probe, error);
    return true;
  }
  return true;  // names keep being taken: let the write itself tell
}

std::string FolderOf(std::string_view option, const std::string& path) {
  fs::path dir = P(path).parent_path();
  if (dir.empty()) dir = ".";
  std::error_code error;
  if (!fs::is_directory(dir, error))
    return std::string(option) + ": the folder '" + os::Utf8(dir) + "' of '" + path + "' does not exist";
  std::string why;
  if (!TakesNewFiles(dir, why))
    return std::string(option) + ": cannot write into the folder '" + os::Utf8(dir) + "': " + why;
  return {};
}

}  // namespace

std::string OutputProblem(std::string_view option, const std::string& path, const std::string& dataDir) {
  if (path == "-") return {};
  if (path.empty()) return std::string(option) + " needs a file name";
  if (const std::string file = ShowFileNamed(path, dataDir); !file.empty())
    return std::string(option) + ": '" + path + "' is the show's own file " + file + "; it is not written over";
  std::error_code error;
  if (fs::is_directory(P(path), error)) return std::string(option) + ": '" + path + "' is a folder";
  // Written into where it is, as a pipe or /dev/null is; but never over a disk.
  if (fs::is_block_file(P(path), error))
    return std::string(option) + ": '" + path + "' is a disk device; it is not written over";
  // An existing file is written where it is; a new one needs its folder.
  if (fs::exists(fs::symlink_status(P(path), error))) return {};
  return FolderOf(option, path);
}

std::string ReplacedOutputProblem(std::string_view option, const std::string& path,
                                  const std::string& dataDir) {
  if (std::string problem = OutputProblem(option, path, dataDir); !problem.empty()) return problem;
  std::error_code error;
  const fs::file_status status = fs::status(P(path), error);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return std::string(option) + ": '" + path + "' is not a regular file; only one, or a new file, is replaced";
  return FolderOf(option, path);
}

std::string OutputFolderProblem(std::string_view option, const std::string& dir) {
  if (dir.empty()) return std::string(option) + " needs a folder";
  std::error_code error;
  if (!fs::is_directory(P(dir), error)) return std::string(option) + ": '" + dir + "' is not a folder";
  std::string why;
  if (!TakesNewFiles(P(dir), why)) return std::string(option) + ": cannot write into '" + dir + "': " + why;
  return {};
}

bool CloseOutput(std::FILE* file, std::string& error) {
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  const int flushError = errno;
  const bool clean = !std::ferror(file);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (flushed && clean && closed) return true;
  const int code = !flushed ? flushError : errno;
  error = code ? std::strerror(code) : "some of it could not be written";
  return false;
}

void RemovePartialOutput(const std::string& path) {
  std::error_code error;
  if (path != "-" && fs::is_regular_file(fs::symlink_status(P(path), error))) fs::remove(P(path), error);
}

}  // namespace cli
