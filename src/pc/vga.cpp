// The emulated VGA: 256 KB of video memory in four planes, the DAC, the
// sequencer, CRTC and attribute controller registers that the show programs,
// the BIOS mode set, a VESA 640x400 mode with a 64 KB bank window, and the
// scanout that turns all of it into the picture on the monitor. One file past
// 500 lines because the registers, the memory and the scanout are one device
// whose parts read each other's state at every access.
#include "pc/vga.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::vga {

namespace {

// The standard VGA 256-colour default palette that the BIOS loads with a
// mode set: 16 EGA colours, 16 greys, three 24-hue rings at three
// saturations in three intensities, and 8 black entries.
constexpr std::array<std::array<uint8_t, 3>, 256> MakeDefaultPalette() {
  std::array<std::array<uint8_t, 3>, 256> p{};
  constexpr uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                  {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                  {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) p[i] = {ega[i][0], ega[i][1], ega[i][2]};
  constexpr uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {grey[i], grey[i], grey[i]};
  // Component levels a < b < c < d < e of each ring.
  constexpr uint8_t rings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Hue steps from blue through magenta, red, yellow, green, cyan back to blue,
  // as indices into a..e for red, green and blue.
  constexpr uint8_t hue[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                  {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                  {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                  {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int r = 0; r < 9; ++r)
    for (int h = 0; h < 24; ++h)
      p[32 + 24 * r + h] = {rings[r][hue[h][0]], rings[r][hue[h][1]], rings[r][hue[h][2]]};
  return p;  // 248..255 stay black
}

}  // namespace

const Dac kDefaultPalette = MakeDefaultPalette();

namespace {

// The 64 colours of the EGA that the BIOS loads into DAC entries 0..63 for
// the text mode: index bits r g b R G B (5..0), each component 42 for its
// high bit plus 21 for its low bit.
constexpr std::array<std::array<uint8_t, 3>, 64> MakeTextPalette() {
  std::array<std::array<uint8_t, 3>, 64> p{};
  for (int i = 0; i < 64; ++i) {
    auto level = [&](int high, int low) { return uint8_t(42 * ((i >> high) & 1) + 21 * ((i >> low) & 1)); };
    p[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
  return p;
}

constexpr auto kTextPalette = MakeTextPalette();

// The attribute controller's 16 palette registers for the text mode: the
// EGA colours, with brown (6) taking the dark yellow's low green.
constexpr uint8_t kTextAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr uint8_t kLightGreyOnBlack = 0x07;

}  // namespace

Vga::Vga() { SetMode(0x03); }

void Vga::Reset() { *this = Vga{}; }

void Vga::SetMode(uint8_t newMode) {
  std::fill(memory.begin(), memory.end(), uint8_t(0));
  dacWriteIndex = dacReadIndex = 0;
  dacWriteComponent = dacReadComponent = 0;
  sequencer = {};
  crtc = {};
  attribute = {};
  attributeIndex = 0x20;  // palette address source set: display enabled
  attributeFlipFlop = false;
  vesa = false;
  bank = 0;
  if (newMode == 0x13) {
    dac = kDefaultPalette;
    sequencer[0x02] = 0x0F;  // map mask: all planes
    sequencer[0x04] = 0x0E;  // chain-4, extended memory
    crtc[0x13] = 0x28;       // offset: 320 bytes per line
    crtc[0x14] = 0x40;       // doubleword addressing
    crtc[0x17] = 0xA3;
    attribute[0x10] = 0x41;
    mode = Mode::Graphics;
    return;
  }
  // Mode 03h. Only the first 64 DAC entries are loaded; the attribute
  // palette reaches no others.
  mode = Mode::Text;
  std::copy(kTextPalette.begin(), kTextPalette.end(), dac.begin());
  sequencer[0x00] = 0x03;
  sequencer[0x01] = 0x00;  // 9-dot characters
  sequencer[0x02] = 0x03;  // planes 0 and 1: characters and attributes
  sequencer[0x04] = 0x02;  // odd/even addressing, extended memory
  crtc[0x09] = 0x4F;       // 16 scan lines a character
  crtc[0x0A] = 0x0D;       // cursor: scan lines 13..14
  crtc[0x0B] = 0x0E;
  crtc[0x13] = 0x28;  // offset: 80 characters a row
  crtc[0x14] = 0x1F;
  crtc[0x17] = 0xA3;  // word addressing
  std::copy(std::begin(kTextAttributePalette), std::end(kTextAttributePalette), attribute.begin());
  attribute[0x10] = 0x0C;  // blinking, line-graphics ninth column
  attribute[0x12] = 0x0F;
  attribute[0x13] = 0x08;  // no panning in 9-dot mode
  // The character set goes into plane 2, 32 lines a glyph; the page is blank.
  for (std::size_t c = 0; c < 256; ++c)
    for (std::size_t line = 0; line < 16; ++line) memory[4 * (32 * c + line) + 2] = kRomFont[16 * c + line];
  for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
    TextByte(uint16_t(offset)) = ' ';
    TextByte(uint16_t(offset + 1)) = kLightGreyOnBlack;
  }
  cursorRow = cursorColumn = 0;
  PlaceCursor();
}

void Vga::PlaceCursor() {
  const uint16_t at = uint16_t(cursorRow * kTextColumns + cursorColumn);
  crtc[0x0E] = uint8_t(at >> 8);
  crtc[0x0F] = uint8_t(at);
}

void Vga::ScrollTextUp() {
  // The new last row takes the attribute of the cell at the cursor.
  const uint8_t fill = TextByte(uint16_t(2 * (cursorRow * kTextColumns + cursorColumn) + 1));
  constexpr uint16_t kRowBytes = 2 * kTextColumns;
  for (uint16_t at = 0; at < kRowBytes * (kTextRows - 1); ++at) TextByte(at) = TextByte(uint16_t(at + kRowBytes));
  for (uint16_t at = kRowBytes * (kTextRows - 1); at < kRowBytes * kTextRows; at += 2) {
    TextByte(at) = ' ';
    TextByte(uint16_t(at + 1)) = fill;
  }
}

void Vga::Teletype(uint8_t character) {
  auto lineFeed = [&] {
    if (cursorRow + 1 < kTextRows) {
      ++cursorRow;
    } else {
      ScrollTextUp();
    }
  };
  switch (character) {
    case 0x07: break;  // the bell only sounds
    case 0x08:
      if (cursorColumn > 0) --cursorColumn;
      break;
    case 0x0A: lineFeed(); break;
    case 0x0D: cursorColumn = 0; break;
    default:
      // The character only: the cell keeps its attribute.
      TextByte(uint16_t(2 * (cursorRow * kTextColumns + cursorColumn))) = character;
      if (++cursorColumn == kTextColumns) {
        cursorColumn = 0;
        lineFeed();
      }
      break;
  }
  PlaceCursor();
}

void Vga::ClearText() {
  for (uint16_t at = 0; at < 2 * kTextColumns * kTextRows; at += 2) {
    TextByte(at) = ' ';
    TextByte(uint16_t(at + 1)) = kLightGreyOnBlack;
  }
  cursorRow = cursorColumn = 0;
  PlaceCursor();
}

bool Vga::SetVesaMode(uint16_t vesaMode) {
  if (vesaMode != 0x100) return false;
  SetMode(0x13);
  vesa = true;
  bank = 0;
  return true;
}

bool Vga::SetBank(uint16_t position) {
  if (!vesa || position >= kMemorySize / 65536) return false;
  bank = position;
  return true;
}

std::span<uint8_t, 65536> Vga::Window() {
  const std::size_t base = vesa ? std::size_t(bank) * 65536 : 0;
  return std::span<uint8_t, 65536>(memory.data() + base, 65536);
}

void Vga::WriteWindow(uint16_t offset, uint8_t value) {
  if (vesa || Chained()) {
    Window()[offset] = value;
    return;
  }
  const uint8_t mask = sequencer[0x02];
  for (int plane = 0; plane < 4; ++plane)
    if (mask & (1 << plane)) memory[std::size_t(offset) * 4 + plane] = value;
}

void Vga::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case 0x3C0:
      if (!attributeFlipFlop) {
        attributeIndex = value & 0x3F;
      } else {
        attribute[attributeIndex & 0x1F] = value;
      }
      attributeFlipFlop = !attributeFlipFlop;
      break;
    case 0x3C4: sequencerIndex = value & 0x07; break;
    case 0x3C5: sequencer[sequencerIndex] = value; break;
    case 0x3C7:
      dacReadIndex = value;
      dacReadComponent = 0;
      break;
    case 0x3C8:
      dacWriteIndex = value;
      dacWriteComponent = 0;
      break;
    case 0x3C9:
      dacLatch[dacWriteComponent] = value & 0x3F;
      if (++dacWriteComponent == 3) {
        dac[dacWriteIndex] = dacLatch;
        ++dacWriteIndex;  // wraps 255 -> 0
        dacWriteComponent = 0;
      }
      break;
    case 0x3D4: crtcIndex = value & 0x1F; break;
    case 0x3D5: crtc[crtcIndex] = value; break;
    default: break;
  }
}

uint8_t Vga::In(uint16_t port) {
  switch (port) {
    case 0x3C0: return attributeIndex;
    case 0x3C1: return attribute[attributeIndex & 0x1F];
    case 0x3C5: return sequencer[sequencerIndex];
    case 0x3C7: return dacReadComponent == 0 ? 0x00 : 0x03;
    case 0x3C8: return dacWriteIndex;
    case 0x3C9: {
      const uint8_t v = dac[dacReadIndex][dacReadComponent];
      if (++dacReadComponent == 3) {
        ++dacReadIndex;
        dacReadComponent = 0;
      }
      return v;
    }
    case 0x3D5: return crtc[crtcIndex];
    default: return 0xFF;
  }
}

DisplayMode Vga::Display() const {
  if (mode == Mode::Text) return DisplayMode::Text;
  if (vesa) return DisplayMode::Vesa;
  return Chained() ? DisplayMode::Mode13h : DisplayMode::Planar;
}

std::span<const uint8_t> Vga::ShownMemory() const {
  const std::span<const uint8_t> all(memory);
  switch (Display()) {
    case DisplayMode::Text: {
      // The page from the start address, and the character set in plane 2.
      const uint32_t start = (uint32_t(crtc[0x0C]) << 8) | crtc[0x0D];
      const uint32_t end = 8 * (start + (kTextRows - 1) * uint32_t(crtc[0x13]) * 2 + kTextColumns);
      if (end > 4 * 65536) return all;
      return all.first(std::max<std::size_t>(end, 4 * 32 * 256));
    }
    case DisplayMode::Vesa: return all.first(640 * 400);
    case DisplayMode::Mode13h: return all.first(65536);
    case DisplayMode::Planar: break;
  }
  // Byte addressing without a wrap reads whole lines side by side: from the
  // first line's start to the last line's end.
  const uint32_t start = (uint32_t(crtc[0x0C]) << 8) | crtc[0x0D];
  const uint32_t pitchUnits = uint32_t(crtc[0x13]) * 2;
  const uint32_t shift = (attribute[0x13] & 0x0F) >> 1;
  const bool byteAddressing = !(crtc[0x14] & 0x40) && (crtc[0x17] & 0x40);
  const uint32_t first = 4 * start + shift;
  const uint32_t end = 4 * (start + 199 * pitchUnits) + shift + 320;
  if (byteAddressing && end <= memory.size()) return all.subspan(first, end - first);
  return all;
}

ScanView Vga::View(uint32_t retrace) const {
  const std::span<const uint8_t> shown = ShownMemory();
  const uint32_t base = shown.empty() ? 0 : uint32_t(shown.data() - memory.data());
  return {Display(), attributeIndex, sequencer, crtc, attribute, dac, shown, base, retrace};
}

void Vga::Scan(Picture& picture, uint32_t retrace) const { ScanPicture(View(retrace), picture); }

namespace {

// Copies into memory that another thread reads next: the stores go past
// this processor's caches, so that it need not first fetch the lines it
// overwrites from the reader's.
void CopyForReader(uint8_t* to, const uint8_t* from, std::size_t size) {
#if defined(__SSE2__)
  if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
    const std::size_t streamed = size & ~std::size_t(63);
    for (std::size_t at = 0; at < streamed; at += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + at), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + at + 48), d);
    }
    _mm_sfence();  // the stores are complete before the copy is handed out
    to += streamed;
    from += streamed;
    size -= streamed;
  }
#endif
  std::memcpy(to, from, size);
}

}  // namespace

