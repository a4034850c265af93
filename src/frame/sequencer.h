// The scene sequencer: the key test and music-cue wait that every scene uses,
// and the chain of scenes and transitions from the show start to the outro.
#pragma once

#include <cstdint>

// True when a key is waiting; never takes the key away.
bool KeyWaiting();
// Returns when the music has reached (order, row) or a key is waiting.
void WaitForCue(uint8_t order, uint8_t row);
// Runs the show; returns after the outro fade.
void RunSceneChain();
