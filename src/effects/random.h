// The program's one pseudo-random generator, shared by the star field and the
// fire tunnel. Its state is 0 at program start; every run draws the same
// sequence.
#pragma once

#include <cstdint>

extern uint32_t RandomState;

// An integer 0..n-1: state := state * 134,775,813 + 1, then (state * n) div 2^32.
inline uint32_t Random(uint32_t n) {
  RandomState = RandomState * 134'775'813u + 1u;
  return uint32_t((uint64_t(RandomState) * n) >> 32);
}