struct ScanCache::Pool {
  static constexpr std::size_t kKept = 24;
  std::mutex lock;
  std::vector<std::unique_ptr<VideoSnapshot>> free;
};

ScanCache::ScanCache() : pool_(std::make_shared<Pool>()) {}

std::shared_ptr<const VideoSnapshot> ScanCache::Latest() {
  handedOut_ = true;
  return state_;
}

bool ScanCache::Changed(const Vga& vga, uint32_t retrace) {
  // Everything the scanout reads: the mode, the registers, the DAC and the
  // video memory the mode can show, compared piece by piece in place.
  const ScanView view = vga.View(retrace);
  const std::span<const uint8_t> shown = view.memory;
  // The text mode's picture also changes with the blink phases.
  const uint8_t phases =
      view.display == DisplayMode::Text
          ? uint8_t((retrace / kCursorBlinkRetraces) % 2 | (retrace / kCharacterBlinkRetraces) % 2 << 1)
          : 0;
  auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  VideoSnapshot* s = state_.get();
  // An empty piece of memory may have no address at all.
  if (s && s->display == view.display && s->phases == phases && s->memoryBase == view.memoryBase &&
      s->memory.size() == shown.size() && s->attributeIndex == vga.attributeIndex &&
      same(s->sequencer, vga.sequencer) && same(s->crtc, vga.crtc) && same(s->attribute, vga.attribute) &&
      same(s->dac, vga.dac) &&
      (shown.empty() || std::memcmp(s->memory.data(), shown.data(), shown.size()) == 0))
    return false;
  // A snapshot handed out stays as it is; the change goes into a copy that
  // nobody reads any more, or a new one.
  const bool forReader = handedOut_;
  if (!s || handedOut_) {
    std::unique_ptr<VideoSnapshot> copy;
    {
      std::lock_guard guard(pool_->lock);
      if (!pool_->free.empty()) {
        copy = std::move(pool_->free.back());
        pool_->free.pop_back();
      }
    }
    if (!copy) copy = std::make_unique<VideoSnapshot>();
    // The last reader gives the copy back (on its own thread).
    state_ = std::shared_ptr<VideoSnapshot>(copy.release(), [pool = pool_](VideoSnapshot* given) {
      std::unique_ptr<VideoSnapshot> back(given);
      std::lock_guard guard(pool->lock);
      if (pool->free.size() < Pool::kKept) pool->free.push_back(std::move(back));
    });
    handedOut_ = false;
    s = state_.get();
  }
  s->display = view.display;
  s->phases = phases;
  s->retrace = retrace;
  s->attributeIndex = vga.attributeIndex;
  s->sequencer = vga.sequencer;
  s->crtc = vga.crtc;
  s->attribute = vga.attribute;
  s->dac = vga.dac;
  s->memoryBase = view.memoryBase;
  if (forReader) {
    s->memory.resize(shown.size());
    CopyForReader(s->memory.data(), shown.data(), shown.size());
  } else {
    s->memory.assign(shown.begin(), shown.end());
  }
  return true;
}

