// The scene sequencer: the key test and music-cue wait that every scene uses,
// and the chain of scenes and transitions from the show start to the outro.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The steps of the chain in the order a whole run begins them, by the names
// their trace events ("scene <name>") give.
inline constexpr std::array<std::string_view, 12> kSceneSteps = {
    "RunStarFlight", "RunZoomSprite",  "RunLogoScroller", "WhiteFlash",
    "RunTitleMesh",  "RunFighterMesh", "RunFireTunnel",   "RunQuadPicture",
    "MusicFadeOut",  "ModuleSwitch",   "RunCredits",      "OutroFade"};

// True when a key is waiting; never takes the key away, so once a key has
// been pressed it stays true for the rest of the run.
bool KeyWaiting();
// The result of the last KeyWaiting call. A scene leaves at once when one of
// its key tests sees a key, so right after a scene returns this tells whether
// it left for the outro. The test inside WaitForCue does not count: its
// caller tests again.
bool LastKeyTest();
// Returns when the music has reached (order, row), the two compared
// separately, or a key is waiting.
void WaitForCue(uint8_t order, uint8_t row);
// The volume falls from 64 to 0 over 65 retraces; then the music stops and
// mixing ends. No key test.
void MusicFadeOut();
// Runs the show; returns after the outro fade.
void RunSceneChain();
