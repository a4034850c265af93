// What the tests and their helper programs need of the operating system
// beyond the headers of os/: changing this process's environment and standard streams,
// ignoring or raising a stop signal, file permissions, FIFOs and
// pseudo-terminals. test_os_posix.cpp implements it for the POSIX systems,
// test_os_windows.cpp for Windows (where FIFOs and pseudo-terminals do not
// exist); no other test file includes a system header (the boundary test
// checks that).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace testos {

// Sets (or, for Remove, unsets) a variable of this process's environment,
// as seen by getenv, os::Environment and the children started later.
void SetEnvironment(const char* name, const std::string& value);
void RemoveEnvironment(const char* name);

// Whether a file whose permissions grant nothing keeps this process from
// reading it: not for root, and not on Windows, where the permissions are
// only a read-only flag.
bool PermissionsBind();

// The stop signals that a terminal or a kill sends by default (SIGTERM,
// SIGINT; on Windows their C runtime's signals) are ignored from now on.
void IgnoreStopSignals();
// Asks this whole process to end, as a kill of it from outside would (any
// thread may call it).
void AskToEnd();

// Standard input reads from a pipe of the test's own while this lives; what
// Type writes into it the process reads. The pipe stays open (no end of
// input) until this goes, when standard input is given back.
class StandardInputPipe {
 public:
  StandardInputPipe();
  ~StandardInputPipe();
  StandardInputPipe(const StandardInputPipe&) = delete;
  StandardInputPipe& operator=(const StandardInputPipe&) = delete;
  bool ok() const { return saved_ >= 0; }
  bool Type(std::string_view bytes);

 private:
  int ends_[2] = {-1, -1};
  int saved_ = -1;
};

// Standard output goes into the file `path` (created or emptied) while this
// lives; what stdout holds is flushed at both ends.
class StandardOutputToFile {
 public:
  explicit StandardOutputToFile(const std::string& path);
  ~StandardOutputToFile();
  StandardOutputToFile(const StandardOutputToFile&) = delete;
  StandardOutputToFile& operator=(const StandardOutputToFile&) = delete;
  bool ok() const { return saved_ >= 0; }

 private:
  int file_ = -1;
  int saved_ = -1;
};

#ifndef _WIN32
// A FIFO (named pipe) at `path`, readable and writable by this user alone.
bool MakeFifo(const std::string& path);

// A pseudo-terminal for a child: the test holds the master side, and looks
// at the terminal's mode through the slave side, which the child opens by
// name() as its controlling terminal.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  bool ok() const { return slave_ >= 0; }
  const std::string& name() const { return name_; }
  // The terminal's mode (its input, output, control and local flags and its
  // control characters) as text that compares equal when the modes do;
  // nullopt when it cannot be read.
  std::optional<std::string> Mode() const;
  // Whether it is in raw mode (no line editing), as a program that reads
  // one key at a time sets it.
  bool Raw() const;
  // Writes `keys` as typed on it; false when not all of them went.
  bool Type(std::string_view keys) const;
  // Adds to `out` what the terminal shows within `wait`.
  void Drain(std::string& out, std::chrono::milliseconds wait) const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};
#endif

}  // namespace testos
