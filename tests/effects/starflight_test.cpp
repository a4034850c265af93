/*
 * Tests the star flight in two ways. The fixture tests call the star field, plotter and band
 * routines on plain memory blocks and compare single pixels. The scene tests run RunStarFlight on
 * a headless machine with prepared pictures: at each retrace a hook turns the screen into a short
 * name, and the list of names is compared with a timetable computed from the retrace number.
 * Shown, KeyBeforeStart and ShownColour are globals that carry data between the test, the program
 * and the hook, so each run has to set or clear them first.
 */
#include "effects/starflight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "effects/projection.h"
#include "effects/random.h"
#include "memory/program_state.h"
#include "hosts/headless/headless.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

struct Block {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(65536);
  // The view points into bytes, so the Block must outlive it.
  WorkBuffer buffer() { return WorkBuffer{0, bytes.data()}; }
  std::span<const uint8_t, 65536> span() const {
    return std::span<const uint8_t, 65536>(bytes.data(), 65536);
  }
  void Put(int i, Vertex v) { std::memcpy(bytes.data() + 8 * i, &v, 8); }
};

struct Picture {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64000);
  std::span<uint8_t, 64000> span() { return std::span<uint8_t, 64000>(bytes.data(), 64000); }
  uint8_t& at(int x, int y) { return bytes[y * 320 + x]; }
};

class StarFlightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitBandTable();
    InitProjection();
  }
  void Plot(int16_t lastIndex) {
    PlotStars(0, 0, 0, CentreOf(160, 100), 120, lastIndex, stars.span(), picture.span());
  }
  Block stars;
  Picture picture;
};

TEST_F(StarFlightTest, StarFieldIsTheFirstDrawsOfTheGenerator) {
  // The expected stars below belong to this seed; any draw taken before MakeStarField would shift
  // them.
  RandomState = 0;
  MakeStarField(stars.buffer());
  struct Star {
    int i;
    int16_t x, y, z;
  };
  for (const Star& s : {Star{0, -75, -47, 36}, Star{1, -45, -23, 17}, Star{2, -28, -34, -13},
                        Star{3000, 43, -12, 19}}) {
    const Vertex v = ReadVertex(stars.span(), s.i);
    EXPECT_EQ(v.x, s.x) << s.i;
    EXPECT_EQ(v.y, s.y) << s.i;
    EXPECT_EQ(v.z, s.z) << s.i;
  }
  EXPECT_EQ(ReadVertex(stars.span(), 0).xy, 3);  // -75 * -47 / 1024
  // 24,000 draws were taken: the next one continues the sequence.
  uint32_t expected = 0;
  // Replays the generator on its own; uint32_t arithmetic wraps modulo 2^32, and the first step
  // from 0 gives 1.
  for (int k = 0; k < 24'000; ++k) expected = expected * 134'775'813u + 1u;
  EXPECT_EQ(RandomState, expected);

  // Turning about the horizontal axis never brings a drawn star near the eye.
  int32_t lowest = 0, highest = -1'000;
  for (int pitch = 0; pitch < 256; ++pitch) {
    const Rotation r = BuildRotation(int16_t(pitch), 0, 0);
    for (int i = 0; i <= 3000; ++i) {
      const int32_t den = ProjectPoint(r, ReadVertex(stars.span(), i), CentreOf(160, 100), 120).den;
      lowest = std::min(lowest, den);
      highest = std::max(highest, den);
    }
  }
  // The divisor is z' - 120, so these bounds mean that z' stays between -71 and 70. Both are
  // negative: the divisor never reaches 0 for these stars and angles.
  EXPECT_EQ(lowest, -191);
  EXPECT_EQ(highest, -50);
}

TEST_F(StarFlightTest, StarsAddEightWrappingAndSkipDenZero) {
  stars.Put(0, {0, 0, 0, 0});
  stars.Put(1, {0, 0, 0, 0});
  stars.Put(2, {10, 20, 30, 0});  // lands at (132, 44)
  picture.at(132, 44) = 252;
  Plot(2);
  // Stars 0 and 1 share the centre pixel, 8 + 8 = 16. At (132, 44) the sum 252 + 8 = 260 keeps its
  // low byte, 4.
  EXPECT_EQ(picture.at(160, 100), 16);
  EXPECT_EQ(picture.at(132, 44), 4);

  // Z' equal to the distance: the projection would put it on the centre,
  // the plotter leaves it out.
  Picture fresh;
  picture = fresh;
  stars.Put(0, {0, 0, 120, 0});
  Plot(0);
  EXPECT_EQ(picture.at(160, 100), 0);
  stars.Put(0, {0, 0, 0, 0});
  Plot(-1);
  EXPECT_EQ(picture.at(160, 100), 0);
}

TEST_F(StarFlightTest, BandCoversItsRowsCutToTheScreen) {
  struct Case {
    int16_t row;
    int first, last;  // rows that gain 8; first > last: none
  };
  // A band is 34 rows high, from row to row + 33. Starting at -33 it reaches the screen with row 0
  // alone, at -34 it ends on row -1 and adds nothing, and at 198 it is cut after row 199.
  for (const Case& c : {Case{-33, 0, 0}, Case{198, 198, 199}, Case{-34, 1, 0}, Case{199, 1, 0},
                        Case{10, 10, 43}, Case{-154, 1, 0}, Case{0, 0, 33}}) {
    Picture band;
    AddBrightBand(c.row, band.span());
    std::set<int> rows;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = band.at(x, y);
        ASSERT_TRUE(v == 0 || v == 8);
        if (v == 8) rows.insert(y);
      }
    std::set<int> expected;
    for (int y = c.first; y <= c.last; ++y) expected.insert(y);
    EXPECT_EQ(rows, expected) << c.row;
  }
}

