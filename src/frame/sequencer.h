// The scene sequencer: the chain of scenes and transitions from the show
// start to the outro (the key test and the cue wait it lends the scenes are
// in cues/cues.h).
#pragma once

#include <array>
#include <string_view>

// The steps of the chain in the order a whole run begins them, by the names
// their trace events ("scene <name>") give.
inline constexpr std::array<std::string_view, 12> kSceneSteps = {
    "RunStarFlight", "RunZoomSprite",  "RunLogoScroller", "WhiteFlash",
    "RunTitleMesh",  "RunFighterMesh", "RunFireTunnel",   "RunQuadPicture",
    "MusicFadeOut",  "ModuleSwitch",   "RunCredits",      "OutroFade"};

// Runs the show; returns after the outro fade.
void RunSceneChain();
