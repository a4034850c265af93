// The credits: "sunset.mat" fades in, then the right half of the screen
// becomes a 160-pixel column in which the credits rise line by line, set in
// the glyphs of "font.mat" in a narrow text buffer (D) below its visible part.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kCreditLines = 115;

// 115 records: a length byte and 18 character bytes (A..Z, space, 0FAh),
// zero behind the length.
using CreditRecord = std::array<uint8_t, 19>;
extern const std::array<CreditRecord, kCreditLines> CreditsTable;

// Filled by InitCredits: each record's length, and its first 16 bytes
// (length and 15 characters), so character i of line n is byte 16n + i.
extern std::array<uint8_t, kCreditLines> CreditLengths;
extern std::array<uint8_t, kCreditLines * 16> CreditChars;

void InitCredits();
// Copies the 10x28 glyph of a character from the font's slot row into the
// 160-byte-wide text buffer at offset, background included.
void DrawGlyph(std::span<uint8_t, 65536> destination, std::span<const uint8_t, 65536> font,
               uint16_t offset, uint8_t code);
// Sets a line of the table, centred, into rows 200..227 of the text buffer.
void RenderCreditLine(std::span<const uint8_t, 65536> font, std::span<uint8_t, 65536> text,
                      int line);
// Moves text rows 1..291 up by one row.
void ScrollTextUp(std::span<uint8_t, 65536> text);
// Copies text rows 0..198 onto the right half of screen rows 0..198.
void ShowTextColumn(std::span<const uint8_t, 65536> text);

// The scene, up to the cue (43, 58). Returns at once when a key is waiting
// at one of its tests.
void RunCredits();
