// A module that never reaches a cue the show waits for: the capture and the
// live program's run ahead to a start point, which no key can answer, end
// with a message naming the cue and status 65 once the music has come back
// to where it has been during the wait; a key still to come keeps the wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/endless_module.h"
#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

using endless::Module;

// The stand-in data with `module` in place of the first module.
std::string DataWith(const std::string& name, const std::vector<uint8_t>& module) {
  const std::string dir = TestDirectory("endless-" + name);
  for (const auto& entry : fs::directory_iterator(ZD_DATA_DIR))
    if (entry.path().filename() != "zephyr.gdm")
#ifdef _WIN32  // links need a privilege there
      fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
#else
      fs::create_symlink(entry.path(), dir + "/" + entry.path().filename().string());
#endif
  std::ofstream(dir + "/zephyr.gdm", std::ios::binary)
      .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
  return dir;
}

std::string Cue(int order, int row) {
  return "reach order " + std::to_string(order) + ", row " + std::to_string(row) + ", which it never does";
}

TEST(EndlessWait, TheCaptureNamesTheCueTheMusicNeverReaches) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the capture through /bin/sh";
#endif
  // An order list of skip markers: the player finds nothing to play.
  std::vector<uint8_t> skips = gdm::Write(Module(1, {0, 0, 0}));
  const uint32_t orderOffset = skips[118] | skips[119] << 8 | skips[120] << 16 | uint32_t(skips[121]) << 24;
  for (int i = 0; i < 3; ++i) skips[orderOffset + i] = 254;
  struct Case {
    std::string name;
    std::vector<uint8_t> module;
    std::string cue;
  } cases[] = {
      // The song ends after three orders and starts again, before the white flash's cue.
      {"short", endless::ShortSong(), Cue(6, 0)},
      // Orders that are never reached: the fourth jumps back to the second.
      {"back", gdm::Write(Module(2, {0, 1, 1, 0, 1, 1, 1, 1}, {{0, 63, 1}})), Cue(6, 0)},
      // The first order jumps to itself at row 20: the star flight's row 35 never comes.
      {"itself", gdm::Write(Module(1, {0, 0}, {{0, 20, 0}})), Cue(0, 35)},
      {"skips", skips, Cue(0, 35) + ": it stands still at order 3, row 0"},
  };
  for (const Case& c : cases) {
    const std::string data = DataWith(c.name, c.module);
    const std::string log = data + "/../" + c.name + ".log";
    const Shell run = RunShell(std::string("'") + ZD_CAPTURE + "' --data '" + data + "' --log '" + log + "'");
    EXPECT_EQ(run.status, 65) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("zephyrdive-capture: the show waits for the music to " + c.cue), std::string::npos)
        << c.name << "\n" << run.output;
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_NE(last.find(" exit 65"), std::string::npos) << c.name << ": " << last;
  }
}

TEST(EndlessWait, AKeyStillToComeEndsTheWaitInstead) {
  const std::string data = DataWith("key", endless::ShortSong());
  const CaptureRun run = RunCapture({"--data", data, "--key-at", "20000"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_FALSE(run.log.empty());
  EXPECT_EQ(run.log.back().substr(run.log.back().find(" exit")), " exit 0");
}

TEST(EndlessWait, TheRunAheadToAStartPointEndsAsTheCaptureDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the program through /bin/sh";
#endif
  const std::string data = DataWith("live", endless::ShortSong());
  const Shell run = RunShell(std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + ZD_LIVE + "' --data '" +
                             data + "' --answers 5000 --start RunCredits");
  EXPECT_EQ(run.status, 65) << run.output;
  EXPECT_NE(run.output.find("zephyrdive: the show waits for the music to " + Cue(6, 0)), std::string::npos)
      << run.output;
}

}  // namespace
