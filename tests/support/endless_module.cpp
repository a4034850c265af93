/*
 * Builds a small one-channel module in memory, adds the jumps once the patterns they point into
 * exist, and has the GDM writer turn it into bytes.
 */
#include "endless_module.h"

#include <utility>

namespace endless {

gdm::Module Module(int patterns, std::vector<uint8_t> orders, std::vector<Jump> jumps) {
  gdm::Module m;
  m.title = "endless";
  m.pan = {8};
  m.orders = std::move(orders);
  for (int p = 0; p < patterns; ++p) {
    gdm::Pattern pattern(1);
    pattern.at(0, 0).note = gdm::Note(60);
    pattern.at(0, 0).sample = 1;
    m.patterns.push_back(pattern);
  }
  for (const Jump& j : jumps) {
    m.patterns[std::size_t(j.pattern)].at(j.row, 0).effect = gdm::kPositionJump;
    m.patterns[std::size_t(j.pattern)].at(j.row, 0).param = uint8_t(j.order);
  }
  gdm::Sample tone;
  tone.name = "tone";
  // A square wave of period 32; 256 bytes hold eight whole periods, so the loop joins without a
  // break.
  for (int i = 0; i < 256; ++i) tone.data.push_back(i % 32 < 16 ? 0x60 : 0xA0);
  tone.looped = true;
  m.samples.push_back(tone);
  return m;
}

std::vector<uint8_t> ShortSong() { return gdm::Write(Module(3, {0, 1, 2})); }

}  // namespace endless
