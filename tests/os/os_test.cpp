// The operating-system seam's child processes, with a small program standing
// in for the ones the capture starts: pipes both ways, exit status, a child
// that fails or does not exist, one that hangs and is ended, and one that
// ends when its parent is killed; names in any script through the seam.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/files.h"
#include "os/process.h"
#include "os/system.h"
#include "os/wide.h"
#include "support/headless_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

os::ChildOptions StandIn(std::vector<std::string> args) {
  os::ChildOptions launch;
  launch.argv = {ZD_STAND_IN};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  return launch;
}

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ChildProcess, PipesBothWays) {
  os::ChildOptions launch = StandIn({"echo"});
  launch.input = launch.output = os::Io::Pipe;
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  // More than a pipe holds: the writes wait for the child to read, while
  // this thread reads what it gives back.
  std::string sent(3 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7 + i / 4096);
  std::thread writer([&] {
    EXPECT_TRUE(child.Write(Bytes(sent)));
    child.CloseInput();
  });
  const std::string got = child.ReadAll();
  writer.join();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(child.endedBySignal());
  EXPECT_TRUE(got == sent) << got.size() << " bytes back of " << sent.size();
}

TEST(ChildProcess, ExitStatusErrorsAndAMissingProgram) {
  const std::string dir = TestDirectory("os-child-status");
  os::ChildOptions launch = StandIn({"exit", "3"});
  launch.errors = os::Io::File;
  launch.errorsFile = dir + "/errors.txt";
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_FALSE(child.endedBySignal());
  std::ifstream said(dir + "/errors.txt");
  std::string line;
  EXPECT_TRUE(std::getline(said, line) && line == "failing") << line;

  // Its errors in the output's pipe, and standard output where it goes.
  launch.errors = os::Io::Pipe;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.ReadAll(), "failing\n");
  EXPECT_EQ(child.Wait(), 3);

  // A write to a child that has ended fails, and this program (which does
  // not ignore SIGPIPE) goes on: written to until it has ended.
  launch.input = os::Io::Pipe;
  launch.errors = os::Io::Null;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  const std::string keys = "5000 ";
  bool written = true;
  for (const auto until = Clock::now() + 20s; written && Clock::now() < until; std::this_thread::sleep_for(10ms))
    written = child.Write(Bytes(keys));
  EXPECT_FALSE(written);
  EXPECT_EQ(child.Wait(), 3);

  bool missing = false;
  launch.argv = {dir + "/no-such-program"};
  EXPECT_FALSE(child.Start(launch, error, &missing));
  EXPECT_TRUE(missing) << error;
  EXPECT_FALSE(child.running());
  launch.argv = {"zd-no-such-program-on-the-path"};
  EXPECT_FALSE(child.Start(launch, error, &missing));
  EXPECT_TRUE(missing) << error;
}

TEST(ChildProcess, DirectoryAndEnvironment) {
  const std::string dir = TestDirectory("os-child-where");
  os::ChildOptions launch = StandIn({"where"});
  launch.output = os::Io::Pipe;
  launch.directory = dir;
  launch.environment = {{"ZD_SAID", "first"}, {"ZD_SAID", "last"}};
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.ReadAll(), std::filesystem::canonical(dir).string() + "\nlast\n");
  EXPECT_EQ(child.Wait(), 0);
  launch.environment = {{"ZD_SAID", std::nullopt}};
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.ReadAll(), std::filesystem::canonical(dir).string() + "\n(unset)\n");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcess, AHangingChildIsEndedAndItsReaderSeesTheEnd) {
  os::ChildOptions launch = StandIn({"hang"});
  launch.input = launch.output = os::Io::Pipe;
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.WaitFor(200ms), std::nullopt);
  EXPECT_TRUE(child.running());
  // It never reads: a write fills the pipe and then waits, until the child
  // has gone.
  std::thread ender([&] {
    std::this_thread::sleep_for(300ms);
    child.Send(os::Signal::Kill);
  });
  const std::string lots(8 << 20, 'x');
  const auto start = Clock::now();
  EXPECT_FALSE(child.Write(Bytes(lots)));
  ender.join();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(child.Wait(), 128 + 9);
  EXPECT_TRUE(child.endedBySignal());

  ASSERT_TRUE(child.Start(launch, error)) << error;
  const auto ending = Clock::now();
  child.End();
  EXPECT_FALSE(child.running());
  EXPECT_LT(Clock::now() - ending, 3s);
  // Dropping a child that still runs ends it too.
  {
    os::Child dropped;
    ASSERT_TRUE(dropped.Start(launch, error)) << error;
  }
  // A wait told to stop ends the child.
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_EQ(child.Wait([] { return true; }), 128 + 15);
}

