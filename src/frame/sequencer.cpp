#include "frame/sequencer.h"

#include <algorithm>

#include "effects/credits.h"
#include "effects/firetunnel.h"
#include "effects/logoscroller.h"
#include "effects/quadpicture.h"
#include "effects/starflight.h"
#include "effects/wiremesh.h"
#include "effects/zoomsprite.h"
#include "memory/program_state.h"
#include "music/musickit.h"
#include "music/setup.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

namespace {

constexpr std::size_t kFlashBytes = 1001;  // bytes 0..1,000 of B: the flash palette
constexpr int kSwitchRetraces = 201;

// The test at a hand-over after a scene that ends without a test of its own:
// a scene that has just left on a key is not tested a second time.
bool LeftOrKeyWaiting() { return LastKeyTest() || KeyWaiting(); }

void ShowStart() {
  SetGraphMode();
  SetMusicVolume(64);
  PlayMusic();
}

// The logo's last picture turns white and fades through grey to black, by
// the palette alone. False when a key ends the show.
bool WhiteFlash() {
  BeginStep("WhiteFlash");
  std::fill_n(B.data, kFlashBytes, uint8_t(255));  // the DAC keeps the low six bits: white
  WaitForCue(6, 0);
  WaitRetrace();
  SetPalette(B.scratch());
  for (int level = 63; level >= 0; --level) {
    std::fill_n(B.data, kFlashBytes, uint8_t(level));
    if (KeyWaiting()) return false;
    WaitRetrace();
    SetPalette(B.scratch());
  }
  PresentAndClear(Screen(), B.picture());  // empties the screen; B's copy is not used
  SetGraphMode();
  return true;
}

// From the first module, stopped, to the second, playing, with a black screen
// meanwhile. False when a key ends the show.
bool ModuleSwitch() {
  BeginStep("ModuleSwitch");
  FadeToBlack(D.scratch());
  WaitRetrace();
  ClearPicture(Screen());
  SetGraphMode();
  ReleaseMusicModule();
  PrepareMusic("mylcrazy.gdm");  // no dialogue: the settings of the first time
  SetMusicVolume(63);
  PlayMusic();
  for (int i = 0; i < kSwitchRetraces; ++i) {
    WaitRetrace();
    if (KeyWaiting()) return false;
  }
  return true;
}

// Palette and music fade together, in whatever mode the screen is in.
void OutroFade() {
  BeginStep("OutroFade");
  const auto palette = D.scratch();
  GetPalette(palette);
  for (int step = 0; step <= 128; ++step) {
    for (uint8_t& component : palette)
      if (component != 0) --component;
    WaitRetrace();
    SetPalette(palette);
    SetMusicVolume(uint8_t(64 - step / 2));
  }
}

// The steps from the star flight to the credits. Returns after the credits,
// or as soon as a key test at a hand-over or inside a step sees a key: all
// that lies between, the change of music included, is skipped.
void RunShow() {
  BeginStep("RunStarFlight");
  RunStarFlight();
  if (LastKeyTest()) return;
  WaitForCue(0, 49);  // no key test between this and the sprite's first retrace

  BeginStep("RunZoomSprite");
  RunZoomSprite();
  if (LeftOrKeyWaiting()) return;  // after its fade

  BeginStep("RunLogoScroller");
  RunLogoScene();  // tests for a key just before the scroller
  if (LeftOrKeyWaiting()) return;

  if (!WhiteFlash()) return;

  // Neither between the title and the fighter nor between the fighter and
  // the fire is there a test of the chain's own.
  BeginStep("RunTitleMesh");
  RunTitleMesh();
  if (LastKeyTest()) return;
  BeginStep("RunFighterMesh");
  RunFighterMesh();
  if (LastKeyTest()) return;

  BeginStep("RunFireTunnel");
  RunFireTunnel();
  if (LeftOrKeyWaiting()) return;  // after its two fades

  BeginStep("RunQuadPicture");
  RunQuadPicture();  // with the music's fade-out
  if (LastKeyTest()) return;

  if (!ModuleSwitch()) return;

  BeginStep("RunCredits");
  RunCredits();  // tests once more before it begins
}

}  // namespace

void RunSceneChain() {
  ShowStart();
  RunShow();
  OutroFade();
}
