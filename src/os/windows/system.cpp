// The processors, the thread's time, waits on a value, the graphics device
// and this process, for Windows.
#include "os/system.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <string_view>
#include <thread>

#include "os/windows/seam.h"

namespace os {

// Answers questions about the machine, this process and the calling thread through Win32, and lets
// threads sleep on a 32-bit value until another wakes them. Nothing is kept between calls. A waker
// must change the value before it calls WakeOne or WakeAll, or the sleeper may go back to waiting.
bool GraphicsDevicePresent() { return true; }  // every Windows display has a Direct3D driver

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  // One bit per processor this process may run on: mask 0x0F gives 4.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(uint64_t(process));
  return std::max(1, int(std::thread::hardware_concurrency()));
}

bool ProcessorHasArmCrc32() {
#if defined(_M_ARM64) || defined(__aarch64__)
  return IsProcessorFeaturePresent(PF_ARM_V8_CRC32_INSTRUCTIONS_AVAILABLE) != 0;
#else
  return false;
#endif
}

long ProcessId() { return long(GetCurrentProcessId()); }

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  // Access denied means the process exists but may not be opened, so it counts as running.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return Narrow(std::wstring_view(name, size));
}

int64_t ThreadCpuNanoseconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return int64_t(ticks(kernel) + ticks(user)) * 100;  // in units of 100 ns
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// The wait can also return with the value still equal to `old`, so callers must test it again.
void WaitWhile(std::atomic<uint32_t>& value, uint32_t old) { WaitOnAddress(&value, &old, sizeof old, INFINITE); }
void WakeOne(std::atomic<uint32_t>& value) { WakeByAddressSingle(&value); }
void WakeAll(std::atomic<uint32_t>& value) { WakeByAddressAll(&value); }

}  // namespace os
