// The operating-system seam on Linux and the other POSIX systems. One file
// past 500 lines by design: everything the program asks of a POSIX system is
// here, in the order of os.h, so that it can be read, and ported, in one place.
#include "os/os.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

extern char** environ;

namespace os {

namespace {

// ---- Signals and the terminal's saved mode, as the handler sees them ----

std::atomic<int> stopSignal{0};
std::atomic<int> repeatedSignals{0};
struct termios savedMode {};
std::atomic<bool> modeSaved{false};

// The running children, as kill() targets (a negative number: a group), so
// that a repeated signal can end them from the handler. A child beyond the
// slots is still ended by the program's own cleanup, only not forced.
constexpr std::size_t kChildSlots = 64;
std::array<std::atomic<long>, kChildSlots> runningChildren{};

void Register(long target) {
  for (auto& slot : runningChildren) {
    long empty = 0;
    if (slot.compare_exchange_strong(empty, target)) return;
  }
}

void Unregister(long target) {
  for (auto& slot : runningChildren) {
    long expected = target;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void RestoreMode() {
  if (modeSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void OnStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (stopSignal.compare_exchange_strong(none, signal)) {
    errno = savedErrno;
    return;
  }
  // Asked again while stopping: the children end at once, so that the
  // cleanup finishes; with none left to end, or asked a third time, the
  // process ends now.
  bool ended = false;
  for (auto& slot : runningChildren) {
    const long target = slot.load();
    if (target != 0 && ::kill(pid_t(target), SIGKILL) == 0) ended = true;
  }
  if (!ended || repeatedSignals.fetch_add(1) >= 1) {
    if (modeSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    _exit(128 + signal);
  }
  errno = savedErrno;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int Number(Signal signal) {
  switch (signal) {
    case Signal::Interrupt: return SIGINT;
    case Signal::Terminate: return SIGTERM;
    case Signal::HangUp: return SIGHUP;
    case Signal::Quit: return SIGQUIT;
    case Signal::Kill: return SIGKILL;
  }
  return SIGTERM;
}

int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

void CloseHandle(intptr_t& fd) {
  if (fd >= 0) ::close(int(fd));
  fd = -1;
}

// The variable through which a child learns which process it ends with.
constexpr const char* kParentVariable = "ZD_PARENT_PID";

}  // namespace

// ---- Ending on a signal -------------------------------------------------

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no restart: a blocking wait must see the signal
  for (int s : kStopSignals) sigaction(s, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() { return stopSignal.load(); }

int StopExitCode() {
  const int signal = stopSignal.load();
  return signal ? 128 + signal : 0;
}

// ---- The terminal -------------------------------------------------------

bool IsTerminal(Stream stream) {
  switch (stream) {
    case Stream::Input: return ::isatty(STDIN_FILENO);
    case Stream::Output: return ::isatty(STDOUT_FILENO);
    case Stream::Error: return ::isatty(STDERR_FILENO);
  }
  return false;
}

void BinaryStandardStreams() {}

void UseParentConsole() {}

RawTerminal::RawTerminal() {
  if (!::isatty(STDIN_FILENO) || modeSaved.load() || tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
  modeSaved = true;
  static const bool registered = std::atexit(RestoreMode) == 0;
  (void)registered;
  struct termios raw = savedMode;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // one key at a time, no echo; Ctrl+C still signals
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (active_) RestoreMode();
}

InputReader::InputReader() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) wake_[0] = fds[0], wake_[1] = fds[1];
}

InputReader::~InputReader() {
  CloseHandle(wake_[0]);
  CloseHandle(wake_[1]);
}

InputReader::Got InputReader::Next(char& byte) {
  for (;;) {
    if (woken_.load()) return Got::Woken;
    // Without the waking pipe, the flag is looked at every 50 ms.
    const bool canWake = wake_[0] >= 0;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {int(wake_[0]), POLLIN, 0}};
    const int ready = ::poll(fds, canWake ? 2 : 1, canWake ? -1 : 50);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Got::End;
    }
    if (ready == 0) continue;
    if (canWake && fds[1].revents) return Got::Woken;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n == 1) return Got::Byte;
    if (n == 0 || errno != EINTR) return Got::End;
  }
}

void InputReader::Wake() {
  woken_ = true;
  if (wake_[1] < 0) return;
  const char c = 0;
  while (::write(int(wake_[1]), &c, 1) < 0 && errno == EINTR) {
  }
}

HeldErrors::HeldErrors() {
  std::FILE* file = std::tmpfile();  // removed already: gone with its last descriptor
  if (!file) return;
  const int held = ::fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
  std::fclose(file);
  if (held < 0) return;
  std::fflush(stderr);
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0 || ::dup2(held, STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(held);
    return;
  }
  saved_ = saved;
  held_ = held;
}

HeldErrors::~HeldErrors() { Take(); }

std::string HeldErrors::Take() {
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(int(saved_), STDERR_FILENO);
  ::close(int(saved_));
  saved_ = -1;
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(int(held_), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 20)) break;
    text.append(buffer, std::size_t(n));
    at += n;
  }
  ::close(int(held_));
  held_ = -1;
  return text;
}

// ---- Paths, folders, processors -----------------------------------------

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
  if (!::mkdtemp(pattern.data())) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

int UsableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + name;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return file;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

long ProcessId() { return long(::getpid()); }

int64_t ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// ---- Child processes ----------------------------------------------------

void Child::Release() {
  if (running()) End();
  CloseHandle(input_);
  CloseHandle(output_);
  CloseHandle(handle_);
}

namespace {

// One step that gives the child a standard stream: a file opened onto `fd`,
// or `from` copied onto it.
struct StreamStep {
  int fd;
  int from = -1;
  const char* path = nullptr;
  int flags = 0;
};

#ifdef __linux__
// Starts a child that the kernel ends (SIGTERM) when the thread that starts
// it ends: fork, the steps, exec. Between fork and exec only system calls
// run, as a child of a threaded process must.
int ForkTied(const std::string& program, const std::vector<StreamStep>& steps, const char* directory,
             bool session, bool group, char* const* argv, char* const* envp, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return code;
  }
  if (pid == 0) {
    auto failed = [&](int code) {
      while (::write(report[1], &code, sizeof code) < 0 && errno == EINTR) {
      }
      ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);  // gone before the line above
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s : kStopSignals) ::sigaction(s, &standard, nullptr);
    ::sigaction(SIGPIPE, &standard, nullptr);
    if (session ? ::setsid() < 0 : group && ::setpgid(0, 0) != 0) failed(errno);
    for (const StreamStep& step : steps) {
      int from = step.from;
      if (step.path) {
        from = ::open(step.path, step.flags, 0644);
        if (from < 0) failed(errno);
      }
      if (from == step.fd) {
        ::fcntl(from, F_SETFD, 0);  // kept open across exec
      } else if (::dup2(from, step.fd) < 0) {
        failed(errno);
      }
      if (step.path && from != step.fd) ::close(from);
    }
    if (directory && ::chdir(directory) != 0) failed(errno);
    ::execve(program.c_str(), argv, envp);
    failed(errno);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == ssize_t(sizeof code)) {
    ::waitpid(pid, nullptr, 0);
    return code;
  }
  return 0;
}
#endif

}  // namespace

