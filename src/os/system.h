// The machine and this process in it: the processors, the thread's processor
// time, sleeping on an atomic value, the graphics device, the process's
// number and the machine's name.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace os {

// The processors this process may run on (its affinity, as taskset or a
// container's CPU set gives it), at least one.
int UsableProcessors();

// Whether the processor has 64-bit ARM's CRC-32 instructions, as the system
// reports them; false on other processors.
bool ProcessorHasArmCrc32();

// This process's number, unique among those running.
long ProcessId();

// Whether the process numbered `pid` still runs (also one of another user).
bool ProcessRuns(long pid);

// The name of this machine, as the system gives it; empty where it does not.
std::string HostName();

// The processor time the calling thread has used.
int64_t ThreadCpuNanoseconds();

// Whether the machine has a graphics device that OpenGL could run on (on
// Linux a DRM node or NVIDIA's; every Windows display has a driver).
bool GraphicsDevicePresent();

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

}  // namespace os
