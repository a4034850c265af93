// The stand-in modules against the show: the scenes' fixed frame counts are
// played against the music on the headless machine, and every wait and every
// music-ended phase must fall within its bounds. An independent player
// (libxmp) must hear the same orders, rows and length.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "music/musickit.h"
#include "music/setup.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

// Plays the show's fixed frame counts against two music modules and measures, in retraces, how
// long each music-dependent step takes. RunShow points the shared times pointer at its result,
// then runs a show function on the headless machine; that function records its waits through the
// pointer, while the audio callback gathers the loudest sample. The tests then hold those numbers
// to their bounds. Separately, libopenmpt and libxmp each list the row changes of the same files
// for comparison, and the generator is run again to compare its output byte for byte.
constexpr uint32_t kThreeSeconds = 210;  // retraces
constexpr uint32_t kOneSecond = 70;
constexpr uint32_t kTwoSeconds = 140;

// Steps are keyed by the names the show functions use, so a name changed there must change in the
// tests too, or at() throws.
struct ChainTimes {
  std::map<std::string, uint32_t> at;  // retraces a step took
  std::map<std::string, int> order;    // the order when a wait began
  int16_t peak = 0;
  int exitCode = -1;
};

void Retraces(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) WaitRetrace();
}

// Frames of a phase that ends on a music test made after each frame.
template <typename Done>
uint32_t FramesUntil(Done done) {
  // The test comes after the wait, so a phase lasts at least one frame even when its condition
  // already holds.
  uint32_t frames = 0;
  do {
    WaitRetrace();
    ++frames;
  } while (!done());
  return frames;
}

// Order and row are compared separately. Cue 12,21 is met at order 12 row 30, but not at order 13
// row 5: a cue missed in its own order waits for that row in a later one. A cue already met costs
// no retraces.
uint32_t WaitCue(uint8_t order, uint8_t row) {
  const uint32_t from = pc::CurrentRetrace();
  while (!(QueryOrder(255) >= order && QueryRow() >= row)) {
  }
  return pc::CurrentRetrace() - from;
}

ChainTimes* times = nullptr;

void Wait(const std::string& name, uint8_t order, uint8_t row) {
  // The order is read before the wait, since afterwards it could no longer show whether the show
  // arrived early.
  times->order[name] = QueryOrder(255);
  times->at[name] = WaitCue(order, row);
}

// The first module's part of the show, with every count that does not
// depend on the music.
void FirstModuleShow() {
  ForgetMusicSettings();
  PrepareMusic("zephyr.gdm");
  SetMusicVolume(64);
  PlayMusic();
  ChainTimes& t = *times;
  // Only the row is tested here, so the order is recorded at the end of the phase to prove that
  // row 35 was order 0's.
  t.at["star flight"] = FramesUntil([] { return QueryRow() >= 35; });
  t.order["star flight"] = QueryOrder(255);
  Retraces(64);
  Wait("cue 0,49", 0, 49);
  Retraces(32);
  Wait("cue 0,2", 0, 2);
  Retraces(64 + 1960);  // the fade, then the logo scroller's 980 steps
  Wait("cue 6,0", 6, 0);
  Retraces(65 + 11 + 51);  // white flash, the title's fade-in and gather
  Wait("cue 7,0", 7, 0);
  Retraces(36);
  t.at["title turn"] = FramesUntil([] { return QueryOrder(255) >= 8; });
  // This phase starts on the frame where order 8 was first seen, so it measures the length of that
  // whole order.
  t.at["title close-in"] = FramesUntil([] { return QueryOrder(255) >= 9; });
  Retraces(64 + 101 + 151 + 129);
  t.at["fighter climb"] =
      FramesUntil([] { return QueryOrder(255) >= 12 && QueryRow() >= 30; });
  Retraces(64);
  Wait("cue 12,21", 12, 21);
  t.at["fire 1"] = FramesUntil([] { return QueryOrder(255) >= 13; });
  // The phase before ended in order 13 and every row is at least 0, so this wait is met at once.
  Wait("cue 13,0", 13, 0);
  t.at["fire 2"] = FramesUntil([] { return QueryOrder(255) >= 14; });
  t.at["fire 3"] = FramesUntil([] { return QueryOrder(255) >= 15; });
  Retraces(251 + 64 + 64 + 1 + 101);
  Wait("cue 16,59", 16, 59);
  // There are 65 passes, one a retrace: the first sets volume 64 again and the last sets 0.
  for (int i = 0; i <= 64; ++i) {
    WaitRetrace();
    SetMusicVolume(uint8_t(64 - i));
  }
  HaltMusic();
  EndMixing();
}

