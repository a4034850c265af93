// What the program, its tools and its tests need of the operating system,
// in one place: ending cleanly on a signal, the terminal, the program's own
// path, temporary folders, the processors, and child processes with pipes.
// os_posix.cpp implements it for Linux and the other POSIX systems; a
// Windows implementation sits beside it. Nothing else in src/, tools/ or
// web/ includes a system header (the boundary test checks that).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// ---- The process at its start ------------------------------------------

// First in every program's main. A standard stream that is closed (a
// program started with `<&-`) is opened on the null device, so that no file
// or socket opened later takes its number and is read as the keyboard or
// written as the output. A write past the file size limit (ulimit -f) fails
// with an error (EFBIG) that the program reports, instead of ending it; the
// children started later keep that. Nothing to do on Windows.
void PrepareProcess();

// ---- Ending on a signal -------------------------------------------------

// Makes every signal that asks the program to end (Ctrl+C, termination, the
// terminal closing, Ctrl+\ on POSIX; Ctrl+C, Ctrl+Break and the console
// closing on Windows) a stop request that the program answers at its next
// wait, cleaning up as it would at the end. A second such signal ends the
// children still running at once, so that no wait for them can hang; when
// none runs, or at a third, the process ends at once with the terminal
// restored. A write to a closed pipe is an error, not a signal.
void InstallStopHandlers();

// The signal that asked the program to stop, or 0.
int StopSignal();
inline bool StopRequested() { return StopSignal() != 0; }
// The exit status for a stop by that signal: 128 + its number.
int StopExitCode();

// ---- The terminal -------------------------------------------------------

enum class Stream { Input, Output, Error };
bool IsTerminal(Stream stream);

// A window program (Windows' GUI subsystem) started from a console writes
// its messages (--help, errors) there; standard streams already given to
// it stay as they are. Nothing elsewhere.
void UseParentConsole();

// The standard streams as bytes, without the line-end translation (and the
// end of input at Ctrl+Z) of Windows' text mode.
void BinaryStandardStreams();

// The terminal of standard input in raw mode (one key at a time, no echo;
// Ctrl+C still signals) while this lives. The saved mode comes back on
// every way out: this object's end, exit(), and a signal that ends the
// process; and while the program is suspended (Ctrl+Z), raw mode coming
// back when it is continued in the foreground.
class RawTerminal {
 public:
  RawTerminal();  // no change when standard input is not a terminal
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Bytes from standard input, one at a time, from a thread that may be told
// to finish while it waits.
class InputReader {
 public:
  InputReader();
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  enum class Got { Byte, End, Woken };
  // Waits for the next byte (into `byte`), the end of the input, or Wake().
  Got Next(char& byte);
  // Makes a Next that waits, or the next one, return Woken (any thread).
  void Wake();

 private:
  intptr_t wake_[2] = {-1, -1};
  std::atomic<bool> woken_{false};
};

// What the libraries below the program (the sound and display systems that
// SDL tries) write to standard error while this lives is held back in a
// temporary file instead; Take() gives it and ends the holding. Only for
// moments when no other thread of ours writes there. Where the standard
// error cannot be redirected, nothing is held.
class HeldErrors {
 public:
  HeldErrors();
  ~HeldErrors();  // what is held is dropped
  HeldErrors(const HeldErrors&) = delete;
  HeldErrors& operator=(const HeldErrors&) = delete;
  std::string Take();

