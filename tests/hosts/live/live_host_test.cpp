// The live program under SDL's dummy drivers: it runs with its keys on a
// pipe, and on a pseudo-terminal a Ctrl+C, SIGTERM or SIGHUP (the terminal
// closing) in the dialogue or in the show ends it promptly with the
// terminal's mode as it was before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "os/os.h"
#include "support/headless_run.h"
#include "support/live_process.h"
#include "support/test_os.h"
#include "support/virtual_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The live program in the data directory with the dummy audio driver and
// the video driver asked for (none: SDL's own choice).
os::ChildOptions LiveLaunch(const char* videoDriver = "dummy") {
  os::ChildOptions launch;
  launch.argv = {ZD_LIVE};
  launch.directory = ZD_DATA_DIR;
  launch.environment = {{"SDL_VIDEODRIVER", videoDriver ? std::optional<std::string>(videoDriver) : std::nullopt},
                      {"SDL_AUDIODRIVER", "dummy"}};
  return launch;
}

// Waits for the child, reading its output with `drain`; nullopt when it
// outlives `limit` (it is killed then).
std::optional<int> Reap(os::Child& child, const std::function<void(std::chrono::milliseconds)>& drain,
                        std::chrono::seconds limit) {
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    if (const std::optional<int> status = child.WaitFor(0ms)) {
      for (int i = 0; i < 20; ++i) drain(0ms);
      return TestStatus(child, *status);
    }
    drain(10ms);
  }
  child.Send(os::Signal::Kill);
  child.Wait();
  return std::nullopt;
}

std::optional<int> Reap(os::Child& child, std::string& out, std::chrono::seconds limit) {
  return Reap(child, [&](std::chrono::milliseconds wait) { child.Read(out, wait); }, limit);
}

struct PipedRun {
  std::optional<int> exitCode;
  std::string output;
};

// The live program with its keys and output on pipes; its input stays open
// for more keys until closed.
os::Child StartLive(const char* videoDriver) {
  os::ChildOptions launch = LiveLaunch(videoDriver);
  launch.input = launch.output = os::Io::Pipe;
  launch.errors = os::Io::Output;
  os::Child child;
  std::string error;
  if (!child.Start(launch, error)) ADD_FAILURE() << "cannot start the program: " << error;
  return child;
}

void Type(os::Child& child, const std::string& keys) {
  if (!keys.empty() && !child.Write({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()}))
    ADD_FAILURE() << "cannot write the keys";
}

// `mayEndFirst`: the program may end before it reads, and its pipe then
// refuses the keys, which is no fault of the program's.
PipedRun RunWithInput(const std::string& input, const char* videoDriver = "dummy", bool mayEndFirst = false) {
  os::Child child = StartLive(videoDriver);
  if (!child.running()) return {};
  if (mayEndFirst) {
    child.Write({reinterpret_cast<const uint8_t*>(input.data()), input.size()});
  } else {
    Type(child, input);
  }
  child.CloseInput();
  PipedRun run;
  run.exitCode = Reap(child, run.output, 30s);
  return run;
}

TEST(LiveHost, RunsToTheExitScreenWithItsKeysOnAPipe) {
  // The dialogue's answers, then a key that ends the show at once.
  const PipedRun run = RunWithInput("5000 ");
  ASSERT_TRUE(run.exitCode.has_value()) << "did not end: " << run.output;
  EXPECT_EQ(*run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Zephyr Dive\nA 1996 Zorta contribution to the Quelta Party IV\n"
                            "Special thanks to BWSB author for the player\n"),
            std::string::npos)
      << run.output;
}

TEST(LiveHost, EndOfPipedKeysIsAClearErrorNotAHang) {
  const PipedRun run = RunWithInput("");
  ASSERT_TRUE(run.exitCode.has_value()) << "did not end: " << run.output;
  EXPECT_NE(*run.exitCode, 0);
  EXPECT_FALSE(run.output.empty());
}

TEST(LiveHost, WithoutADisplayItSaysSoAndNamesTheCaptureTool) {
  // SDL's offscreen driver shows nothing; an unknown one cannot start.
  for (const char* driver : {"offscreen", "no-such-driver"}) {
    const PipedRun run = RunWithInput("5000 ", driver, /*mayEndFirst=*/true);
    ASSERT_TRUE(run.exitCode.has_value()) << driver << ": did not end: " << run.output;
    EXPECT_EQ(*run.exitCode, 1) << driver << ": " << run.output;
    EXPECT_NE(run.output.find("needs a display"), std::string::npos) << driver << ": " << run.output;
    EXPECT_NE(run.output.find("zephyrdive-capture"), std::string::npos) << driver << ": " << run.output;
    EXPECT_EQ(run.output.find("Select Sound Card"), std::string::npos) << driver << ": ran unseen";
  }
}

