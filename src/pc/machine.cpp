// The emulated PC: clock and retrace, BIOS keyboard buffer, DOS memory and
// files, the XMS driver, the program heap, console and program end. One file
// past 500 lines because these services share one machine state and its
// reset; each is a short section of its own below.
#include "pc/machine.h"


#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include "pc/vga.h"
#include "os/files.h"

namespace pc {

namespace {

// Thrown by Terminate; caught by RunProgram.
struct ProgramEnd {
  int exitCode;
};

using File = os::File;

constexpr uint16_t kKeyBufferStart = 0x1E;  // BIOS keyboard buffer 0040:001E..003D
constexpr uint32_t kKeyBufferKeys = 15;     // the buffer holds 15 keys
constexpr std::size_t kConventionalBytes = 0x110000;  // 1 MB and the wrap area
constexpr uint16_t kDosPoolSegment = 0x1000;
constexpr int kFreePolls = 8;  // polls after a wait that take no time
constexpr std::size_t kHeapLimit = 100'000;

struct DosBlock {
  uint16_t segment;
  uint16_t paragraphs;
};

struct Machine {
  Host* host = nullptr;
  MachineConfig config;
  vga::Vga vga;
  vga::ScanCache scanCache;
  uint32_t nextRetrace = 0;
  uint32_t currentRetrace = 0;
  int pollsSinceWait = 0;
  uint8_t lastStatus = 0xFF;
  std::vector<uint8_t> conventional = std::vector<uint8_t>(kConventionalBytes);
  std::vector<DosBlock> dosBlocks;
  uint32_t dosEndSegment = kDosPoolSegment;
  std::map<uint16_t, std::vector<uint8_t>> xmsBlocks;
  uint16_t nextXmsHandle = 1;
  uint32_t xmsFreeKb = 0;
  std::size_t heapInUse = 0;
  std::map<uint16_t, File> files;
  uint16_t nextFileHandle = 5;
  std::string fileFailure;  // see FileFailure
  void (*exitHook)() = nullptr;
  bool ending = false;
};

// The BIOS keyboard buffer lives outside the machine so that any thread can
// add a key. It is circular with 16 slots and holds at most 15 keys.
struct Keyboard {
  std::mutex lock;
  std::deque<uint16_t> keys;  // BIOS key words
  uint32_t taken = 0;
  bool inputEnded = false;
};
Keyboard keyboard;

std::unique_ptr<Machine> machine;

Machine& M() { return *machine; }

[[noreturn]] void Stop() { throw ProgramEnd{M().host->StopExitCode()}; }

// Brings the machine up to the host's clock: every retrace start passed since
// the last call is reported to the host in order.
void Sync() {
  Machine& m = M();
  if (!m.ending && m.host->StopRequested()) Stop();
  const int64_t now = m.host->Now();
  while (RetraceStart(m.nextRetrace) <= now) {
    m.currentRetrace = m.nextRetrace++;
    m.host->RetraceBegan(m.currentRetrace);
  }
}

void Advance(int64_t t) {
  M().host->SleepUntil(t);
  Sync();
}

// A query that a wait loop repeats. The first few after a retrace wait are
// free (a retrace's own key and music tests); beyond them the loop is spinning,
// and each further poll lets a little time pass instead of burning the CPU.
void Poll() {
  Machine& m = M();
  Sync();
  if (++m.pollsSinceWait > kFreePolls) Advance(m.host->Now() + m.host->PollStep());
}

uint8_t ReadInputStatus() {
  Machine& m = M();
  Sync();
  m.pollsSinceWait = 0;
  m.vga.ResetFlipFlop();
  auto status = [&] {
    const int64_t phase = m.host->Now() % kRetracePeriod;
    return phase < kRetraceLength ? uint8_t(0x09) : uint8_t(0x00);
  };
  uint8_t value = status();
  if (value == m.lastStatus) {
    // The program is polling the retrace bit: let time run to the next edge
    // and report the state that edge begins. A live host may wake later than
    // the short retrace lasts; the program still sees it happen.
    const int64_t now = m.host->Now();
    const int64_t retraceStart = now - now % kRetracePeriod;
    Advance(value ? retraceStart + kRetraceLength : retraceStart + kRetracePeriod);
    value = value ? uint8_t(0x00) : uint8_t(0x09);
  }
  m.lastStatus = value;
  return value;
}

uint8_t* Linear(uint32_t address) { return M().conventional.data() + address; }

void XmsMove(XmsRegisters& r) {
  Machine& m = M();
  const uint8_t* rec = r.dsSi;
  auto u32 = [&](int at) {
    return uint32_t(rec[at]) | uint32_t(rec[at + 1]) << 8 | uint32_t(rec[at + 2]) << 16 |
           uint32_t(rec[at + 3]) << 24;
  };
  auto u16 = [&](int at) { return uint16_t(rec[at] | rec[at + 1] << 8); };
  const uint32_t length = u32(0);
  auto resolve = [&](uint16_t handle, uint32_t offset, uint8_t* error) -> uint8_t* {
    if (handle == 0) {
      const uint32_t linear = (offset >> 16) * 16 + (offset & 0xFFFF);
      if (uint64_t(linear) + length > kConventionalBytes) return *error = 0xA7, nullptr;
      return Linear(linear);
    }
    auto it = m.xmsBlocks.find(handle);
    if (it == m.xmsBlocks.end()) return *error = 0xA3, nullptr;
    if (uint64_t(offset) + length > it->second.size()) return *error = 0xA7, nullptr;
    return it->second.data() + offset;
  };
  uint8_t error = 0;
  if (length % 2) error = 0xA7;
  uint8_t* src = error ? nullptr : resolve(u16(4), u32(6), &error);
  uint8_t* dst = error ? nullptr : resolve(u16(10), u32(12), &error);
  if (error) {
    r.ax = 0;
    r.bx = error;
    return;
  }
  std::memmove(dst, src, length);
  r.ax = 1;
}

}  // namespace

const char* DisplayModeName(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::Text: return "text";
    case DisplayMode::Mode13h: return "13h";
    case DisplayMode::Planar: return "planar";
    case DisplayMode::Vesa: return "vesa";
  }
  return "?";
}

