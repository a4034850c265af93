/*
 * Checks the credits scene from its text records up to the moving picture. The first tests take
 * the table, its flat copy, the glyph drawing, the line layout and the one-row scroll one at a
 * time on plain 64 KB buffers, without a machine. The last test stores a made-up font and picture
 * in their blocks, runs the whole scene on a headless host and compares copies of the screen taken
 * at the retraces. Glyph pixels lie in 1 to 87, picture pixels in 90 to 189 and the background is
 * 0, so a byte on the screen tells which of them drew it.
 */
#include "effects/credits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory/program_state.h"
#include "hosts/headless/headless.h"
#include "support/headless_run.h"
#include "cues/cues.h"
#include "video/vga_output.h"

namespace {

using Buffer = std::vector<uint8_t>;
// Only a view: the vector must hold at least 65,536 bytes and must not be resized while the span
// is in use.
std::span<uint8_t, 65536> Span(Buffer& b) { return std::span<uint8_t, 65536>(b.data(), 65536); }

// A record is a length byte followed by its characters, so the text starts at index 1 and a length
// of 0 gives an empty string.
std::string Text(int line) {
  const CreditRecord& r = CreditsTable[line];
  return std::string(r.begin() + 1, r.begin() + 1 + r[0]);
}

TEST(CreditsTable, RowsInTheirPlaces) {
  // Joined on at run time because a hex escape takes every hex digit that follows: the C of
  // "CREDITS" written straight after \xFA would become part of the number.
  const std::string dot = "\xFA";
  // The four lists of this test (fixed, empty, roles, names) cover rows 0 to 114 once each, so a
  // row that is added or moved has to be changed here as well.
  const struct { int row; std::string text; } fixed[] = {
      {0, dot + "CREDITS" + dot},     {3, dot + "CODE" + dot},       {8, dot + "MUSIC" + dot},
      {11, dot + "GRAPHICS" + dot},   {15, dot + "FONTS" + dot},     {20, dot + "GREETS" + dot},
      {38, dot + "THANKS TO" + dot},  {56, dot + "ZEPHYR DIVE" + dot}, {57, "A"},
      {58, "ZORTA"},                  {59, "CONTRIBUTION"},          {60, "TO"},
      {61, "THE"},                    {62, "QUELTA"},                {63, "PARTY"},
      {64, dot + "IV" + dot},         {67, dot + "START PART" + dot}, {71, dot + "STAR DIVE" + dot},
      {72, dot + "PART" + dot},       {77, dot + "ZORTA PART" + dot}, {81, dot + "TITLE PART" + dot},
      {86, dot + "TIE PART" + dot},   {90, dot + "NOVA PART" + dot}, {93, dot + "STARWARS" + dot},
      {94, dot + "SCENE" + dot},      {97, dot + "CREDITS" + dot},   {98, dot + "PART" + dot},
      {104, dot + "ALL" + dot},       {105, dot + "MUSICS" + dot},   {106, "BY"},
      {112, "THE"},                   {113, dot},                    {114, "END"}};
  for (const auto& f : fixed) EXPECT_EQ(Text(f.row), f.text) << f.row;

  const int empty[] = {1, 2, 7, 10, 14, 18, 19, 21, 36, 37, 39, 54, 55, 65, 66, 70,
                       76, 80, 85, 89, 92, 96, 103, 108, 109, 110, 111};
  for (int row : empty) EXPECT_EQ(CreditsTable[row][0], 0) << row;
  const struct { int first, last; std::string role; } roles[] = {
      {68, 68, "CODE "}, {69, 69, "FONT "}, {73, 74, "CODE "}, {75, 75, "GFX "},
      {78, 78, "CODE "}, {79, 79, "GFX "},  {82, 82, "CODE "}, {83, 84, "MESH "},
      {87, 87, "CODE "}, {88, 88, "MESH "}, {91, 91, "CODE "}, {95, 95, "GFX "},
      {99, 100, "CODE "}, {101, 101, "FONT "}, {102, 102, "GFX "}};
  for (const auto& r : roles)
    for (int row = r.first; row <= r.last; ++row) {
      // With start position 0 rfind can match only at the first character, which makes this a
      // starts-with test; the next check asks for something after the role.
      EXPECT_EQ(Text(row).rfind(r.role, 0), 0u) << row;
      EXPECT_GT(Text(row).size(), r.role.size()) << row;
    }
  // Name rows: people, groups; plain words without decoration.
  const struct { int first, last; } names[] = {{4, 6}, {9, 9}, {12, 13}, {16, 17},
                                               {22, 35}, {40, 53}, {107, 107}};
  for (const auto& n : names)
    for (int row = n.first; row <= n.last; ++row) {
      EXPECT_GT(CreditsTable[row][0], 0) << row;
      EXPECT_EQ(Text(row).find('\xFA'), std::string::npos) << row;
    }
  for (const CreditRecord& r : CreditsTable) {
    // A line starts at column 80 minus 6 per character: 13 characters start at column 2, while 14
    // would start at -4, outside the 160-column text.
    EXPECT_LE(r[0], 13);
    EXPECT_TRUE(std::all_of(r.begin() + 1 + r[0], r.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(InitCredits, LengthsAndSixteenBytesPerLine) {
  InitCredits();
  for (int line = 0; line < kCreditLines; ++line) {
    EXPECT_EQ(CreditLengths[line], CreditsTable[line][0]);
    // Sixteen bytes are copied whatever the length, so the length byte stands at 16 * line and the
    // zero padding comes along too.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(CreditChars[16 * line + i], CreditsTable[line][i]);
  }
}

// Slot g of the stand-in font: pixel (row, col) = 3g + 1 + (row + col) % 3,
// the gap column after each slot 255.
uint8_t GlyphPixel(int slot, int row, int col) { return uint8_t(3 * slot + 1 + (row + col) % 3); }
// The 29 slots stand 11 columns apart in rows of 320 and take 319 columns. A glyph copied one
// column too wide would bring the 255 of the gap with it.
Buffer MakeFont() {
  Buffer font(65536, 0);
  for (int row = 0; row < 28; ++row)
    for (int slot = 0; slot < 29; ++slot) {
      for (int col = 0; col < 10; ++col) font[320 * row + 11 * slot + col] = GlyphPixel(slot, row, col);
      font[320 * row + 11 * slot + 10] = 255;
    }
  return font;
}

// The slot whose glyph stands at (column, row) of the text buffer, -1 if none.
int SlotAt(const Buffer& text, int column, int row) {
  // Slot g holds only the values 3g + 1 to 3g + 3, so two slots cannot match at the same place,
  // and a blank place matches none. Rows here are 160 bytes apart, half the font's 320.
  for (int slot = 0; slot < 29; ++slot) {
    bool match = true;
    for (int r = 0; r < 28 && match; ++r)
      for (int c = 0; c < 10 && match; ++c)
        match = text[160 * (row + r) + column + c] == GlyphPixel(slot, r, c);
    if (match) return slot;
  }
  return -1;
}

TEST(DrawGlyph, CharactersToSlots) {
  Buffer font = MakeFont();
  // Letters from O on sit one slot further than their place in the alphabet: N is 13 but O is 15,
  // and Z is 25 + 1 = 26.
  const struct { uint8_t code; int slot; } cases[] = {
      {'A', 0}, {'N', 13}, {'O', 15}, {'Z', 26}, {' ', 27}, {0xFA, 28}};
  for (const auto& c : cases) {
    Buffer text(65536, 0);
    DrawGlyph(Span(text), Span(font), 160 * 5 + 30, c.code);
    EXPECT_EQ(SlotAt(text, 30, 5), c.slot) << char(c.code);
    // As no glyph pixel is 0, the zeros left over count exactly the bytes that were not written.
    EXPECT_EQ(std::count(text.begin(), text.end(), 0), 65536 - 280);  // 10x28, nothing more
  }
}

TEST(RenderCreditLine, CentredInRowsTwoHundredOn) {
  InitCredits();
  Buffer font = MakeFont();
  // Line 56 has 13 characters: columns 2 .. 155, 12 apart.
  Buffer text(65536, 0);
  RenderCreditLine(Span(font), Span(text), 56);
  const std::string line = Text(56);
  ASSERT_EQ(line.size(), 13u);
  for (int i = 0; i < 13; ++i) {
    const uint8_t code = uint8_t(line[i]);
    const int slot = code == 0xFA ? 28 : code == ' ' ? 27 : code < 'O' ? code - 'A' : code - 'A' + 1;
    EXPECT_EQ(SlotAt(text, 2 + 12 * i, 200), slot) << i;
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), 0), 65536 - 13 * 280);
  // An empty line draws nothing; "TO" starts at column 80 - 12.
  Buffer other(65536, 0);
  RenderCreditLine(Span(font), Span(other), 1);
  EXPECT_EQ(std::count(other.begin(), other.end(), 0), 65536);
  RenderCreditLine(Span(font), Span(other), 60);
  EXPECT_EQ(SlotAt(other, 68, 200), 'T' - 'A' + 1);
  EXPECT_EQ(SlotAt(other, 80, 200), 15);
}

TEST(ScrollTextUp, MovesRowsOneToTwoNinetyOne) {
  Buffer text(65536);
  // Bytes one row apart differ by 96 or 97 modulo 256 (160 * 7 = 1,120), so a row that stays in
  // place or moves twice cannot pass for the right one.
  for (uint32_t i = 0; i < text.size(); ++i) text[i] = uint8_t(i * 7 + (i >> 9));
  const Buffer before = text;
  ScrollTextUp(Span(text));
  // 46,560 is 291 rows of 160 bytes: rows 0 to 290 take the contents of rows 1 to 291, and row 291
  // keeps its own, so it is there twice afterwards.
  EXPECT_TRUE(std::equal(text.begin(), text.begin() + 46560, before.begin() + 160));
  EXPECT_TRUE(std::equal(text.begin() + 46560, text.end(), before.begin() + 46560));
}

// Stand-ins for "font.mat" and "sunset.mat" in their blocks; the picture's
// palette gives every index its own colour.
uint8_t SunsetPixel(int x, int y) { return uint8_t(90 + (x + y) % 100); }
// B is the staging buffer for both blocks, so the font must be stored before the picture
// overwrites it. B is wiped at the end, which leaves the blocks as the only source of either.
void PrepareCredits() {
  DetectXms();
  for (WorkBuffer* w : {&A, &B, &C, &D}) *w = WorkBufferAt(AllocWorkBuffer());
  InitCredits();
  AllocBlock(FontBlock);
  AllocBlock(SunsetBlock);
  const Buffer font = MakeFont();
  std::copy_n(font.begin(), 65536, B.data);
  StoreBlock(B, FontBlock);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) B[320 * y + x] = SunsetPixel(x, y);
  for (int k = 0; k < 256; ++k) {
    // Red takes the low six bits of the index and green the high six, which together identify it:
    // index 100 becomes 36, 25, 20.
    B[64000 + 3 * k] = uint8_t(k & 63);
    B[64000 + 3 * k + 1] = uint8_t(k >> 2 & 63);
    B[64000 + 3 * k + 2] = 20;
  }
  StoreBlock(B, SunsetBlock);
  std::fill_n(B.data, 65536, 0);
  SetGraphMode();
}

bool RowBlack(std::span<const uint8_t> screen, int row) {
  return std::all_of(&screen[320 * row + 160], &screen[320 * row + 320], [](uint8_t b) { return !b; });
}

TEST(RunCredits, LinesRiseInTheColumn) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = {8200};  // ends the wait for the closing cue
  pc::HeadlessHost host(script);
  // Scans from the one that shows step 1 (the text column turns black).
  bool pictureShown = false;
  int first = -1, lastChange = -1, scans = 0;
  Buffer previous, step33, step34, last;
  // The column is black before the picture appears as well, so counting starts only once its top
  // row has been seen lit and then black. From there scan 2 * (n - 1) is the first to show step n:
  // 64 for step 33, 66 for step 34.
  host.onRetrace = [&](uint32_t) {
    const auto screen = Screen();
    if (first < 0) {
      pictureShown = pictureShown || !RowBlack(screen, 0);
      if (!pictureShown || !RowBlack(screen, 0)) return;
      first = 0;
    }
    Buffer now(screen.begin(), screen.end());
    if (scans == 2 * 32) step33 = now;
    if (scans == 2 * 33) step34 = now;
    if (now != previous) lastChange = scans;
    previous = now;
    ++scans;
  };
  bool keyWaiting = false;
  RunOnMachine(
      [&] {
        PrepareCredits();
        RunCredits();
        // RunCredits returns with the key that ended its wait still there for its caller.
        keyWaiting = KeyWaiting();
        last.assign(Screen().begin(), Screen().end());
      },
      {}, &host);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(keyWaiting);
  // 3,762 steps of two retraces: the last change is step 3,762's.
  EXPECT_EQ(lastChange, 2 * (3762 - 1));
  // The first line's top row reaches the column's bottom row in step 34.
  ASSERT_FALSE(step34.empty());
  EXPECT_TRUE(RowBlack(step33, 198));
  EXPECT_FALSE(RowBlack(step34, 198));
  EXPECT_TRUE(RowBlack(step34, 197));
  EXPECT_EQ(step34[320 * 198 + 160 + 26], GlyphPixel(28, 0, 0));  // 0FAh of "CREDITS" at 80 - 54

  // The last three lines at rows 54, 86 and 118; the rest of the column black.
  Buffer column(65536, 0);
  // SlotAt expects rows of 160 bytes, so the right half of the screen is repacked without the left
  // half.
  for (int r = 0; r < 199; ++r) std::copy_n(&last[320 * r + 160], 160, &column[160 * r]);
  EXPECT_EQ(SlotAt(column, 80 - 18, 54), 'T' - 'A' + 1);
  EXPECT_EQ(SlotAt(column, 80 - 6, 86), 28);
  EXPECT_EQ(SlotAt(column, 80 - 18, 118), 'E' - 'A');
  // These are the rows just above and below each 28-row glyph line, such as 53 and 82 around 54 to
  // 81, and the bottom row of the column.
  for (int r : {53, 82, 85, 114, 117, 146, 198}) EXPECT_TRUE(RowBlack(last, r)) << r;
  // The left half and row 199 keep the picture.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < 160 || y == 199) {
        ASSERT_EQ(last[320 * y + x], SunsetPixel(x, y)) << x << "," << y;
      }
  EXPECT_EQ(pc::DacColour(100).g, 100 >> 2);
}

}  // namespace
