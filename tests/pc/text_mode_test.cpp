// The VGA text mode 03h: cells, colours, the ninth column, the cursor and
// blinking as the card shows them; the BIOS teletype behind the console; the
// dialogue and the exit screen as pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "programs/capture_log.h"
#include "frame/frame.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "support/dialogue_lines.h"
#include "support/headless_run.h"
#include "support/show_log.h"

namespace {

constexpr int kWidth = 720, kHeight = 400;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};
using Grid = std::array<std::array<Cell, 80>, 25>;

struct Cursor {
  int row = 0, column = 0;
  bool shown = true;
};

// The 16 text colours as the monitor shows them: 6-bit levels 0, 21, 42, 63
// are 0, 85, 170, 255 in 8 bits; colour 6 is brown.
constexpr std::array<std::array<uint8_t, 3>, 16> kColours = {{{0, 0, 0},
                                                              {0, 0, 170},
                                                              {0, 170, 0},
                                                              {0, 170, 170},
                                                              {170, 0, 0},
                                                              {170, 0, 170},
                                                              {170, 85, 0},
                                                              {170, 170, 170},
                                                              {85, 85, 85},
                                                              {85, 85, 255},
                                                              {85, 255, 85},
                                                              {85, 255, 255},
                                                              {255, 85, 85},
                                                              {255, 85, 255},
                                                              {255, 255, 85},
                                                              {255, 255, 255}}};

// An independent rendering of a screen: 9x16 cells from the character set,
// the ninth dot of C0h..DFh repeating the eighth, attribute bit 7 as blink,
// the cursor on scan lines 13 and 14 in the cell's foreground colour.
std::vector<uint8_t> Render(const Grid& grid, Cursor cursor, bool blinkShown) {
  std::vector<uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int row = y / 16, line = y % 16, column = x / 9, dot = x % 9;
      const Cell cell = grid[row][column];
      const uint8_t glyphLine = pc::vga::kRomFont[16 * cell.character + line];
      bool lit = dot < 8 ? (glyphLine >> (7 - dot)) & 1
                         : cell.character >= 0xC0 && cell.character <= 0xDF && (glyphLine & 1);
      if ((cell.attribute & 0x80) && !blinkShown) lit = false;
      if (cursor.shown && row == cursor.row && column == cursor.column && (line == 13 || line == 14))
        lit = true;
      const auto& c = kColours[lit ? cell.attribute & 0x0F : (cell.attribute >> 4) & 0x07];
      std::copy(c.begin(), c.end(), rgb.begin() + 3 * (std::ptrdiff_t(y) * kWidth + x));
    }
  }
  return rgb;
}

Grid Lines(const std::vector<std::string>& lines) {
  Grid grid{};
  for (std::size_t r = 0; r < lines.size() && r < 25; ++r)
    for (std::size_t c = 0; c < lines[r].size() && c < 80; ++c) grid[r][c].character = uint8_t(lines[r][c]);
  return grid;
}

std::array<uint8_t, 3> Pixel(const pc::Picture& p, int x, int y) {
  const uint8_t* at = &p.rgb[3 * (std::size_t(y) * std::size_t(p.width) + std::size_t(x))];
  return {at[0], at[1], at[2]};
}

// Whether the cursor is on at retrace n: on for 8 retraces, off for 8.
bool CursorOn(uint32_t n) { return n % 16 < 8; }

