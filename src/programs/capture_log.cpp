/*
 * Hashes the picture of each retrace and writes the hash, with the mode, music position and key
 * state, as one line of text. Crc32 chooses between carry-less folding, the ARM instructions and
 * plain zlib by processor and size, and all three give the same value. CaptureLog keeps the last
 * CRC so that an unchanged picture is not hashed again. LogRun connects a log to a host's
 * callbacks; RunCapture plays the program to its end and leaves the exit line to its callback.
 */
#include "programs/capture_log.h"

#include "frame/frame.h"
#include "os/cpu.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZD_CRC_FOLDING 1
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#include "os/os.h"

#include <arm_acle.h>

#include <cstring>
#define ZD_CRC_ARM 1
#endif


namespace {

#ifdef ZD_CRC_FOLDING
// Lets the marked functions use instructions the rest of the build may not assume, so they may run
// only after kCanFold has been tested.
#define ZD_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

ZD_CRC_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One 128-bit lane folded forward over the constants k and combined with the
// next one.
ZD_CRC_TARGET inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  // Each 64-bit half of the lane is multiplied by its own half of k; a carry-less product fits in
  // 128 bits, so XOR joins both with the next block without loss.
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), low), next);
}

// CRC-32 (zlib's polynomial, reflected) of a multiple of 16 bytes, at least
// 64, by folding with carry-less multiplication: the picture of every
// retrace is hashed, so this is most of the cost of a log. `crc` is the
// running value before the final inversion, as inside zlib.
ZD_CRC_TARGET uint32_t FoldCrc(const uint8_t* data, std::size_t size, uint32_t crc) {
  alignas(16) static constexpr uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static constexpr uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static constexpr uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static constexpr uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = Load(data), x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
  // A CRC is linear, so XORing the running value into the first four bytes is the same as starting
  // from it.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  data += 64;
  size -= 64;
  // Each lane meets the block 64 bytes further on, so the four do not wait for one another.
  while (size >= 64) {
    x1 = Fold(x1, x0, Load(data));
    x2 = Fold(x2, x0, Load(data + 16));
    x3 = Fold(x3, x0, Load(data + 32));
    x4 = Fold(x4, x0, Load(data + 48));
    data += 64;
    size -= 64;
  }
  // Four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // x1 holds the earliest bytes, so the lanes must be folded in this order, each step moving 16
  // bytes on.
  x1 = Fold(x1, x0, x2);
  x1 = Fold(x1, x0, x3);
  x1 = Fold(x1, x0, x4);
  // At most three rounds: of 112 bytes, 64 are in the lanes and 48 remain here. A size that is no
  // multiple of 16 would lose its tail.
  while (size >= 16) {
    x1 = Fold(x1, x0, Load(data));
    data += 16;
    size -= 16;
  }
  // 128 bits to 64, then Barrett reduction to 32.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x00), x2);
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, x3), x0, 0x10), x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, x2), 1));
}

// Tested once at start-up. A Crc32 call from an earlier static initializer would see false and use
// zlib, with the same result.
const bool kCanFold = cpu::Has(cpu::Feature::Pclmul) && cpu::Has(cpu::Feature::Sse41);
#endif

#ifdef ZD_CRC_ARM
// CRC-32 with the processor's own instructions, which compute zlib's
// polynomial: eight bytes an instruction, then the rest one at a time.
// `crc` is the running value, as in FoldCrc.
__attribute__((target("+crc"))) uint32_t ArmCrc(const uint8_t* data, std::size_t size, uint32_t crc) {
  // 45 bytes take one round here, one of eight bytes and five single ones.
  for (; size >= 32; data += 32, size -= 32) {
    uint64_t words[4];
    // The copy allows data at any alignment.
    std::memcpy(words, data, sizeof words);
    crc = __crc32d(__crc32d(__crc32d(__crc32d(crc, words[0]), words[1]), words[2]), words[3]);
  }
  for (; size >= 8; data += 8, size -= 8) {
    uint64_t word;
    std::memcpy(&word, data, sizeof word);
    crc = __crc32d(crc, word);
  }
  for (; size > 0; ++data, --size) crc = __crc32b(crc, *data);
  return crc;
}

