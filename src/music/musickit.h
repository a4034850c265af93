// The music kit: the sound driver, module loading, mixing and playback of
// GDM modules, with the position and volume queries the show polls.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The 157-byte GDM file header of the loaded module.
using GdmHeader = std::array<uint8_t, 157>;

uint16_t OpenSoundDriver(std::string_view fileName, uint32_t fileOffset, uint16_t mixRate,
                         uint16_t bufferSize, uint16_t& port, uint8_t& irq, uint8_t& dma);
bool ExpandedMemoryPresent();
uint16_t LoadMusicModule(uint16_t fileHandle, uint32_t fileOffset, uint16_t& useEms,
                         GdmHeader& header);
void BeginMixing(uint16_t channels, uint16_t reserved);
void PlayMusic();
uint8_t QueryOrder(uint8_t order);  // 255: no change; any other order jumps there
uint8_t QueryRow();
void SetMusicVolume(uint8_t volume);  // 0..64
// The program is about to wait until QueryOrder and QueryRow reach (order,
// row), each compared on its own. Should the music come back, before that, to
// a position it has played since, it plays the same again for ever and the
// wait cannot end: the kit then tells the machine (pc::WaitNeverEnds) from
// within a query. Reaching the cue, or playing or halting, ends the watch.
void WatchForCue(uint8_t order, uint8_t row);
void HaltMusic();
void EndMixing();
void ReleaseMusicModule();
void CloseSoundDriver();

// What a listener hears now, without polling: for logs and tools.
struct MusicStatus {
  bool playing = false;
  uint8_t order = 0, row = 0, volume = 0;
};
MusicStatus PeekMusicStatus();

// The loaded driver, if any: the card model (1..6) and the output stream's
// rate; model 0 when no driver is loaded.
struct SoundDriverStatus {
  uint8_t model = 0;
  int rate = 0;
  bool mixing = false;
};
SoundDriverStatus PeekSoundDriver();
