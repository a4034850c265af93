// The program frame as a user meets it: the requirement check, the exit
// screen, the release of every block and buffer, and a deterministic run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/headless_run.h"

namespace {

pc::HeadlessHost::Script DefaultAnswers() {
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  return script;
}

TEST(RequirementCheck, BoundariesAndTheMessage) {
  struct Case {
    const char* what;
    bool xms;
    uint16_t version;
    uint32_t xmsKb;
    uint32_t heapBytes;
    bool passes;
  };
  const Case cases[] = {
      {"exactly 1,048,576 bytes of XMS", true, 0x0300, 1024, 100'000, true},
      {"1,023 KB of XMS", true, 0x0300, 1023, 100'000, false},
      {"no XMS driver", false, 0x0300, 4096, 100'000, false},
      {"an XMS 1.x driver", true, 0x0190, 4096, 100'000, false},
      {"a heap of 92,160 bytes", true, 0x0300, 4096, 92'160, true},
      {"a heap of 92,159 bytes", true, 0x0300, 4096, 92'159, false},
  };
  for (const Case& c : cases) {
    pc::MachineConfig config = StandInConfig();
    config.xmsPresent = c.xms;
    config.xmsVersion = c.version;
    config.xmsFreeKb = c.xmsKb;
    config.heapBytes = c.heapBytes;
    const HeadlessRun run = RunHeadless(config, DefaultAnswers());
    if (c.passes) {
      EXPECT_EQ(run.exitCode, 0) << c.what;
      ASSERT_GE(run.console.size(), 3u) << c.what;
      EXPECT_NE(run.console[0], kRequirementMessage) << c.what;
    } else {
      // The one line, with its trailing blank, and nothing asked or taken.
      EXPECT_EQ(run.exitCode, 1) << c.what;
      EXPECT_EQ(run.console, std::vector<std::string>{kRequirementMessage}) << c.what;
      EXPECT_TRUE(run.events.empty()) << c.what;
      EXPECT_EQ(run.report.dosBlocksInUse, 0u) << c.what;
      EXPECT_EQ(run.report.xmsHandlesInUse, 0u) << c.what;
    }
  }
  EXPECT_EQ(std::string(kRequirementMessage).back(), ' ');
}

TEST(ProgramFrame, NormalEndShowsTheExitScreenAndReleasesEverything) {
  const HeadlessRun run = RunHeadless(StandInConfig(), DefaultAnswers());
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_GE(run.console.size(), 3u);
  const std::vector<std::string> last(run.console.end() - 3, run.console.end());
  EXPECT_EQ(last, (std::vector<std::string>{kExitLines[0], kExitLines[1], kExitLines[2]}));
  EXPECT_EQ(run.report.xmsHandlesInUse, 0u);
  EXPECT_EQ(run.report.dosBlocksInUse, 0u);
  EXPECT_EQ(run.report.heapBytesInUse, 0u);
  EXPECT_EQ(run.report.openFiles, 0u);
}

TEST(ProgramFrame, RefusedWorkBufferStopsBeforeAnyModeChange) {
  pc::MachineConfig config = StandInConfig();
  config.dosFreeKb = 200;  // three of the four buffers fit
  const HeadlessRun run = RunHeadless(config, DefaultAnswers());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_FALSE(run.console.empty());
  EXPECT_EQ(run.console.back(), kRequirementMessage);
  EXPECT_TRUE(run.events.empty());  // the show never started
  EXPECT_EQ(run.report.dosBlocksInUse, 0u);
  EXPECT_EQ(run.report.xmsHandlesInUse, 0u);
}

TEST(Capture, TwoRunsGiveTheSameLog) {
  const std::vector<std::string> args = {"--data", ZD_DATA_DIR};
  const CaptureRun first = RunCapture(args);
  const CaptureRun second = RunCapture(args);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_GT(first.log.size(), 10u);
  EXPECT_EQ(first.log, second.log);
  EXPECT_EQ(first.log.front().rfind("0 text", 0), 0u);
  // Unpaced and not held: the exit line last, at the last retrace's number.
  const std::string& lastRetrace = first.log.end()[-2];
  EXPECT_EQ(first.log.back(), "# " + lastRetrace.substr(0, lastRetrace.find(' ')) + " exit 0");
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The capture's threads (pictures scanned and hashed beside the show, the
// music rendered ahead) change nothing: the log and the sound are those of
// the capture on one thread, for the whole show, for keys that end it in
// different scenes, without VESA, on an 8-bit mono card, on the card that
// interpolates, and with the dialogue paced and the exit screen held. Nor
// does taking no sound (the samples are then skipped or mixed more
// cheaply) change the log.
TEST(Capture, ThreadsGiveTheSingleThreadLogAndSound) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--key-at", "300"}, {"--key-at", "2600"}, {"--key-at", "7100"},
      {"--key-at", "11500"}, {"--no-vesa", "--answers", "2000"}, {"--answers", "1000"},
      {"--answer-pace", "70", "--hold", "210"}};
  const std::string dir = TestDirectory("capture-threads");
  for (const std::vector<std::string>& extra : cases) {
    std::vector<std::string> args = {"--data", ZD_DATA_DIR};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> single = args;
    single.insert(single.end(), {"--single-thread", "--wav", dir + "/single.wav"});
    const CaptureRun silent = RunCapture(args);
    args.insert(args.end(), {"--wav", dir + "/threads.wav"});
    const std::string name = extra.empty() ? "whole show" : extra.front() + " " + extra[1];
    const CaptureRun reference = RunCapture(single);
    const CaptureRun threaded = RunCapture(args);
    ASSERT_EQ(reference.exitCode, 0) << name << reference.output;
    EXPECT_EQ(threaded.exitCode, 0) << name << threaded.output;
    EXPECT_GT(reference.log.size(), 300u) << name;
    EXPECT_EQ(threaded.log, reference.log) << name;
    EXPECT_EQ(silent.log, reference.log) << name << " without sound";
    EXPECT_TRUE(FileBytes(dir + "/threads.wav") == FileBytes(dir + "/single.wav")) << name;
  }
}

TEST(Capture, RejectsBadOptionsClearly) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--key-at", "soon"}, {"--frames", "9-3"}, {"--bogus"},
        {"--xms-kb"}, {"--hold", "2000000"}, {"--log", ""}, {"--wav", ""}, {"--png", ""},
        {"--dos-kb", "641"}, {"--data", ZD_DATA_DIR "/zorta.mat"}, {"--data", ""}}) {
    const CaptureRun run = RunCapture(args);
    EXPECT_EQ(run.exitCode, 64) << args[0];
    EXPECT_NE(run.output.find("zephyrdive-capture:"), std::string::npos) << run.output;
  }
}

TEST(Capture, StopsAtTheRetraceBound) {
  const CaptureRun run = RunCapture({"--data", ZD_DATA_DIR, "--max-retraces", "5"});
  EXPECT_EQ(run.exitCode, 124);
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back(), "# 5 exit 124");  // the log says what the status says
  EXPECT_NE(run.output.find("--max-retraces"), std::string::npos);
}

}  // namespace
