// The stand-in modules against the show: in whole runs of the show on the
// headless machine, every wait for the music and every phase that ends on
// the music must fall within its bounds. An independent player (libxmp) must
// hear the same orders, rows and length.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/show_events.h"

namespace {

constexpr uint32_t kThreeSeconds = 210;  // retraces
constexpr uint32_t kOneSecond = 70;
constexpr uint32_t kTwoSeconds = 140;

// A wait for a music cue in a run: where it begins and how long it lasts.
struct Wait {
  uint32_t from = 0, retraces = 0;
  int order = -1;  // the order when it began
};

Wait WaitFor(const ShowRecord& s, uint32_t from, uint8_t order, uint8_t row) {
  return {from, s.CueRetrace(from, order, row) - from, s.MusicAt(from).order};
}

TEST(MusicTiming, FirstModuleFitsEveryStepOfTheShow) {
  // The Sound Blaster 16 mixes at 44.1 kHz, the 1.0 at 22.05 kHz.
  for (const char* answers : {"5000", "2000"}) {
    SCOPED_TRACE(answers);
    const ShowRecord s = RecordShow(answers);
    ASSERT_EQ(s.run.exitCode, 0);
    // The band has left the screen (retrace 375) before row 35 of order 0.
    const uint32_t starFlight = s.Phase("StarFlightEnd") - s.Phase("StarFlight");
    EXPECT_GT(starFlight, 376u);
    EXPECT_LT(starFlight, 376u + kThreeSeconds);
    EXPECT_EQ(s.MusicAt(s.Phase("StarFlightEnd")).order, 0);

    // Each wait, from the retrace it begins: after the star flight's fade;
    // after the sprite's retraces; at the start of the flash; after the
    // title's gathering; before the fire; at the start of the fire's second
    // phase; after the picture's first retrace and its fade-in.
    const Wait waits[] = {
        WaitFor(s, s.Phase("StarFlightEnd") + 64, 0, 49),
        WaitFor(s, s.Phase("ZoomSpriteCue"), 0, 2),
        WaitFor(s, s.Scene("WhiteFlash"), 6, 0),
        WaitFor(s, s.Phase("TitleWait"), 7, 0),
        WaitFor(s, s.Phase("FireCue"), 12, 21),
        WaitFor(s, s.Phase("Fire2"), 13, 0),
    };
    for (const Wait& w : waits) EXPECT_LE(w.retraces, kThreeSeconds) << "from " << w.from;
    // Waits for the start of an order begin before that order.
    EXPECT_EQ(waits[2].order, 5);
    EXPECT_EQ(waits[3].order, 6);
    EXPECT_EQ(waits[4].order, 12);
    // The scenes end where the waits do.
    EXPECT_EQ(s.Scene("RunZoomSprite"), waits[0].from + waits[0].retraces);
    EXPECT_EQ(s.Phase("TitleApproach"), waits[3].from + waits[3].retraces);
    EXPECT_EQ(s.Phase("Fire1"), waits[4].from + waits[4].retraces);

    const uint32_t turn = s.Phase("TitleCloseIn") - s.Phase("TitleTurn");
    EXPECT_GE(turn, 35u);
    EXPECT_LE(turn, kThreeSeconds);
    const uint32_t closeIn = s.Phase("TitleFade") - s.Phase("TitleCloseIn");
    EXPECT_GE(closeIn, 150u);
    EXPECT_LE(closeIn, 275u);
    const uint32_t climb = s.Phase("FighterFade") - s.Phase("FighterClimb");
    EXPECT_GE(climb, 30u);
    EXPECT_LE(climb, 100u);
    const uint32_t fire[] = {s.Phase("Fire2") - s.Phase("Fire1"), s.Phase("Fire3") - s.Phase("Fire2"),
                             s.Phase("Fire4") - s.Phase("Fire3")};
    for (uint32_t phase : fire) {
      EXPECT_GE(phase, kTwoSeconds);
      EXPECT_LE(phase, 2 * kThreeSeconds);
    }

    const Wait picture = WaitFor(s, s.Scene("RunQuadPicture") + 1 + 101, 16, 59);
    EXPECT_EQ(picture.order, 16);
    EXPECT_GE(picture.retraces, kOneSecond);
    EXPECT_LE(picture.retraces, kThreeSeconds);
    EXPECT_EQ(s.Scene("MusicFadeOut"), picture.from + picture.retraces);
  }
}

TEST(MusicTiming, SecondModuleEndsTheCreditsWithinThreeSeconds) {
  const ShowRecord& s = WholeShow();
  ASSERT_EQ(s.run.exitCode, 0);
  const Wait last = WaitFor(s, s.Phase("CreditsCue"), 43, 58);
  EXPECT_EQ(last.order, 43);  // not reached before the scroll ends
  EXPECT_GT(last.retraces, 0u);
  EXPECT_LE(last.retraces, kThreeSeconds);
}

TEST(MusicTiming, NeitherModuleClips) {
  const ShowRecord s = RecordShow("5000", {}, true);
  ASSERT_EQ(s.run.exitCode, 0);
  EXPECT_GT(s.firstPeak, 8000);
  EXPECT_LT(s.firstPeak, 32000);
  EXPECT_GT(s.secondPeak, 8000);
  EXPECT_LT(s.secondPeak, 32000);
}

// ---- an independent player ---------------------------------------------------

std::vector<char> ReadData(const std::string& name) {
  std::ifstream in(std::string(ZD_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct RowChange {
  int order, row;
  double seconds;
};

std::vector<RowChange> OpenmptRows(const std::vector<char>& data, double& duration) {
  std::ostringstream log;
  openmpt::module m(data, log, {{"play.at_end", "stop"}});
  std::vector<RowChange> rows;
  std::vector<int16_t> buffer(2 * 64);
  uint64_t samples = 0;
  int lastOrder = -1, lastRow = -1;
  while (const std::size_t n = m.read_interleaved_stereo(44'100, 64, buffer.data())) {
    const int order = m.get_current_order(), row = m.get_current_row();
    if (order != lastOrder || row != lastRow) rows.push_back({order, row, double(samples) / 44'100});
    lastOrder = order, lastRow = row;
    samples += n;
  }
  duration = double(samples) / 44'100;
  return rows;
}

std::vector<RowChange> XmpRows(const std::vector<char>& data, double& duration) {
  std::vector<RowChange> rows;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, const_cast<char*>(data.data()), long(data.size())) != 0) {
    xmp_free_context(context);
    return rows;
  }
  xmp_start_player(context, 44'100, 0);
  xmp_frame_info info{};
  int lastOrder = -1, lastRow = -1;
  while (xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &info);
    if (info.loop_count > 0) break;
    if (info.pos != lastOrder || info.row != lastRow)
      rows.push_back({info.pos, info.row, (info.time - info.frame_time / 1000.0) / 1000.0});
    lastOrder = info.pos, lastRow = info.row;
  }
  duration = info.total_time / 1000.0;
  xmp_end_player(context);
  xmp_release_module(context);
  xmp_free_context(context);
  return rows;
}

TEST(MusicTiming, LibxmpHearsTheSameOrdersRowsAndLength) {
  for (const char* name : {"zephyr.gdm", "mylcrazy.gdm"}) {
    const std::vector<char> data = ReadData(name);
    ASSERT_FALSE(data.empty()) << name;
    double openmptLength = 0, xmpLength = 0;
    const std::vector<RowChange> a = OpenmptRows(data, openmptLength);
    const std::vector<RowChange> b = XmpRows(data, xmpLength);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].order, b[i].order) << name << " change " << i;
      ASSERT_EQ(a[i].row, b[i].row) << name << " change " << i;
      EXPECT_NEAR(a[i].seconds, b[i].seconds, 0.01 * a[i].seconds + 0.01) << name << " change " << i;
    }
    EXPECT_NEAR(openmptLength, xmpLength, 0.01 * openmptLength) << name;
  }
}

TEST(MusicData, EveryRunOfTheGeneratorWritesTheSameBytes) {
  const std::string dir = TestDirectory("music-again");
  const std::string command =
      std::string("'") + ZD_TOOLS_DIR + "/tools/makemusic/zd-makemusic' '" + dir + "'";
  ASSERT_EQ(RunShell(command).status, 0);
  for (const char* name : {"zephyr.gdm", "mylcrazy.gdm", "GUS.MSE", "SB1X.MSE", "SB2X.MSE",
                           "SBPRO.MSE", "SB16.MSE", "PAS.MSE"}) {
    std::ifstream again(dir + "/" + name, std::ios::binary);
    const std::vector<char> fresh{std::istreambuf_iterator<char>(again), {}};
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_EQ(fresh, ReadData(name)) << name;
  }
}

}  // namespace
