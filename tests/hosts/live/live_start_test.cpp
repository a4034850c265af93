// The live program started part-way (--start): up to the start it runs
// unseen and unheard exactly as the capture tool's run from the beginning,
// and from there it goes on live with the same pictures, music and samples.
// Without a sound output it plays silently on the retrace clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/headless_run.h"
#include "support/live_process.h"
#include "support/show_log.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLiveRetraces = 150;  // watched after the start

const ShowLog& Reference() {
  static const ShowLog log = [] {
    const CaptureRun run = RunCapture({"--data", ZD_DATA_DIR});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return ParseShowLog(run.log);
  }();
  return log;
}

// The retrace a start names: a number, or the one where that step begins.
uint32_t StartOf(const std::string& where) {
  if (std::isdigit(static_cast<unsigned char>(where[0]))) return uint32_t(std::stoul(where));
  for (const auto& [n, text] : Reference().events)
    if (text == "scene " + where) return n;
  ADD_FAILURE() << where << " never begins";
  return 0;
}

// The last retrace to compare pictures at: before the first event after
// `start` (a music cue, which the live program may see a little earlier or
// later: SDL's dummy audio device takes its samples a little faster than
// real time), and at most kLiveRetraces on.
uint32_t WatchEnd(uint32_t start) {
  uint32_t end = start + kLiveRetraces;
  for (const auto& [n, text] : Reference().events)
    if (n > start) {
      end = std::min(n, end);
      break;
    }
  return end - 3 - (end - start) / 10;
}

// A scratch directory named after the running test.
std::string ScratchDirectory(const std::string& suffix = "") {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "-" + test->name();
  std::replace(name.begin(), name.end(), '/', '-');
  return TestDirectory(name + suffix);
}

struct LiveRun {
  uint32_t start = 0;
  std::optional<int> exitCode;
  bool reached = false;  // the log came to kLiveRetraces after the start
  ShowLog log;
  std::string output, errors, dir;
};

// Runs the live program from `where` until kLiveRetraces after the start,
// then ends it with a key.
LiveRun RunFrom(const std::string& where,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  LiveRun run;
  run.start = StartOf(where);
  run.dir = ScratchDirectory();
  for (auto& [name, value] : env)
    if (value.starts_with("{dir}")) value = run.dir + value.substr(5);
  const std::string logPath = run.dir + "/live.log";
  LiveProcess live(run.dir, {"--answers", "5000", "--start", where, "--log", logPath}, env);
  run.reached = WaitForLogRetrace(logPath, run.start + kLiveRetraces, 60s);
  live.Type(" ");
  run.exitCode = live.Wait(30s);
  run.log = ReadShowLog(logPath);
  run.output = live.Output();
  run.errors = live.Errors();
  return run;
}

// The music on the retrace clock. A retrace's line is written when the
// program comes to it, with the music of that moment: on time, or, after the
// machine has held the program up, together with every other retrace begun
// meanwhile and so with music up to that many retraces ahead of its own. So
// no line may be behind the reference by more than `slack` retraces (music
// that stands or runs slow) or behind a line before it, and lines on time
// must come again by the end of the watch: among its last kOnTimeWithin
// lines at least one is within `slack` of the reference (music that runs
// fast gets further ahead on every line, however punctual the program), plus
// `drift` per retrace since the start (SDL's dummy audio device takes its
// samples a little faster than real time).
void ExpectMusicOnTheClock(const LiveRun& run, uint32_t end, int slack, double drift) {
  constexpr uint32_t kOnTimeWithin = 30;  // 0.43 s
  const ShowLog& reference = Reference();
  int bestAtTheEnd = INT_MAX, furthest = 0;
  for (uint32_t n = run.start + 1; n <= end; ++n) {
    const auto live = run.log.lines.find(n);
    if (live == run.log.lines.end()) continue;
    // How far ahead of its retrace the line's music is: the first retrace
    // from n - slack on where the reference plays it.
    std::optional<int> ahead;
    for (auto ref = reference.lines.lower_bound(n - uint32_t(slack)); ref != reference.lines.end() && !ahead; ++ref)
      if (ref->second.order == live->second.order && ref->second.row == live->second.row &&
          ref->second.volume == live->second.volume)
        ahead = int(ref->first) - int(n);
    ASSERT_TRUE(ahead) << "retrace " << n << " is behind the reference: " << run.log.text.at(n);
    // Later lines are written later: their music never goes back.
    EXPECT_GE(int(n) + *ahead, furthest - slack) << "retrace " << n << ": " << run.log.text.at(n);
    furthest = std::max(furthest, int(n) + *ahead);
    if (n + kOnTimeWithin > end) bestAtTheEnd = std::min(bestAtTheEnd, *ahead - int(drift * double(n - run.start)));
  }
  EXPECT_LE(bestAtTheEnd, slack) << "the music is ahead of the clock on each of the last " << kOnTimeWithin
                                 << " retraces up to " << end;
}

