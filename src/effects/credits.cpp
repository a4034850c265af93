/*
 * Builds a table of text lines at compile time and scrolls it up the right half of the screen over
 * a picture. InitCredits splits the table into the length and character arrays that
 * RenderCreditLine reads, so it has to run before RunCredits. During the scroll B holds the font
 * and D the text buffer: a line is drawn below the visible rows, ScrollTextUp lifts the buffer by
 * one row, and ShowTextColumn copies the visible rows over the picture. A waiting key ends the
 * scene at its next test.
 */
#include "effects/credits.h"

#include <cstring>
#include <string_view>

#include "memory/program_state.h"
#include "pc/pc.h"
#include "cues/cues.h"
#include "video/fades.h"
#include "video/vga_output.h"

namespace {

constexpr CreditRecord Line(std::string_view text) {
  CreditRecord record{};
  record[0] = uint8_t(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) record[1 + i] = uint8_t(text[i]);
  return record;
}

// The heading mark is a literal of its own because a hex escape would take a following letter A to
// F as one more digit. An empty string is a blank line that still takes its 32 scroll steps.
constexpr std::string_view kLines[kCreditLines] = {
    "\xFA" "CREDITS" "\xFA", "", "",
    "\xFA" "CODE" "\xFA", "AXIOM", "KESTREL", "DRIFT", "",
    "\xFA" "MUSIC" "\xFA", "TANGENT", "",
    "\xFA" "GRAPHICS" "\xFA", "PIXELMOTH", "ORCHID", "",
    "\xFA" "FONTS" "\xFA", "GLYPHOS", "SERIFA", "", "",
    "\xFA" "GREETS" "\xFA", "",
    "FLUXION", "NEON SPIRAL", "CATHODIX", "POLYGONIA", "SUBSPACE NINE", "ARCLIGHT", "VECTRONIX",
    "QUASIPOP", "TRIODE", "SYNTAXIS", "GLOWWORM", "KILOBYTE KIDS", "BITMOSS", "OZONE HAZE",
    "", "",
    "\xFA" "THANKS TO" "\xFA", "",
    "TUMBLEWEED", "PARSEC", "GRIMALKIN", "NIMBUS", "FROSTBYTE", "QUILLON", "MARZIPAN",
    "HEXAPOD", "LUMEN", "CORVID", "SPROCKET", "NOODLE", "VELOUR", "ZIGZAG",
    "", "",
    "\xFA" "ZEPHYR DIVE" "\xFA", "A", "ZORTA", "CONTRIBUTION", "TO", "THE", "QUELTA", "PARTY",
    "\xFA" "IV" "\xFA", "", "",
    "\xFA" "START PART" "\xFA", "CODE AXIOM", "FONT GLYPHOS", "",
    "\xFA" "STAR DIVE" "\xFA", "\xFA" "PART" "\xFA", "CODE KESTREL", "CODE AXIOM",
    "GFX PIXELMOTH", "",
    "\xFA" "ZORTA PART" "\xFA", "CODE AXIOM", "GFX ORCHID", "",
    "\xFA" "TITLE PART" "\xFA", "CODE DRIFT", "MESH KESTREL", "MESH ORCHID", "",
    "\xFA" "TIE PART" "\xFA", "CODE KESTREL", "MESH DRIFT", "",
    "\xFA" "NOVA PART" "\xFA", "CODE AXIOM", "",
    "\xFA" "STARWARS" "\xFA", "\xFA" "SCENE" "\xFA", "GFX PIXELMOTH", "",
    "\xFA" "CREDITS" "\xFA", "\xFA" "PART" "\xFA", "CODE AXIOM", "CODE DRIFT", "FONT SERIFA",
    "GFX ORCHID", "",
    "\xFA" "ALL" "\xFA", "\xFA" "MUSICS" "\xFA", "BY", "TANGENT",
    "", "", "", "",
    "THE", "\xFA", "END",
};

// Headings are words between two 0FAh characters; every line fits the
// column's 13 characters.
constexpr bool LinesFit() {
  for (std::string_view line : kLines) {
    if (line.size() > 13) return false;
    for (char c : line)
      if (!((c >= 'A' && c <= 'Z') || c == ' ' || c == '\xFA')) return false;
  }
  // The fixed positions catch a line added or dropped above: with too few initialisers the array
  // would still compile, with empty strings at its end.
  return kLines[56] == "\xFA" "ZEPHYR DIVE" "\xFA" && kLines[107] == "TANGENT" &&
         kLines[112] == "THE" && kLines[113] == "\xFA" && kLines[114] == "END";
}
static_assert(LinesFit());

constexpr std::array<CreditRecord, kCreditLines> MakeTable() {
  std::array<CreditRecord, kCreditLines> table{};
  for (int i = 0; i < kCreditLines; ++i) table[i] = Line(kLines[i]);
  return table;
}

constexpr int kTextWidth = 160;
constexpr uint32_t kVisibleRows = 199;
constexpr uint32_t kScrollGroups = 11'640;  // rows 1..291 move up by one
constexpr uint16_t kLineRow = 200 * kTextWidth + 80;  // column 80 of row 200

}  // namespace

