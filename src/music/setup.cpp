/*
 * Asks for the sound card and its settings at the console, then opens the driver, loads a module
 * and starts mixing. PrepareMusic runs these steps in order, and each failure goes through
 * FatalSetupError, which does not return. The dialogue's answers stay in the globals, so a later
 * module opens the driver with them and asks nothing. Playback itself is left to the caller.
 */
#include "music/setup.h"

#include <algorithm>
#include <array>

#include "memory/program_state.h"
#include "pc/pc.h"
#include "video/vga_output.h"

std::string DriverFileName;
uint16_t SoundPort = 0;
uint8_t SoundIrq = 0;
uint8_t SoundDma = 0;
uint16_t MixingRate = 0;
uint16_t MixBufferSize = 0;
uint16_t ExpandedMemoryFlag = 0;
GdmHeader ModuleHeader{};
uint16_t ChannelCount = 0;

namespace {

constexpr int kSetupFailure = 1;
// The 32 bytes from 81 to 112 lie inside the 157-byte header, one for each possible channel.
constexpr std::size_t kPanMapOffset = 81;
constexpr std::size_t kPanMapEntries = 32;

// Modules prepared in this run: from the second on the show is in graphics.
int PreparedModules = 0;

// Indexed by the driver's result code, so the order of the entries must stay.
constexpr std::array<std::string_view, 13> kDriverMessages = {
    "",
    "Base I/O address autodetection failure",
    "IRQ level autodetection failure",
    "DMA channel autodetection failure",
    "DMA channel not supported",
    "",
    "Sound device does not respond",
    "Memory control blocks destroyed",
    "Insufficient memory for mixing buffers",
    "Insufficient memory for MSE file",
    "MSE has invalid identification string",
    "MSE disk read failure",
    "MVSOUND.SYS not loaded",
};

constexpr std::array<std::string_view, 7> kModuleMessages = {
    "",
    "Module is corrupt",
    "Could not autodetect module type (N/A)",
    "Bad file format ID string",
    "Insufficient memory to load module",
    "Can not unpack samples",
    "AdLib instruments not supported",
};

// One key for a prompt; the end of input ends the set-up.
char ReadAnswer() {
  const std::optional<char> key = pc::ConsoleReadKey();
  // FatalSetupError does not return, so the key is read below only when there is one.
  if (!key) FatalSetupError("Sound setup ended: no key to answer with");
  return *key;
}

char Prompt(std::initializer_list<std::string_view> lines) {
  pc::ConsoleWriteLine("");
  for (std::string_view line : lines) pc::ConsoleWriteLine(line);
  return ReadAnswer();
}

}  // namespace

// The count goes back to zero as well, so the next module counts as the first and a failure leaves
// the video mode alone.
void ForgetMusicSettings() {
  DriverFileName.clear();
  SoundPort = 0;
  SoundIrq = SoundDma = 0;
  MixingRate = MixBufferSize = ExpandedMemoryFlag = 0;
  ModuleHeader.fill(0);
  ChannelCount = 0;
  PreparedModules = 0;
}

// A code past the table keeps its number in the text: 13 gives "Sound driver failure (error 13)".
std::string SoundDriverMessage(uint16_t code) {
  if (code < kDriverMessages.size() && !kDriverMessages[code].empty())
    return std::string(kDriverMessages[code]);
  // Codes without a message still mean that no driver works.
  return "Sound driver failure (error " + std::to_string(code) + ")";
}

// Code 0 and codes from 7 up share the text of code 1. The view points at literals, so it stays
// valid.
std::string_view ModuleLoadMessage(uint16_t code) {
  return code < kModuleMessages.size() && code != 0 ? kModuleMessages[code] : "Module is corrupt";
}