TEST(LiveHost, OnADisplayTheExitScreenStaysUntilAKey) {
  const std::string dir = TestDirectory("live-xvfb");
  std::optional<VirtualDisplay> display(std::in_place, dir + "/xvfb.log");
  if (display->name().empty()) GTEST_SKIP() << "Xvfb is not installed";
  const auto start = [&] {
    os::ChildOptions launch = LiveLaunch(nullptr);
    launch.input = launch.output = os::Io::Pipe;
    launch.errors = os::Io::Output;
    // Under the leak checker: the X11, D-Bus and GL libraries keep memory to
    // the end (Mesa's drivers are unloaded by then), which is not the program's.
    launch.environment.emplace_back("DISPLAY", display->name());
    launch.environment.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    os::Child child;
    std::string error;
    child.Start(launch, error);
    return child;
  };
  os::Child child = start();
  ASSERT_TRUE(child.running());
  Type(child, "5000 ");  // the answers, then a key that ends the show at once
  std::string output;
  const std::string exitLines = "Special thanks to BWSB author for the player\n";
  bool retried = false;
  for (auto until = Clock::now() + 30s; output.find(exitLines) == std::string::npos && Clock::now() < until;) {
    child.Read(output, 10ms);
    // On a heavily loaded machine SDL's first connection to the fresh
    // server is now and then refused, or the server has ended (what it said
    // is kept); what is tested here is the window once it is open, so such
    // a start is made once more, on a new server if need be.
    if (!retried && (output.find("use zephyrdive-capture.\n") != std::string::npos || !display->running())) {
      retried = true;
      Reap(child, output, 5s);
      if (!display->running()) {
        std::cerr << "the X server ended: " << display->said() << "\n";
        display.reset();
        display.emplace(dir + "/xvfb-again.log");
        ASSERT_FALSE(display->name().empty()) << "no second X server";
      }
      std::this_thread::sleep_for(500ms);
      output.clear();
      child = start();
      ASSERT_TRUE(child.running());
      Type(child, "5000 ");
    }
  }
  ASSERT_NE(output.find(exitLines), std::string::npos)
      << (display->running() ? "" : "(the X server has ended: " + display->said() + ") ") << output;
  // The window holds the exit screen ...
  for (auto until = Clock::now() + 1500ms; Clock::now() < until;) child.Read(output, 10ms);
  int status = 0;
  EXPECT_FALSE(child.Ended(status)) << "ended without waiting for a key: " << output;
  // ... until a key, from the terminal here; the exit code is the show's.
  Type(child, "x");
  const std::optional<int> code = Reap(child, output, 10s);
  ASSERT_TRUE(code.has_value()) << "still waiting after a key: " << output;
  EXPECT_EQ(*code, 0) << output;
}

enum class Phase { Dialogue, Show };

// How the stop comes: Ctrl+C typed on the terminal, or a signal from outside.
enum class Stop { ControlC, Sigterm, Sighup, Sigquit };

struct StopCase {
  Phase phase;
  Stop stop;
  int expected;
};

const char* Name(Stop stop) {
  switch (stop) {
    case Stop::ControlC: return "ControlC";
    case Stop::Sigterm: return "Sigterm";
    case Stop::Sighup: return "Sighup";
    case Stop::Sigquit: return "Sigquit";
  }
  return "";
}

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << (c.phase == Phase::Show ? "show, " : "dialogue, ") << Name(c.stop);
}

class LiveStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LiveStop, EndsPromptlyWithTheTerminalRestored) {
  const StopCase c = GetParam();
  const testos::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  const std::optional<std::string> before = terminal.Mode();
  ASSERT_TRUE(before);

  os::ChildOptions launch = LiveLaunch();
  launch.terminal = terminal.name();  // its controlling terminal, in a session of its own
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  std::string output;
  // The program has its terminal in raw mode once its console is up.
  bool raw = false;
  for (auto until = Clock::now() + 20s; !raw && Clock::now() < until;) {
    terminal.Drain(output, 10ms);
    raw = terminal.Raw();
  }
  ASSERT_TRUE(raw) << "never set the terminal to raw mode: " << output;
  if (c.phase == Phase::Show) {
    ASSERT_TRUE(terminal.Type("5000"));
    for (auto until = Clock::now() + 20s;
         output.find("Finished Allocating memory") == std::string::npos && Clock::now() < until;)
      terminal.Drain(output, 10ms);
    ASSERT_NE(output.find("Finished Allocating memory"), std::string::npos) << output;
  }
  for (auto until = Clock::now() + 300ms; Clock::now() < until;) terminal.Drain(output, 10ms);

  if (c.stop == Stop::ControlC) {
    ASSERT_TRUE(terminal.Type("\x03"));  // the line discipline sends SIGINT
  } else {
    child.Send(c.stop == Stop::Sigterm  ? os::Signal::Terminate
               : c.stop == Stop::Sighup ? os::Signal::HangUp
                                        : os::Signal::Quit);
  }
  const std::optional<int> code =
      Reap(child, [&](std::chrono::milliseconds wait) { terminal.Drain(output, wait); }, 5s);
  ASSERT_TRUE(code.has_value()) << "still running 5 s after the signal: " << output;
  EXPECT_EQ(*code, c.expected) << output;
  const std::optional<std::string> after = terminal.Mode();
  ASSERT_TRUE(after);
  EXPECT_EQ(*before, *after) << "terminal mode not restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveStop,
                         ::testing::Values(StopCase{Phase::Dialogue, Stop::ControlC, 130},
                                           StopCase{Phase::Dialogue, Stop::Sigterm, 143},
                                           StopCase{Phase::Dialogue, Stop::Sighup, 129},
                                           StopCase{Phase::Show, Stop::ControlC, 130},
                                           StopCase{Phase::Show, Stop::Sigterm, 143},
                                           StopCase{Phase::Show, Stop::Sighup, 129},
                                           StopCase{Phase::Show, Stop::Sigquit, 131}),
                         [](const auto& info) {
                           return std::string(info.param.phase == Phase::Show ? "Show" : "Dialogue") +
                                  Name(info.param.stop);
                         });