TEST(TextMode, CellsShowAsTheCardDrawsThem) {
  auto vga = std::make_unique<pc::vga::Vga>();
  Grid grid{};
  auto put = [&](int row, int column, uint8_t character, uint8_t attribute) {
    grid[row][column] = {character, attribute};
    vga->TextByte(uint16_t(2 * (80 * row + column))) = character;
    vga->TextByte(uint16_t(2 * (80 * row + column) + 1)) = attribute;
  };
  put(0, 0, 'A', 0x07);   // a letter, light grey on black
  put(0, 1, 0xC4, 0x1E);  // a line-drawing character, yellow on blue: nine dots wide
  put(0, 2, 0xB1, 0x4F);  // a shade outside C0h..DFh: the ninth dot is background
  put(1, 0, 'B', 0x87);   // blinking
  put(1, 1, 0x06, 0x60);  // on brown
  vga->crtc[0x0E] = 0;
  vga->crtc[0x0F] = 2 * 80 + 5;  // the hardware cursor at row 2, column 5

  const struct {
    uint32_t retrace;
    bool cursor, blink;
  } phases[] = {{0, true, true}, {8, false, true}, {16, true, false}, {24, false, false}, {31, false, false}, {32, true, true}};
  pc::Picture picture;
  for (const auto& phase : phases) {
    vga->Scan(picture, phase.retrace);
    ASSERT_EQ(picture.mode, pc::DisplayMode::Text);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    EXPECT_TRUE(picture.rgb == Render(grid, {2, 5, phase.cursor}, phase.blink)) << "retrace " << phase.retrace;
  }
  // The facts behind the rendering, pixel by pixel.
  vga->Scan(picture, 0);
  using Rgb = std::array<uint8_t, 3>;
  EXPECT_EQ(Pixel(picture, 9 + 7, 7), (Rgb{255, 255, 85}));   // C4h's line, eighth dot
  EXPECT_EQ(Pixel(picture, 9 + 8, 7), (Rgb{255, 255, 85}));   // ... and ninth
  EXPECT_EQ(Pixel(picture, 9 + 8, 0), (Rgb{0, 0, 170}));      // above it, blue
  EXPECT_EQ(Pixel(picture, 18 + 8, 1), (Rgb{170, 0, 0}));     // B1h's ninth dot: background
  EXPECT_EQ(Pixel(picture, 9, 16), (Rgb{170, 85, 0}));        // brown
  EXPECT_EQ(Pixel(picture, 45, 32 + 13), (Rgb{170, 170, 170}));  // the cursor's first line
  EXPECT_EQ(Pixel(picture, 45 + 8, 32 + 14), (Rgb{170, 170, 170}));
  EXPECT_EQ(Pixel(picture, 45, 32 + 12), (Rgb{0, 0, 0}));
  EXPECT_EQ(Pixel(picture, 45, 32 + 15), (Rgb{0, 0, 0}));
  // The DAC acts on the text colours as on the card: light grey's entry 7
  // made red turns the cursor red; brown (6) goes through entry 14h.
  vga->dac[7] = {63, 0, 0};
  vga->dac[0x14] = {0, 63, 0};
  vga->Scan(picture, 0);
  EXPECT_EQ(Pixel(picture, 45, 32 + 13), (Rgb{255, 0, 0}));
  EXPECT_EQ(Pixel(picture, 9, 16), (Rgb{0, 255, 0}));
}

