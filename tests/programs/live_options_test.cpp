// The live program's command line, and the directory it reads the show's
// files from when no --data is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programs/live_options.h"
#include "support/headless_run.h"
#include "support/live_process.h"

namespace {

cli::LiveCommand Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "zephyrdive");
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  return cli::ParseLiveCommand(args);
}

TEST(LiveOptions, NoArgumentsRunTheShowAsEver) {
  const cli::LiveCommand c = Parse({});
  EXPECT_EQ(c.action, cli::LiveAction::Run);
  EXPECT_FALSE(c.options.show.dataGiven);
  EXPECT_FALSE(c.options.show.answers);
  EXPECT_FALSE(c.options.fullScreen);
  EXPECT_EQ(c.options.scale, 0);
  EXPECT_EQ(c.options.look, pc::Look::Sharp);
  EXPECT_FALSE(c.options.startRetrace);
  EXPECT_TRUE(c.options.startStep.empty());
  EXPECT_TRUE(c.options.logPath.empty());
}

TEST(LiveOptions, OptionsTogether) {
  const cli::LiveCommand c =
      Parse({"--data", "/", "--answers", "5000", "--no-vesa", "--fullscreen", "--scale", "3",
             "--start", "RunCredits", "--log", "run.log", "--look", "vga"});
  ASSERT_EQ(c.action, cli::LiveAction::Run) << c.error;
  EXPECT_EQ(c.options.show.machine.dataDir, "/");
  EXPECT_EQ(c.options.show.answers, "5000");
  EXPECT_FALSE(c.options.show.machine.vesaPresent);
  EXPECT_TRUE(c.options.fullScreen);
  EXPECT_EQ(c.options.scale, 3);
  EXPECT_EQ(c.options.look, pc::Look::Vga);
  EXPECT_EQ(c.options.startStep, "RunCredits");
  EXPECT_FALSE(c.options.startRetrace);
  EXPECT_EQ(c.options.logPath, "run.log");
  // The last --start counts.
  const cli::LiveCommand twice = Parse({"--start", "RunCredits", "--start", "4000"});
  EXPECT_EQ(twice.options.startRetrace, 4000u);
  EXPECT_TRUE(twice.options.startStep.empty());
}

TEST(LiveOptions, HelpAndVersionWinOverWhatFollows) {
  EXPECT_EQ(Parse({"--help", "--bogus"}).action, cli::LiveAction::Help);
  EXPECT_EQ(Parse({"-h"}).action, cli::LiveAction::Help);
  EXPECT_EQ(Parse({"--version"}).action, cli::LiveAction::Version);
  // An error before them still counts.
  EXPECT_EQ(Parse({"--scale", "0", "--help"}).action, cli::LiveAction::UsageError);
}

TEST(LiveOptions, ErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"show"}, "unknown option 'show'"},
      {{"--fullscreen=yes"}, "unknown option '--fullscreen=yes'"},
      {{"--start"}, "--start needs a value"},
      {{"--start", "runcredits"}, "not 'runcredits'"},  // names are exact
      {{"--start", "-1"}, "not '-1'"},
      {{"--start", ""}, "not ''"},
      {{"--scale"}, "--scale needs a value"},
      {{"--scale", "0"}, "--scale needs a whole number from 1 to 10, not '0'"},
      {{"--scale", "11"}, "not '11'"},
      {{"--scale", "2x"}, "not '2x'"},
      {{"--log"}, "--log needs a value"},
      {{"--look"}, "--look needs a value"},
      {{"--look", "VGA"}, "--look is sharp or vga, not 'VGA'"},
      {{"--log", ""}, "--log needs a file name"},
      {{"--xms-kb", "many"}, "--xms-kb needs a whole number, not 'many'"},
      {{"--data"}, "--data needs a value"},
      {{"--data", "/no/such/dir"}, "--data: '/no/such/dir' is not a directory"},
      {{"--data", "/dev/null"}, "--data: '/dev/null' is not a directory"},
  };
  for (const Case& c : cases) {
    const cli::LiveCommand command = Parse(c.args);
    EXPECT_EQ(command.action, cli::LiveAction::UsageError) << c.args[0];
    EXPECT_NE(command.error.find(c.error), std::string::npos) << command.error;
  }
  // A wrong step is answered with the steps there are.
  EXPECT_NE(Parse({"--start", "Credits"}).error.find("RunCredits"), std::string::npos);
}

// The program itself: the usage on standard output with status 0, or on
// standard error with status 64, and no dialogue.
TEST(LiveCommandLine, HelpVersionAndErrorsEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;  // found in standard output and error
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: zephyrdive [options]", ""},
      {{"--version"}, 0, "zephyrdive ", ""},
      {{"--bogus"}, 64, "", "unknown option '--bogus'"},
      {{"--start", "Nowhere"}, 64, "", "usage: zephyrdive [options]"},
      {{"--scale", "0"}, 64, "", "--scale needs"},
  };
  const std::string dir = TestDirectory("live-command-line");
  for (const Case& c : cases) {
    LiveProcess live(dir, c.args);
    EXPECT_EQ(live.Wait(std::chrono::seconds(10)), c.status) << c.args[0];
    EXPECT_NE(live.Output().find(c.out), std::string::npos) << live.Output();
    EXPECT_NE(live.Errors().find(c.err), std::string::npos) << live.Errors();
    EXPECT_EQ(live.Output().find("Select Sound Card"), std::string::npos);
  }
}

