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
#include <optional>
#include <ostream>
#include <string>

#include "support/headless_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The child's side of a start: the data directory, the dummy drivers.
[[noreturn]] void ExecLive() {
  if (::chdir(ZD_DATA_DIR) != 0) ::_exit(126);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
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

PipedRun RunWithInput(const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(in[1]);
    ::close(out[0]);
    ExecLive();
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != ssize_t(input.size()))
    ADD_FAILURE() << "cannot write the keys";
  ::close(in[1]);
  PipedRun run;
  run.exitCode = Reap(pid, out[0], run.output, 30s);
  ::close(out[0]);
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