namespace {

// Writes pixels given as colour numbers through a table of colours (red |
// green << 8 | blue << 16) as RGB24: four pixels make three 32-bit words.
class PixelWriter {
 public:
  PixelWriter(const std::array<uint32_t, 256>& rgb, uint8_t* out) : rgb_(rgb), out_(out) {}
  // `count` is a multiple of 4 in every mode.
  void Put(const uint8_t* numbers, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4) {
      const uint32_t a = rgb_[numbers[i]], b = rgb_[numbers[i + 1]], c = rgb_[numbers[i + 2]],
                     d = rgb_[numbers[i + 3]];
      Store(a | b << 24);
      Store(b >> 8 | c << 16);
      Store(c >> 16 | d << 8);
    }
  }

 private:
  void Store(uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &word, 4);
    } else {
      out_[0] = uint8_t(word), out_[1] = uint8_t(word >> 8);
      out_[2] = uint8_t(word >> 16), out_[3] = uint8_t(word >> 24);
    }
    out_ += 4;
  }

  const std::array<uint32_t, 256>& rgb_;
  uint8_t* out_;
};

// Each line of 8 dots as 8 bytes, FFh where the dot is lit, the leftmost
// first.
constexpr auto kDotMasks = [] {
  std::array<std::array<uint8_t, 8>, 256> masks{};
  for (int dots = 0; dots < 256; ++dots)
    for (int x = 0; x < 8; ++x) masks[dots][x] = (dots >> (7 - x)) & 1 ? 0xFF : 0x00;
  return masks;
}();