void ChooseSoundCard() {
  constexpr std::array<std::string_view, 6> kFiles = {"GUS.MSE",   "SB1X.MSE", "SB2X.MSE",
                                                      "SBPRO.MSE", "SB16.MSE", "PAS.MSE"};
  for (;;) {
    const char key = Prompt({" Select Sound Card: ", "   1. Gravis Ultrasound",
                             "   2. Sound Blaster 1.0", "   3. Sound Blaster 2.0",
                             "   4. Sound Blaster Pro", "   5. Sound Blaster 16",
                             "   6. Pro Audio Spectrum"});
    if (key >= '1' && key <= '6') {
      DriverFileName = kFiles[std::size_t(key - '1')];
      return;
    }
    // No card has been chosen: ask again.
  }
}

void ChooseBaseAddress() {
  const char key = Prompt({" Select Base I/O Address 2?0h. ", " Any other key for auto-detect."});
  // The digit fills the ? of 2?0h: '2' gives 0x200 + 0x20 = 0x220.
  SoundPort = key >= '1' && key <= '6' ? uint16_t(0x200 + 0x10 * (key - '0')) : 0xFFFF;
}

void ChooseIrq() {
  constexpr std::array<uint8_t, 6> kIrqs = {2, 3, 5, 7, 11, 12};
  const char key =
      Prompt({" Select IRQ: ", "   1. IRQ 2", "   2. IRQ 3", "   3. IRQ 5", "   4. IRQ 7",
              "   5. IRQ 11", "   6. IRQ 12", "   Any other key for auto-detect."});
  // The key is a menu position, not the IRQ: '4' picks index 3, IRQ 7.
  SoundIrq = key >= '1' && key <= '6' ? kIrqs[std::size_t(key - '1')] : 0xFF;
}

void ChooseDma() {
  const char key = Prompt({" Select DMA Channel (1/2/3/5)", " Any other key for auto-detect."});
  // Here the key is the channel number itself, so '4' falls to auto-detect.
  SoundDma = key == '1' || key == '2' || key == '3' || key == '5' ? uint8_t(key - '0') : 0xFF;
}

void FatalSetupError(std::string_view message) {
  if (PreparedModules > 1) {
    // The show is in graphics mode: the message must be readable, and the
    // show's memory goes back before the program ends.
    SetTextMode();
    ReleaseMemory();
  }
  pc::ConsoleWriteLine("");
  pc::ConsoleWriteLine(message);
  pc::Terminate(kSetupFailure);
}

void PrepareMusic(std::string_view moduleName) {
  // Counted before anything can fail, so that FatalSetupError sees 1 during the first module and 2
  // or more later.
  ++PreparedModules;
  if (moduleName == "zephyr.gdm") {
    ChooseSoundCard();
    ChooseBaseAddress();
    ChooseIrq();
    ChooseDma();
  }

  MixingRate = 45;
  MixBufferSize = 4096;
  // Port, IRQ and DMA go by reference, so the driver can replace the detect values in the globals.
  const uint16_t driverResult = OpenSoundDriver(DriverFileName, 0, MixingRate, MixBufferSize,
                                                SoundPort, SoundIrq, SoundDma);
  if (driverResult != 0) FatalSetupError(SoundDriverMessage(driverResult));
  // Set before the module is opened, so the hook is in place when a later step ends the program.
  pc::SetExitHook(CloseSoundDriver);

  ExpandedMemoryFlag = ExpandedMemoryPresent() ? 1 : 0;
  uint16_t handle = 0;
  if (pc::FileOpen(moduleName, handle) != 0) FatalSetupError("Module does not exist");
  const uint16_t moduleResult = LoadMusicModule(handle, 0, ExpandedMemoryFlag, ModuleHeader);
  // Closed before the result is checked, since the failure path does not return.
  pc::FileClose(handle);
  if (moduleResult != 0) FatalSetupError(ModuleLoadMessage(moduleResult));

  // A pan byte of 255 marks an unused channel: with four other values in the map, mixing begins
  // with 4 channels.
  ChannelCount = uint16_t(std::count_if(ModuleHeader.begin() + kPanMapOffset,
                                        ModuleHeader.begin() + kPanMapOffset + kPanMapEntries,
                                        [](uint8_t pan) { return pan != 255; }));
  BeginMixing(ChannelCount, 0);
}
