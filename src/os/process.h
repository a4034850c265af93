// Child processes: started without a shell, with their standard streams
// where they are asked to go (pipes, files, the null device), ended with
// their process group so that none outlives its owner.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace os {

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
