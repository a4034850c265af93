// Names and files: the program's arguments and environment in UTF-8 on every
// system, files opened by UTF-8 names, the program's own path, temporary
// folders, programs on PATH and where data is looked for.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Every name the programs hold (arguments, paths, the environment's values)
// is UTF-8. On Windows the C runtime's narrow names are in the ANSI code
// page, which lacks most letters (José's é in some, 日本 in most), and the
// C++ library's narrow paths are not UTF-8 either; these go through the
// wide names there, and are the plain calls elsewhere.

// The program's arguments (on Windows from its wide command line), with an
// argv over them for the option parsers: `os::Arguments args(argc, argv);`
// then args.argc() and args.argv() in place of main's.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  int argc() const { return int(strings_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;  // over strings_, ending with a null
};

// A file of the C library, closed when it goes (without a look at the
// close's result: an output that must be whole checks its close itself).
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An environment variable's value; nullopt when unset.
std::optional<std::string> Environment(const char* name);

// std::fopen of a UTF-8 name; a UTF-8 name as a std::filesystem path, and a
// path as UTF-8. (Inline where they are the plain calls: the emulated PC
// opens its files with them in the browser's build too.)
#ifdef _WIN32
std::FILE* OpenFile(const std::string& path, const char* mode);
std::filesystem::path PathOf(std::string_view name);
std::string Utf8(const std::filesystem::path& path);
#else
inline std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
inline std::filesystem::path PathOf(std::string_view name) { return std::filesystem::path(name); }
inline std::string Utf8(const std::filesystem::path& path) { return path.string(); }
#endif

// Where a program's data is looked for by this system's conventions:
// Windows keeps it beside the program and in %LOCALAPPDATA%, the POSIX
// systems in the XDG data directory and the installed tree's share/.
enum class FolderConventions { Posix, Windows };
#ifdef _WIN32
inline constexpr FolderConventions kFolderConventions = FolderConventions::Windows;
#else
inline constexpr FolderConventions kFolderConventions = FolderConventions::Posix;
#endif

// A path that starts the running program again (the same executable even
// when its file has been replaced since); nullopt where the system does not
// say.
std::optional<std::string> OwnPath();

// A new folder, readable only by this user, named `prefix` and a unique
// ending, in `parent`; nullopt with `error` set when it cannot be made.
std::optional<std::string> MakeTempDirectory(const std::string& parent, const std::string& prefix,
                                             std::string& error);

// Removes the folder `path` and everything in it (links, not what they lead
// to). Right after a stop, processes that wrote there and ended a moment ago
// may still hold files in it while they go (on Windows a file deleted while
// open stays until it is closed, and the folder with it): it is removed
// again until it is gone, for up to two seconds.
void RemoveFolder(const std::string& path);

// The executable file `name` in one of PATH's directories, if any.
std::optional<std::string> FindOnPath(const std::string& name);

}  // namespace os