void ExpectSameRunUpToTheStart(const LiveRun& run) {
  const ShowLog& reference = Reference();
  for (uint32_t n = 0; n <= run.start; ++n) {
    ASSERT_TRUE(run.log.text.count(n)) << "no line for retrace " << n;
    ASSERT_EQ(run.log.text.at(n), reference.text.at(n));
  }
  for (std::size_t i = 0; i < reference.events.size() && reference.events[i].first < run.start; ++i) {
    ASSERT_LT(i, run.log.events.size());
    EXPECT_EQ(run.log.events[i], reference.events[i]);
  }
}

void ExpectSamePictures(const LiveRun& run, uint32_t end) {
  // The pictures are those of the reference, in order. On a loaded machine
  // the live program may miss retraces and fall behind (at least half of the
  // reference's are there by the end of the watch), and be caught half-way
  // through a retrace's drawing now and then.
  const std::vector<std::string> live = Pictures(run.log, run.start + 1, end);
  const std::vector<std::string> reference = Pictures(Reference(), run.start + 1, end + 2);
  const PictureMatch match = MatchPictures(live, reference);
  EXPECT_GE(match.matched * 2, Pictures(Reference(), run.start + 1, end).size());
  EXPECT_LE(match.extra, 2 + live.size() / 10) << match.matched << " matched";
}

class LiveStart : public testing::TestWithParam<const char*> {};

TEST_P(LiveStart, GoesOnFromTheStateOfAWholeRun) {
  const LiveRun run = RunFrom(GetParam());
  ASSERT_TRUE(run.reached) << run.errors;
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  ExpectSameRunUpToTheStart(run);
  const uint32_t end = WatchEnd(run.start);
  ExpectSamePictures(run, end);
  ExpectMusicOnTheClock(run, end, 3, 0.08);
}

INSTANTIATE_TEST_SUITE_P(Steps, LiveStart,
                         testing::Values("RunZoomSprite", "3000", "RunFireTunnel", "RunCredits"));

TEST(LiveStart, PlaysTheSamplesOfAWholeRunFromTheStart) {
  const std::string dir = ScratchDirectory("-reference");
  const CaptureRun capture = RunCapture({"--data", ZD_DATA_DIR, "--wav", dir + "/whole.wav"});
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  const LiveRun run = RunFrom("RunCredits", {{"SDL_AUDIODRIVER", "disk"},
                                             {"SDL_DISKAUDIOFILE", "{dir}/played.raw"}});
  ASSERT_TRUE(run.reached) << run.errors;
  EXPECT_EQ(run.exitCode, 0) << run.errors;

  // The card's stream, 44,100 samples of 4 bytes a second, as the reference's
  // file holds it from the program's start.
  const std::string whole = ReadFile(dir + "/whole.wav");
  const std::string played = ReadFile(run.dir + "/played.raw");
  const std::size_t data = whole.find("data") + 8;
  constexpr std::size_t kSampleBytes = 4, kRate = 44'100;
  ASSERT_GT(played.size(), kRate * kSampleBytes) << "less than a second played";
  // The device plays silence from its opening until it is started, which a
  // loaded machine can hold up by a buffer or more: the samples are compared
  // from where the played ones stop being silent.
  const std::size_t silent = played.find_first_not_of('\0') / kSampleBytes * kSampleBytes;
  ASSERT_LT(silent, kRate * kSampleBytes) << "a second of silence";
  const std::size_t at = whole.find(played.substr(silent, 4096), data);
  ASSERT_NE(at, std::string::npos) << "the samples played are not the whole run's";
  ASSERT_EQ((at - data) % kSampleBytes, 0u);
  const uint64_t match = (at - data) / kSampleBytes;
  // The program's stream began at the start's retrace, at most as many
  // samples before the match as were played silent and are silent in the
  // whole run just before it.
  const std::string quietSample(kSampleBytes, '\0');
  uint64_t quiet = 0;
  while (quiet < silent / kSampleBytes && quiet < match &&
         whole.compare(data + std::size_t(match - quiet - 1) * kSampleBytes, kSampleBytes, quietSample) == 0)
    ++quiet;
  EXPECT_GE(match, pc::SampleAtRetrace(run.start, kRate));
  EXPECT_LE(match - quiet, pc::SampleAtRetrace(run.start + 1, kRate));
  // The first second and more, up to the key that ends the run.
  const std::size_t compared = kRate * kSampleBytes * 3 / 2;
  EXPECT_EQ(played.compare(silent, compared, whole, at, compared), 0);
}

TEST(LiveSilent, WithoutASoundOutputTheShowKeepsItsPace) {
  const LiveRun run = RunFrom("RunFireTunnel", {{"SDL_AUDIODRIVER", "no-such-driver"}});
  ASSERT_TRUE(run.reached) << run.errors;
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // One line says so; the console text is the show's own.
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_NE(run.errors.find("no sound output"), std::string::npos) << run.errors;
  EXPECT_EQ(run.output.find("Sound device does not respond"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Finished Allocating memory"), std::string::npos) << run.output;
  ExpectSameRunUpToTheStart(run);
  // The music is rendered on the retrace clock, as in the capture.
  const uint32_t end = run.start + kLiveRetraces;
  ExpectSamePictures(run, end);
  ExpectMusicOnTheClock(run, end, 2, 0.0);
}

}  // namespace