// Four neighbouring pixels are added as one 32-bit number, leftmost pixel lowest, so an overflow
// carries into the pixel to its right. 250 + 8 = 258 leaves 2 and turns the next pixel's 8 into 9.
// Past the fourth pixel the carry is lost.
TEST_F(StarFlightTest, GroupAdditionsCarryInsideAGroupOnly) {
  picture.at(1, 0) = 250;  // second pixel of the first group
  picture.at(3, 1) = 250;  // fourth pixel of its group
  AddBrightBand(-33, picture.span());
  EXPECT_EQ(picture.at(1, 0), 2);
  EXPECT_EQ(picture.at(2, 0), 9);
  EXPECT_EQ(picture.at(3, 0), 8);

  Picture strip;
  strip.at(3, 0) = 0xFF;
  strip.at(0, 0) = 0xFF;
  std::vector<uint8_t> source(8, 0);
  source[0] = 1;
  source[3] = 1;
  source[4] = 7;
  AddPicture(source, strip.span(), 8);
  EXPECT_EQ(strip.at(0, 0), 0);
  EXPECT_EQ(strip.at(1, 0), 1);
  EXPECT_EQ(strip.at(3, 0), 0);
  EXPECT_EQ(strip.at(4, 0), 7);  // no carry out of the first group

  // Row 1 was outside that band: the pixel of 250 there is unchanged.
  EXPECT_EQ(picture.at(3, 1), 250);
  // This band covers rows 0 and 1, so the 250 in the last pixel of a group now overflows: it
  // becomes 2, and its right neighbour in the next group gets a plain 8.
  AddBrightBand(-32, picture.span());
  EXPECT_EQ(picture.at(3, 1), 2);
  EXPECT_EQ(picture.at(4, 1), 8);
}

// The scene on a machine of its own: every star at the origin (one pixel at
// the centre), strip n of the words picture filled with 20 + n, the rows
// between strips with 99. What each retrace shows is named from the screen.
std::vector<std::string> Shown;
bool KeyBeforeStart = false;
uint8_t ShownColour = 0;  // DAC entry 1 when the scene has returned

