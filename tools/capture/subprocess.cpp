/*
 * Starts child processes with optional pipes on their standard streams, feeds them, and collects
 * how they ended. Spawn fills a Child with the process id and our pipe ends; WriteAll can then
 * feed its input, and WaitChild or KillChild closes those ends and reaps it. ChildEnded polls
 * without blocking. A pid of -1 marks a child already reaped, so a reused process id is not waited
 * for or signalled.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Turns a raw wait status into one number: an exit with 3 gives 3, an end by SIGTERM (15) gives
// 143.
int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

bool Spawn(const SpawnRequest& request, Child& child, std::string& error, int& errorNumber) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  auto fail = [&](int code) {
    errorNumber = code;
    error = std::strerror(code);
    for (int* fd : {&in[0], &in[1], &out[0], &out[1]}) CloseFd(*fd);
    return false;
  };
  // Close-on-exec keeps these descriptors out of other children, where a stray write end would
  // hold back end of file. The dup2 copies made for this child do not carry the flag.
  if (request.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) return fail(errno);
  if (request.pipeOutput && ::pipe2(out, O_CLOEXEC) != 0) return fail(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.pipeInput) {
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (request.pipeOutput) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (request.quietErrors) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (!request.errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, request.errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL, 0600);
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals stay ignored across exec, so these go back to their defaults in the child
  // whatever this process does with them.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int result = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number instead of setting errno.
  if (result != 0) return fail(result);

  // The child holds its own copies now. If our copy of the output's write end stayed open, reading
  // the output would never reach end of file.
  CloseFd(in[0]);
  CloseFd(out[1]);
  child = Child{pid, in[1], out[0]};
  return true;
}

bool ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry in PATH means the current directory.
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + name;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A pipe may take only part of the bytes; the rest goes in the next round.
    bytes = bytes.subspan(std::size_t(n));
  }
  return true;
}

int WaitChild(Child& child, bool (*stopped)()) {
  // Closed before the wait, since a child that reads its input to the end would otherwise never
  // exit.
  CloseFd(child.input);
  if (child.pid < 0) return 1;
  int status = 0;
  for (;;) {
    if (::waitpid(child.pid, &status, 0) == child.pid) break;
    if (errno != EINTR) {
      // The raw form of exit status 1, which StatusCode decodes below.
      status = 1 << 8;
      break;
    }
    if (stopped && stopped()) {
      ::kill(child.pid, SIGTERM);
      // SIGTERM is sent once; later interruptions just resume the wait.
      stopped = nullptr;
    }
  }
  child.pid = -1;
  CloseFd(child.output);
  return StatusCode(status);
}

void KillChild(Child& child) {
  if (child.pid >= 0) ::kill(child.pid, SIGTERM);
  WaitChild(child);
}

bool ChildEnded(Child& child, int& status) {
  if (child.pid < 0) return false;
  int raw = 0;
  if (::waitpid(child.pid, &raw, WNOHANG) != child.pid) return false;
  child.pid = -1;
  status = StatusCode(raw);
  return true;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1, int(std::thread::hardware_concurrency()));
}
