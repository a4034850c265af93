// The processors, the thread's time, the graphics device and this process,
// for POSIX.
#include "os/system.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__) && defined(__aarch64__)
#include <sys/auxv.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

namespace os {

// The error code keeps a missing /dev/dri from throwing: the loop then has nothing to visit and
// the check below decides.
bool GraphicsDevicePresent() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
}

int UsableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  // hardware_concurrency may give 0 when the count is unknown, hence the floor of one.
  return std::max(1, int(std::thread::hardware_concurrency()));
}

bool ProcessorHasArmCrc32() {
#if defined(__linux__) && defined(__aarch64__)
  return (::getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
#else
  return false;
#endif
}

long ProcessId() { return long(::getpid()); }

bool ProcessRuns(long pid) {
  // kill reads zero and negative numbers as process groups, so they are refused. The cast back
  // refuses a number too wide for pid_t: 4294967297 would otherwise be asked about as 1.
  if (pid <= 0 || pid != long(pid_t(pid))) return false;
  // Signal 0 sends nothing and only checks; EPERM means the process exists but belongs to someone
  // else.
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int64_t ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace os
