// The emulated PC as the program sees it: I/O ports, the A000h video window,
// the BIOS video and keyboard services, VESA, DOS memory and files, the XMS
// driver, the program heap, the text console, the run-time library's exits
// and the sound output that the music kit drives.
//
// Program code talks to the machine only through these procedures, the way the
// original talked to real hardware. Nothing here exposes the host system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "os/exit_status.h"

namespace pc {

// ---- I/O ports -------------------------------------------------------------
// Byte and word output (a word goes to `port` low byte, `port + 1` high byte,
// as OUT DX,AX does), byte input. Ports of the VGA (3C0h..3DAh) are decoded.
void OutByte(uint16_t port, uint8_t value);
void OutWord(uint16_t port, uint16_t value);
uint8_t InByte(uint16_t port);

// ---- Video memory ----------------------------------------------------------
// The 64 KB window at segment A000h as the CPU sees it in the linear modes
// (mode 13h and the VESA bank window). In the unchained layout CPU writes go
// through the sequencer's map mask: use WriteVideo there.
std::span<uint8_t, 65536> VideoWindow();
void WriteVideo(uint16_t offset, uint8_t value);

// ---- BIOS video (INT 10h) and VESA -----------------------------------------
void SetVideoMode(uint8_t mode);          // AH=00h: 03h text, 13h 320x200x256
uint16_t VesaSetMode(uint16_t mode);      // AX=4F02h, BX=mode; returns AX
uint16_t VesaSetWindow(uint8_t window, uint16_t position);  // AX=4F05h, BH=0

// ---- BIOS keyboard ---------------------------------------------------------
// A word of the BIOS data area at segment 0040h (head 001Ah, tail 001Ch of the
// keyboard buffer). Reading it never takes a key away.
uint16_t PeekBiosWord(uint16_t offset);
// INT 16h AH=01h: true when a key is waiting (ZF clear); the key stays.
bool BiosKeyAvailable();

// ---- DOS memory (INT 21h AH=48h/49h) ---------------------------------------
// Returns false (carry set) when DOS cannot give the block.
bool DosAllocate(uint16_t paragraphs, uint16_t& segment);
void DosFree(uint16_t segment);
// The 64 KB starting at segment:0000 of conventional memory.
std::span<uint8_t, 65536> SegmentBytes(uint16_t segment);

// ---- XMS driver (INT 2Fh AX=4300h/4310h, then far calls) -------------------
struct XmsRegisters {
  uint16_t ax = 0;  // AH = function on entry, result on return
  uint16_t bx = 0;  // BL = error code on failure
  uint16_t dx = 0;
  const uint8_t* dsSi = nullptr;  // function 0Bh: the move record
};
uint8_t XmsInstallationCheck();  // AL: 80h when a driver is installed
void XmsEntryPoint(uint16_t& segment, uint16_t& offset);
void XmsCall(XmsRegisters& regs);

// ---- Program heap ----------------------------------------------------------
// The run-time library's heap: at most 100,000 bytes. A block returns its
// bytes to the heap when it goes out of scope.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(HeapBlock&& other) noexcept;
  HeapBlock& operator=(HeapBlock&& other) noexcept;
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock();
  std::span<uint8_t> bytes() const { return {data_.get(), size_}; }

 private:
  friend std::optional<HeapBlock> HeapAllocate(std::size_t size);
  std::unique_ptr<uint8_t[]> data_;
  std::size_t size_ = 0;
};
std::optional<HeapBlock> HeapAllocate(std::size_t size);
std::size_t HeapFreeBytes();

// ---- DOS files (read only) -------------------------------------------------
// Names are looked up in the program's data directory (its current directory),
// without regard to case as DOS does: the name as spelt when it is there, else
// one that differs from it only in case. A name is one file of that directory
// (no path). Open returns 0 and a handle, or the DOS error (2: file not found,
// 3: path not found, 5: access denied). Read returns the number of bytes
// read, fewer at the end of the file.
uint16_t FileOpen(std::string_view name, uint16_t& handle);
std::size_t FileRead(uint16_t handle, std::span<uint8_t> into);
void FileClose(uint16_t handle);

// ---- Text console ----------------------------------------------------------
void ConsoleClear();
void ConsoleWriteLine(std::string_view text);
// One key without echo and without Enter; nullopt at the end of input.
std::optional<char> ConsoleReadKey();

// ---- Run-time library: program end -----------------------------------------
// The one exit hook runs at every end of the program (normal or not).
void SetExitHook(void (*hook)());
// Ends the program with an exit code. Unwinds to the host; never returns.
[[noreturn]] void Terminate(int exitCode);
// The run-time error report: "Runtime error <code> at <location>." and the
// code as exit status.
[[noreturn]] void RunError(int code, std::string_view location);

// ---- Sound output ----------------------------------------------------------
// The host's audio device as a sound card's DMA stream: the music kit renders
// into it and asks how much of it the listener has heard. A sample is one
// moment of the stream and holds every channel's value (SDL counts them so):
// a stereo 16-bit sample is 4 bytes.
struct AudioFormat {
  int rate = 44100;       // samples per second
  int channels = 2;       // 1 or 2
  bool sixteenBit = true; // signed 16-bit, else unsigned 8-bit
};
class AudioSource {
 public:
  // Called from the audio thread (live) or from the clock (headless); fills
  // `out` with interleaved samples in the opened format.
  virtual void Render(std::span<uint8_t> out) = 0;
  // The same for samples that nobody hears: the source goes on exactly as
  // Render would, but `out` may keep whatever it holds.
  virtual void RenderUnheard(std::span<uint8_t> out) { Render(out); }

 protected:
  ~AudioSource() = default;
};
// False when no audio output can be opened on this host.
bool AudioOpen(const AudioFormat& format, AudioSource& source);
void AudioClose();
// True when no sound of this run is ever heard or kept (a capture that
// records none): only the stream's position matters.
bool AudioUnheard();
// Samples of the open stream that the listener has heard by now, counted
// from AudioOpen. Also a poll.
uint64_t AudioHeardSamples();

// ---- Work ahead ------------------------------------------------------------
// A sequence of blocks in which each block depends only on the ones before
// it, not on when it is asked for (the samples of a module played from its
// start). A host with processors to spare may make them ahead of time.
class BlockMaker {
 public:
  virtual void Make(std::span<std::byte> block) = 0;

 protected:
  ~BlockMaker() = default;
};
class BlocksAhead {
 public:
  // Stops making blocks; the ones not taken are dropped.
  virtual ~BlocksAhead() = default;
  // The next block in order, valid until the next call.
  virtual std::span<const std::byte> Next() = 0;
};
// Starts making blocks of `blockBytes` with `maker`, which the caller must
// not touch until the result is gone. Null when this host makes nothing
// ahead: the caller then makes each block when it needs it.
std::unique_ptr<BlocksAhead> MakeAhead(BlockMaker& maker, std::size_t blockBytes);

// ---- A wait without end ----------------------------------------------------
// The program waits for something that will never come; `what` says what.
// Where a key can still end the wait (a person at the show, a key the
// script has yet to press) the wait goes on, as on the original machine;
// where none can (a capture, the run ahead to a start point) the program
// ends here with status kExitEndlessWait and the host tells `what`.
void WaitNeverEnds(std::string_view what);
inline constexpr int kExitEndlessWait = os::kExitEndlessWait;

// ---- Tracing ---------------------------------------------------------------
// A named event of the show (for example a scene starting), for the capture
// log. Costs nothing in the live host.
void TraceEvent(std::string_view text);

}  // namespace pc