// A scratch tree with a current directory, a user's data directory, a
// program installed into a prefix with its stand-in set beside it, and the
// build's installed set, each holding the show's files or not.
class DataDirectory : public testing::Test {
 protected:
  void SetUp() override {
    root_ = TestDirectory(std::string("live_options_") +
                          testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* dir : {"cwd", "xdg/zephyrdive", "home/.local/share/zephyrdive", "installed",
                            "prefix/bin", "prefix/share/zephyrdive"})
      std::filesystem::create_directories(root_ + "/" + dir);
    std::filesystem::current_path(root_ + "/cwd");
  }
  void TearDown() override { std::filesystem::current_path(ZD_SOURCE_DIR); }

  void Put(const std::string& file) { std::ofstream(root_ + "/" + file) << "x"; }
  cli::DataChoice Choose(const char* xdg, const cli::ShowOptions& options = {}) {
    const std::string xdgDir = xdg ? root_ + "/" + xdg : "";
    const std::string home = root_ + "/home";
    cli::DataEnvironment e;
    e.conventions = os::FolderConventions::Posix;  // on every system
    e.xdgDataHome = xdg ? xdgDir.c_str() : nullptr;
    e.home = home.c_str();
    e.programDir = root_ + "/prefix/bin";
    e.installedDir = root_ + "/installed";
    return cli::ChooseDataDirectory(options, cli::DataPlaces(e));
  }
  std::string root_;
};

TEST_F(DataDirectory, TheFirstPlaceWithTheShowsFilesIsTaken) {
  // Nothing anywhere: the current directory, so that the show says what is missing.
  EXPECT_EQ(Choose("xdg").dir, ".");
  Put("installed/zephyr.gdm");
  EXPECT_EQ(Choose("xdg").dir, root_ + "/installed");
  // Installed into another prefix, or moved: found beside the program.
  Put("prefix/share/zephyrdive/zephyr.gdm");
  EXPECT_EQ(Choose("xdg").dir, root_ + "/prefix/share/zephyrdive");
  Put("home/.local/share/zephyrdive/ZORTA.MAT");
  EXPECT_EQ(Choose(nullptr).dir, root_ + "/home/.local/share/zephyrdive");  // no XDG_DATA_HOME
  EXPECT_EQ(Choose("xdg").dir, root_ + "/prefix/share/zephyrdive");  // XDG_DATA_HOME replaces ~/.local/share
  Put("xdg/zephyrdive/Sb16.Mse");
  EXPECT_EQ(Choose("xdg").dir, root_ + "/xdg/zephyrdive");
  // A directory of other files is not the show's; one of its files is enough.
  Put("cwd/notes.txt");
  Put("cwd/mat");
  EXPECT_EQ(Choose("xdg").dir, root_ + "/xdg/zephyrdive");
  Put("cwd/tie3d.mat");
  EXPECT_EQ(Choose("xdg").dir, ".");
  // --data is taken as given, without a look.
  cli::ShowOptions given;
  given.machine.dataDir = "/no/such/dir";
  given.dataGiven = true;
  EXPECT_EQ(Choose("xdg", given).dir, "/no/such/dir");
}

// Windows' places, on any system: the zip's data folder beside the program,
// then the user's; the POSIX places are not looked in.
TEST_F(DataDirectory, WindowsLooksBesideTheProgramThenInLocalAppData) {
  const std::string appData = root_ + "/appdata";
  cli::DataEnvironment e;
  e.conventions = os::FolderConventions::Windows;
  e.programDir = root_ + "/prefix/bin";
  e.localAppData = appData.c_str();
  e.home = root_.c_str();
  e.installedDir = root_ + "/installed";
  Put("installed/zephyr.gdm");
  Put("prefix/share/zephyrdive/zephyr.gdm");
  EXPECT_EQ(cli::ChooseDataDirectory({}, cli::DataPlaces(e)).dir, ".");
  std::filesystem::create_directories(appData + "/zephyrdive");
  Put("appdata/zephyrdive/ZEPHYR.GDM");
  EXPECT_EQ(cli::ChooseDataDirectory({}, cli::DataPlaces(e)).reason, "the user's data folder");
  std::filesystem::create_directories(root_ + "/prefix/bin/data");
  Put("prefix/bin/data/zorta.mat");
  EXPECT_EQ(cli::ChooseDataDirectory({}, cli::DataPlaces(e)).dir, os::Utf8(os::PathOf(root_ + "/prefix/bin") / "data"));
}

TEST_F(DataDirectory, ARelativeXdgDataHomeIsIgnored) {
  Put("home/.local/share/zephyrdive/zephyr.gdm");
  const std::string home = root_ + "/home";
  cli::DataEnvironment e;
  e.conventions = os::FolderConventions::Posix;
  e.xdgDataHome = "relative/dir";
  e.home = home.c_str();
  EXPECT_EQ(cli::ChooseDataDirectory({}, cli::DataPlaces(e)).dir, root_ + "/home/.local/share/zephyrdive");
  EXPECT_EQ(cli::ChooseDataDirectory({}, cli::DataPlaces({})).dir, ".");
}

TEST_F(DataDirectory, HelpAndVersionSayWhichDirectoryAndWhy) {
  Put("prefix/share/zephyrdive/zephyr.gdm");
  const cli::DataChoice choice = Choose("xdg");
  for (const std::string& text : {cli::LiveUsage(choice), cli::LiveVersion(choice)}) {
    EXPECT_NE(text.find(root_ + "/prefix/share/zephyrdive (the stand-in data installed with the program)"),
              std::string::npos)
        << text;
  }
}

}  // namespace
