// The capture's outputs: whatever is lost (a full disk, a file size limit, a
// signal) ends in a message naming the file and status 74, never in a file
// that looks complete; outputs that cannot be made are refused before the
// show runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/headless_run.h"
#include "support/test_os.h"

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& options) {
  return std::string("'") + ZD_CAPTURE + "' --data '" + ZD_DATA_DIR + "' " + options;
}

// Writes beyond `blocks` of 512 bytes (1024 in some shells) fail with
// "File too large", as on a disk that is full: the capture itself keeps
// the signal that the limit sends from ending it.
std::string Limited(int blocks, const std::string& command) {
  return "ulimit -f " + std::to_string(blocks) + "; exec " + command;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted, the hidden ones (work folders) among them.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HaveFfmpeg() { return RunShell("ffmpeg -version && ffprobe -version").status == 0; }

// A run short enough for many cases: a key ends the show at retrace 400.
const std::string kShort = "--key-at 400 ";

TEST(CaptureOutputs, LostOutputIsAnErrorAndLeavesTheFileNamedAsItWas) {
  const std::string dir = TestDirectory("outputs-lost");
  std::ofstream(dir + "/show.log") << "the log of an earlier run\n";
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
  EXPECT_TRUE(Text(dir + "/show.log") == "the log of an earlier run\n") << "the earlier log was written over";
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"show.log"})) << "a work file is left";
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
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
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

// Every output given a link writes the file the link leads to (made when it
// does not exist yet), through any chain of links, and the links stay.
TEST(CaptureOutputs, AnOutputGivenALinkWritesItsTargetAndTheLinkStays) {
  const std::string dir = TestDirectory("outputs-links");
  std::vector<std::string> options = {"--log", "--wav", "--frame-times", "--screenshot 300"};
  if (HaveFfmpeg()) options.push_back("--frames 300-310 --video");
  int n = 0;
  for (const std::string& option : options) {
    for (const bool exists : {true, false}) {
      const std::string target = "target-" + std::to_string(n), link = dir + "/link-" + std::to_string(n++);
      if (exists) std::ofstream(dir + "/" + target) << "old";
      fs::create_symlink(target, link + "-end");
      fs::create_symlink(fs::path(link).filename().string() + "-end", link);  // a chain of two
      const Shell run = RunShell(Capture(kShort + option + " '" + link + "' >/dev/null"));
      EXPECT_EQ(run.status, 0) << option << "\n" << run.output;
      EXPECT_TRUE(fs::is_symlink(link) && fs::is_symlink(link + "-end")) << option << ": a link was replaced";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/" + target))) << option;
      EXPECT_GT(fs::file_size(dir + "/" + target), 3u) << option << ": the target was not written";
    }
  }
  EXPECT_EQ(std::count_if(fs::directory_iterator(dir), fs::directory_iterator(),
                          [](const fs::directory_entry& e) { return e.path().filename().string()[0] == '.'; }),
            0)
      << "a work folder is left";
}

// What a link leads to is checked as the output itself: one of the show's
// files, a folder or a pipe where a file is needed are refused, and the link
// and its target stay as they were.
TEST(CaptureOutputs, WhatALinkLeadsToIsCheckedAsTheOutput) {
  const std::string dir = TestDirectory("outputs-link-targets");
  const std::string data = dir + "/data";
  fs::copy(ZD_DATA_DIR, data);
  const std::vector<uint8_t> picture = Bytes(data + "/zorta.mat");
  ASSERT_TRUE(testos::MakeFifo(dir + "/fifo"));
  fs::create_directories(dir + "/folder");
  fs::create_symlink(data + "/zorta.mat", dir + "/to-show-file");
  fs::create_symlink("fifo", dir + "/to-fifo");
  fs::create_symlink("folder", dir + "/to-folder");
  fs::create_symlink("loop", dir + "/loop");
  struct Case {
    std::string options, said;
  };
  const Case cases[] = {
      {"--log '" + dir + "/to-show-file'", "is the show's own file zorta.mat"},
      {"--video '" + dir + "/to-show-file'", "is the show's own file zorta.mat"},
      {"--video '" + dir + "/to-fifo'", "is not a regular file"},
      {"--wav '" + dir + "/to-fifo'", "--wav needs a file"},
      {"--frame-times '" + dir + "/to-folder'", "is a folder"},
      {"--log '" + dir + "/loop'", "a loop of links"},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell("'" + std::string(ZD_CAPTURE) + "' --data '" + data + "' " + c.options);
    EXPECT_EQ(run.status, 74) << c.options << "\n" << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.options << "\n" << run.output;
  }
  EXPECT_EQ(Bytes(data + "/zorta.mat"), picture);
  for (const char* link : {"to-show-file", "to-fifo", "to-folder", "loop"})
    EXPECT_TRUE(fs::is_symlink(dir + "/" + link)) << link;
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
}

