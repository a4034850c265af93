// The capture tool's runs: the same log from two runs, the same log and sound
// from its threads as from one, its option errors and its retrace bound.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "support/headless_run.h"

namespace {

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
