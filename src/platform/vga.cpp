// The emulated VGA: 256 KB of video memory in four planes, the DAC, the
// sequencer, CRTC and attribute controller registers that the show programs,
// the BIOS mode set, a VESA 640x400 mode with a 64 KB bank window, and the
// scanout that turns all of it into the picture on the monitor.
#include "platform/vga.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

const std::array<std::array<uint8_t, 3>, 256> kDefaultPalette = MakeDefaultPalette();

void Vga::Reset() { *this = Vga{}; }

void Vga::SetMode(uint8_t newMode) {
  std::fill(memory.begin(), memory.end(), uint8_t(0));
  dac = kDefaultPalette;
  dacWriteIndex = dacReadIndex = 0;
  dacWriteComponent = dacReadComponent = 0;
  sequencer = {};
  crtc = {};
  attribute = {};
  sequencer[0x02] = 0x0F;  // map mask: all planes
  sequencer[0x04] = 0x0E;  // chain-4, extended memory
  crtc[0x13] = 0x28;       // offset: 320 bytes per line
  crtc[0x14] = 0x40;       // doubleword addressing
  crtc[0x17] = 0xA3;
  attribute[0x10] = 0x41;
  attributeIndex = 0x20;  // palette address source set: display enabled
  attributeFlipFlop = false;
  vesa = false;
  bank = 0;
  mode = (newMode == 0x13) ? Mode::Graphics : Mode::Text;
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
    case DisplayMode::Text: return {};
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

bool ScanCache::Changed(const Vga& vga) {
  // Everything the scanout reads: the mode, the registers, the DAC and the
  // video memory the mode can show, compared piece by piece in place.
  const DisplayMode display = vga.Display();
  const std::span<const uint8_t> shown = vga.ShownMemory();
  struct Piece {
    const void* data;
    std::size_t size;
  };
  const uint8_t mode = uint8_t(display);
  const Piece pieces[] = {{&mode, 1},
                          {vga.sequencer.data(), vga.sequencer.size()},
                          {vga.crtc.data(), vga.crtc.size()},
                          {vga.attribute.data(), vga.attribute.size()},
                          {&vga.attributeIndex, 1},
                          {vga.dac.data(), sizeof vga.dac},
                          {shown.data(), shown.size()}};
  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.size;
  bool same = state_.size() == total;
  // An empty piece (no memory shown in text mode) may have no address at all.
  for (std::size_t at = 0, i = 0; same && i < std::size(pieces); at += pieces[i++].size)
    same = pieces[i].size == 0 || std::memcmp(state_.data() + at, pieces[i].data, pieces[i].size) == 0;
  if (same) return false;
  state_.resize(total);
  for (std::size_t at = 0, i = 0; i < std::size(pieces); at += pieces[i++].size)
    if (pieces[i].size != 0) std::memcpy(state_.data() + at, pieces[i].data, pieces[i].size);
  return true;
}

void Vga::Scan(Picture& picture) const {
  picture.mode = Display();
  switch (picture.mode) {
    case DisplayMode::Text:
      picture.width = picture.height = 0;
      picture.rgb.clear();
      return;
    case DisplayMode::Vesa: picture.width = 640, picture.height = 400; break;
    default: picture.width = 320, picture.height = 200; break;
  }
  picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);

  // Each colour as red | green << 8 | blue << 16; four pixels make three
  // 32-bit words of output.
  std::array<uint32_t, 256> rgb;
  for (int i = 0; i < 256; ++i)
    rgb[i] = uint32_t(DacTo8(dac[i][0])) | uint32_t(DacTo8(dac[i][1])) << 8 |
             uint32_t(DacTo8(dac[i][2])) << 16;
  uint8_t* out = picture.rgb.data();
  auto store = [&](uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, &word, 4);
    } else {
      out[0] = uint8_t(word), out[1] = uint8_t(word >> 8);
      out[2] = uint8_t(word >> 16), out[3] = uint8_t(word >> 24);
    }
    out += 4;
  };
  // `count` is a multiple of 4 in every mode.
  auto put = [&](const uint8_t* indices, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 4) {
      const uint32_t a = rgb[indices[i]], b = rgb[indices[i + 1]], c = rgb[indices[i + 2]],
                     d = rgb[indices[i + 3]];
      store(a | b << 24);
      store(b >> 8 | c << 16);
      store(c >> 16 | d << 8);
    }
  };

  // With the palette address source cleared the attribute controller shows
  // only the overscan colour.
  if (!(attributeIndex & 0x20)) {
    std::array<uint8_t, 640> overscan;
    overscan.fill(attribute[0x11]);
    for (int y = 0; y < picture.height; ++y) put(overscan.data(), std::size_t(picture.width));
    return;
  }
  if (picture.mode == DisplayMode::Vesa) {
    put(memory.data(), 640 * 400);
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
      put(memory.data(), 64000);  // the usual picture: 64,000 bytes from the start
      return;
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) line[x] = memory[(base + y * pitch + x) & 0xFFFF];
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
    if (addressShift == 0 && first + 320 <= memory.size()) {
      // Byte addressing without a wrap: the line's pixels lie side by side
      // across the planes.
      put(memory.data() + first, 320);
      continue;
    }
    for (int x = 0; x < 320; ++x) {
      const uint32_t column = uint32_t(x) + shift;
      const uint32_t address = (lineStart + (column >> 2)) << addressShift;
      line[x] = memory[(address & 0xFFFF) * 4 + (column & 3)];
    }
    put(line.data(), line.size());
  }
}

}  // namespace pc::vga
