// The key table: a host's key codes (SDL's, the page's, a terminal's bytes)
// as the keys of the PC's keyboard, the way the BIOS keyboard buffer holds
// them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pc {

// A key as the BIOS keyboard buffer holds it: the scan code (set 1, US
// layout) in the high byte of its word, the character in the low.
struct BiosKey {
  uint8_t scan = 0;
  char character = 0;
  constexpr uint16_t word() const { return uint16_t(scan << 8 | uint8_t(character)); }
  friend constexpr bool operator==(BiosKey, BiosKey) = default;
};

namespace keytable {
constexpr std::array<uint8_t, 128> MakeScanCodes() {
  std::array<uint8_t, 128> scan{};
  auto row = [&](std::string_view keys, uint8_t first) {
    for (std::size_t i = 0; i < keys.size(); ++i) scan[uint8_t(keys[i])] = uint8_t(first + i);
  };
  row("1234567890-=", 0x02);
  row("!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", 0x10);
  row("QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", 0x1E);
  row("ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", 0x2B);
  row("|ZXCVBNM<>?", 0x2B);
  for (char c = 1; c <= 26; ++c) scan[uint8_t(c)] = scan[uint8_t('a' + c - 1)];  // Ctrl+letter
  scan[27] = 0x01;                   // Esc
  scan['\b'] = scan[127] = 0x0E;     // Backspace (a terminal sends 127)
  scan['\t'] = 0x0F;
  scan['\r'] = scan['\n'] = 0x1C;    // Enter
  scan[' '] = 0x39;
  return scan;
}
inline constexpr std::array<uint8_t, 128> kScanCodes = MakeScanCodes();
}  // namespace keytable

// The key for a host's key code. SDL's key codes, the page's and a
// terminal's bytes are the character itself for the character keys, Enter
// (13), Esc (27), Backspace (8) and Tab (9); any other key (a function key,
// an arrow, a character beyond ASCII) counts as the space bar, which every
// wait of the show takes as "a key".
constexpr BiosKey KeyForCode(int32_t code) {
  if (code <= 0 || code >= 128) return {0x39, ' '};
  return {keytable::kScanCodes[std::size_t(code)], char(code)};
}

}  // namespace pc
