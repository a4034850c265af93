// A small score notation for the stand-in modules: sections (one order
// each) filled from drum grids, melodies written as note names, chords and
// arpeggios; the song turns them into patterns and the order list.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gdm_writer.h"

namespace compose {

// "A4", "C#5", "Bb3" as a MIDI note number.
int Pitch(std::string_view name);

class Section {
 public:
  Section(int channels, int rows) : rows_(rows), pattern_(channels) {
    if (rows < 1 || rows > gdm::kRows) throw std::invalid_argument("1..64 rows");
  }
  int rows() const { return rows_; }
  const gdm::Pattern& pattern() const { return pattern_; }

  gdm::Cell& At(int row, int channel);
  void Play(int row, int channel, int midi, int sample, int volume = -1);
  void Volume(int row, int channel, int volume);
  // One effect per cell; a second one on the same cell is a mistake.
  void Effect(int row, int channel, uint8_t effect, uint8_t param);
  void Cut(int row, int channel, int tick = 0);
  // The first free effect slot on `row`, from the last channel down.
  void EffectAnywhere(int row, uint8_t effect, uint8_t param);

  // A drum grid, one character per row from `row`: 'x' hit, 'X' accent,
  // 'o' ghost, '.' rest; spaces are ignored.
  void Drums(int row, int channel, int sample, std::string_view grid, int volume);
  // Note names, one token every `step` rows from `row`: '.' holds, '-' cuts,
  // a trailing '!' accents, a trailing '~' adds vibrato.
  void Melody(int row, int channel, int sample, std::string_view tokens, int volume,
              int step = 1);
  // A bass grid over `root`: 'R' root, 'O' octave, 'F' fifth, lower case
  // softer, '.' rest, '-' cut.
  void Bass(int row, int channel, int sample, int root, std::string_view grid, int volume);
  void Chord(int row, int firstChannel, int sample, const std::vector<int>& notes, int volume);
  // Chord tones in turn every `step` rows for `length` rows.
  void Arp(int row, int channel, int sample, int length, int step, const std::vector<int>& notes,
           int volume);
  // Volume falls by `perTick` every tick from `row` to the end of `rows`.
  void FadeOut(int row, int channel, int rows, int perTick);

 private:
  int rows_;
  gdm::Pattern pattern_;
};

class Song {
 public:
  explicit Song(std::vector<uint8_t> pan) : pan_(std::move(pan)) {}
  int channels() const { return int(pan_.size()); }
  Section& Add(int rows);
  // Plays the section again as the next order.
  void Repeat(int index) { order_.push_back(index); }
  int Count() const { return int(sections_.size()); }
  // Identical patterns are stored once. Every volume is scaled by
  // `levelPercent`, the balance of the whole mix.
  gdm::Module Build(std::string title, std::string musician, uint8_t speed, uint8_t tempo,
                    std::vector<gdm::Sample> samples, int levelPercent = 100) const;

 private:
  std::vector<uint8_t> pan_;
  std::vector<Section> sections_;
  std::vector<int> order_;
};

gdm::Module Zephyr();
gdm::Module MyLCrazy();

}  // namespace compose
