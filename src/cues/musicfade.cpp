// The first module's fade-out, run by the four-quadrant picture scene.
#include "cues/cues.h"

#include "music/musickit.h"
#include "video/vga_output.h"

void MusicFadeOut() {
  BeginStep("MusicFadeOut");
  for (int i = 0; i <= 64; ++i) {
    WaitRetrace();
    SetMusicVolume(uint8_t(64 - i));
  }
  HaltMusic();
  EndMixing();
}
