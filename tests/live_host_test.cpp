// The live program under SDL's dummy drivers: it runs with its keys on a
// pipe, and on a pseudo-terminal a Ctrl+C or SIGTERM in the dialogue or in
// the show ends it promptly with the terminal's mode as it was before.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "support/headless_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The child's side of a start: the data directory, the dummy audio driver
// and the video driver asked for (none: SDL's own choice).
[[noreturn]] void ExecLive(const char* videoDriver = "dummy") {
  if (::chdir(ZD_DATA_DIR) != 0) ::_exit(126);
  if (videoDriver) {
    ::setenv("SDL_VIDEODRIVER", videoDriver, 1);
  } else {
    ::unsetenv("SDL_VIDEODRIVER");
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::execl(ZD_LIVE, "zephyrdive", static_cast<char*>(nullptr));
  ::_exit(127);
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;  // killed: never a valid code
}

// Reads what is there on `fd` into `out` for up to `wait`.
void Drain(int fd, std::string& out, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, int(wait.count())) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, std::size_t(n));
}

// Waits for the child, reading its output; nullopt when it outlives `limit`.
std::optional<int> Reap(pid_t pid, int fd, std::string& out, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      for (int i = 0; i < 20; ++i) Drain(fd, out, 0ms);
      return ExitCode(status);
    }
    Drain(fd, out, 10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

struct PipedRun {
  std::optional<int> exitCode;
  std::string output;
};

// The live program with its keys and output on pipes; `keys` stays open for
// more keys until closed.
struct LiveChild {
  pid_t pid = -1;
  int keys = -1, output = -1;
};

LiveChild StartLive(const char* videoDriver) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(in[1]);
    ::close(out[0]);
    ExecLive(videoDriver);
  }
  ::close(in[0]);
  ::close(out[1]);
  return {pid, in[1], out[0]};
}

void Type(const LiveChild& child, const std::string& keys) {
  if (!keys.empty() && ::write(child.keys, keys.data(), keys.size()) != ssize_t(keys.size()))
    ADD_FAILURE() << "cannot write the keys";
}

PipedRun RunWithInput(const std::string& input, const char* videoDriver = "dummy") {
  const LiveChild child = StartLive(videoDriver);
  if (child.pid < 0) return {};
  Type(child, input);
  ::close(child.keys);
  PipedRun run;
  run.exitCode = Reap(child.pid, child.output, run.output, 30s);
  ::close(child.output);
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
    const PipedRun run = RunWithInput("5000 ", driver);
    ASSERT_TRUE(run.exitCode.has_value()) << driver << ": did not end: " << run.output;
    EXPECT_EQ(*run.exitCode, 1) << driver << ": " << run.output;
    EXPECT_NE(run.output.find("needs a display"), std::string::npos) << driver << ": " << run.output;
    EXPECT_NE(run.output.find("zephyrdive-capture"), std::string::npos) << driver << ": " << run.output;
    EXPECT_EQ(run.output.find("Select Sound Card"), std::string::npos) << driver << ": ran unseen";
  }
}

// An X server of its own (Xvfb) for a test that needs a real window; its
// display number, or nullopt when there is none. What the server says goes
// to `log`.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(std::string log) : log_(std::move(log)) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int devnull = ::open("/dev/null", O_RDWR);
      const int said = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(said >= 0 ? said : devnull, 2);
      const std::string fd = std::to_string(ready[1]);
      // -noreset: by default the server resets when its last client leaves,
      // and a connection made during the reset is refused.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    Drain(ready[0], number, 10000ms);
    ::close(ready[0]);
    if (!number.empty() && number.back() == '\n') number.pop_back();
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return display_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string said() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  std::string display_;
};

