// The whole show on the files as users bring them: a data set unpacked from a
// DOS archive (names in capitals, the sound drivers as the archive's own
// driver code), and a second module cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

pc::HeadlessHost::Script Answers(const std::string& keys) {
  pc::HeadlessHost::Script script;
  script.answers = keys;
  return script;
}

std::string Upper(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return name;
}

TEST(UserFiles, TheShowRunsOnADataSetAsADosArchiveUnpacksIt) {
  const std::string dir = TestDirectory("dos-archive");
  for (const auto& entry : fs::directory_iterator(ZD_DATA_DIR)) {
    const std::string name = entry.path().filename().string();
    const fs::path target = fs::path(dir) / Upper(name);
    if (entry.path().extension() == ".MSE") {
      // Driver code the kit does not read: the card is the one chosen.
      std::ofstream out(target, std::ios::binary);
      for (int i = 0; i < 2048; ++i) out.put(char(0xE9 ^ (i * 37)));
    } else {
      fs::copy_file(entry.path(), target);
    }
  }
  pc::MachineConfig config;
  config.dataDir = dir;
  const HeadlessRun archive = RunHeadless(config, Answers("5000"));
  const HeadlessRun standIn = RunHeadless(StandInConfig(), Answers("5000"));
  ASSERT_EQ(archive.exitCode, 0) << (archive.console.empty() ? "" : archive.console.back());
  EXPECT_EQ(archive.console, standIn.console);
  EXPECT_EQ(archive.events, standIn.events);  // every scene and phase on the same retrace
  EXPECT_EQ(archive.retraces, standIn.retraces);
  EXPECT_EQ(archive.report.openFiles, 0u);
}

TEST(UserFiles, ASecondModuleCutShortEndsTheShowWithAMessage) {
  const std::string dir = TestDirectory("cut-second-module");
  for (const auto& entry : fs::directory_iterator(ZD_DATA_DIR))
    fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
  // Cut inside its patterns: the credits would wait for a row that never comes.
  fs::resize_file(fs::path(dir) / "mylcrazy.gdm", 5000);
  const CaptureRun run = RunCapture({"--data", dir, "--max-retraces", "30000"});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("\nModule is corrupt\n"), std::string::npos) << run.output;
  ASSERT_FALSE(run.log.empty());
  const std::string& last = run.log.back();
  EXPECT_EQ(last.substr(last.size() - 7), " exit 1") << last;
  EXPECT_TRUE(std::none_of(run.log.begin(), run.log.end(), [](const std::string& line) {
    return line.find("scene RunCredits") != std::string::npos;
  }));
  // The module was refused before it played: no music position after the switch.
  const auto sw = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
    return line.find("scene ModuleSwitch") != std::string::npos;
  });
  ASSERT_NE(sw, run.log.end());
  for (auto it = sw + 1; it != run.log.end(); ++it) {
    if ((*it)[0] == '#') continue;
    EXPECT_NE(it->find(" - - - "), std::string::npos) << *it;
  }
}

}  // namespace