bool Child::Start(const ChildOptions& launch, std::string& error, bool* missing) {
  if (missing) *missing = false;
  if (running()) End();
  CloseHandle(input_);
  CloseHandle(output_);
  CloseHandle(handle_);
  if (launch.argv.empty()) {
    error = "no program to start";
    return false;
  }
  const bool onTerminal = !launch.terminal.empty();
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  auto fail = [&](int code) {
    error = std::strerror(code);
    if (missing) *missing = code == ENOENT;
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]})
      if (*fd >= 0) ::close(*fd);
    return false;
  };
  if (!onTerminal && launch.input == Io::Pipe && ::pipe2(in, O_CLOEXEC) != 0) return fail(errno);
  const bool outPipe = launch.output == Io::Pipe || launch.errors == Io::Pipe;
  if (!onTerminal && outPipe && ::pipe2(out, O_CLOEXEC) != 0) return fail(errno);

  // The standard streams, in order.
  std::vector<StreamStep> steps;
  constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  if (onTerminal) {
    // Opened in the new session, the terminal becomes its controlling one.
    steps.push_back({STDIN_FILENO, -1, launch.terminal.c_str(), O_RDWR});
    steps.push_back({STDOUT_FILENO, STDIN_FILENO});
    steps.push_back({STDERR_FILENO, STDIN_FILENO});
  } else {
    switch (launch.input) {
      case Io::Pipe: steps.push_back({STDIN_FILENO, in[0]}); break;
      case Io::Inherit: break;
      default: steps.push_back({STDIN_FILENO, -1, "/dev/null", O_RDONLY});
    }
    switch (launch.output) {
      case Io::Pipe: steps.push_back({STDOUT_FILENO, out[1]}); break;
      case Io::Inherit: break;
      case Io::File: steps.push_back({STDOUT_FILENO, -1, launch.outputFile.c_str(), kWrite}); break;
      default: steps.push_back({STDOUT_FILENO, -1, "/dev/null", O_WRONLY});
    }
    switch (launch.errors) {
      case Io::Inherit: break;
      case Io::Pipe: steps.push_back({STDERR_FILENO, out[1]}); break;
      case Io::Output: steps.push_back({STDERR_FILENO, STDOUT_FILENO}); break;
      case Io::File: steps.push_back({STDERR_FILENO, -1, launch.errorsFile.c_str(), kWrite}); break;
      default: steps.push_back({STDERR_FILENO, -1, "/dev/null", O_WRONLY});
    }
  }

  // Our environment with the changes asked for. A child that ends with us
  // and cannot be tied to us by the launcher learns our number instead
  // (never passed on to its own children).