TEST(LiveHost, OnADisplayTheExitScreenStaysUntilAKey) {
  const std::string dir = TestDirectory("live-xvfb");
  std::optional<VirtualDisplay> display(std::in_place, dir + "/xvfb.log");
  if (display->name().empty()) GTEST_SKIP() << "Xvfb is not installed";
  const auto start = [&] {
    ::setenv("DISPLAY", display->name().c_str(), 1);
    // Under the leak checker: the X11, D-Bus and GL libraries keep memory to
    // the end (Mesa's drivers are unloaded by then), which is not the program's.
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    const LiveChild child = StartLive(nullptr);
    ::unsetenv("LSAN_OPTIONS");
    ::unsetenv("DISPLAY");
    return child;
  };
  LiveChild child = start();
  ASSERT_GE(child.pid, 0);
  Type(child, "5000 ");  // the answers, then a key that ends the show at once
  std::string output;
  const std::string exitLines = "Special thanks to BWSB author for the player\n";
  bool retried = false;
  for (auto until = Clock::now() + 30s; output.find(exitLines) == std::string::npos && Clock::now() < until;) {
    Drain(child.output, output, 10ms);
    // On a heavily loaded machine SDL's first connection to the fresh
    // server is now and then refused, or the server has ended (what it said
    // is kept); what is tested here is the window once it is open, so such
    // a start is made once more, on a new server if need be.
    if (!retried && (output.find("use zephyrdive-capture.\n") != std::string::npos || !display->running())) {
      retried = true;
      Reap(child.pid, child.output, output, 5s);
      ::close(child.keys);
      ::close(child.output);
      if (!display->running()) {
        std::cerr << "the X server ended: " << display->said() << "\n";
        display.reset();
        display.emplace(dir + "/xvfb-again.log");
        ASSERT_FALSE(display->name().empty()) << "no second X server";
      }
      std::this_thread::sleep_for(500ms);
      output.clear();
      child = start();
      ASSERT_GE(child.pid, 0);
      Type(child, "5000 ");
    }
  }
  ASSERT_NE(output.find(exitLines), std::string::npos)
      << (display->running() ? "" : "(the X server has ended: " + display->said() + ") ") << output;
  // The window holds the exit screen ...
  for (auto until = Clock::now() + 1500ms; Clock::now() < until;) Drain(child.output, output, 10ms);
  int status = 0;
  EXPECT_EQ(::waitpid(child.pid, &status, WNOHANG), 0) << "ended without waiting for a key: " << output;
  // ... until a key, from the terminal here; the exit code is the show's.
  Type(child, "x");
  const std::optional<int> code = Reap(child.pid, child.output, output, 10s);
  ::close(child.keys);
  ::close(child.output);
  ASSERT_TRUE(code.has_value()) << "still waiting after a key: " << output;
  EXPECT_EQ(*code, 0) << output;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

enum class Phase { Dialogue, Show };

struct StopCase {
  Phase phase;
  bool controlC;  // else SIGTERM from outside
  int expected;
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << (c.phase == Phase::Show ? "show" : "dialogue") << (c.controlC ? ", Ctrl+C" : ", SIGTERM");
}

class LiveStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(LiveStop, EndsPromptlyWithTheTerminalRestored) {
  const StopCase c = GetParam();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slaveName = ::ptsname(master);
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int tty = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) ::_exit(125);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(tty, 2);
    ::close(master);
    ExecLive();
  }
  std::string output;
  // The program has its terminal in raw mode once its console is up.
  bool raw = false;
  for (auto until = Clock::now() + 20s; !raw && Clock::now() < until;) {
    Drain(master, output, 10ms);
    termios now{};
    raw = ::tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON);
  }
  ASSERT_TRUE(raw) << "never set the terminal to raw mode: " << output;
  if (c.phase == Phase::Show) {
    ASSERT_EQ(::write(master, "5000", 4), 4);
    for (auto until = Clock::now() + 20s;
         output.find("Finished Allocating memory") == std::string::npos && Clock::now() < until;)
      Drain(master, output, 10ms);
    ASSERT_NE(output.find("Finished Allocating memory"), std::string::npos) << output;
  }
  for (auto until = Clock::now() + 300ms; Clock::now() < until;) Drain(master, output, 10ms);

  if (c.controlC) {
    ASSERT_EQ(::write(master, "\x03", 1), 1);  // the line discipline sends SIGINT
  } else {
    ::kill(pid, SIGTERM);
  }
  const std::optional<int> code = Reap(pid, master, output, 5s);
  ASSERT_TRUE(code.has_value()) << "still running 5 s after the signal: " << output;
  EXPECT_EQ(*code, c.expected) << output;
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameMode(before, after)) << "terminal mode not restored";
  ::close(slave);
  ::close(master);
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveStop,
                         ::testing::Values(StopCase{Phase::Dialogue, true, 130},
                                           StopCase{Phase::Dialogue, false, 143},
                                           StopCase{Phase::Show, true, 130},
                                           StopCase{Phase::Show, false, 143}),
                         [](const auto& info) {
                           return std::string(info.param.phase == Phase::Show ? "Show" : "Dialogue") +
                                  (info.param.controlC ? "ControlC" : "Sigterm");
                         });

}  // namespace