TEST(ChildProcess, AChildThatEndsWithItsParentEndsWhenTheParentIsKilled) {
  const std::string dir = TestDirectory("os-child-orphan");
  os::ChildOptions launch = StandIn({"parent", dir});
  launch.output = os::Io::Pipe;
  os::Child parent;
  std::string error;
  ASSERT_TRUE(parent.Start(launch, error)) << error;
  std::string said;
  for (auto until = Clock::now() + 10s; said.find('\n') == std::string::npos && Clock::now() < until;)
    if (!parent.Read(said, 100ms)) break;
  ASSERT_NE(said.find('\n'), std::string::npos) << "the parent did not start its child";
  parent.Send(os::Signal::Kill);
  EXPECT_EQ(parent.Wait(), 128 + 9);
  bool stopped = false;
  for (auto until = Clock::now() + 5s; !stopped && Clock::now() < until;) {
    stopped = std::filesystem::exists(dir + "/stopped");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(stopped) << "the child " << said << " outlived its parent";
}

TEST(ChildProcess, OwnPathStartsThisProgramAgain) {
  const auto self = os::OwnPath();
  if (!self) GTEST_SKIP() << "this system does not say";
  os::ChildOptions launch;
  launch.argv = {*self, "--gtest_list_tests", "--gtest_filter=ChildProcess.OwnPath*"};
  launch.output = os::Io::Pipe;
  os::Child child;
  std::string error;
  ASSERT_TRUE(child.Start(launch, error)) << error;
  EXPECT_NE(child.ReadAll().find("OwnPathStartsThisProgramAgain"), std::string::npos);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(Folders, TemporaryFolderAndPath) {
  const std::string dir = TestDirectory("os-temp");
  std::string error;
  const auto made = os::MakeTempDirectory(dir, ".work-", error);
  ASSERT_TRUE(made) << error;
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  EXPECT_TRUE(std::filesystem::path(*made).filename().string().starts_with(".work-"));
  const auto second = os::MakeTempDirectory(dir, ".work-", error);
  ASSERT_TRUE(second);
  EXPECT_NE(*made, *second);
  EXPECT_FALSE(os::MakeTempDirectory(dir + "/no-such-folder", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_GE(os::UsableProcessors(), 1);
#ifdef _WIN32
  EXPECT_TRUE(os::FindOnPath("cmd"));  // found with the .exe that Windows adds
#else
  EXPECT_TRUE(os::FindOnPath("sh"));
#endif
  EXPECT_FALSE(os::FindOnPath("zd-no-such-program-on-the-path"));
}

// Names in other scripts than the ANSI code page's (Windows' narrow names):
// a folder and a file in it, made, listed and opened; a child started there
// with such arguments and such a value in its environment, which it reads back.
TEST(Names, InAnyScriptReachFilesFoldersAndChildren) {
  const std::string dir = TestDirectory("os-names") + "/Zéphyr 日本";
  std::error_code error;
  ASSERT_TRUE(std::filesystem::create_directory(os::PathOf(dir), error)) << error.message();
  const std::string file = dir + "/sön 日本.txt";
  std::FILE* f = os::OpenFile(file, "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fputs("x", f);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(std::filesystem::file_size(os::PathOf(file)), 1u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(os::PathOf(dir)))
    names.push_back(os::Utf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"sön 日本.txt"});
  EXPECT_EQ(os::Utf8(os::PathOf(file).parent_path()), dir);
  std::string why;
  const auto made = os::MakeTempDirectory(dir, ".work-", why);
  ASSERT_TRUE(made) << why;
  EXPECT_TRUE(std::filesystem::is_directory(os::PathOf(*made)));

  os::Child child;
  os::ChildOptions launch = StandIn({"arguments", "Zéphyr 日本", "José", file});
  launch.output = os::Io::Pipe;
  ASSERT_TRUE(child.Start(launch, why)) << why;
  EXPECT_EQ(child.ReadAll(), "Zéphyr 日本\nJosé\n" + file + "\n");
  EXPECT_EQ(child.Wait(), 0);
  launch = StandIn({"where"});
  launch.output = os::Io::Pipe;
  launch.directory = dir;
  launch.environment = {{"ZD_SAID", "José 日本"}};
  ASSERT_TRUE(child.Start(launch, why)) << why;
  EXPECT_EQ(child.ReadAll(), os::Utf8(std::filesystem::canonical(os::PathOf(dir))) + "\nJosé 日本\n");
  EXPECT_EQ(child.Wait(), 0);
}

// The portable long multiplication and division against the compiler's own
// 128-bit numbers, and against products known by hand.
TEST(Wide, PortableProductsAndQuotientsAreExact) {
  struct Case {
    uint64_t a, b, c, floor;
  };
  const Case cases[] = {
      {0, 123, 7, 0},
      {UINT64_MAX, 1, 1, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {uint64_t(1) << 63, 4, 8, uint64_t(1) << 62},
      {4'294'967'295ull * 44'100, 359'200, 25'175'000, 2'702'497'490'734ull},
      {7'244'019'458'077'122'842ull, 1024, 4096, 1'811'004'864'519'280'710ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wide::portable::Div(wide::portable::Mul(c.a, c.b), c.c), c.floor) << c.a << " * " << c.b;
    EXPECT_EQ(wide::MulDiv(c.a, c.b, c.c), c.floor) << c.a << " * " << c.b;
  }
  EXPECT_EQ(wide::MulDivUp(10, 10, 3), 34u);
  EXPECT_EQ(wide::MulDivUp(10, 9, 3), 30u);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 10'000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const uint64_t a = x, b = x >> (i % 64), c = (x >> 20) | 1;
    const wide::U128 native = wide::Mul(a, b), portable = wide::portable::Mul(a, b);
    ASSERT_EQ(native.high, portable.high);
    ASSERT_EQ(native.low, portable.low);
    const wide::U128 sum = wide::portable::Add(portable, c);
    ASSERT_EQ(wide::Add(native, c).low, sum.low);
    ASSERT_EQ(wide::Add(native, c).high, sum.high);
    if (portable.high < c) {
      ASSERT_EQ(wide::portable::Div(portable, c), wide::Div(native, c));
    }
  }
}

}  // namespace