uint32_t ShownColour(const std::array<uint8_t, 3>& c) {
  return uint32_t(DacTo8(c[0])) | uint32_t(DacTo8(c[1])) << 8 | uint32_t(DacTo8(c[2])) << 16;
}

void ScanText(const ScanView& view, Picture& picture) {
  const auto& [display, attributeIndex, sequencer, crtc, attribute, dac, shown, memoryBase, retrace] = view;
  // The shown memory (from address 0 in text mode).
  const uint8_t* memory = shown.data();
  const int cellWidth = (sequencer[0x01] & 0x01) ? 8 : kCellWidth;
  picture.width = kTextColumns * cellWidth;
  picture.height = kTextRows * kCellHeight;
  picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
  // Colour numbers 0..15 are the 16 attribute colours: palette register,
  // then the colour select register's high bits, then the DAC; 16 is the
  // overscan colour.
  std::array<uint32_t, 256> rgb{};
  for (int i = 0; i < 16; ++i) {
    uint8_t index = attribute[i] & 0x3F;
    if (attribute[0x10] & 0x80) index = uint8_t((index & 0x0F) | (attribute[0x14] & 0x03) << 4);
    rgb[i] = ShownColour(dac[uint8_t(index | (attribute[0x14] & 0x0C) << 4)]);
  }
  constexpr uint8_t kOverscan = 16;
  rgb[kOverscan] = ShownColour(dac[attribute[0x11]]);
  PixelWriter writer(rgb, picture.rgb.data());
  std::array<uint8_t, kTextColumns * kCellWidth> line;
  if (!(attributeIndex & 0x20)) {  // only the overscan colour
    line.fill(kOverscan);
    for (int y = 0; y < picture.height; ++y) writer.Put(line.data(), std::size_t(picture.width));
    return;
  }
  const bool blinking = attribute[0x10] & 0x08;
  const bool lineGraphics = attribute[0x10] & 0x04;
  const bool blinkShown = (retrace / kCharacterBlinkRetraces) % 2 == 0;
  const bool cursorShown = !(crtc[0x0A] & 0x20) && (retrace / kCursorBlinkRetraces) % 2 == 0;
  const int cursorFirst = crtc[0x0A] & 0x1F, cursorLast = crtc[0x0B] & 0x1F;
  const uint32_t cursorAt = (uint32_t(crtc[0x0E]) << 8) | crtc[0x0F];
  const uint32_t start = (uint32_t(crtc[0x0C]) << 8) | crtc[0x0D];
  const uint32_t pitch = uint32_t(crtc[0x13]) * 2;  // characters a row
  struct Cell {
    const uint8_t* glyph;  // line 0 of the character in plane 2, 4 bytes a line
    uint64_t fore, back;   // the colour numbers in each of 8 bytes
    bool hidden, ninth, cursor;
  };
  constexpr uint64_t kEachByte = 0x0101010101010101u;
  std::array<Cell, kTextColumns> cells;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      // Word addressing: character and attribute at twice the address.
      const uint32_t address = (start + uint32_t(row) * pitch + uint32_t(column)) & 0xFFFF;
      const std::size_t at = 4 * ((2 * address) & 0xFFFF);
      const uint8_t character = memory[at], attr = memory[at + 1];
      cells[column] = {memory + 4 * 32 * std::size_t(character) + 2, (attr & 0x0Fu) * kEachByte,
                       uint64_t(blinking ? (attr >> 4) & 0x07 : attr >> 4) * kEachByte,
                       blinking && (attr & 0x80) && !blinkShown, lineGraphics && character >= 0xC0 && character <= 0xDF,
                       cursorShown && address == cursorAt};
    }
    for (int y = 0; y < kCellHeight; ++y) {
      uint8_t* out = line.data();
      const bool cursorLine = y >= cursorFirst && y <= cursorLast;
      for (const Cell& cell : cells) {
        uint8_t dots = cell.hidden ? 0 : cell.glyph[4 * y];
        // The ninth dot repeats the eighth for line drawing.
        bool ninth = cell.ninth && (dots & 1);
        if (cell.cursor && cursorLine) dots = 0xFF, ninth = true;
        uint64_t mask;
        std::memcpy(&mask, kDotMasks[dots].data(), 8);
        const uint64_t numbers = cell.back ^ ((cell.fore ^ cell.back) & mask);
        std::memcpy(out, &numbers, 8);
        out += 8;
        if (cellWidth == kCellWidth) *out++ = uint8_t(ninth ? cell.fore : cell.back);
      }
      writer.Put(line.data(), std::size_t(picture.width));
    }
  }
}

}  // namespace