TEST(TextMode, TheConsoleWritesThroughTheTeletype) {
  const struct {
    const char* name;
    std::vector<std::string> written;
    std::vector<std::string> shown;
    Cursor cursor;
  } cases[] = {
      {"a few lines", {"one", "", " two"}, {"one", "", " two"}, {3, 0}},
      {"a long line wraps", {std::string(85, 'x')}, {std::string(80, 'x'), "xxxxx"}, {2, 0}},
      {"backspace and carriage return", {"abc\bd", "xyz\rw"}, {"abd", "wyz"}, {2, 0}},
      {"the last row scrolls", {}, {}, {24, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> written = c.written, shown = c.shown;
    if (written.empty()) {
      // 30 lines: the first six scroll off the top, the cursor stays on the
      // (blank) last row.
      for (int k = 0; k < 30; ++k) written.push_back("Line " + std::to_string(k));
      shown.assign(written.begin() + 6, written.end());
    }
    pc::Picture picture;
    RunOnMachine([&] {
      pc::ConsoleWriteLine("to be cleared");
      pc::ConsoleClear();
      for (const std::string& line : written) pc::ConsoleWriteLine(line);
      pc::Scanout(picture);
    });
    EXPECT_TRUE(picture.rgb == Render(Lines(shown), c.cursor, true)) << c.name;
  }
}

// A host that takes a picture of the screen whenever the console waits for
// a key.
class PromptWatcher : public pc::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  std::optional<char> ConsoleReadKey() override {
    prompts.emplace_back();
    pc::Scanout(prompts.back());
    return HeadlessHost::ConsoleReadKey();
  }
  std::vector<pc::Picture> prompts;
};

TEST(TextMode, TheDialogueAndTheExitScreenAreOnTheMonitor) {
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  script.echoConsole = false;
  PromptWatcher host(script);
  ASSERT_EQ(pc::RunProgram(host, StandInConfig(), RunZephyrDive), 0);
  ASSERT_EQ(host.prompts.size(), 4u);
  // The first prompt after the cleared screen, the cursor below it.
  EXPECT_TRUE(host.prompts[0].rgb == Render(Lines(kCardPromptLines), {8, 0, CursorOn(0)}, true));
  // The last prompt: the four prompts fill 23 rows, so nothing has scrolled.
  std::vector<std::string> all = kCardPromptLines;
  all.insert(all.end(), kSettingPromptLines.begin(), kSettingPromptLines.end());
  EXPECT_TRUE(host.prompts[3].rgb == Render(Lines(all), {23, 0, CursorOn(0)}, true));

  // After the show: the three lines on a cleared screen.
  pc::Picture exitScreen;
  pc::Scanout(exitScreen);
  EXPECT_TRUE(exitScreen.rgb == Render(Lines({kExitLines[0], kExitLines[1], kExitLines[2]}),
                                       {3, 0, CursorOn(pc::CurrentRetrace())}, true));
}

// A capture paced as a person answers, 70 retraces a key, and holding the
// exit screen for 210: the prompts on the monitor while the dialogue waits,
// the cursor blinking; the show as without the pace, 280 retraces later;
// the exit screen after the program's end.
TEST(TextMode, APacedCaptureShowsTheDialogueAndHoldsTheExitScreen) {
  const CaptureRun plain = RunCapture({"--data", ZD_DATA_DIR});
  const CaptureRun paced = RunCapture({"--data", ZD_DATA_DIR, "--answer-pace", "70", "--hold", "210"});
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  ASSERT_EQ(paced.exitCode, 0) << paced.output;
  const ShowLog before = ParseShowLog(plain.log), log = ParseShowLog(paced.log);
  constexpr uint32_t kShift = 4 * 70;

  // Retrace n begins while the console waits for key n / 70 (rounded up),
  // the prompts so far on the screen and the cursor below them.
  std::vector<std::string> all = kCardPromptLines;
  all.insert(all.end(), kSettingPromptLines.begin(), kSettingPromptLines.end());
  struct Wait {
    uint32_t retrace;
    std::size_t lines;  // on the screen
  };
  for (const Wait w : {Wait{1, 8}, Wait{8, 8}, Wait{100, 11}, Wait{108, 11}, Wait{200, 20}, Wait{250, 23},
                       Wait{kShift, 23}}) {
    const std::vector<std::string> shown(all.begin(), all.begin() + std::ptrdiff_t(w.lines));
    const std::vector<uint8_t> expected = Render(Lines(shown), {int(w.lines), 0, CursorOn(w.retrace)}, true);
    ASSERT_EQ(log.lines.count(w.retrace), 1u);
    EXPECT_EQ(log.lines.at(w.retrace).mode, "text") << w.retrace;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(expected.data(), expected.size()));
    EXPECT_EQ(log.lines.at(w.retrace).crc, crc) << "retrace " << w.retrace;
  }

  // The show's events and pictures, each kShift retraces later. (The music's
  // position may differ by a sample's rounding, as the card starts later on
  // the sample clock.)
  ASSERT_EQ(log.events.size(), before.events.size());
  for (std::size_t i = 0; i < log.events.size(); ++i) {
    EXPECT_EQ(log.events[i].first, before.events[i].first + kShift) << before.events[i].second;
    EXPECT_EQ(log.events[i].second, before.events[i].second);
  }
  for (const auto& [n, line] : before.lines) {
    if (n == 0) continue;  // the screen the machine starts on
    ASSERT_EQ(log.lines.count(n + kShift), 1u) << n;
    EXPECT_EQ(log.lines.at(n + kShift).mode + " " + log.lines.at(n + kShift).crc, line.mode + " " + line.crc)
        << "retrace " << n;
  }

  // After the exit event: the exit screen for 210 retraces, blinking, and
  // nothing after them.
  ASSERT_EQ(log.events.back().second, "exit 0");
  const uint32_t end = log.events.back().first;
  const auto exitLine = std::find(paced.log.begin(), paced.log.end(), "# " + std::to_string(end) + " exit 0");
  ASSERT_EQ(paced.log.end() - exitLine, 211);
  uint32_t exitCrc[2];  // cursor off, on
  for (const bool on : {false, true}) {
    const std::vector<uint8_t> screen =
        Render(Lines({kExitLines[0], kExitLines[1], kExitLines[2]}), {3, 0, on}, true);
    exitCrc[on] = Crc32(screen.data(), screen.size());
  }
  for (uint32_t n = end + 1; n <= end + 210; ++n) {
    char line[64];
    std::snprintf(line, sizeof line, "%u text - - - 0 %08x", n, exitCrc[CursorOn(n)]);
    EXPECT_EQ(exitLine[n - end], line);
  }
}

}  // namespace