const bool kCanArmCrc = os::ProcessorHasArmCrc32();
#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
#ifdef ZD_CRC_FOLDING
  if (kCanFold && size >= 64) {
    const std::size_t folded = size & ~std::size_t(15);
    // zlib's public value is inverted at both ends while FoldCrc works on the raw one, hence the
    // two inversions; the result can then be continued by zlib. Of 100 bytes, 96 are folded and 4
    // are left for crc32_z.
    crc = ~FoldCrc(data, folded, ~uint32_t(crc));
    data += folded;
    size -= folded;
  }
#elif defined(ZD_CRC_ARM)
  if (kCanArmCrc) return ~ArmCrc(data, size, ~uint32_t(crc));
#endif
  return uint32_t(crc32_z(crc, data, size));
}

uint32_t PictureCrc(const pc::Picture& picture) {
  if (picture.rgb.empty()) return 0;
  return Crc32(picture.rgb.data(), picture.rgb.size());
}

RetraceState CurrentRetraceState() { return {PeekMusicStatus(), pc::KeyArrived()}; }

void CaptureLog::Retrace(uint32_t n, const pc::Picture& picture, bool changed) {
  // The first picture is hashed even when `changed` is false, as there is no earlier CRC to
  // repeat. Line does not touch crc_, so `changed` is relative to the last Retrace.
  if (changed || !crcKnown_) crc_ = PictureCrc(picture);
  crcKnown_ = true;
  Line(n, CurrentRetraceState(), picture.mode, crc_);
}

void CaptureLog::Line(uint32_t n, const RetraceState& state, pc::DisplayMode mode, uint32_t crc) {
  const MusicStatus& music = state.music;
  const int key = state.key ? 1 : 0;
  // Without music three dashes stand for order, row and volume, so a line has seven fields either
  // way.
  if (music.playing) {
    std::fprintf(out_, "%u %s %u %u %u %d %08x\n", n, pc::DisplayModeName(mode), music.order,
                 music.row, music.volume, key, crc);
  } else {
    std::fprintf(out_, "%u %s - - - %d %08x\n", n, pc::DisplayModeName(mode), key, crc);
  }
}

void CaptureLog::Event(uint32_t n, std::string_view text) {
  // The length is passed because a string_view need not end in a zero byte.
  std::fprintf(out_, "# %u %.*s\n", n, int(text.size()), text.data());
}

void LogRun(CaptureLog& log, pc::HeadlessHost& host, pc::Picture& picture) {
  // The scan is an argument, so it is finished before Retrace reads the picture. Log and picture
  // are held by reference and must outlive the host's use of the callbacks.
  host.onRetrace = [&log, &picture](uint32_t n) { log.Retrace(n, picture, pc::ScanoutIfChanged(picture)); };
  host.onTrace = [&log](uint32_t n, std::string_view text) { log.Event(n, text); };
}

void LogRun(CaptureLog& log, pc::LiveSettings& settings) {
  settings.onRetrace = [&log](const pc::LiveSettings::Retrace& r) { log.Retrace(r.retrace, r.picture, r.changed); };
  settings.onTrace = [&log](uint32_t n, std::string_view text) { log.Event(n, text); };
}

CaptureEnd RunCapture(pc::HeadlessHost& host, const pc::MachineConfig& machine,
                      const std::function<void(int exitCode, uint32_t retrace)>& ended) {
  CaptureEnd end;
  end.exitCode = pc::RunProgram(host, machine, RunZephyrDive);
  // Called before the screen is held, so that the exit is logged at the retrace where the program
  // ended and not at the later end.retrace count.
  ended(end.exitCode, pc::CurrentRetrace());
  host.HoldScreen();
  end.lastRetrace = pc::CurrentRetrace();
  host.FlushAudio();
  return end;
}