// ---- ports and video -------------------------------------------------------

void OutByte(uint16_t port, uint8_t value) { M().vga.Out(port, value); }

void OutWord(uint16_t port, uint16_t value) {
  OutByte(port, uint8_t(value));
  OutByte(uint16_t(port + 1), uint8_t(value >> 8));
}

uint8_t InByte(uint16_t port) {
  if (port == 0x3DA) return ReadInputStatus();
  return M().vga.In(port);
}

std::span<uint8_t, 65536> VideoWindow() { return M().vga.Window(); }

void WriteVideo(uint16_t offset, uint8_t value) { M().vga.WriteWindow(offset, value); }

void SetVideoMode(uint8_t mode) { M().vga.SetMode(mode); }

uint16_t VesaSetMode(uint16_t mode) {
  Machine& m = M();
  if (!m.config.vesaPresent) return 0x4F02;  // no VESA BIOS: AX unchanged
  return m.vga.SetVesaMode(mode) ? 0x004F : 0x014F;
}

uint16_t VesaSetWindow(uint8_t window, uint16_t position) {
  Machine& m = M();
  if (!m.config.vesaPresent) return 0x4F05;
  if (window != 0) return 0x014F;
  return m.vga.SetBank(position) ? 0x004F : 0x014F;
}

void Scanout(Picture& picture) { M().vga.Scan(picture, M().currentRetrace); }

void Scanout(Picture& picture, uint32_t retrace) { M().vga.Scan(picture, retrace); }

bool ScanoutIfChanged(Picture& picture) {
  Machine& m = M();
  if (!m.scanCache.Changed(m.vga, m.currentRetrace) &&
      picture.rgb.size() == std::size_t(picture.width) * std::size_t(picture.height) * 3)
    return false;
  m.vga.Scan(picture, m.currentRetrace);
  return true;
}

