// What the scene chain lends every scene: the key test, the wait for a music
// cue, the mark of a step for the capture log, and the music's fade-out that
// the four-quadrant picture scene runs. Below the scenes, so that each scene
// links without the chain.
#pragma once

#include <cstdint>
#include <string_view>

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
// Marks the start of a step of the chain ("scene <name>") for the capture log.
void BeginStep(std::string_view name);
// The volume falls from 64 to 0 over 65 retraces; then the music stops and
// mixing ends. No key test.
void MusicFadeOut();