std::string NameScreen() {
  const std::span<uint8_t, 64000> screen = Screen();
  // The stars are all plotted on the centre pixel, so a zero there is taken to mean that no scene
  // picture is up.
  if (screen[100 * 320 + 160] == 0) return "black";
  std::vector<int> rowValue(200);
  for (int y = 0; y < 200; ++y) {
    // Column 160 stands for its row, except in row 100, where it holds the stars and column 0 is
    // used instead.
    const int x0 = y == 100 ? 0 : 160;
    rowValue[y] = screen[y * 320 + x0];
    for (int x = 0; x < 320; ++x)
      if (!(x == 160 && y == 100) && screen[y * 320 + x] != rowValue[y]) return "mixed";
  }
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y)
    if (rowValue[y] != 0) {
      if (first < 0) first = y;
      last = y;
    }
  if (first < 0) return "stars";
  for (int y = first; y <= last; ++y)
    if (rowValue[y] != rowValue[first]) return "mixed";
  // Strip values start at 20, so 8 can stand for the band. Rows 84 to 117 filled with 22 are named
  // "strip 2 84..117".
  if (rowValue[first] == 8) return "band " + std::to_string(first) + ".." + std::to_string(last);
  return "strip " + std::to_string(rowValue[first] - 20) + " " + std::to_string(first) + ".." +
         std::to_string(last);
}

void StarFlightAlone() {
  SetGraphMode();
  InitBandTable();
  InitProjection();
  WorkBuffer* buffers[] = {&A, &B, &C, &D};
  for (WorkBuffer* buffer : buffers) *buffer = WorkBufferAt(AllocWorkBuffer());
  AllocBlock(StarFieldBlock);
  AllocBlock(WordsBlock);
  StoreBlock(B, StarFieldBlock);
  // Strip n fills rows 36n to 36n + 33, followed by two rows of 99: row 75 holds 22, row 70 holds
  // 99. A strip copied one row too far would take in a 99 and be named "mixed".
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) D[y * 320 + x] = uint8_t(y % 36 < 34 ? 20 + y / 36 : 99);
  // The 768 bytes behind the picture serve as its palette; 40 is the value the key test expects to
  // find in the DAC.
  for (int i = 0; i < 768; ++i) D[64'000 + i] = 40;
  StoreBlock(D, WordsBlock);
  if (KeyBeforeStart) pc::PressKey();
  RunStarFlight();
  ShownColour = pc::DacColour(1).r;
  WaitRetrace();  // shows the last picture
}

// The band moves down two rows per retrace, from row -154 to 82 at f = 118. Five strips then stand
// for 40 retraces each, f = 119 to 318, and the band goes on from row 86. Its last visible
// position is row 198 at f = 375; after that the stars are alone.
std::string ExpectedRetrace(int f) {
  const auto band = [](int row) -> std::string {
    if (row <= -34 || row >= 199) return "stars";
    return "band " + std::to_string(std::max(row, 0)) + ".." + std::to_string(std::min(row + 33, 199));
  };
  if (f <= 118) return band(-154 + 2 * f);
  if (f <= 318) return "strip " + std::to_string((f - 119) / 40) + " 84..117";
  return band(86 + 2 * (f - 319));
}

std::vector<std::string> RunAlone(std::set<uint32_t> keyRetraces) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = std::move(keyRetraces);
  script.maxRetraces = 2000;
  pc::HeadlessHost host(script);
  // Shown outlives a run, so names from an earlier test have to go before the hook adds new ones.
  Shown.clear();
  host.onRetrace = [](uint32_t n) {
    if (n == 0) return;  // before the program's first step: the text screen the machine starts on
    const std::string name = NameScreen();
    if (name != "black") Shown.push_back(name);
  };
  EXPECT_EQ(RunOnMachine(StarFlightAlone, pc::MachineConfig{}, &host), 0);
  return Shown;
}

TEST(StarFlightSceneTest, BandAndStripsFollowTheirRetraceCounts) {
  KeyBeforeStart = false;
  // The key comes at retrace 420, beyond the 400 pictures compared below, so it cannot disturb
  // them.
  const std::vector<std::string> shown = RunAlone({420});
  ASSERT_GE(shown.size(), 400u);
  for (std::size_t f = 0; f < 400; ++f) ASSERT_EQ(shown[f], ExpectedRetrace(int(f))) << "retrace " << f;
}

TEST(StarFlightSceneTest, KeyWaitingAtTheStartShowsOneRetraceAndNoFade) {
  KeyBeforeStart = true;
  const std::vector<std::string> shown = RunAlone({});
  // Reset because StarFlightAlone reads this global in whichever scene test runs next.
  KeyBeforeStart = false;
  EXPECT_EQ(shown.size(), 1u);
  // The palette value is still in the DAC unchanged; a fade would have altered it.
  EXPECT_EQ(ShownColour, 40);
}

}  // namespace
