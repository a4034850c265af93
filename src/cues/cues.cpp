// The key test and the cue wait, in a file of their own so that they link
// without the music kit (a test gives them a scripted music position).
#include "cues/cues.h"

#include <string>

#include "music/musickit.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t kKeyboardHead = 0x1A;
constexpr uint16_t kKeyboardTail = 0x1C;
constexpr uint8_t kCurrentOrder = 255;  // QueryOrder: ask, change nothing

bool lastKeyTest = false;

// The BIOS keyboard buffer holds a key when its head and tail differ.
bool KeyInBuffer() {
  const uint16_t head = pc::PeekBiosWord(kKeyboardHead);
  const uint16_t tail = pc::PeekBiosWord(kKeyboardTail);
  return head != tail;
}

}  // namespace

bool KeyWaiting() {
  lastKeyTest = KeyInBuffer();
  return lastKeyTest;
}

bool LastKeyTest() { return lastKeyTest; }

void WaitForCue(uint8_t order, uint8_t row) {
  WatchForCue(order, row);
  for (;;) {
    if (QueryOrder(kCurrentOrder) >= order && QueryRow() >= row) return;
    if (KeyInBuffer()) return;
  }
}

void BeginStep(std::string_view name) { pc::TraceEvent("scene " + std::string(name)); }
