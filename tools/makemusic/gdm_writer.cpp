/*
 * Checks a module and lays it out as one block of bytes: file header, order list, sample headers,
 * packed patterns, sample data. Write packs the patterns first, since their sizes decide where the
 * sample data starts, then allocates a zero-filled block and fills it at computed offsets. A
 * broken rule throws through Check before any bytes are returned. Note makes the note bytes that
 * PackPattern later verifies, with 0 kept free for a cell without a note.
 */
#include "gdm_writer.h"

#include <algorithm>
#include <stdexcept>

namespace gdm {

namespace {

constexpr std::size_t kHeaderBytes = 157;
constexpr std::size_t kSampleHeaderBytes = 62;
constexpr std::size_t kMinimumFileBytes = 256;  // older libxmp will not load less by path
constexpr uint8_t kOriginalFormatS3m = 3;

// Low byte first. Bits above the sixteenth are lost, which is why PackPattern checks its length
// before storing it.
void Put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = uint8_t(v >> (8 * i));
}

// Longer text is cut at the width with no closing zero; shorter text relies on the block being
// zero-filled.
void PutText(std::vector<uint8_t>& out, std::size_t at, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width && i < text.size(); ++i) out[at + i] = uint8_t(text[i]);
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument(what);
}

void CheckEffect(uint8_t effect, uint8_t param) {
  switch (effect) {
    case kPortaUp:
    // In S3M, parameters from E0 up mean fine slides instead.
    case kPortaDown: Check(param > 0 && param < 0xE0, "portamento needs 01..DF"); break;
    case kTonePorta:
    case kVibrato:
    case kArpeggio: Check(param != 0, "no effect may rely on effect memory"); break;
    // 0x01 and 0x20 slide one way, 0x1F and 0xF2 are fine slides; 0x12 names both directions and
    // is refused.
    case kVolumeSlide:
      Check(param != 0 && ((param & 0x0F) == 0 || (param & 0xF0) == 0 || (param & 0x0F) == 0x0F ||
                           (param & 0xF0) == 0xF0),
            "a volume slide takes one nibble or a fine nibble");
      break;
    // 0x10 would be row 10 when read as decimal digits but row 16 when read as binary.
    case kPatternBreak: Check(param <= 9, "a pattern break reads alike only for rows 0..9"); break;
    case kPositionJump: break;  // to any order
    case kExtended: Check((param >> 4) == 0xC || (param >> 4) == 0xD, "only note cut and delay"); break;
    case kSetSpeed: Check(param >= 1, "speed 1..255"); break;
    case kRetrigger: Check((param >> 4) == 0 && param != 0, "retrigger 01..0F"); break;
    case kGlobalVolume: Check(param <= 64, "global volume 0..64"); break;
    case kSetTempo: Check(param >= 32, "tempo 32..255"); break;
    case kNoEffect: break;
    default: Check(false, "effect not used by this writer");
  }
}

// A row is a run of events closed by a zero byte, so a pattern with no events takes 2 + 64 = 66
// bytes.
std::vector<uint8_t> PackPattern(const Pattern& p, std::size_t samples) {
  std::vector<uint8_t> out = {0, 0};  // the length, filled in below
  for (int row = 0; row < kRows; ++row) {
    for (int ch = 0; ch < p.channels; ++ch) {
      const Cell& c = p.at(row, ch);
      if (c.empty()) continue;
      const bool noteByte = c.note != 0 || c.sample != 0;
      const bool effects = c.effect != kNoEffect || c.volume >= 0;
      if (c.note) {
        Check((c.note & 0x0F) >= 1 && (c.note & 0x0F) <= 12 && (c.note >> 4) <= 7, "bad note");
      }
      Check(c.sample <= samples, "sample out of range");
      Check(c.volume <= 64, "volume 0..64");
      CheckEffect(c.effect, c.param);
      // A cell that is not empty sets 0x20 or 0x40, so this byte cannot be mistaken for the zero
      // that ends a row, even on channel 0. Note 60 with sample 1 at volume 64 on channel 0 packs
      // as 60 41 01 4C 40 in hex.
      out.push_back(uint8_t(ch | (noteByte ? 0x20 : 0) | (effects ? 0x40 : 0)));
      if (noteByte) {
        out.push_back(c.note);
        out.push_back(c.sample);
      }
      if (c.effect != kNoEffect) {
        // Effect channel 0; bit 5 announces the volume that follows.
        out.push_back(uint8_t(c.effect | (c.volume >= 0 ? 0x20 : 0)));
        out.push_back(c.param);
      }
      if (c.volume >= 0) {
        out.push_back(uint8_t(0x0C | 0x40));  // effect channel 1
        out.push_back(uint8_t(c.volume));
      }
    }
    out.push_back(0);
  }
  Check(out.size() <= 0xFFFF, "pattern too large");
  // The stored length counts its own two bytes.
  Put16(out, 0, uint32_t(out.size()));
  return out;
}

}  // namespace