// Two outputs of one run that name one file are refused before anything
// is written, naming both.
TEST(CaptureOutputs, TwoOutputsOnOneFileAreRefusedNamingBoth) {
  const std::string dir = TestDirectory("outputs-collisions");
  const std::string x = "'" + dir + "/x'";
  fs::create_directories(dir + "/frames");
  fs::create_symlink("x", dir + "/link");
  struct Case {
    std::string options, first, second;
  };
  const Case cases[] = {
      {"--log " + x + " --wav " + x, "--log", "--wav"},
      {"--log " + x + " --frame-times " + x, "--log", "--frame-times"},
      {"--screenshot 300 " + x + " --wav " + x, "--wav", "--screenshot"},
      {"--wav " + x + " --video " + x, "--wav", "--video"},
      {"--log '" + dir + "/frames/000005.png' --png '" + dir + "/frames'", "--log", "--png"},
      {"--log '" + dir + "/link' --wav " + x, "--log", "--wav"},
      {"--log " + x + " --video '" + dir + "/frames/../link'", "--log", "--video"},
      {"--log - --frame-times -", "--log", "--frame-times"},
      {"--screenshot 5 - --frame-times -", "--frame-times", "--screenshot"},
  };
  for (const Case& c : cases) {
    const Shell run = RunShell(Capture(c.options));
    EXPECT_EQ(run.status, 64) << c.options << "\n" << run.output;
    const std::size_t first = run.output.find(c.first + " "), second = run.output.find(c.second + " ");
    EXPECT_TRUE(first != std::string::npos && second != std::string::npos) << c.options << "\n" << run.output;
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"frames", "link"})) << c.options << ": something was written";
    EXPECT_TRUE(fs::is_empty(dir + "/frames")) << c.options;
  }
  // Apart, the same outputs are fine.
  const Shell apart = RunShell(Capture(kShort + "--log " + x + " --wav '" + dir + "/y' --png '" + dir +
                                       "/frames' --frames 0-1 --frame-times '" + dir + "/frames/times.txt' >/dev/null"));
  EXPECT_EQ(apart.status, 0) << apart.output;
}

// A retrace's PNG goes in place of whatever has its name in the folder: a
// link there is replaced, what it leads to is not written.
TEST(CaptureOutputs, PngsReplaceLinksInTheirFolderAndNeverWriteThroughThem) {
  const std::string dir = TestDirectory("outputs-png-links");
  const std::string pngs = dir + "/pngs";
  fs::create_directories(pngs);
  std::ofstream(dir + "/victim") << "keep";
  fs::create_symlink("../victim", pngs + "/000001.png");
  fs::create_symlink("../none", pngs + "/000002.png");
  const Shell run = RunShell(Capture(kShort + "--png '" + pngs + "' --frames 0-3 >/dev/null"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Text(dir + "/victim"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/none")));
  EXPECT_EQ(Entries(pngs), (std::vector<std::string>{"000000.png", "000001.png", "000002.png", "000003.png"}));
  for (const std::string& name : Entries(pngs)) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pngs + "/" + name))) << name;
    EXPECT_EQ(Text(pngs + "/" + name).substr(1, 3), "PNG") << name;
  }
}

