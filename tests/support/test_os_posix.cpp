// The tests' side of the operating system on the POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/test_os.h"

namespace testos {

// The 1 replaces a value that is already set. An empty `value` still leaves the variable defined,
// unlike RemoveEnvironment.
void SetEnvironment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void RemoveEnvironment(const char* name) { ::unsetenv(name); }

bool PermissionsBind() { return ::geteuid() != 0; }

void IgnoreStopSignals() {
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
}

// kill addresses the process rather than the calling thread, so whichever thread does not block
// SIGTERM can take it; raise would signal the caller alone.
void AskToEnd() { ::kill(::getpid(), SIGTERM); }

StandardInputPipe::StandardInputPipe() {
  if (::pipe(ends_) != 0) return;
  saved_ = ::dup(0);
  // Descriptor 0 becomes a second reference to the pipe's read end. If that fails, `saved_` goes
  // back to -1, which ok() reports and which tells the destructor there is nothing to restore.
  if (saved_ >= 0 && ::dup2(ends_[0], 0) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
}

StandardInputPipe::~StandardInputPipe() {
  if (saved_ >= 0) {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  for (int end : ends_)
    if (end >= 0) ::close(end);
}

bool StandardInputPipe::Type(std::string_view bytes) {
  // A partial write counts as failure. This process holds the read end itself, so a write that
  // fills the pipe blocks until another thread reads.
  return ends_[1] >= 0 && ::write(ends_[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

StandardOutputToFile::StandardOutputToFile(const std::string& path) {
  file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file_ < 0) return;
  // Text already buffered must go to the old output before descriptor 1 changes, or it would land
  // in the file.
  std::fflush(stdout);
  saved_ = ::dup(1);
  if (saved_ >= 0 && ::dup2(file_, 1) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
}

StandardOutputToFile::~StandardOutputToFile() {
  // Flushed while descriptor 1 is still the file; after the dup2 below, the remaining text would
  // go to the restored output.
  std::fflush(stdout);
  if (saved_ >= 0) {
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  if (file_ >= 0) ::close(file_);
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  if (const char* slave = ::ptsname(master_)) name_ = slave;
  // Holding the slave open lets Mode and Raw ask for the settings whether or not a child has it
  // open. O_NOCTTY keeps it from becoming this process's controlling terminal.
  if (!name_.empty()) slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

std::optional<std::string> PseudoTerminal::Mode() const {
  termios mode{};
  if (::tcgetattr(slave_, &mode) != 0) return std::nullopt;
  char flags[80];
  std::snprintf(flags, sizeof flags, "iflag %lx oflag %lx cflag %lx lflag %lx cc", (unsigned long)mode.c_iflag,
                (unsigned long)mode.c_oflag, (unsigned long)mode.c_cflag, (unsigned long)mode.c_lflag);
  std::string text = flags;
  for (cc_t c : mode.c_cc) {
    // A space, two hex digits and the terminator: 3 becomes " 03".
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", unsigned(c));
    text += hex;
  }
  return text;
}

bool PseudoTerminal::Raw() const {
  termios now{};
  return ::tcgetattr(slave_, &now) == 0 && !(now.c_lflag & ICANON);
}

bool PseudoTerminal::Type(std::string_view keys) const {
  return master_ >= 0 && ::write(master_, keys.data(), keys.size()) == ssize_t(keys.size());
}

void PseudoTerminal::Drain(std::string& out, std::chrono::milliseconds wait) const {
  pollfd p{master_, POLLIN, 0};
  // Returns at the first output instead of using up `wait`, with at most 4096 bytes, so longer
  // output takes repeated calls.
  if (::poll(&p, 1, int(wait.count())) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, std::size_t(n));
}

}  // namespace testos