#ifdef __linux__
  const bool tied = launch.endsWithParent;
#else
  const bool tied = false;
#endif
  std::vector<std::pair<std::string, std::optional<std::string>>> changes = launch.environment;
  changes.emplace_back(kParentVariable, launch.endsWithParent && !tied ? std::optional(std::to_string(::getpid()))
                                                                     : std::nullopt);
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == name; }))
      environment.emplace_back(entry);
  }
  // A name given twice takes its last value.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string& name = changes[i].first;
    const auto& value = changes[i].second;
    const bool later = std::any_of(changes.begin() + std::ptrdiff_t(i) + 1, changes.end(),
                                   [&](const auto& c) { return c.first == name; });
    if (value && !later) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int result = 0;
#ifdef __linux__
  if (tied) {
    // The program as PATH finds it, looked up before the fork.
    std::string program = launch.argv[0];
    if (program.find('/') == std::string::npos) {
      const std::optional<std::string> found = FindOnPath(program);
      if (!found) return fail(ENOENT);
      program = *found;
    }
    result = ForkTied(program, steps, launch.directory.empty() ? nullptr : launch.directory.c_str(), onTerminal,
                      launch.ownGroup, argv.data(), envp.data(), pid);
  } else
#endif
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const StreamStep& step : steps) {
      if (step.path) {
        posix_spawn_file_actions_addopen(&actions, step.fd, step.path, step.flags, 0644);
      } else {
        posix_spawn_file_actions_adddup2(&actions, step.from, step.fd);
      }
    }
    if (!launch.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the default actions and no signal blocked,
    // whatever this thread has.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    sigaddset(&defaults, SIGPIPE);
    for (int s : kStopSignals) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (onTerminal) {
      flags |= POSIX_SPAWN_SETSID;
    } else if (launch.ownGroup) {
      posix_spawnattr_setpgroup(&attributes, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    result = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  if (result != 0) return fail(result);

  if (in[0] >= 0) ::close(in[0]);
  if (out[1] >= 0) ::close(out[1]);
  pid_ = pid;
  bySignal_ = false;
  group_ = onTerminal || launch.ownGroup;
  input_ = in[1];
  output_ = out[0];
  // Writes to its input wait in poll(), where a stop request is seen.
  if (input_ >= 0) ::fcntl(int(input_), F_SETFL, ::fcntl(int(input_), F_GETFL) | O_NONBLOCK);
#if defined(__linux__) && defined(SYS_pidfd_open)
  handle_ = ::syscall(SYS_pidfd_open, pid, 0);
  if (handle_ >= 0) ::fcntl(int(handle_), F_SETFD, FD_CLOEXEC);
#endif
  Register(group_ ? -long(pid) : long(pid));
  return true;
}

bool Child::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (input_ < 0 || StopRequested()) return false;
    // A child that has ended makes the write fail (EPIPE) instead of ending
    // this process, also where SIGPIPE is not ignored (a test program): the
    // signal is held back for the write and taken away when it came.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const ssize_t n = ::write(int(input_), bytes.data(), bytes.size());
    const int error = errno;
    if (n < 0 && error == EPIPE && !sigismember(&before, SIGPIPE)) {
      const timespec none{};
      while (sigtimedwait(&pipe, nullptr, &none) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    if (n > 0) {
      bytes = bytes.subspan(std::size_t(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    // The child is not reading: look again for a stop now and then.
    pollfd p{int(input_), POLLOUT, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLERR | POLLHUP))) return false;
  }
  return true;
}

void Child::GrowInputPipe(std::size_t bytes) {
#if defined(__linux__) && defined(F_SETPIPE_SZ)
  if (input_ >= 0) ::fcntl(int(input_), F_SETPIPE_SZ, int(std::min<std::size_t>(bytes, 1 << 30)));
#else
  (void)bytes;
#endif
}

void Child::CloseInput() { CloseHandle(input_); }

bool Child::Read(std::string& out, std::chrono::milliseconds wait) {
  if (output_ < 0) return false;
  pollfd p{int(output_), POLLIN, 0};
  const int ready = ::poll(&p, 1, int(wait.count()));
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(int(output_), buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, std::size_t(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  CloseHandle(output_);
  return false;
}

std::string Child::ReadAll() {
  std::string out;
  while (Read(out, std::chrono::milliseconds(100))) {
  }
  return out;
}

namespace {

// Whether the child has ended, waiting up to `wait` milliseconds; it is not
// reaped yet, so that its number stays its own until it is.
bool HasEnded(long pid, intptr_t handle, int wait) {
  auto ended = [&] {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  };
  if (ended()) return true;
  if (wait <= 0) return false;
  if (handle >= 0) {
    pollfd p{int(handle), POLLIN, 0};
    ::poll(&p, 1, wait);
    return ended();
  }
  // Without a process descriptor: look every few milliseconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended()) return true;
  }
  return false;
}

}  // namespace

void Child::Reaped() {
  Unregister(group_ ? -pid_ : pid_);
  pid_ = -1;
  CloseHandle(handle_);
}

bool Child::Ended(int& status) {
  if (!running() || !HasEnded(pid_, handle_, 0)) return false;
  int raw = 0;
  const pid_t pid = pid_t(pid_);
  Reaped();
  if (::waitpid(pid, &raw, 0) != pid) raw = 1 << 8;
  bySignal_ = WIFSIGNALED(raw);
  status = StatusCode(raw);
  return true;
}

std::optional<int> Child::WaitFor(std::chrono::milliseconds limit) {
  if (!running()) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (Ended(status)) return status;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    HasEnded(pid_, handle_, int(std::min<long long>(left.count(), 100)));
  }
}

int Child::Wait(bool (*stopWaiting)()) {
  CloseInput();
  for (;;) {
    if (!running()) return 1;
    if (const auto status = WaitFor(std::chrono::milliseconds(100))) {
      CloseHandle(output_);
      return *status;
    }
    if (stopWaiting && stopWaiting()) {
      Send(Signal::Terminate);
      stopWaiting = nullptr;
      // From here on as End(): forced after the grace time.
      if (const auto status = WaitFor(std::chrono::seconds(2))) return *status;
      Send(Signal::Kill);
    }
  }
}

void Child::Send(Signal signal) {
  if (running()) ::kill(group_ ? -pid_t(pid_) : pid_t(pid_), Number(signal));
}

void Child::End() {
  if (!running()) return;
  Send(Signal::Terminate);
  CloseInput();
  if (!WaitFor(std::chrono::seconds(2))) {
    Send(Signal::Kill);
    WaitFor(std::chrono::seconds(10));
  }
  if (running()) {
    // Not even SIGKILL ended it (it hangs in the kernel): reap it when it goes.
    const pid_t pid = pid_t(pid_);
    Reaped();
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  }
  CloseHandle(output_);
}

// On Linux the launcher has tied the child to its parent already. Elsewhere
// a thread looks for the parent's end: its child is then another's.
void EndWithParent() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return;
  const pid_t pid = pid_t(std::strtol(parent, nullptr, 10));
  ::unsetenv(kParentVariable);
  if (pid <= 0) return;
  std::thread([pid] {
    while (::getppid() == pid) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::raise(SIGTERM);
  }).detach();
}

}  // namespace os
