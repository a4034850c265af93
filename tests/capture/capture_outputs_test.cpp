// The capture's outputs: whatever is lost (a full disk, a file size limit, a
// signal) ends in a message naming the file and status 74, never in a file
// that looks complete; outputs that cannot be made are refused before the
// show runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& options) {
  return std::string("'") + ZD_CAPTURE + "' --data '" + ZD_DATA_DIR + "' " + options;
}

// Writes beyond `blocks` of 512 bytes (1024 in some shells) fail with
// "File too large", as on a disk that is full.
std::string Limited(int blocks, const std::string& command) {
  return "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " + command;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CaptureOutputs, LostOutputIsAnErrorAndLeavesNoSoundFileThatLooksWhole) {
  const std::string dir = TestDirectory("outputs-lost");
  struct Case {
    std::string command, path, reason;
  };
  const Case cases[] = {
      {Limited(64, Capture("--log '" + dir + "/show.log'")), dir + "/show.log", "File too large"},
      {Limited(64, Capture("--wav '" + dir + "/show.wav'")), dir + "/show.wav", "File too large"},
      {Limited(64, Capture("--frame-times '" + dir + "/times.txt'")), dir + "/times.txt", "File too large"},
      {Capture("--log /dev/full"), "/dev/full", "No space left on device"},
      {Capture("--screenshot 3000 /dev/full"), "/dev/full", "No space left on device"},
      {Capture("--log - >/dev/full"), "-", "No space left on device"},
      {Capture("--retrace-count >/dev/full"), "", "cannot write the standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell(c.command);
    EXPECT_EQ(run.status, 74) << c.command << "\n" << run.output;
    const std::string said = c.path.empty() ? c.reason : "cannot write '" + c.path + "': " + c.reason;
    EXPECT_NE(run.output.find("zephyrdive-capture: " + said), std::string::npos) << c.command << "\n" << run.output;
  }
  EXPECT_FALSE(fs::exists(dir + "/show.wav"));
}

TEST(CaptureOutputs, PicturesStopAtTheFirstThatCannotBeWritten) {
  const std::string dir = TestDirectory("outputs-png");
  // The first picture (under 1 KB) fits in the limit, the second does not.
  const Shell run = RunShell(Limited(2, Capture("--png '" + dir + "'")));
  EXPECT_EQ(run.status, 74) << run.output;
  EXPECT_NE(run.output.find("cannot write '" + dir + "/000001.png': File too large"), std::string::npos)
      << run.output;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"000000.png"});
  EXPECT_GT(fs::file_size(dir + "/000000.png"), 100u);
}

TEST(CaptureOutputs, ASignalLeavesNoSoundFile) {
  const std::string dir = TestDirectory("outputs-signal");
  const std::string wav = dir + "/show.wav";
  // The held exit screen lasts minutes: the signal comes during it at the latest.
  const Shell run = RunShell(Capture("--wav '" + wav + "' --hold 1000000 >/dev/null") +
                        " & pid=$!; sleep 1; kill -INT $pid; wait $pid");
  EXPECT_EQ(run.status, 130) << run.output;
  EXPECT_NE(run.output.find("stopped at retrace"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(wav));
}

TEST(CaptureOutputs, OutputsThatCannotBeMadeAreRefusedBeforeTheShowRuns) {
  const std::string dir = TestDirectory("outputs-refused");
  const std::string data = dir + "/data";
  fs::copy(ZD_DATA_DIR, data);
  const std::vector<uint8_t> picture = Bytes(data + "/zorta.mat");
  struct Case {
    std::string options, said;
  };
  std::vector<Case> cases = {
      {"--log '" + data + "/zorta.mat'", "is the show's own file zorta.mat"},
      {"--screenshot 5 '" + dir + "/none/shot.png'", "the folder '" + dir + "/none' of"},
      {"--png '" + dir + "/none'", "'" + dir + "/none' is not a folder"},
      {"--video /dev/null", "'/dev/null' is not a regular file"},
      {"--frame-times '" + dir + "'", "is a folder"},
  };
  // A disk is never written into, where the machine shows one.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev", error)) {
    if (!entry.is_block_file(error)) continue;
    cases.push_back({"--wav '" + entry.path().string() + "'", "is a disk device"});
    break;
  }
  for (const Case& c : cases) {
    const std::string log = dir + "/early.log";
    const Shell run = RunShell("'" + std::string(ZD_CAPTURE) + "' --data '" + data + "' --log '" + log + "' " +
                          c.options);
    EXPECT_EQ(run.status, 74) << c.options << "\n" << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.options << "\n" << run.output;
    EXPECT_FALSE(fs::exists(log)) << c.options << ": something was written first";
  }
  EXPECT_EQ(Bytes(data + "/zorta.mat"), picture);
  struct stat null {};
  ASSERT_EQ(::stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));
}

TEST(CaptureOutputs, AskingForRetracesPastTheEndNamesTheLastOne) {
  const std::string dir = TestDirectory("outputs-past");
  const CaptureRun whole = RunCapture({"--data", ZD_DATA_DIR});
  ASSERT_EQ(whole.exitCode, 0);
  const std::string last = whole.log.end()[-2].substr(0, whole.log.end()[-2].find(' '));
  const std::string after = std::to_string(std::stoul(last) + 1);
  for (const std::string& options :
       {"--screenshot " + after + " '" + dir + "/shot.png'", "--png '" + dir + "' --frames " + after + "-" + after}) {
    const Shell run = RunShell(Capture(options));
    EXPECT_EQ(run.status, 74) << options;
    EXPECT_NE(run.output.find("the run ended at retrace " + last + "; no "), std::string::npos)
        << options << "\n" << run.output;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  // The last retrace itself is there to be taken.
  EXPECT_EQ(RunShell(Capture("--screenshot " + last + " '" + dir + "/shot.png'")).status, 0);
  EXPECT_TRUE(fs::exists(dir + "/shot.png"));
}

TEST(CaptureOutputs, TheLiveLogOnAFullDiskIsAnError) {
  const Shell run = RunShell(std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + ZD_LIVE + "' --data '" +
                        ZD_DATA_DIR + "' --answers 5000 --start OutroFade --log /dev/full");
  EXPECT_EQ(run.status, 74) << run.output;
  EXPECT_NE(run.output.find("zephyrdive: cannot write '/dev/full': No space left on device"), std::string::npos)
      << run.output;
}

}  // namespace
