// Small modules that never reach a cue the show waits for, for the tests of
// that ending (the capture's, the live program's run ahead, the page's).
#pragma once

#include <cstdint>
#include <vector>

#include "gdm_writer.h"

namespace endless {

// A jump to an order on a row of a pattern.
struct Jump {
  int pattern, row, order;
};

// One channel, one looped tone, one note per section start; `jumps` puts a
// jump to an order on a row of a pattern.
gdm::Module Module(int patterns, std::vector<uint8_t> orders, std::vector<Jump> jumps = {});

// A song of three orders that ends and starts again long before the white
// flash's cue (order 6, row 0).
std::vector<uint8_t> ShortSong();

}  // namespace endless
