// Where the machine has no display or no sound output, the live program says
// so in one line of its own: what the display and sound systems that SDL
// tries say on the way (libwayland, libasound) shows only when asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <tuple>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/process.h"
#include "support/headless_run.h"
#include "support/live_process.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct LiveRun {
  std::optional<int> exitCode;
  std::string errors;
};

// The live program with SDL left to find the machine's own display and
// sound (no driver named, as a user starts it) unless `environment` names
// one, no display server to reach, and the dialogue's answers and a key
// that ends the show typed on its input.
LiveRun RunLive(const std::string& name, const Environment& environment, std::vector<std::string> args = {}) {
  const std::string dir = TestDirectory("live-messages-" + name);
  os::ChildOptions launch;
  launch.argv = {ZD_LIVE, "--data", ZD_DATA_DIR};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.input = os::Io::Pipe;
  launch.errors = os::Io::File;
  launch.errorsFile = dir + "/errors";
  launch.environment = {{"SDL_VIDEODRIVER", std::nullopt}, {"SDL_AUDIODRIVER", std::nullopt},
                      {"DISPLAY", std::nullopt},         {"WAYLAND_DISPLAY", std::nullopt},
                      {"XDG_RUNTIME_DIR", std::nullopt}, {"ZD_VERBOSE", std::nullopt},
                      {"ZEPHYRDIVE_VERBOSE", std::nullopt}};
  launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
  os::Child child;
  std::string error;
  if (!child.Start(launch, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  const std::string keys = "5000 ";
  child.Write(std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
  child.CloseInput();
  LiveRun run;
  run.exitCode = child.WaitFor(std::chrono::seconds(30));
  child.End();
  run.errors = ReadFile(launch.errorsFile);
  return run;
}

std::size_t Lines(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(LiveMessages, WithoutADisplayOneLineSaysSo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows always has a desktop to show on";
#endif
  const LiveRun quiet = RunLive("no-display", {});
  ASSERT_TRUE(quiet.exitCode) << "did not end: " << quiet.errors;
  EXPECT_EQ(*quiet.exitCode, 1);
  EXPECT_EQ(Lines(quiet.errors), 1u) << quiet.errors;
  EXPECT_NE(quiet.errors.find("needs a display"), std::string::npos) << quiet.errors;

  // Asked for, the systems' own words come too, before the program's line.
  for (const auto& [how, environment, args] :
       {std::tuple{"variable", Environment{{"ZEPHYRDIVE_VERBOSE", "1"}}, std::vector<std::string>{}},
        std::tuple{"older-variable", Environment{{"ZD_VERBOSE", "1"}}, std::vector<std::string>{}},
        std::tuple{"option", Environment{}, std::vector<std::string>{"--verbose"}}}) {
    const LiveRun verbose = RunLive(std::string("no-display-verbose-") + how, environment, args);
    ASSERT_TRUE(verbose.exitCode) << how;
    EXPECT_EQ(*verbose.exitCode, 1) << how;
    EXPECT_TRUE(verbose.errors.ends_with(quiet.errors)) << how << ": " << verbose.errors;
  }
  // "0" is not asking.
  EXPECT_EQ(RunLive("no-display-verbose-0", {{"ZEPHYRDIVE_VERBOSE", "0"}}).errors, quiet.errors);
}

TEST(LiveMessages, WithoutASoundOutputAtMostOneLineSaysSo) {
  // Seen by no one (SDL's dummy display), the show runs to its end at the
  // first key; the sound is what SDL finds on this machine.
  const Environment unseen = {{"SDL_VIDEODRIVER", "dummy"}};
  const LiveRun quiet = RunLive("no-sound", unseen);
  ASSERT_TRUE(quiet.exitCode) << "did not end: " << quiet.errors;
  EXPECT_EQ(*quiet.exitCode, 0) << quiet.errors;
  // With a sound output, nothing at all; without, the one line.
  ASSERT_LE(Lines(quiet.errors), 1u) << quiet.errors;
  if (quiet.errors.empty()) GTEST_SKIP() << "this machine has a sound output";
  EXPECT_TRUE(quiet.errors.starts_with("Zephyr Dive: no sound output (")) << quiet.errors;

  Environment asked = unseen;
  asked.emplace_back("ZEPHYRDIVE_VERBOSE", "1");
  const LiveRun verbose = RunLive("no-sound-verbose", asked);
  ASSERT_TRUE(verbose.exitCode);
  EXPECT_NE(verbose.errors.find(quiet.errors), std::string::npos) << verbose.errors;
  // SDL's ALSA output failed: libasound has said why, and only now shows it.
  if (quiet.errors.find("(ALSA") != std::string::npos) {
    EXPECT_NE(verbose.errors.find("ALSA lib "), std::string::npos) << verbose.errors;
  }
}

}  // namespace