// A pseudo-terminal for a child, typed on and read by the test.
struct Terminal : testos::PseudoTerminal {
  void Type(const std::string& keys) const {
    if (!PseudoTerminal::Type(keys)) ADD_FAILURE() << "cannot type";
  }
  // Reads the output until `done` holds or `limit` passes; false then.
  bool ReadUntil(std::string& output, const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    for (const auto until = Clock::now() + limit; Clock::now() < until;) {
      if (done()) return true;
      Drain(output, 10ms);
    }
    return done();
  }
};

// The live program started by a shell script (`script`, the program as $0)
// on its own terminal.
os::Child StartOnTerminal(const Terminal& terminal, const std::string& script) {
  os::ChildOptions launch = LiveLaunch();
  launch.argv = {"/bin/sh", "-c", script, ZD_LIVE};
  launch.terminal = terminal.name();
  os::Child child;
  std::string error;
  if (!child.Start(launch, error)) ADD_FAILURE() << "cannot start the program: " << error;
  return child;
}

// Ctrl+Z under a shell with job control: the terminal goes back to its own
// mode while the program is stopped, and to raw mode when `fg` continues it,
// also after the shell has set the mode itself meanwhile (as bash does).
TEST(LiveTerminal, SuspendedItGivesTheTerminalBackAndTakesRawModeAgainWhenContinued) {
  const Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  const std::optional<std::string> before = terminal.Mode();
  ASSERT_TRUE(before);
  os::Child child = StartOnTerminal(
      terminal, "set -m; \"$0\"; echo \"stopped $?\"; read a; stty icanon echo; echo reset; read b; fg");
  std::string output;
  ASSERT_TRUE(terminal.ReadUntil(output, [&] { return terminal.Raw(); }, 20s)) << output;
  terminal.Type("\x1a");  // Ctrl+Z: the line discipline sends SIGTSTP
  ASSERT_TRUE(terminal.ReadUntil(output, [&] { return output.find("stopped 148") != std::string::npos; }, 10s))
      << output;
  EXPECT_FALSE(terminal.Raw()) << "stopped with the terminal in raw mode";
  terminal.Type("\n");
  ASSERT_TRUE(terminal.ReadUntil(output, [&] { return output.find("reset") != std::string::npos; }, 10s)) << output;
  terminal.Type("\n");  // fg
  EXPECT_TRUE(terminal.ReadUntil(output, [&] { return terminal.Raw(); }, 10s))
      << "continued with the terminal in line mode: " << output;
  terminal.Type("\x03");
  const std::optional<int> code =
      Reap(child, [&](std::chrono::milliseconds wait) { terminal.Drain(output, wait); }, 10s);
  ASSERT_TRUE(code.has_value()) << output;
  EXPECT_EQ(*code, 130) << output;
  const std::optional<std::string> after = terminal.Mode();
  ASSERT_TRUE(after);
  EXPECT_EQ(*before, *after) << "terminal mode not restored";
}

// Under a limit the program ends with its line and status, the terminal's
// mode as it was: a file size limit fails the log's writes (74), a stack
// limit too large for any thread's stack leaves no thread for the show (71).
TEST(LiveTerminal, UnderALimitItEndsWithItsLineAndTheTerminalRestored) {
  const std::string dir = TestDirectory("live-limits");
  struct Case {
    std::string limit, options;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"ulimit -f 16", "--log '" + dir + "/show.log'", 74,
       "zephyrdive: cannot write '" + dir + "/show.log': File too large"},
      {"ulimit -s 100000000000", "", 71, "zephyrdive: cannot start a thread"},
  };
  for (const Case& c : cases) {
    const Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const std::optional<std::string> before = terminal.Mode();
    ASSERT_TRUE(before);
    os::Child child =
        StartOnTerminal(terminal, c.limit + "; exec \"$0\" --answers 5000 --start OutroFade " + c.options);
    std::string output;
    const std::optional<int> code =
        Reap(child, [&](std::chrono::milliseconds wait) { terminal.Drain(output, wait); }, 60s);
    ASSERT_TRUE(code.has_value()) << c.limit << ": did not end: " << output;
    EXPECT_EQ(*code, c.status) << c.limit << ": " << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << c.limit << ": " << output;
    const std::optional<std::string> after = terminal.Mode();
    ASSERT_TRUE(after);
    EXPECT_EQ(*before, *after) << c.limit << ": terminal mode not restored";
  }
}

}  // namespace