std::shared_ptr<const VideoSnapshot> SnapshotIfChanged() {
  Machine& m = M();
  if (!m.scanCache.Changed(m.vga, m.currentRetrace)) return nullptr;
  return m.scanCache.Latest();
}

void Scanout(const VideoSnapshot& snapshot, Picture& picture) {
  vga::ScanPicture(snapshot.View(), picture);
}

DacEntry DacColour(uint8_t index) {
  const auto& e = M().vga.dac[index];
  return {e[0], e[1], e[2]};
}

// ---- keyboard --------------------------------------------------------------

void PressKey(BiosKey key) {
  std::lock_guard guard(keyboard.lock);
  if (keyboard.keys.size() < kKeyBufferKeys) keyboard.keys.push_back(key.word());
}

std::optional<char> TakeKey() {
  std::lock_guard guard(keyboard.lock);
  if (keyboard.keys.empty()) return std::nullopt;
  const char key = char(keyboard.keys.front() & 0xFF);
  keyboard.keys.pop_front();
  ++keyboard.taken;
  return key;
}

void EndKeyInput() {
  std::lock_guard guard(keyboard.lock);
  keyboard.inputEnded = true;
}

bool KeyInputEnded() {
  std::lock_guard guard(keyboard.lock);
  return keyboard.inputEnded && keyboard.keys.empty();
}

void WaitNeverEnds(std::string_view what) {
  Machine& m = M();
  if (!m.ending && m.host->EndsEndlessWait(what)) throw ProgramEnd{kExitEndlessWait};
}

bool KeyArrived() {
  std::lock_guard guard(keyboard.lock);
  return !keyboard.keys.empty();
}

uint16_t PeekBiosWord(uint16_t offset) {
  Poll();
  std::lock_guard guard(keyboard.lock);
  const uint32_t head = keyboard.taken % 16;
  const uint32_t tail = (keyboard.taken + uint32_t(keyboard.keys.size())) % 16;
  switch (offset) {
    case 0x1A: return uint16_t(kKeyBufferStart + 2 * head);
    case 0x1C: return uint16_t(kKeyBufferStart + 2 * tail);
    default: return 0;
  }
}

bool BiosKeyAvailable() {
  Poll();
  return KeyArrived();
}

uint32_t CurrentRetrace() { return M().currentRetrace; }

void PassTime() { Sync(); }

// ---- DOS memory ------------------------------------------------------------

bool DosAllocate(uint16_t paragraphs, uint16_t& segment) {
  Machine& m = M();
  std::sort(m.dosBlocks.begin(), m.dosBlocks.end(),
            [](const DosBlock& a, const DosBlock& b) { return a.segment < b.segment; });
  uint32_t candidate = kDosPoolSegment;
  for (const DosBlock& b : m.dosBlocks) {
    if (candidate + paragraphs <= b.segment) break;
    candidate = std::max<uint32_t>(candidate, b.segment + b.paragraphs);
  }
  if (candidate + paragraphs > m.dosEndSegment) return false;
  m.dosBlocks.push_back({uint16_t(candidate), paragraphs});
  segment = uint16_t(candidate);
  return true;
}

void DosFree(uint16_t segment) {
  auto& blocks = M().dosBlocks;
  std::erase_if(blocks, [&](const DosBlock& b) { return b.segment == segment; });
}

std::span<uint8_t, 65536> SegmentBytes(uint16_t segment) {
  return std::span<uint8_t, 65536>(Linear(uint32_t(segment) * 16), 65536);
}

// ---- XMS -------------------------------------------------------------------

uint8_t XmsInstallationCheck() { return M().config.xmsPresent ? 0x80 : 0x00; }

void XmsEntryPoint(uint16_t& segment, uint16_t& offset) {
  segment = 0xC800;  // where a driver would sit; only its presence matters
  offset = 0x0010;
}

