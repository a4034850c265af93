/*
 * Sleeps and wakes threads by handing the atomic's own address to Windows, which compares its raw
 * four bytes with the old value.
 */
#include "platform/address_wait.h"

#include <windows.h>

namespace pc {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WaitWhile(std::atomic<uint32_t>& value, uint32_t old) {
  WaitOnAddress(&value, &old, sizeof old, INFINITE);
}
void WakeOne(std::atomic<uint32_t>& value) { WakeByAddressSingle(&value); }
void WakeAll(std::atomic<uint32_t>& value) { WakeByAddressAll(&value); }

}  // namespace pc