uint8_t Note(int midi) {
  Check(midi >= 12 && midi < 108, "note " + std::to_string(midi) + " out of the eight octaves");
  // 60 gives 16 * 4 + 0 + 1 = 0x41. The lowest note, 12, gives 0x01 and the highest, 107, gives
  // 0x7C.
  return uint8_t(16 * (midi / 12 - 1) + midi % 12 + 1);
}

std::vector<uint8_t> Write(const Module& m) {
  const std::size_t channels = m.pan.size();
  Check(channels >= 1 && channels <= 32, "1..32 channels");
  // Order and pattern counts are stored less one in a byte, which makes room for 256. Samples stop
  // at 255 because cells number them from 1 in a byte.
  Check(!m.orders.empty() && m.orders.size() <= 256, "1..256 orders");
  Check(!m.patterns.empty() && m.patterns.size() <= 256, "1..256 patterns");
  Check(!m.samples.empty() && m.samples.size() <= 255, "1..255 samples");
  Check(m.tempo >= 32 && m.speed >= 1, "speed and tempo");
  for (uint8_t pan : m.pan) Check(pan <= 15, "pan 0..15");
  for (uint8_t order : m.orders) Check(order < m.patterns.size(), "order names no pattern");

  std::vector<std::vector<uint8_t>> packed;
  for (const Pattern& p : m.patterns) {
    Check(p.channels == int(channels), "pattern width");
    packed.push_back(PackPattern(p, m.samples.size()));
  }

  const std::size_t orderOffset = kHeaderBytes;
  const std::size_t sampleHeaderOffset = orderOffset + m.orders.size();
  const std::size_t patternOffset = sampleHeaderOffset + kSampleHeaderBytes * m.samples.size();
  std::size_t sampleDataOffset = patternOffset;
  for (const auto& p : packed) sampleDataOffset += p.size();
  std::size_t end = sampleDataOffset;
  for (const Sample& s : m.samples) end += s.data.size();

  // The zero fill also supplies the header fields that are not set below and the tail of a file
  // shorter than the minimum.
  std::vector<uint8_t> out(std::max(end, kMinimumFileBytes), 0);
  out[0] = 'G', out[1] = 'D', out[2] = 'M', out[3] = 0xFE;
  PutText(out, 4, m.title, 32);
  PutText(out, 36, m.musician, 32);
  out[68] = 0x0D, out[69] = 0x0A, out[70] = 0x1A;
  out[71] = 'G', out[72] = 'M', out[73] = 'F', out[74] = 'S';
  out[75] = 1, out[76] = 0;  // format version 1.0
  Put16(out, 77, 0);         // tracker: the converter
  out[79] = 1, out[80] = 0;
  for (std::size_t ch = 0; ch < 32; ++ch) out[81 + ch] = ch < channels ? m.pan[ch] : 255;
  out[113] = 64;  // master volume
  out[114] = m.speed;
  out[115] = m.tempo;
  Put16(out, 116, kOriginalFormatS3m);
  Put32(out, 118, uint32_t(orderOffset));
  out[122] = uint8_t(m.orders.size() - 1);
  Put32(out, 123, uint32_t(patternOffset));
  out[127] = uint8_t(m.patterns.size() - 1);
  Put32(out, 128, uint32_t(sampleHeaderOffset));
  Put32(out, 132, uint32_t(sampleDataOffset));
  out[136] = uint8_t(m.samples.size() - 1);

  std::copy(m.orders.begin(), m.orders.end(), out.begin() + std::ptrdiff_t(orderOffset));

  std::size_t header = sampleHeaderOffset;
  std::size_t data = sampleDataOffset;
  // No offset is stored per sample, so the data must follow in the order of the headers and
  // without gaps.
  for (const Sample& s : m.samples) {
    Check(s.volume <= 64, "sample volume 0..64");
    // A looped sample needs at least one byte of data, since its start must lie below the size; an
    // unlooped one may be empty.
    Check(!s.looped || s.loopStart < s.data.size(), "loop inside the sample");
    PutText(out, header, s.name, 32);
    Put32(out, header + 45, uint32_t(s.data.size()));
    Put32(out, header + 49, s.looped ? s.loopStart : 0);
    // Stored as one past the exclusive end: both players then loop to the
    // last byte of the data.
    Put32(out, header + 53, s.looped ? uint32_t(s.data.size() + 1) : 0);
    // Bit 0 marks the loop; bit 2 goes with the default volume stored at offset 60.
    out[header + 57] = uint8_t(0x04 | (s.looped ? 0x01 : 0x00));
    Put16(out, header + 58, s.c4Rate);
    out[header + 60] = s.volume;
    out[header + 61] = 255;  // no default pan
    std::copy(s.data.begin(), s.data.end(), out.begin() + std::ptrdiff_t(data));
    header += kSampleHeaderBytes;
    data += s.data.size();
  }

  std::size_t at = patternOffset;
  for (const auto& p : packed) {
    std::copy(p.begin(), p.end(), out.begin() + std::ptrdiff_t(at));
    at += p.size();
  }
  return out;
}

}  // namespace gdm
