#include "frame/sequencer.h"

#include "platform/pc.h"
#include "video/vga_output.h"

bool KeyWaiting() {
  const uint16_t head = pc::PeekBiosWord(0x1A);
  const uint16_t tail = pc::PeekBiosWord(0x1C);
  return head != tail;
}

void RunSceneChain() {
  pc::TraceEvent("scene ShowStart");
  SetGraphMode();
  for (int i = 0; i < 70; ++i) WaitRetrace();
}
