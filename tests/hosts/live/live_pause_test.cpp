// The Pause key in the live window: picture, clock and music stop together
// and go on from where they stood, and the show never sees the key. Any key
// while paused, in the window or on the terminal, only goes on: the show
// plays on as if it had not been paused, and only a key while playing ends it.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "programs/capture_log.h"
#include "frame/frame.h"
#include "hosts/live/live.h"
#include "support/headless_run.h"
#include "support/show_log.h"
#include "support/test_os.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Seen {
  uint32_t retrace;
  std::string crc;
  uint64_t heard;  // samples of the stream heard
  Clock::time_point at;
};

void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  SDL_PushEvent(&event);
}

// What ends the pause.
enum class GoOn { PauseKey, WindowKey, TerminalKey };

class LivePause : public ::testing::TestWithParam<GoOn> {};

TEST_P(LivePause, StopsPictureClockAndMusicTogetherAndGoesOnFromThere) {
  const GoOn goOn = GetParam();
  // The terminal's side of the live host: a pipe on standard input, kept
  // open, into which the test types keys.
  testos::StandardInputPipe terminal;
  ASSERT_TRUE(terminal.ok());

  const CaptureRun capture = RunCapture({"--data", ZD_DATA_DIR});
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  const ShowLog reference = ParseShowLog(capture.log);

  std::mutex lock;
  std::vector<Seen> seen;
  std::atomic<uint32_t> last{0};
  pc::LiveSettings settings;
  settings.machine = StandInConfig();
  settings.answers = "5000";
  settings.onRetrace = [&](const pc::LiveSettings::Retrace& r) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", PictureCrc(r.picture));
    std::lock_guard guard(lock);
    seen.push_back({r.retrace, crc, r.heardSamples, Clock::now()});
    last = r.retrace;
  };

  std::atomic<uint32_t> showStart{0};  // the star flight's first retrace
  settings.onTrace = [&](uint32_t n, std::string_view text) {
    if (text == "scene RunStarFlight") showStart = n + 1;
  };

  constexpr uint32_t kPauseAt = 150, kEndAt = 300;  // inside the star flight
  constexpr auto kPause = 700ms;
  Clock::time_point pressed, released;
  std::atomic<bool> ended{false};
  std::thread keys([&] {
    auto waitFor = [&](uint32_t n) {
      for (auto until = Clock::now() + 60s; last < n && !ended && Clock::now() < until;)
        std::this_thread::sleep_for(2ms);
    };
    waitFor(kPauseAt);
    pressed = Clock::now();
    PushKey(SDLK_PAUSE);
    std::this_thread::sleep_for(kPause);
    released = Clock::now();
    switch (goOn) {
      case GoOn::PauseKey: PushKey(SDLK_PAUSE); break;
      case GoOn::WindowKey: PushKey(SDLK_x); break;
      case GoOn::TerminalKey: EXPECT_TRUE(terminal.Type("x")); break;
    }
    waitFor(kEndAt);
    PushKey(SDLK_x);  // ends the show
  });
  const int exitCode = pc::RunLive(RunZephyrDive, settings);
  ended = true;
  keys.join();
  EXPECT_EQ(exitCode, 0);
  // The key that ended the pause did not end the show: it played on to the
  // key given while playing.
  ASSERT_GT(seen.size(), kEndAt);

  // Every retrace once, in order; the one long gap is the pause.
  std::size_t gap = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].retrace, seen[i - 1].retrace + 1);
    if (seen[i].at - seen[i - 1].at > seen[gap].at - (gap ? seen[gap - 1].at : seen[0].at)) gap = i;
  }
  ASSERT_GT(gap, 0u);
  EXPECT_GE(seen[gap].at - seen[gap - 1].at, kPause - 100ms);
  EXPECT_LE(seen[gap - 1].at, pressed + 50ms);
  EXPECT_GE(seen[gap].at, released);
  // The clock stood: after the pause the retraces come at their pace, not
  // in a rush to catch up with the time that passed.
  std::size_t within = 0;
  for (std::size_t i = gap; i < seen.size() && seen[i].at < seen[gap].at + 100ms; ++i) ++within;
  EXPECT_LE(within, 9u);
  // The music's position heard goes on from where it stood.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].heard, seen[i - 1].heard);
  EXPECT_LT(seen[gap].heard - seen[gap - 1].heard, 2 * 630u) << "the position jumped";

  // The pictures are the whole run's from the star flight's first retrace
  // on, the pause in between changing none.
  ASSERT_GT(showStart, 0u);
  std::vector<std::string> live;
  for (const Seen& s : seen)
    if (s.retrace >= showStart && s.retrace <= kEndAt && (live.empty() || live.back() != s.crc))
      live.push_back(s.crc);
  const uint32_t wholeStart = reference.events.at(0).first + 1;
  const std::vector<std::string> whole = Pictures(reference, wholeStart, kEndAt + 10);
  const PictureMatch match = MatchPictures(live, whole);
  EXPECT_GE(match.matched * 2, Pictures(reference, wholeStart, kEndAt).size());  // see live_start_test
  // Live, the start-up takes time: the cleared screen of the new mode may be
  // on the monitor for a retrace before the first picture.
  EXPECT_LE(match.extra, 3 + live.size() / 10) << match.matched << " matched";
}

INSTANTIATE_TEST_SUITE_P(GoesOnBy, LivePause,
                         ::testing::Values(GoOn::PauseKey, GoOn::WindowKey, GoOn::TerminalKey),
                         [](const auto& info) {
                           switch (info.param) {
                             case GoOn::PauseKey: return std::string("ThePauseKeyAgain");
                             case GoOn::WindowKey: return std::string("AKeyInTheWindow");
                             case GoOn::TerminalKey: return std::string("AKeyOnTheTerminal");
                           }
                           return std::string();
                         });

}  // namespace