void XmsCall(XmsRegisters& r) {
  Machine& m = M();
  const uint8_t function = uint8_t(r.ax >> 8);
  r.bx &= 0xFF00;
  switch (function) {
    case 0x00:
      r.ax = m.config.xmsVersion;
      r.bx = 0x0001;
      r.dx = 0;
      break;
    case 0x08: {
      const uint32_t kb = std::min<uint32_t>(m.xmsFreeKb, 0xFFFF);
      r.ax = uint16_t(kb);
      r.dx = uint16_t(kb);
      break;
    }
    case 0x09:
      if (r.dx > m.xmsFreeKb || m.nextXmsHandle == 0) {
        r.ax = 0;
        r.bx |= 0xA0;
        break;
      }
      m.xmsFreeKb -= r.dx;
      m.xmsBlocks[m.nextXmsHandle] = std::vector<uint8_t>(std::size_t(r.dx) * 1024);
      r.dx = m.nextXmsHandle++;
      r.ax = 1;
      break;
    case 0x0A: {
      auto it = m.xmsBlocks.find(r.dx);
      if (it == m.xmsBlocks.end()) {
        r.ax = 0;
        r.bx |= 0xA2;
        break;
      }
      m.xmsFreeKb += uint32_t(it->second.size() / 1024);
      m.xmsBlocks.erase(it);
      r.ax = 1;
      break;
    }
    case 0x0B: XmsMove(r); break;
    default:
      r.ax = 0;
      r.bx |= 0x80;  // function not implemented
      break;
  }
}

// ---- heap ------------------------------------------------------------------

