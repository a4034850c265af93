// The pieces every host is built on: the clocks, the console's keys and the
// key table.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "hosts/headless/headless.h"
#include "hosts/core/host_core.h"

namespace {

constexpr int64_t kSecond = 1'000'000'000;

TEST(RealTimeClock, RunsFromItsAnchorAndAPauseLeavesNoGap) {
  pc::RealTimeClock clock;
  const int64_t t0 = 123 * kSecond;
  clock.Start(t0, 500);
  EXPECT_EQ(clock.Now(t0), 500);
  EXPECT_EQ(clock.Now(t0 + kSecond), 500 + pc::kDotClock);

  clock.Pause(t0 + 2 * kSecond);
  EXPECT_TRUE(clock.paused());
  EXPECT_EQ(clock.Now(t0 + 4 * kSecond), 500 + 2 * pc::kDotClock) << "a paused clock stands";
  EXPECT_EQ(clock.Resume(t0 + 5 * kSecond), 3 * kSecond);
  EXPECT_EQ(clock.Resume(t0 + 6 * kSecond), 0) << "resuming a running clock changes nothing";
  // Goes on from where it stood: the three seconds of the pause never count.
  EXPECT_EQ(clock.Now(t0 + 6 * kSecond), 500 + 3 * pc::kDotClock);
  // A wait for a time of the clock ends at the wall time where it reads it.
  const int64_t target = 500 + 4 * pc::kDotClock;
  EXPECT_EQ(clock.WallAt(target), t0 + 7 * kSecond);
  EXPECT_EQ(clock.Now(clock.WallAt(target)), target);
}

TEST(RealTimeClock, AShortWaitRunsItAheadNoFurtherThanTheSlack) {
  constexpr int64_t kSlack = pc::kDotClock / 1000;  // a millisecond
  pc::RealTimeClock clock;
  const int64_t t0 = 7 * kSecond;
  clock.Start(t0, 0);
  EXPECT_FALSE(clock.RunAheadTo(t0, kSlack + 1, kSlack)) << "a longer wait waits";
  EXPECT_EQ(clock.Now(t0), 0);
  ASSERT_TRUE(clock.RunAheadTo(t0, kSlack, kSlack));
  EXPECT_EQ(clock.Now(t0), kSlack) << "the wait's end at once";
  // Measured from real time: one short wait after another cannot run away.
  EXPECT_FALSE(clock.RunAheadTo(t0, kSlack + 2, kSlack));
  EXPECT_TRUE(clock.RunAheadTo(t0, kSlack / 2, kSlack)) << "a wait already over";
  EXPECT_EQ(clock.Now(t0), kSlack) << "never back";
  // Real time catches up, and the clock runs on with it.
  EXPECT_EQ(clock.Now(t0 + kSecond), pc::kDotClock);
  // A pause stands where the program last saw the clock, ahead or not.
  ASSERT_TRUE(clock.RunAheadTo(t0 + kSecond, pc::kDotClock + kSlack, kSlack));
  clock.Pause(t0 + kSecond);
  EXPECT_FALSE(clock.RunAheadTo(t0 + kSecond, pc::kDotClock + kSlack, kSlack)) << "paused";
  EXPECT_EQ(clock.Now(t0 + 5 * kSecond), pc::kDotClock + kSlack);
  clock.Resume(t0 + 5 * kSecond);
  EXPECT_EQ(clock.Now(t0 + 6 * kSecond), 2 * pc::kDotClock + kSlack);
}

TEST(RunClock, RunsAheadUntilGoingLiveThenInRealTimeFromThere) {
  pc::RunClock clock(/*startsAhead=*/true);
  const int64_t wall = 50 * kSecond;
  EXPECT_TRUE(clock.SkipWait(7 * pc::kRetracePeriod));
  EXPECT_TRUE(clock.SkipWait(3 * pc::kRetracePeriod)) << "never back";
  EXPECT_EQ(clock.Now(wall), 7 * pc::kRetracePeriod);
  EXPECT_FALSE(clock.Pause(wall)) << "nothing to pause while running ahead";
  EXPECT_FALSE(clock.paused());

  EXPECT_EQ(clock.GoLive(wall), 7 * pc::kRetracePeriod);
  EXPECT_FALSE(clock.SkipWait(8 * pc::kRetracePeriod));
  EXPECT_EQ(clock.Now(wall + kSecond), 7 * pc::kRetracePeriod + pc::kDotClock);
  EXPECT_TRUE(clock.Pause(wall + kSecond));
  int64_t stood = 0;
  EXPECT_TRUE(clock.Resume(wall + 3 * kSecond, stood));
  EXPECT_EQ(stood, 2 * kSecond);
  EXPECT_EQ(clock.Now(wall + 3 * kSecond), 7 * pc::kRetracePeriod + pc::kDotClock);
}

TEST(StartPoint, IsReachedAtItsRetraceOrItsStepsSceneEvent) {
  const pc::StartPoint none;
  const pc::StartPoint retrace{4000, ""};
  const pc::StartPoint step{std::nullopt, "RunCredits"};
  EXPECT_FALSE(none.given());
  EXPECT_FALSE(none.ReachedAt(UINT32_MAX));
  EXPECT_FALSE(none.ReachedBy("scene "));
  EXPECT_FALSE(retrace.ReachedAt(3999));
  EXPECT_TRUE(retrace.ReachedAt(4000));
  EXPECT_TRUE(retrace.ReachedAt(4001));
  EXPECT_TRUE(step.ReachedBy("scene RunCredits"));
  for (const char* other : {"scene RunCreditsX", "scene RunFireTunnel", "RunCredits", "phase RunCredits"})
    EXPECT_FALSE(step.ReachedBy(other)) << other;
}

// A key wait that records what the console asked of it and, at each wait,
// does the next of `actions`.
struct ScriptedWait final : pc::KeyWait {
  enum Action { Press, End, Stop };
  std::deque<Action> actions;
  std::string log;
  bool stop = false;
  void BeforeAnswer() override { log += 'A'; }
  void WaitBegins() override { log += 'B'; }
  void Wait() override {
    log += 'W';
    ASSERT_FALSE(actions.empty()) << "waited once too often";
    const Action action = actions.front();
    actions.pop_front();
    if (action == Press) pc::PressKey('x');
    if (action == End) pc::EndKeyInput();
    if (action == Stop) stop = true;
  }
  bool StopRequested() override { return stop; }
};

// A fresh keyboard buffer, as at the start of a run.
void ResetKeyboard() {
  pc::HeadlessHost host({});
  pc::RunProgram(host, {}, [] {});
}

TEST(ConsoleAnswers, AnswersFirstThenTheKeyboardWaitedForUntilTheInputEndsOrAStop) {
  ResetKeyboard();
  pc::PressKey('k');  // typed ahead: read after the answers, without a wait
  pc::ConsoleAnswers answers("ab");
  ScriptedWait wait;
  wait.actions = {ScriptedWait::Press, ScriptedWait::End};
  std::string read;
  while (const auto key = answers.Read(wait)) read += *key;
  EXPECT_EQ(read, "abkx");
  EXPECT_TRUE(answers.answered());
  // Each answer announced; then per read one start of a wait, the typed-
  // ahead key taken at once, the next after one wait, the end after another.
  EXPECT_EQ(wait.log, "AABBWBW");

  ResetKeyboard();
  ScriptedWait stopped;
  stopped.actions = {ScriptedWait::Stop};
  pc::ConsoleAnswers none("");
  EXPECT_EQ(none.Read(stopped), std::nullopt);
  EXPECT_EQ(stopped.log, "BW");
}

TEST(ConsoleAnswers, WithoutKeysAfterTheAnswersTheInputEndsWithThem) {
  ResetKeyboard();
  pc::PressKey('k');
  pc::ConsoleAnswers answers("5", /*keysFollow=*/false);
  ScriptedWait wait;
  EXPECT_EQ(answers.Read(wait), '5');
  EXPECT_EQ(answers.Read(wait), std::nullopt);
  EXPECT_EQ(wait.log, "A");
  EXPECT_EQ(pc::TakeKey(), 'k') << "the key stays in the buffer";
}

TEST(KeyTable, HostKeyCodesBecomeBiosKeys) {
  struct Case {
    int32_t code;
    uint8_t scan;
    char character;
  };
  const Case cases[] = {
      {'a', 0x1E, 'a'}, {'A', 0x1E, 'A'}, {'m', 0x32, 'm'}, {'1', 0x02, '1'}, {'0', 0x0B, '0'},
      {'!', 0x02, '!'}, {'/', 0x35, '/'}, {'?', 0x35, '?'}, {'\\', 0x2B, '\\'}, {'`', 0x29, '`'},
      {' ', 0x39, ' '}, {13, 0x1C, '\r'}, {27, 0x01, 27}, {8, 0x0E, 8}, {127, 0x0E, 127},
      {9, 0x0F, '\t'}, {3, 0x2E, 3},  // Ctrl+C
      // Keys without a character (SDL's F1, an arrow), codes beyond ASCII
      // and nonsense: the space bar.
      {0x4000003A, 0x39, ' '}, {0x40000050, 0x39, ' '}, {200, 0x39, ' '}, {0, 0x39, ' '}, {-5, 0x39, ' '},
  };
  for (const Case& c : cases) {
    const pc::BiosKey key = pc::KeyForCode(c.code);
    EXPECT_EQ(key.scan, c.scan) << "code " << c.code;
    EXPECT_EQ(key.character, c.character) << "code " << c.code;
  }
  for (int32_t code = 0x20; code < 0x7F; ++code) EXPECT_NE(pc::KeyForCode(code).scan, 0) << code;
  EXPECT_EQ(pc::KeyForCode(13).word(), 0x1C0D);
  EXPECT_EQ(pc::KeyForCode('z').word(), 0x2C7A);
}

}  // namespace
