// The capture's messages name the cause of a failure where the system or
// the run tells it: a full disk, a part's capture that was killed, the
// show's files changed under a capture in parts, a path too long, no
// descriptor left to open the show's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "os/files.h"
#include "os/system.h"
#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& data, const std::string& options) {
  return std::string("'") + ZD_CAPTURE + "' --data '" + data + "' " + options;
}

bool HaveFfmpeg() { return os::FindOnPath("ffmpeg").has_value(); }

// Runs `command` in a mount namespace of its own with a small empty file
// system on `dir`; nullopt where the system allows no such namespace.
std::optional<Shell> OnSmallDisk(const std::string& dir, const std::string& command) {
  fs::create_directories(dir);
  const std::string mount = "mount -t tmpfs -o size=3m tmpfs '" + dir + "'";
  if (RunShell("unshare -rm sh -c \"" + mount + "\" 2>/dev/null").status != 0) return std::nullopt;
  return RunShell("unshare -rm sh -c \"" + mount + " && " + command + "\" 2>&1");
}

TEST(CaptureCauses, AFullDiskIsSaidToBeFull) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = TestDirectory("causes-full") + "/disk";
  // In parts (where the machine has the processors) and with one encoder.
  for (const char* extra : {"", " --single-thread"}) {
    const auto run =
        OnSmallDisk(dir, Capture(ZD_DATA_DIR, "--video '" + dir + "/out.mkv' --frames 0-2000" + std::string(extra)) +
                             " >/dev/null; echo status \\$?; echo left \\$(ls -A '" + dir + "' | wc -l)");
    if (!run) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_NE(run->output.find("status 74"), std::string::npos) << extra << "\n" << run->output;
    const bool said = run->output.find("is full (no space left on device)") != std::string::npos ||
                      run->output.find(": No space left on device") != std::string::npos;
    EXPECT_TRUE(said) << extra << "\n" << run->output;
    EXPECT_NE(run->output.find("left 0"), std::string::npos) << extra << ": left behind\n" << run->output;
  }
}

// An ffmpeg that copies the video frames into its output file, and for a part
// of the video first does what the test asks: kills the capture that started
// it, or changes a file of the show.
void WriteFakeFfmpeg(const std::string& bin) {
  fs::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\n"
                                    "for a; do out=$a; done\n"
                                    "case $out in *part-*)\n"
                                    "  [ -z \"$ZD_TEST_KILL\" ] || kill -KILL $PPID\n"
                                    "  [ -z \"$ZD_TEST_TOUCH\" ] || echo changed >>\"$ZD_TEST_TOUCH\" ;;\n"
                                    "esac\n"
                                    "exec cat >\"${out#file:}\"\n";
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
}

TEST(CaptureCauses, APartsCaptureSaysWhatBecameOfItsParts) {
#ifdef _WIN32
  GTEST_SKIP() << "its ffmpeg is a shell script";
#endif
#if !ZD_THREADS
  GTEST_SKIP() << "a build without threads encodes its video in one part";
#endif
  if (os::UsableProcessors() < 4) GTEST_SKIP() << "the video is encoded in parts with four processors or more";
  const std::string dir = TestDirectory("causes-parts");
  const std::string bin = dir + "/bin", data = dir + "/data";
  WriteFakeFfmpeg(bin);
  fs::copy(ZD_DATA_DIR, data);
  struct Case {
    std::string name, environment, said;
  };
  const Case cases[] = {
      {"killed", "ZD_TEST_KILL=1", "a capture encoding a part of the video was ended by signal 9 (killed)"},
      {"data changed", "ZD_TEST_TOUCH='" + data + "/font.mat'",
       "the show's files in '" + data + "' changed during the capture"},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell("PATH='" + bin + "':$PATH " + c.environment + " " +
                               Capture(data, "--video '" + dir + "/out.mkv' --frames 0-300 >/dev/null"));
    EXPECT_EQ(run.status, 74) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("zephyrdive-capture: " + c.said), std::string::npos) << c.name << "\n" << run.output;
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "data")
          << c.name << ": left behind: " << entry.path();
  }
}

TEST(CaptureCauses, APathTooLongIsSaidToBe) {
  std::string longPath = TestDirectory("causes-long");
  while (longPath.size() < 5000) longPath += "/" + std::string(200, 'd');
  struct Case {
    std::string options, said;
    int status;
  };
  const Case cases[] = {
      {"--log '" + longPath + "/show.log'", "--log: the path '", 74},
      {"--wav '" + longPath + "/show.wav'", "--wav: the path '", 74},
      {"--data '" + longPath + "'", "--data: the path '", 64},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell(std::string("'") + ZD_CAPTURE + "' " + c.options);
    EXPECT_EQ(run.status, c.status) << run.output.substr(0, 300);
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output.substr(0, 300);
    EXPECT_NE(run.output.find("is too long for the system"), std::string::npos) << run.output.substr(0, 300);
  }
}

TEST(CaptureCauses, NoDescriptorForAShowFileKeepsTheShowsMessageAndAddsTheCause) {
  // The undefined-behaviour sanitizer's type checks open a pipe of their
  // own, and take an object for a bad one where there is no descriptor left.
  if (SanitizedBuild()) GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own";
  const std::string dir = TestDirectory("causes-descriptors");
  // The least number of descriptors with which the capture starts (its
  // libraries load one file at a time, beside those it inherits): the log
  // then takes the last there is, and the show's first file finds none.
  int least = 3;
  while (least < 1024 && RunShell("(ulimit -n " + std::to_string(least) + "; exec '" + ZD_CAPTURE +
                                  "' --help) >/dev/null 2>&1").status != 0)
    ++least;
  const Shell run = RunShell("ulimit -n " + std::to_string(least) + "; exec " +
                             Capture(ZD_DATA_DIR, "--log '" + dir + "/show.log'"));
  EXPECT_EQ(run.status, 1) << "with " << least << " descriptors: " << run.output;
  EXPECT_NE(run.output.find("MSE disk read failure\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("zephyrdive-capture: cannot open 'SB16.MSE': Too many open files"), std::string::npos)
      << run.output;
}

}  // namespace
