// Writes GDM modules that libopenmpt and libxmp both play the same way:
// S3M as the original format, 8-bit samples with a default volume, exactly
// 64 rows per pattern, one ordinary effect per cell plus an optional volume.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gdm {

// Effect numbers used by the composer.
enum Effect : uint8_t {
  kNoEffect = 0x00,
  kPortaUp = 0x01,
  kPortaDown = 0x02,
  kTonePorta = 0x03,
  kVibrato = 0x04,
  kVolumeSlide = 0x0A,
  kPositionJump = 0x0B,
  kPatternBreak = 0x0D,
  kExtended = 0x0E,  // 0xCy: note cut at tick y
  kSetSpeed = 0x0F,
  kArpeggio = 0x10,
  kRetrigger = 0x12,
  kGlobalVolume = 0x13,
  kSetTempo = 0x1F,
};

struct Cell {
  uint8_t note = 0;        // 16 * octave + semitone + 1; 0: none
  uint8_t sample = 0;      // 1..n; 0: keep
  int16_t volume = -1;     // 0..64; -1: none
  uint8_t effect = kNoEffect;
  uint8_t param = 0;
  bool empty() const { return note == 0 && sample == 0 && volume < 0 && effect == kNoEffect; }
};

inline constexpr int kRows = 64;

struct Pattern {
  int channels = 0;
  std::vector<Cell> cells;  // kRows * channels
  explicit Pattern(int channelCount)
      : channels(channelCount), cells(std::size_t(kRows * channelCount)) {}
  Cell& at(int row, int channel) { return cells[std::size_t(row * channels + channel)]; }
  const Cell& at(int row, int channel) const { return cells[std::size_t(row * channels + channel)]; }
};

struct Sample {
  std::string name;
  std::vector<uint8_t> data;  // unsigned 8-bit PCM, 0x80 = silence
  bool looped = false;
  uint32_t loopStart = 0;     // the loop runs to the end of the data
  uint16_t c4Rate = 8363;     // playback rate of note C-4
  uint8_t volume = 64;
};

struct Module {
  std::string title;
  std::string musician;
  std::vector<uint8_t> pan;  // one entry 0..15 per channel in use
  uint8_t speed = 6;
  uint8_t tempo = 125;
  std::vector<uint8_t> orders;  // pattern indices
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
};

// The file's bytes; throws std::invalid_argument for a module that breaks
// one of the rules above.
std::vector<uint8_t> Write(const Module& module);

// Note byte of a MIDI note number (60 = middle C = C-4).
uint8_t Note(int midi);

}  // namespace gdm