void ScanPicture(const ScanView& view, Picture& picture) {
  const auto& dac = view.dac;
  const auto& crtc = view.crtc;
  const auto& attribute = view.attribute;
  // The shown memory, indexed by video memory address.
  auto at = [&](uint32_t address) { return view.memory.data() + (address - view.memoryBase); };
  picture.mode = view.display;
  switch (picture.mode) {
    case DisplayMode::Text: ScanText(view, picture); return;
    case DisplayMode::Vesa: picture.width = 640, picture.height = 400; break;
    default: picture.width = 320, picture.height = 200; break;
  }
  picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);

  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i) rgb[i] = ShownColour(dac[i]);
  PixelWriter writer(rgb, picture.rgb.data());
  auto put = [&](const uint8_t* indices, std::size_t count) { writer.Put(indices, count); };

  // With the palette address source cleared the attribute controller shows
  // only the overscan colour.
  if (!(view.attributeIndex & 0x20)) {
    std::array<uint8_t, 640> overscan;
    overscan.fill(attribute[0x11]);
    for (int y = 0; y < picture.height; ++y) put(overscan.data(), std::size_t(picture.width));
    return;
  }
  if (picture.mode == DisplayMode::Vesa) {
    put(at(0), 640 * 400);
    return;
  }

  const uint32_t start = (uint32_t(crtc[0x0C]) << 8) | crtc[0x0D];
  const uint32_t pitchUnits = uint32_t(crtc[0x13]) * 2;  // address units per line
  const bool doubleword = crtc[0x14] & 0x40;
  const bool byteMode = crtc[0x17] & 0x40;
  std::array<uint8_t, 320> line;
  if (picture.mode == DisplayMode::Mode13h) {
    // Chain-4: the window is linear video memory.
    const uint32_t base = start * 4;
    const uint32_t pitch = pitchUnits * 4;
    if (base == 0 && pitch == 320) {
      put(at(0), 64000);  // the usual picture: 64,000 bytes from the start
      return;
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) line[x] = *at((base + y * pitch + x) & 0xFFFF);
      put(line.data(), line.size());
    }
    return;
  }
  // Unchained: each address unit holds four pixels, one per plane; the
  // horizontal panning shifts the picture by (value / 2) pixels in the
  // 256-colour modes.
  const uint32_t shift = (attribute[0x13] & 0x0F) >> 1;
  const int addressShift = doubleword ? 2 : byteMode ? 0 : 1;
  for (int y = 0; y < 200; ++y) {
    const uint32_t lineStart = start + uint32_t(y) * pitchUnits;
    const uint32_t first = 4 * lineStart + shift;
    if (addressShift == 0 && first + 320 <= kMemorySize) {
      // Byte addressing without a wrap: the line's pixels lie side by side
      // across the planes.
      put(at(first), 320);
      continue;
    }
    for (int x = 0; x < 320; ++x) {
      const uint32_t column = uint32_t(x) + shift;
      const uint32_t address = (lineStart + (column >> 2)) << addressShift;
      line[x] = *at((address & 0xFFFF) * 4 + (column & 3));
    }
    put(line.data(), line.size());
  }
}

}  // namespace pc::vga