void SecondModuleShow() {
  ForgetMusicSettings();
  // The card is set directly here, after the call above so that it cannot undo these values. The
  // tests run this show with no dialogue answers.
  DriverFileName = "SB16.MSE";
  SoundPort = 0x220;
  SoundIrq = 5;
  SoundDma = 5;
  PrepareMusic("mylcrazy.gdm");
  WaitRetrace();
  SetMusicVolume(63);
  PlayMusic();
  // These add up to 8027 retraces, a little under 115 seconds.
  Retraces(201 + 151 + 151 + 7524);
  Wait("cue 43,58", 43, 58);
}

// The show must be a plain function, so it reaches its result through the global pointer, which is
// valid only during the run.
ChainTimes RunShow(void (*show)(), const std::string& answers) {
  ChainTimes result;
  times = &result;
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.echoConsole = false;
  script.maxRetraces = 20'000;  // a cue that never comes ends the run
  pc::HeadlessHost host(script);
  host.onAudio = [&](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
    // Output that is not 16-bit is ignored and leaves the peak at 0.
    if (!format.sixteenBit) return;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      // Samples arrive low byte first: 34h, 12h makes 1234h, or 4660.
      const int16_t s = int16_t(samples[i] | samples[i + 1] << 8);
      result.peak = std::max<int16_t>(result.peak, int16_t(std::abs(int(s))));
    }
  };
  result.exitCode = RunOnMachine([&] { show(); }, StandInConfig(), &host);
  times = nullptr;
  return result;
}

TEST(MusicTiming, FirstModuleFitsEveryStepOfTheShow) {
  // The Sound Blaster 16 mixes at 44.1 kHz, the 1.0 at 22.05 kHz.
  for (const char* answers : {"5000", "2000"}) {
    const ChainTimes t = RunShow(FirstModuleShow, answers);
    // A show cut short leaves names out of the maps, so this stops the test before the lookups
    // below.
    ASSERT_EQ(t.exitCode, 0) << answers;
    // The band has left the screen (frame 375) before row 35 of order 0.
    EXPECT_GT(t.at.at("star flight"), 376u) << answers;
    // The upper bound is 586 frames: the band's exit and at most three seconds of empty flight.
    EXPECT_LT(t.at.at("star flight"), 376u + kThreeSeconds) << answers;
    EXPECT_EQ(t.order.at("star flight"), 0) << answers;
    for (const char* cue : {"cue 0,49", "cue 0,2", "cue 6,0", "cue 7,0", "cue 12,21", "cue 13,0"})
      EXPECT_LE(t.at.at(cue), kThreeSeconds) << cue << " " << answers;
    // Waits for the start of an order begin before that order.
    EXPECT_EQ(t.order.at("cue 6,0"), 5) << answers;
    EXPECT_EQ(t.order.at("cue 7,0"), 6) << answers;
    EXPECT_EQ(t.order.at("cue 12,21"), 12) << answers;
    EXPECT_GE(t.at.at("title turn"), 35u) << answers;
    EXPECT_LE(t.at.at("title turn"), kThreeSeconds) << answers;
    EXPECT_GE(t.at.at("title close-in"), 150u) << answers;
    EXPECT_LE(t.at.at("title close-in"), 275u) << answers;
    EXPECT_GE(t.at.at("fighter climb"), 30u) << answers;
    EXPECT_LE(t.at.at("fighter climb"), 100u) << answers;
    for (const char* phase : {"fire 1", "fire 2", "fire 3"}) {
      // Each fire phase may last 140 to 420 frames, two to six seconds.
      EXPECT_GE(t.at.at(phase), kTwoSeconds) << phase << " " << answers;
      EXPECT_LE(t.at.at(phase), 2 * kThreeSeconds) << phase << " " << answers;
    }
    EXPECT_EQ(t.order.at("cue 16,59"), 16) << answers;
    EXPECT_GE(t.at.at("cue 16,59"), kOneSecond) << answers;
    EXPECT_LE(t.at.at("cue 16,59"), kThreeSeconds) << answers;
  }
}