 private:
  intptr_t saved_ = -1;  // the standard error as it was
  intptr_t held_ = -1;   // where it goes meanwhile
};

// ---- Names in any script -----------------------------------------------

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

// ---- Paths, folders, processors -----------------------------------------

// Where a program's data is looked for by this system's conventions:
// Windows keeps it beside the program and in %LOCALAPPDATA%, the POSIX
// systems in the XDG data directory and the installed tree's share/.
enum class FolderConventions { Posix, Windows };
#ifdef _WIN32
inline constexpr FolderConventions kFolderConventions = FolderConventions::Windows;
#else
inline constexpr FolderConventions kFolderConventions = FolderConventions::Posix;
#endif

// Whether the machine has a graphics device that OpenGL could run on (on
// Linux a DRM node or NVIDIA's; every Windows display has a driver).
bool GraphicsDevicePresent();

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

// The processors this process may run on (its affinity, as taskset or a
// container's CPU set gives it), at least one.
int UsableProcessors();

// Whether the processor has 64-bit ARM's CRC-32 instructions, as the system
// reports them; false on other processors.
bool ProcessorHasArmCrc32();

// The executable file `name` in one of PATH's directories, if any.
std::optional<std::string> FindOnPath(const std::string& name);

// This process's number, unique among those running.
long ProcessId();

// Whether the process numbered `pid` still runs (also one of another user).
bool ProcessRuns(long pid);

// The name of this machine, as the system gives it; empty where it does not.
std::string HostName();

// The processor time the calling thread has used.
int64_t ThreadCpuNanoseconds();

// ---- Shared libraries ----------------------------------------------------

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

// ---- Sleeping on a value ------------------------------------------------

// Sleeps while `value` holds `old`, until another thread changes it and
// wakes it. Where the C++ library's std::atomic::wait has a futex under it
// (Linux) it is that; on Windows it is WaitOnAddress, since mingw-w64's
// library implements wait/notify with a fallback that can lose a wake-up.
// A wait may also end without a change: callers look again.
#ifdef _WIN32
void WaitWhile(std::atomic<uint32_t>& value, uint32_t old);
void WakeOne(std::atomic<uint32_t>& value);
void WakeAll(std::atomic<uint32_t>& value);
#else
inline void WaitWhile(std::atomic<uint32_t>& value, uint32_t old) { value.wait(old, std::memory_order_acquire); }
inline void WakeOne(std::atomic<uint32_t>& value) { value.notify_one(); }
inline void WakeAll(std::atomic<uint32_t>& value) { value.notify_all(); }
#endif

// ---- Child processes ----------------------------------------------------

// The signals a child can be sent.
enum class Signal { Interrupt, Terminate, HangUp, Quit, Kill };

// Where one of a child's standard streams goes.
enum class Io {
  Null,     // nothing in, nothing kept
  Inherit,  // ours
  Pipe,     // a pipe to or from us (standard error: into the output's pipe)
  File,     // the file named beside it, created or emptied (output only)
  Output,   // standard error only: where standard output goes
};

struct ChildOptions {
  // argv[0] is looked up on PATH unless it names a path; no shell is used,
  // so every argument reaches the child exactly as given.
  std::vector<std::string> argv;
  Io input = Io::Null, output = Io::Null, errors = Io::Inherit;
  std::string outputFile, errorsFile;
  std::string directory;  // the child's working directory; empty: ours
  // Set in the child's environment on top of ours, the last of a name
  // counting; a value of nullopt removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // In a process group of its own, so that a Ctrl+C on the terminal reaches
  // only us and we decide how the child ends; ending it ends its group.
  bool ownGroup = true;
  // A new session whose controlling terminal is this device, on all three
  // standard streams (tests of the terminal under a pseudo-terminal).
  std::string terminal;
  // The child is asked to end (SIGTERM) when we end, even when we are
  // killed. On Linux the kernel does it, and the parent's end is the end of
  // the thread that starts the child: start such children from the main
  // thread. Elsewhere only a child that is this program does it, by calling
  // EndWithParent at its start.
  bool endsWithParent = false;
};

// A started child. Ending it (End, or dropping it while it runs) ends its
// process group and reaps it, so that no child outlives its owner.
class Child {
 public:
  Child() = default;
  ~Child() { Release(); }
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      Release();
      pid_ = std::exchange(other.pid_, -1);
      group_ = other.group_;
      bySignal_ = other.bySignal_;
      input_ = std::exchange(other.input_, -1);
      output_ = std::exchange(other.output_, -1);
      handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts it; false with `error` set (the system's words) and `missing`
  // when the program does not exist.
  bool Start(const ChildOptions& launch, std::string& error, bool* missing = nullptr);

  bool running() const { return pid_ > 0; }
  long id() const { return pid_; }
  // Whether the status last returned was a signal's (128 + its number)
  // rather than one the child exited with.
  bool endedBySignal() const { return bySignal_; }

  // Writes all of `bytes` to its standard input; false when it has gone
  // away, when its input is closed, or when a stop is requested while it
  // does not read.
  bool Write(std::span<const uint8_t> bytes);
  // Makes the pipe to its input hold up to `bytes` where the system allows.
  void GrowInputPipe(std::size_t bytes);
  // Ends its input (it sees the end of the file).
  void CloseInput();
  // Adds to `out` what its standard output gives within `wait`; false once
  // that output has ended.
  bool Read(std::string& out, std::chrono::milliseconds wait);
  // Everything it writes to standard output until it closes it.
  std::string ReadAll();

  // Closes its input and waits for it to end: its exit status, or 128 +
  // the signal that ended it. When `stopWaiting` (a stop request, say)
  // turns true while waiting, the child is ended instead.
  int Wait(bool (*stopWaiting)() = nullptr);
  // Waits up to `limit` (its input stays open); nullopt while it runs.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  // Whether it has ended (its status then in `status`), without waiting.
  bool Ended(int& status);

  // Sends it (its group) a signal, as the terminal or kill would.
  void Send(Signal signal);
  // Ends it (its group): asks, then forces after a grace time; reaps it.
  void End();

 private:
  void Reaped();
  // Asked to end, it has a grace time before it is forced: its status once
  // it has ended, nullopt if even that did not end it.
  std::optional<int> EndedAfterGrace();
  // It could not be made to end: it is left to end on its own (reaped
  // then where the system needs it).
  void Abandon();
  void CloseOutput();
  // Ends it if it still runs, and closes its pipes and its handle.
  void Release();
  long pid_ = -1;
  bool group_ = false;
  bool bySignal_ = false;
  intptr_t input_ = -1, output_ = -1;
  intptr_t handle_ = -1;  // a descriptor that tells when it ends, or -1
};

// Called at the start of this program: where the launcher could not tie it
// to its parent, a stop is asked for once the parent has ended. The variable
// that names the parent acts only when it names this process's real parent.
void EndWithParent();

}  // namespace os