const std::array<CreditRecord, kCreditLines> CreditsTable = MakeTable();
std::array<uint8_t, kCreditLines> CreditLengths;
std::array<uint8_t, kCreditLines * 16> CreditChars;

void InitCredits() {
  for (int line = 0; line < kCreditLines; ++line) {
    CreditLengths[line] = CreditsTable[line][0];
    // Three of the 19 bytes are left behind; the 13-character limit checked by LinesFit keeps them
    // free of text.
    for (int j = 0; j < 16; ++j) CreditChars[16 * line + j] = CreditsTable[line][j];
  }
}

void DrawGlyph(std::span<uint8_t, 65536> destination, std::span<const uint8_t, 65536> font,
               uint16_t offset, uint8_t code) {
  // Space and 0FAh follow Z; slot 14 is skipped, so O..Z sit one slot on.
  if (code == 32) code = 91;
  if (code == 250) code = 92;
  // This step comes after both replacements so that it moves them too: N (78) keeps slot 13, O
  // goes from 79 to 80 and slot 15, a space from 32 to 91 to 92 and slot 27.
  if (code > 78) ++code;
  const uint8_t slot = uint8_t(code - 65);
  for (uint32_t row = 0; row < 28; ++row) {
    const uint8_t* from = &font[11 * slot + 320 * row];
    for (uint32_t i = 0; i < 10; ++i) destination[uint16_t(offset + kTextWidth * row + i)] = from[i];
  }
}

void RenderCreditLine(std::span<const uint8_t, 65536> font, std::span<uint8_t, 65536> text,
                      int line) {
  const uint8_t n = CreditLengths[line];
  // Half a 12-pixel cell per character to the left of column 80: 13 characters start at column 2,
  // and their last glyph ends at column 155. A length of 0 draws nothing.
  uint16_t offset = uint16_t(kLineRow - 6 * n);
  for (int i = 1; i <= n; ++i) {
    DrawGlyph(text, font, offset, CreditChars[16 * line + i]);
    offset = uint16_t(offset + 12);
  }
}

void ScrollTextUp(std::span<uint8_t, 65536> text) {
  // Ascending 4-byte groups from 160 bytes further on: a forward move.
  std::memmove(text.data(), text.data() + kTextWidth, 4 * kScrollGroups);
}

void ShowTextColumn(std::span<const uint8_t, 65536> text) {
  uint8_t* screen = Screen().data();
  for (uint32_t r = 0; r < kVisibleRows; ++r)
    std::memcpy(screen + 320 * r + 160, text.data() + kTextWidth * r, kTextWidth);
}

void RunCredits() {
  if (KeyWaiting()) return;
  pc::TraceEvent("phase CreditsFadeIn");
  FetchBlock(B, FontBlock);
  FetchBlock(C, SunsetBlock);
  ClearPicture(D.picture());
  SetPalette(D.scratch());
  CopyBackward(C.picture(), Screen(), 64'000);
  FadePalette(D.scratch(), C.palette(), A.scratch(), 150);

  for (int i = 0; i < 151; ++i) {
    WaitRetrace();
    if (KeyWaiting()) return;
  }

  auto scrollStep = [] {
    ScrollTextUp(D.bytes());
    WaitRetrace();
    WaitRetrace();
    ShowTextColumn(D.bytes());
  };
  pc::TraceEvent("phase CreditsScroll");
  int step = 0;
  int line = 0;
  do {
    scrollStep();
    // A glyph has 28 rows, so 32 steps between lines leave 4 blank rows, and the previous line has
    // left rows 200..227 before the next is drawn there.
    if (++step == 32) {
      RenderCreditLine(B.bytes(), D.bytes(), line);
      ++line;
      step = 0;
    }
    // KeyWaiting leaves the key in the buffer, so the test behind the loop sees it again and ends
    // the scene.
    if (KeyWaiting()) break;
  } while (line != kCreditLines);
  if (KeyWaiting()) return;

  // The last lines rise into the middle of the column.
  pc::TraceEvent("phase CreditsRise");
  // THE, the mark and END were drawn 32 steps apart at row 200. After 82 more steps their top rows
  // are 54, 86 and 118, so the group fills rows 54..145 of the 199 visible ones.
  for (step = 0; step < 82; ++step) {
    scrollStep();
    if (KeyWaiting()) break;
  }
  if (KeyWaiting()) return;
  pc::TraceEvent("phase CreditsCue");
  WaitForCue(43, 58);
}
