// The sound-driver files (MSE) and the six sound cards they drive: the file
// layout, and what each card can do (output format, highest mixing rate,
// customary settings, usable DMA channels, how its mixer sounds).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// File layout (docs/mse-format.md): a 16-byte identification string, the
// card model, the format version, and the card's name.
inline constexpr std::string_view kMseIdentification = "MSE SOUND DRIVER";
inline constexpr std::size_t kMseModelOffset = 16;
inline constexpr std::size_t kMseVersionOffset = 17;  // major, then minor
inline constexpr std::size_t kMseNameOffset = 20;
inline constexpr std::size_t kMseNameLength = 32;
inline constexpr std::size_t kMseHeaderBytes = 64;
inline constexpr uint8_t kMseVersionMajor = 1;
inline constexpr uint8_t kMseVersionMinor = 0;
// A driver is code for one segment; a file larger than that is not a driver.
inline constexpr std::size_t kMseMaxBytes = 65'536;

enum class CardModel : uint8_t {
  GravisUltrasound = 1,
  SoundBlaster1 = 2,
  SoundBlaster2 = 3,
  SoundBlasterPro = 4,
  SoundBlaster16 = 5,
  ProAudioSpectrum = 6,
};

struct SoundCard {
  CardModel model;
  std::string_view fileName;  // the driver file the dialogue chooses
  std::string_view name;
  int channels;        // 1 mono, 2 stereo
  bool sixteenBit;     // signed 16-bit values, else unsigned 8-bit
  int maxRate;         // samples per second at the highest mixing rate
  uint16_t port;       // what detection finds
  uint8_t irq, dma;
  uint8_t dmaChannels; // bit n set: DMA channel n usable
  // How the card's mixer sounds, pinned in the module player.
  int interpolation;       // filter taps: 1 none, 2 linear
  int stereoSeparation;    // percent
  int volumeRamping;       // 0 off .. 10 longest
};

inline constexpr std::array<SoundCard, 6> kSoundCards = {{
    // Wavetable hardware: linear interpolation and volume ramps in the chip.
    {CardModel::GravisUltrasound, "GUS.MSE", "Gravis Ultrasound", 2, true, 44'100, 0x220, 11, 1,
     0b1110'1010, 2, 100, 3},
    // The software mixers of the DSP cards: no interpolation, short ramps.
    {CardModel::SoundBlaster1, "SB1X.MSE", "Sound Blaster 1.0", 1, false, 22'050, 0x220, 7, 1,
     0b0000'1011, 1, 0, 1},
    {CardModel::SoundBlaster2, "SB2X.MSE", "Sound Blaster 2.0", 1, false, 44'100, 0x220, 5, 1,
     0b0000'1011, 1, 0, 1},
    {CardModel::SoundBlasterPro, "SBPRO.MSE", "Sound Blaster Pro", 2, false, 22'050, 0x220, 5, 1,
     0b0000'1011, 1, 100, 1},
    {CardModel::SoundBlaster16, "SB16.MSE", "Sound Blaster 16", 2, true, 44'100, 0x220, 5, 5,
     0b1110'1011, 1, 100, 1},
    {CardModel::ProAudioSpectrum, "PAS.MSE", "Pro Audio Spectrum", 2, true, 44'100, 0x388, 10, 5,
     0b1110'1111, 1, 100, 1},
}};

inline const SoundCard* FindSoundCard(uint8_t model) {
  for (const SoundCard& card : kSoundCards)
    if (uint8_t(card.model) == model) return &card;
  return nullptr;
}

// The card whose driver file has this name, whatever the case of its letters.
inline const SoundCard* FindSoundCardByFile(std::string_view fileName) {
  const auto sameLetter = [](char a, char b) {
    return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
  };
  for (const SoundCard& card : kSoundCards)
    if (std::equal(fileName.begin(), fileName.end(), card.fileName.begin(), card.fileName.end(),
                   sameLetter))
      return &card;
  return nullptr;
}

// What a driver file holds: one of our own (it starts with the
// identification string, or is that string cut short), or anything else,
// such as the real-mode driver code of an old archive.
enum class DriverFileKind { Empty, Ours, OursCutShort, Foreign };
inline DriverFileKind ClassifyDriverFile(std::span<const uint8_t> file) {
  if (file.empty()) return DriverFileKind::Empty;
  const std::size_t n = std::min(file.size(), kMseIdentification.size());
  if (!std::equal(file.begin(), file.begin() + std::ptrdiff_t(n), kMseIdentification.begin()))
    return DriverFileKind::Foreign;
  return file.size() < kMseHeaderBytes ? DriverFileKind::OursCutShort : DriverFileKind::Ours;
}
