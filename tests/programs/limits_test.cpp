// The programs under the limits a system puts on a process, and started
// with standard streams closed: they end with one line and a documented
// status (71: the system refused memory or a thread), leave nothing cut
// behind, or, where the work allows, do it with fewer threads and the same
// results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& options) {
  return std::string("'") + ZD_CAPTURE + "' --data '" + ZD_DATA_DIR + "' --max-retraces 1500 " + options;
}

// The whole show: the limit meets it wherever it comes.
std::string CaptureWhole(const std::string& options) {
  return std::string("'") + ZD_CAPTURE + "' --data '" + ZD_DATA_DIR + "' " + options;
}

std::string Live(const std::string& options) {
  return std::string("cd '") + ZD_DATA_DIR + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '" + ZD_LIVE +
         "' --answers 5000 --start OutroFade " + options;
}

// A stack limit so large that no thread's stack can be mapped: no thread
// can start, while the program's own memory is as it was.
const std::string kNoThreads = "ulimit -s 100000000000; ";
// Address space for the program and its libraries, and 1 MB more: too
// little for the machine and the show's buffers. Whatever the libraries
// take on this system: the least in which the capture starts and answers
// --help.
std::string LittleMemory() {
  for (int kb = 4000; kb < 200'000; kb += 1000) {
    const std::string limit = "ulimit -v " + std::to_string(kb) + "; ";
    if (RunShell(limit + "'" + ZD_CAPTURE + "' --help >/dev/null").status == 0)
      return "ulimit -v " + std::to_string(kb + 1000) + "; ";
  }
  return "";
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Left(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(Limits, WithoutMemoryOrThreadsOneLineAndStatus71AndNothingCutLeft) {
  const std::string dir = TestDirectory("limits-refused");
  struct Case {
    std::string name, command, said;
    bool memory;
  };
  const Case cases[] = {
      {"capture, little memory", CaptureWhole("--wav '" + dir + "/show.wav'"), "out of memory", true},
      {"live, no thread", kNoThreads + Live(""), "cannot start a thread", false},
  };
  for (const Case& c : cases) {
    // The address sanitizer reserves terabytes of address space for its
    // shadow at the start, which a limit on the address space forbids.
    if (c.memory && SanitizedBuild()) continue;
    const Shell run = RunShell((c.memory ? LittleMemory() : "") + c.command);
    EXPECT_EQ(run.status, 71) << c.name << "\n" << run.output;
    const std::string program = c.name.starts_with("live") ? "zephyrdive: " : "zephyrdive-capture: ";
    EXPECT_NE(run.output.find(program + c.said), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("terminate called"), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(Left(dir), std::vector<std::string>{}) << c.name;
  }
}

TEST(Limits, WithoutThreadsTheCaptureDoesTheSameWorkOnOne) {
  const std::string dir = TestDirectory("limits-one-thread");
  const Shell one = RunShell(Capture("--single-thread --log '" + dir + "/one.log' --wav '" + dir + "/one.wav'"));
  ASSERT_EQ(one.status, 124) << one.output;
  const Shell limited =
      RunShell(kNoThreads + Capture("--log '" + dir + "/limited.log' --wav '" + dir + "/limited.wav'"));
  EXPECT_EQ(limited.status, 124) << limited.output;
  EXPECT_EQ(limited.output.find("terminate called"), std::string::npos) << limited.output;
  EXPECT_EQ(Text(dir + "/limited.log"), Text(dir + "/one.log"));
  EXPECT_EQ(Text(dir + "/limited.wav"), Text(dir + "/one.wav"));
}

TEST(Limits, ClosedStandardStreamsTakeNoFileOfTheRun) {
  const std::string dir = TestDirectory("limits-closed");
  const Shell reference = RunShell(Capture("--log '" + dir + "/reference.log' >/dev/null"));
  ASSERT_EQ(reference.status, 124) << reference.output;
  // A file opened while a standard stream is closed would take its number:
  // the console's text, or the messages, would go into the log, and the
  // live program's keys would be read from it.
  struct Case {
    std::string name, command;
    int status;
  };
  const Case cases[] = {
      {"capture <&-", Capture("--log '" + dir + "/show.log' <&- >/dev/null"), 124},
      {"capture >&-", Capture("--log '" + dir + "/show.log' >&-"), 124},
      {"capture 2>&-", Capture("--log '" + dir + "/show.log' >/dev/null 2>&-"), 124},
      {"capture <&- >&- 2>&-", Capture("--log '" + dir + "/show.log' <&- >&- 2>&-"), 124},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell(c.command);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.output;
    EXPECT_EQ(Text(dir + "/show.log"), Text(dir + "/reference.log")) << c.name;
  }
  // The live program without its standard input: the dialogue finds no
  // keys there, as with an empty input, rather than waiting on whatever
  // took the number (SDL's sockets).
  const Shell live = RunShell(std::string("cd '") + ZD_DATA_DIR +
                              "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" + ZD_LIVE + "' <&-");
  EXPECT_EQ(live.status, 1) << live.output;
  EXPECT_NE(live.output.find("Sound setup ended: no key to answer with"), std::string::npos) << live.output;
}

}  // namespace
