// Zephyr Dive in a window, with sound, in real time.
#include "frame/frame.h"
#include "platform/live.h"

int main() { return pc::RunLive(RunZephyrDive); }
