// KeyWaiting and WaitForCue against a scripted music position: this program
// supplies QueryOrder and QueryRow itself, in place of the music kit's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "music/musickit.h"
#include "hosts/headless/headless.h"
#include "pc/machine.h"
#include "cues/cues.h"

namespace {

struct Position {
  uint8_t order, row;
};

// Each query reads the current position, then the music moves on to the next
// one (and stays at the last).
std::vector<Position> timeline;
std::size_t nextPosition = 0;
std::string queries;  // 'O' for each QueryOrder, 'R' for each QueryRow
int orderArgument = -1;

Position Read() {
  const Position p = timeline[std::min(nextPosition, timeline.size() - 1)];
  ++nextPosition;
  return p;
}

}  // namespace

uint8_t QueryOrder(uint8_t order) {
  orderArgument = order;
  queries += 'O';
  return Read().order;
}

uint8_t QueryRow() {
  queries += 'R';
  return Read().row;
}

// The kit's watch over the wait has no music to watch here.
void WatchForCue(uint8_t, uint8_t) {}

namespace {

std::function<void()> body;
void RunBody() { body(); }

// Runs `program` on a fresh headless machine; keys arrive at the given
// retraces; a wait that never ends is stopped after 200 retraces.
void OnMachine(std::function<void()> program, std::set<uint32_t> keys = {}) {
  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  script.keyRetraces = std::move(keys);
  script.maxRetraces = 200;
  pc::HeadlessHost host(script);
  body = std::move(program);
  pc::RunProgram(host, {}, RunBody);
  ASSERT_FALSE(host.BoundReached()) << "the wait did not end";
}

struct CueCase {
  const char* what;
  Position cue;
  std::vector<Position> music;
  const char* queries;  // the queries until WaitForCue returns
};

TEST(WaitForCue, ComparesOrderAndRowSeparately) {
  const CueCase cases[] = {
      {"met at once", {0, 2}, {{0, 50}}, "OR"},
      {"waits for the order to begin; no row asked before", {6, 0}, {{5, 63}, {5, 63}, {5, 63}, {6, 0}},
       "OOOOR"},
      {"a later order with a lower row is not enough",
       {6, 59},
       {{7, 10}, {7, 10}, {8, 0}, {8, 0}, {8, 58}, {8, 58}, {8, 59}, {8, 59}},
       "OROROROR"},
      {"order and row read apart: the row of the next position",
       {6, 59},
       {{6, 59}, {7, 0}, {7, 0}, {7, 60}},
       "OROR"},
      {"unsigned, not signed", {100, 120}, {{200, 250}}, "OR"},
      {"order 255 passes every cue", {254, 0}, {{255, 0}}, "OR"},
  };
  for (const CueCase& c : cases) {
    timeline = c.music;
    nextPosition = 0;
    queries.clear();
    OnMachine([&] { WaitForCue(c.cue.order, c.cue.row); });
    EXPECT_EQ(queries, c.queries) << c.what;
    EXPECT_EQ(orderArgument, 255) << c.what;
  }
}

TEST(WaitForCue, ReturnsWhenAKeyArrivesButLeavesTheAbortToItsCaller) {
  timeline = {{0, 0}};  // the cue is never reached
  uint32_t returnedAt = 0;
  bool lastTestAfterWait = true, waiting = false, lastTestAfterTest = false;
  bool keyStillThere = false;
  OnMachine(
      [&] {
        WaitForCue(10, 0);
        returnedAt = pc::CurrentRetrace();
        lastTestAfterWait = LastKeyTest();
        waiting = KeyWaiting();
        lastTestAfterTest = LastKeyTest();
        keyStillThere = pc::TakeKey().has_value();
      },
      {12});
  EXPECT_EQ(returnedAt, 12u);
  EXPECT_FALSE(lastTestAfterWait);  // its own test is not the caller's
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(lastTestAfterTest);
  EXPECT_TRUE(keyStillThere);
}

TEST(KeyWaiting, StaysTrueAndNeverTakesTheKey) {
  std::vector<bool> seen;
  OnMachine([&] {
    seen.push_back(KeyWaiting());
    pc::PressKey('x');
    for (int i = 0; i < 3; ++i) seen.push_back(KeyWaiting());
    seen.push_back(pc::TakeKey() == 'x');
    seen.push_back(KeyWaiting());
  });
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, true, true, false}));
}

}  // namespace
