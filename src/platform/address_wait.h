#pragma once
// Sleeping on a 32-bit atomic until another thread changes it. Where the C++
// library's own std::atomic::wait has a futex under it (Linux), it is that;
// on Windows it is WaitOnAddress, because mingw-w64's library implements
// wait/notify with a fallback that can lose a wake-up. Every caller checks
// its condition again after waking: a wait may end without a change.
#include <atomic>
#include <cstdint>

namespace pc {

#ifdef _WIN32
void WaitWhile(std::atomic<uint32_t>& value, uint32_t old);
void WakeOne(std::atomic<uint32_t>& value);
void WakeAll(std::atomic<uint32_t>& value);
#else
inline void WaitWhile(std::atomic<uint32_t>& value, uint32_t old) {
  value.wait(old, std::memory_order_acquire);
}
inline void WakeOne(std::atomic<uint32_t>& value) { value.notify_one(); }
inline void WakeAll(std::atomic<uint32_t>& value) { value.notify_all(); }
#endif

}  // namespace pc