HeapBlock::HeapBlock(HeapBlock&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

HeapBlock& HeapBlock::operator=(HeapBlock&& other) noexcept {
  if (this != &other) {
    this->~HeapBlock();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

HeapBlock::~HeapBlock() {
  if (data_ && machine) machine->heapInUse -= size_;
  data_.reset();
  size_ = 0;
}

std::optional<HeapBlock> HeapAllocate(std::size_t size) {
  Machine& m = M();
  if (size > HeapFreeBytes()) return std::nullopt;
  HeapBlock block;
  block.data_ = std::make_unique<uint8_t[]>(size);
  block.size_ = size;
  m.heapInUse += size;
  return block;
}

std::size_t HeapFreeBytes() {
  const Machine& m = M();
  const std::size_t total = std::min<std::size_t>(m.config.heapBytes, kHeapLimit);
  return total > m.heapInUse ? total - m.heapInUse : 0;
}

// ---- files -----------------------------------------------------------------

namespace {

// A DOS name names one file of the data directory: no drive, no path, no
// parent directory.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The entry of `dir` that DOS opens for `name`, which is not there as it is
// spelt: of the names that differ from it only in the case of letters, the
// first in byte order, so that the choice does not depend on the order in
// which the directory lists them.
std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view name,
                                            std::error_code& error) {
  std::optional<std::string> found;
  for (std::filesystem::directory_iterator it(os::PathOf(dir), error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = os::Utf8(it->path().filename());
    if (SameIgnoringCase(entry, name) && (!found || entry < *found)) found = entry;
  }
  return found;
}

}  // namespace

// DOS compares names without regard to case: the name as spelt is opened when
// it exists, else a name of the data directory that differs only in case.
uint16_t FileOpen(std::string_view name, uint16_t& handle) {
  Machine& m = M();
  if (!IsPlainName(name)) return 3;  // path not found
  std::string path = m.config.dataDir + "/" + std::string(name);
  // Not found (2) or access denied (5), as DOS says it.
  auto failure = [](const std::error_code& error) -> uint16_t {
    return error == std::errc::permission_denied ? 5 : 2;
  };
  // What the system said, where it is more than "not there" or "not yours".
  auto refused = [&](const std::error_code& error) {
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::permission_denied &&
        error != std::errc::operation_not_permitted)
      m.fileFailure = "cannot open '" + std::string(name) + "': " + error.message();
  };
  std::error_code error;
  std::filesystem::file_status info = std::filesystem::status(os::PathOf(path), error);
  if (error) {
    refused(error);
    if (error != std::errc::no_such_file_or_directory) return failure(error);
    const std::optional<std::string> other = FindIgnoringCase(m.config.dataDir, name, error);
    refused(error);
    if (!other) return 2;
    path = m.config.dataDir + "/" + *other;
    info = std::filesystem::status(os::PathOf(path), error);
    refused(error);
    if (error) return failure(error);
  }
  if (!std::filesystem::is_regular_file(info)) return 5;
  File f(os::OpenFile(path, "rb"));
  if (!f) {
    const int code = errno;
    refused(std::error_code(code, std::generic_category()));
    return code == ENOENT ? 2 : 5;
  }
  handle = m.nextFileHandle++;
  m.files[handle] = std::move(f);
  return 0;
}

std::size_t FileRead(uint16_t handle, std::span<uint8_t> into) {
  auto& files = M().files;
  auto it = files.find(handle);
  if (it == files.end() || into.empty()) return 0;
  return std::fread(into.data(), 1, into.size(), it->second.get());
}

void FileClose(uint16_t handle) { M().files.erase(handle); }

// ---- console, program end, sound, tracing ----------------------------------

// The console writes into the text screen through the BIOS, and the host
// mirrors it (on the terminal, or into the capture's console record). In a
// graphics mode the text reaches only the mirror.
void ConsoleClear() {
  Machine& m = M();
  if (m.vga.Display() == DisplayMode::Text) m.vga.ClearText();
  m.host->ConsoleClear();
}

void ConsoleWriteLine(std::string_view text) {
  Machine& m = M();
  if (m.vga.Display() == DisplayMode::Text) {
    for (char c : text) m.vga.Teletype(uint8_t(c));
    m.vga.Teletype('\r');
    m.vga.Teletype('\n');
  }
  m.host->ConsoleWriteLine(text);
}

std::optional<char> ConsoleReadKey() {
  Sync();
  auto key = M().host->ConsoleReadKey();
  Sync();
  return key;
}

void SetExitHook(void (*hook)()) { M().exitHook = hook; }

void Terminate(int exitCode) { throw ProgramEnd{exitCode}; }

void RunError(int code, std::string_view location) {
  ConsoleWriteLine("Runtime error " + std::to_string(code) + " at " + std::string(location) + ".");
  Terminate(code);
}

bool AudioOpen(const AudioFormat& format, AudioSource& source) {
  return M().host->AudioOpen(format, source);
}

void AudioClose() { M().host->AudioClose(); }

bool AudioUnheard() { return M().host->AudioUnheard(); }

uint64_t AudioHeardSamples() {
  Poll();
  return M().host->AudioHeardSamples();
}

std::unique_ptr<BlocksAhead> MakeAhead(BlockMaker& maker, std::size_t blockBytes) {
  return M().host->MakeAhead(maker, blockBytes);
}

void TraceEvent(std::string_view text) { M().host->TraceEvent(M().currentRetrace, text); }

// ---- running a program -----------------------------------------------------

int RunProgram(Host& host, const MachineConfig& config, void (*program)()) {
  machine = std::make_unique<Machine>();
  {
    std::lock_guard guard(keyboard.lock);
    keyboard.keys.clear();
    keyboard.taken = 0;
    keyboard.inputEnded = false;
  }
  Machine& m = *machine;
  m.host = &host;
  m.config = config;
  m.xmsFreeKb = config.xmsFreeKb;
  m.dosEndSegment = std::min<uint32_t>(kDosPoolSegment + config.dosFreeKb * 64, 0xA000);
  int exitCode = 0;
  try {
    Sync();
    program();
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  // The exit hook runs at every end; a stop during it still ends the program.
  m.ending = true;
  if (m.exitHook) {
    try {
      m.exitHook();
    } catch (const ProgramEnd&) {
    }
  }
  m.files.clear();
  return exitCode;
}

std::string FileFailure() { return machine ? machine->fileFailure : std::string(); }

MachineReport Report() {
  const Machine& m = M();
  return {uint32_t(m.xmsBlocks.size()), uint32_t(m.dosBlocks.size()), m.heapInUse,
          uint32_t(m.files.size())};
}

}  // namespace pc