// In a data set with DOS names, an output named as one of the show's files
// in another case is refused: the show's lookup, which ignores case, would
// take it for that file on every later run.
TEST(CaptureOutputs, AnOutputTheShowWouldTakeForItsFileIsRefused) {
  const std::string dir = TestDirectory("outputs-dos-names");
  const std::string data = dir + "/DATA";
  fs::create_directories(data);
  for (const auto& entry : fs::directory_iterator(ZD_DATA_DIR)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    fs::copy_file(entry.path(), data + "/" + name);
  }
  const std::vector<std::string> before = Entries(data);
  const std::string capture = "'" + std::string(ZD_CAPTURE) + "' --data '" + data + "' ";
  for (const std::string name : {"zephyr.gdm", "Zorta.Mat", "new.mse", "font.MAT"}) {
    const Shell run = RunShell(capture + "--log '" + data + "/" + name + "'");
    EXPECT_EQ(run.status, 74) << name << "\n" << run.output;
    EXPECT_NE(run.output.find("in the show's data folder"), std::string::npos) << name << "\n" << run.output;
  }
  EXPECT_EQ(Entries(data), before);
  EXPECT_EQ(RunShell(capture + kShort + ">/dev/null").status, 0) << "the data set no longer runs";
  // Names the show never reads are outputs like any other.
  EXPECT_EQ(RunShell(capture + kShort + "--log '" + data + "/show.log' >/dev/null").status, 0);
}

// Two captures writing one --log and one --wav at once: the one that
// finishes last leaves its files whole. The first is held up part-way (its
// --frame-times goes into a pipe no one reads yet) while the second runs
// from start to end.
TEST(CaptureOutputs, OfTwoCapturesWritingOneFileTheLastToFinishWinsWhole) {
  const std::string dir = TestDirectory("outputs-two-writers");
  const std::string outputs = "--log '" + dir + "/show.log' --wav '" + dir + "/show.wav' ";
  const std::string second = "--answers 1000 --key-at 1000 ";
  ASSERT_EQ(RunShell(Capture(outputs + ">/dev/null")).status, 0);
  const std::vector<uint8_t> log = Bytes(dir + "/show.log"), wav = Bytes(dir + "/show.wav");
  ASSERT_EQ(RunShell(Capture(second + outputs + ">/dev/null")).status, 0);
  ASSERT_NE(Bytes(dir + "/show.wav"), wav) << "the two runs must differ";
  const Shell run = RunShell("cd '" + dir + "' && mkfifo held && { " + Capture(outputs + "--frame-times held") +
                             " >/dev/null & } && exec 3<held && sleep 1 && " + Capture(second + outputs) +
                             " >/dev/null && cat <&3 >/dev/null && wait $!");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Bytes(dir + "/show.log") == log) << "the log is not the last run's whole";
  EXPECT_TRUE(Bytes(dir + "/show.wav") == wav) << "the sound is not the last run's whole";
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"held", "show.log", "show.wav"}));
}

// A WAV file gets its header last, at its start: a pipe cannot take it, and
// "-" is none of the outputs that can go to the standard output.
TEST(CaptureOutputs, TheSoundNeedsAFile) {
  const std::string dir = TestDirectory("outputs-wav-pipe");
  ASSERT_TRUE(testos::MakeFifo(dir + "/fifo"));
  const Shell fifo = RunShell(Capture("--wav '" + dir + "/fifo'"));
  EXPECT_EQ(fifo.status, 74) << fifo.output;
  EXPECT_NE(fifo.output.find("give a file name"), std::string::npos) << fifo.output;
  const Shell pipe = RunShell(Capture("--wav /dev/stdout | cat"));
  EXPECT_NE(pipe.output.find("--wav needs a file"), std::string::npos) << pipe.output;
  EXPECT_EQ(pipe.output.find("RIFF"), std::string::npos) << "the sound went into the pipe";
}

// A capture killed outright leaves its work folder; the next run beside it
// removes it and says so, but never one whose owner still runs, nor one
// without an owner.
TEST(CaptureOutputs, TheNextRunRemovesTheWorkFoldersOfKilledCaptures) {
  const std::string dir = TestDirectory("outputs-leftovers");
  const Shell killed = RunShell(Capture("--log '" + dir + "/show.log' --hold 1000000 >/dev/null") +
                                " & pid=$!; sleep 1; kill -KILL $pid; wait $pid");
  EXPECT_EQ(killed.status, 137) << killed.output;
  std::vector<std::string> left = Entries(dir);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with(".zephyrdive-capture-")) << left[0];
  // One whose owner runs (this test), and one of no one's.
  const std::string running = dir + "/.zephyrdive-capture-running", unowned = dir + "/.zephyrdive-capture-unowned";
  fs::create_directories(running);
  fs::create_directories(unowned);
  std::ofstream(running + "/owner") << os::ProcessId() << ' ' << os::HostName() << '\n';
  const Shell next = RunShell(Capture(kShort + "--log '" + dir + "/show.log' >/dev/null"));
  EXPECT_EQ(next.status, 0) << next.output;
  EXPECT_NE(next.output.find("zephyrdive-capture: removed a work folder ("), std::string::npos) << next.output;
  EXPECT_EQ(std::count(next.output.begin(), next.output.end(), '\n'), 1) << next.output;
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{".zephyrdive-capture-running", ".zephyrdive-capture-unowned",
                                                    "show.log"}));
  // Nothing more to remove: nothing said.
  EXPECT_EQ(RunShell(Capture(kShort + "--log '" + dir + "/show.log' >/dev/null")).output, "");
}

