// Child processes, for POSIX.
#include "os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "os/exit_status.h"
#include "os/files.h"
#include "os/posix/seam.h"
#include "os/signals.h"

extern char** environ;

namespace os {

namespace {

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
  if (WIFSIGNALED(status)) return kExitSignal + WTERMSIG(status);
  return 1;
}

// The variable through which a child learns which process it ends with.
constexpr const char* kParentVariable = "ZD_PARENT_PID";

}  // namespace

void CloseHandle(intptr_t& fd) {
  if (fd >= 0) ::close(int(fd));
  fd = -1;
}

bool KillRunningChildren() {
  bool ended = false;
  for (auto& slot : runningChildren) {
    const long target = slot.load();
    if (target != 0 && ::kill(pid_t(target), SIGKILL) == 0) ended = true;
  }
  return ended;
}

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

namespace {

// The child's standard streams, in order: `in` and `out` are the child's
// ends of the pipes asked for.
std::vector<StreamStep> StreamSteps(const ChildOptions& launch, int in, int out) {
  std::vector<StreamStep> steps;
  constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  if (!launch.terminal.empty()) {
    // Opened in the new session, the terminal becomes its controlling one.
    steps.push_back({STDIN_FILENO, -1, launch.terminal.c_str(), O_RDWR});
    steps.push_back({STDOUT_FILENO, STDIN_FILENO});
    steps.push_back({STDERR_FILENO, STDIN_FILENO});
  } else {
    switch (launch.input) {
      case Io::Pipe: steps.push_back({STDIN_FILENO, in}); break;
      case Io::Inherit: break;
      default: steps.push_back({STDIN_FILENO, -1, "/dev/null", O_RDONLY});
    }
    switch (launch.output) {
      case Io::Pipe: steps.push_back({STDOUT_FILENO, out}); break;
      case Io::Inherit: break;
      case Io::File: steps.push_back({STDOUT_FILENO, -1, launch.outputFile.c_str(), kWrite}); break;
      default: steps.push_back({STDOUT_FILENO, -1, "/dev/null", O_WRONLY});
    }
    switch (launch.errors) {
      case Io::Inherit: break;
      case Io::Pipe: steps.push_back({STDERR_FILENO, out}); break;
      case Io::Output: steps.push_back({STDERR_FILENO, STDOUT_FILENO}); break;
      case Io::File: steps.push_back({STDERR_FILENO, -1, launch.errorsFile.c_str(), kWrite}); break;
      default: steps.push_back({STDERR_FILENO, -1, "/dev/null", O_WRONLY});
    }
  }
  return steps;
}

// Our environment with the changes asked for; a child that ends with us
// and that the launcher does not tie to us (`tied`) learns our number
// instead (never passed on to its own children).
std::vector<std::string> ChildEnvironment(const ChildOptions& launch, bool tied) {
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
  return environment;
}

// Starts the child with posix_spawn: its streams, its folder, its session
// or group, the default signal actions; 0 or the error's number.
int Spawn(const ChildOptions& launch, const std::vector<StreamStep>& steps, bool onTerminal, char** argv,
          char** envp, pid_t& pid) {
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
  const int result = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return result;
}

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

  const std::vector<StreamStep> steps = StreamSteps(launch, in[0], out[1]);

  // A child that ends with us is tied to us by the launcher where it can.
#ifdef __linux__
  const bool tied = launch.endsWithParent;
#else
  const bool tied = false;
#endif
  std::vector<std::string> environment = ChildEnvironment(launch, tied);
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
    result = Spawn(launch, steps, onTerminal, argv.data(), envp.data(), pid);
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

void Child::Send(Signal signal) {
  if (running()) ::kill(group_ ? -pid_t(pid_) : pid_t(pid_), Number(signal));
}

// Not even SIGKILL ended it (it hangs in the kernel): it is reaped when it
// goes.
void Child::Abandon() {
  const pid_t pid = pid_t(pid_);
  Reaped();
  try {
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: it stays unreaped until this process ends.
  }
}

void Child::CloseOutput() { CloseHandle(output_); }

// On Linux the launcher has tied the child to its parent already. Elsewhere
// a thread looks for the parent's end: its child is then another's.
void EndWithParent() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return;
  const pid_t pid = pid_t(std::strtol(parent, nullptr, 10));
  ::unsetenv(kParentVariable);
  if (pid <= 0 || pid != ::getppid()) return;  // left in the environment by someone else
  std::thread([pid] {
    while (::getppid() == pid) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::raise(SIGTERM);
  }).detach();
}

}  // namespace os