TEST(MusicTiming, SecondModuleEndsTheCreditsWithinThreeSeconds) {
  const ChainTimes t = RunShow(SecondModuleShow, "");
  ASSERT_EQ(t.exitCode, 0);
  EXPECT_EQ(t.order.at("cue 43,58"), 43);  // not reached before the scroll ends
  // Zero would mean the music had already reached the cue when the scroll ended.
  EXPECT_GT(t.at.at("cue 43,58"), 0u);
  EXPECT_LE(t.at.at("cue 43,58"), kThreeSeconds);
}

TEST(MusicTiming, NeitherModuleClips) {
  const ChainTimes first = RunShow(FirstModuleShow, "5000");
  const ChainTimes second = RunShow(SecondModuleShow, "");
  // The lower bound catches silence, which would otherwise pass as unclipped; the upper one stays
  // below the 16-bit limit of 32767.
  EXPECT_GT(first.peak, 8000);
  EXPECT_LT(first.peak, 32000);
  EXPECT_GT(second.peak, 8000);
  EXPECT_LT(second.peak, 32000);
}

// ---- an independent player ---------------------------------------------------

std::vector<char> ReadData(const std::string& name) {
  // A file that cannot be opened gives an empty vector, so callers have to check for that.
  std::ifstream in(std::string(ZD_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct RowChange {
  int order, row;
  double seconds;
};

std::vector<RowChange> OpenmptRows(const std::vector<char>& data, double& duration) {
  std::ostringstream log;
  // With this setting the read returns 0 at the end of the song, which ends the loop below.
  openmpt::module m(data, log, {{"play.at_end", "stop"}});
  std::vector<RowChange> rows;
  std::vector<int16_t> buffer(2 * 64);
  uint64_t frames = 0;
  int lastOrder = -1, lastRow = -1;
  while (const std::size_t n = m.read_interleaved_stereo(44'100, 64, buffer.data())) {
    const int order = m.get_current_order(), row = m.get_current_row();
    // The position is read after a block is rendered but stamped with the block's start, so a time
    // can be early by up to 64 / 44100 s, about 1.5 ms.
    if (order != lastOrder || row != lastRow) rows.push_back({order, row, double(frames) / 44'100});
    lastOrder = order, lastRow = row;
    frames += n;
  }
  duration = double(frames) / 44'100;
  return rows;
}

std::vector<RowChange> XmpRows(const std::vector<char>& data, double& duration) {
  std::vector<RowChange> rows;
  xmp_context context = xmp_create_context();
  // On failure the list stays empty, and the caller's size comparison fails.
  if (xmp_load_module_from_memory(context, const_cast<char*>(data.data()), long(data.size())) != 0) {
    xmp_free_context(context);
    return rows;
  }
  xmp_start_player(context, 44'100, 0);
  xmp_frame_info info{};
  int lastOrder = -1, lastRow = -1;
  while (xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &info);
    // The loop count rises when the song starts over; leaving before the push keeps the repeated
    // first row out of the list.
    if (info.loop_count > 0) break;
    // The time is in milliseconds and the frame's length in microseconds. Subtracting gives the
    // frame's start: 40 ms less 20000 µs is 0.02 s.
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
    // The loop indexes both lists with one counter, so their sizes must match first.
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].order, b[i].order) << name << " change " << i;
      ASSERT_EQ(a[i].row, b[i].row) << name << " change " << i;
      // One percent allows for drift, and the fixed 10 ms covers the first rows, where one percent
      // is almost nothing. At 60 s the limit is 0.61 s.
      EXPECT_NEAR(a[i].seconds, b[i].seconds, 0.01 * a[i].seconds + 0.01) << name << " change " << i;
    }
    EXPECT_NEAR(openmptLength, xmpLength, 0.01 * openmptLength) << name;
  }
}

TEST(MusicData, EveryRunOfTheGeneratorWritesTheSameBytes) {
  const std::string dir = TestDirectory("music-again");
  // The single quotes keep paths with spaces whole in the shell.
  const std::string command =
      std::string("'") + ZD_TOOLS_DIR + "/tools/makemusic/zd-makemusic' '" + dir + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"zephyr.gdm", "mylcrazy.gdm", "GUS.MSE", "SB1X.MSE", "SB2X.MSE",
                           "SBPRO.MSE", "SB16.MSE", "PAS.MSE"}) {
    std::ifstream again(dir + "/" + name, std::ios::binary);
    const std::vector<char> fresh{std::istreambuf_iterator<char>(again), {}};
    // Without this check, two missing files would compare as equal.
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_EQ(fresh, ReadData(name)) << name;
  }
}

}  // namespace