// "-" is the standard output for the outputs that can stream, a usage error
// for the others; the console text then goes to standard error, unless the
// log takes its place. Values that mean nothing are usage errors.
TEST(CaptureOutputs, StandardOutputAndValuesThatMeanNothing) {
  const std::string dir = TestDirectory("outputs-standard");
  for (const std::string& options : {std::string("--wav -"), std::string("--video -"), std::string("--png -"),
                                     std::string("--answers ''"), std::string("--max-retraces 0"),
                                     std::string("--retrace-count --log -")}) {
    const Shell run = RunShell(Capture(options));
    EXPECT_EQ(run.status, 64) << options << "\n" << run.output;
    EXPECT_NE(run.output.find("zephyrdive-capture: "), std::string::npos) << options << "\n" << run.output;
  }
  // The retrace times (--frame-times) alone on the standard output, the
  // console text beside.
  const Shell times = RunShell(Capture(kShort + "--frame-times - 2>'" + dir + "/console.txt'"));
  EXPECT_EQ(times.status, 0) << times.output;
  std::istringstream lines(times.output);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    unsigned retrace = 0;
    double micros = 0;
    char end = 0;
    EXPECT_TRUE(line.starts_with("# ") || std::sscanf(line.c_str(), "%u %lf%c", &retrace, &micros, &end) == 2)
        << "not a retrace time: " << line;
  }
  EXPECT_GT(count, 400);
  EXPECT_NE(Text(dir + "/console.txt").find("Zephyr Dive"), std::string::npos);
  // A screenshot on the standard output is the one written to a file.
  ASSERT_EQ(RunShell(Capture(kShort + "--screenshot 300 '" + dir + "/shot.png' >/dev/null")).status, 0);
  const Shell shot = RunShell(Capture(kShort + "--screenshot 300 - 2>/dev/null"));
  EXPECT_EQ(shot.status, 0);
  EXPECT_TRUE(shot.output == Text(dir + "/shot.png")) << "the picture on the standard output differs";
}

// The variable a capture gives the captures it starts acts only in those:
// left in the environment, it does not stop a capture.
TEST(CaptureOutputs, AStrayParentVariableDoesNotStopACapture) {
  const Shell run = RunShell("ZD_PARENT_PID=999999999 " + Capture("--retrace-count"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("stopped"), std::string::npos) << run.output;
}

TEST(CaptureOutputs, TheLiveProgramRefusesWhatItCannotDo) {
  const std::string live = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + ZD_LIVE + "' --data '" +
                           ZD_DATA_DIR + "' ";
  // The standard output shows the show's text; no keys is no answer.
  for (const std::string& options : {std::string("--log -"), std::string("--answers ''")}) {
    const Shell run = RunShell(live + options + " </dev/null");
    EXPECT_EQ(run.status, 64) << options << "\n" << run.output;
  }
  // A start past the end of the show was never reached.
  const Shell past = RunShell(live + "--answers 5000 --start 99999999 </dev/null");
  EXPECT_EQ(past.status, 64) << past.output;
  EXPECT_NE(past.output.find("before the start asked for"), std::string::npos) << past.output;
  // Its log through a link writes the link's target.
  const std::string dir = TestDirectory("outputs-live-link");
  fs::create_symlink("target.log", dir + "/link.log");
  const Shell linked = RunShell(live + "--answers 5000 --start OutroFade --log '" + dir + "/link.log' </dev/null");
  EXPECT_EQ(linked.status, 0) << linked.output;
  EXPECT_TRUE(fs::is_symlink(dir + "/link.log"));
  EXPECT_GT(fs::file_size(dir + "/target.log"), 1000u);
}

}  // namespace
