// Sound setup: the sound-card dialogue, the loading of driver and module,
// and the settings kept for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "music/musickit.h"

// Settings kept for the whole run.
extern std::string DriverFileName;
extern uint16_t SoundPort;  // 0FFFFh: detect
extern uint8_t SoundIrq;    // 0FFh: detect
extern uint8_t SoundDma;    // 0FFh: detect
extern uint16_t MixingRate;
extern uint16_t MixBufferSize;
extern uint16_t ExpandedMemoryFlag;
extern GdmHeader ModuleHeader;
extern uint16_t ChannelCount;

// Program start: every setting zero, as the run-time leaves its data.
void ForgetMusicSettings();

// Makes the module ready to play: the dialogue (for the first module only),
// the driver, the module and mixing. Returns only on success.
void PrepareMusic(std::string_view moduleName);

void ChooseSoundCard();
void ChooseBaseAddress();
void ChooseIrq();
void ChooseDma();

// An empty line, the message, and the end of the program with status 1.
[[noreturn]] void FatalSetupError(std::string_view message);

// The messages for the driver's and the loader's result codes.
std::string SoundDriverMessage(uint16_t code);
std::string_view ModuleLoadMessage(uint16_t code);
