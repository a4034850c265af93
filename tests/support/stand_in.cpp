// A small program that the tests start in place of another (ffmpeg, say):
// what it does is its first argument, or, when started under another name,
// the variable ZD_STAND_IN.
//   echo             copies standard input to standard output
//   exit N           writes "failing" to standard error and exits with N
//   hang             waits for ever without reading its input
//   deaf             the same, ignoring SIGTERM and SIGINT
//   where            prints its working directory and the variable ZD_SAID
//   arguments ...    prints each of its own arguments on a line
//   parent DIR       starts "wait-for-stop DIR" as a child that ends with it,
//                    prints that child's number once it is ready, and hangs
//   wait-for-stop DIR  writes DIR/ready, ends on a stop request (a signal,
//                    or its parent's end) and then writes DIR/stopped; gives
//                    up after a minute
// Started as another program with ZD_STAND_IN_SEEN set, it first makes a
// file in that folder, so that a test knows it has run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "os/console.h"
#include "os/files.h"
#include "os/process.h"
#include "os/signals.h"
#include "os/system.h"
#include "support/test_os.h"

namespace {

[[noreturn]] void Hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  os::Arguments utf8(argc, argv);
  argc = utf8.argc();
  argv = utf8.argv();
  std::string_view mode = argc > 1 ? argv[1] : "";
  int first = 2;  // the mode's own arguments
  if (const char* named = std::getenv("ZD_STAND_IN");
      named && std::filesystem::path(argv[0]).stem() != "zd-stand-in") {
    mode = named;
    first = 1;
  }
  if (const char* seen = std::getenv("ZD_STAND_IN_SEEN")) {
    std::ofstream(std::string(seen) + "/" + std::to_string(os::ProcessId())) << mode << "\n";
  }
  const std::string argument = argc > first ? argv[first] : "";
  os::BinaryStandardStreams();  // bytes in, the same bytes out

  if (mode == "echo") {
    std::cout << std::cin.rdbuf();
    return 0;
  }
  if (mode == "exit") {
    std::cerr << "failing\n";
    return std::atoi(argument.c_str());
  }
  if (mode == "hang") Hang();
  if (mode == "deaf") {
    testos::IgnoreStopSignals();
    Hang();
  }
  if (mode == "where") {
    const std::optional<std::string> said = os::Environment("ZD_SAID");
    std::cout << os::Utf8(std::filesystem::current_path()) << "\n" << said.value_or("(unset)") << "\n";
    return 0;
  }
  if (mode == "arguments") {
    for (int i = first; i < argc; ++i) std::cout << argv[i] << "\n";
    return 0;
  }
  if (mode == "parent") {
    os::ChildOptions launch;
    launch.argv = {argv[0], "wait-for-stop", argument};
    launch.endsWithParent = true;
    launch.errors = os::Io::Null;  // nothing of the test's output held open by it
    static os::Child child;  // never ended by this program: it is killed
    std::string error;
    if (!child.Start(launch, error)) return 2;
    // Once it answers stop requests.
    while (!std::filesystem::exists(argument + "/ready")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::cout << child.id() << std::endl;
    Hang();
  }
  if (mode == "wait-for-stop") {
    os::InstallStopHandlers();
    os::EndWithParent();
    std::ofstream(argument + "/ready") << "\n";
    // Left behind, it gives up after a minute.
    for (int i = 0; i < 6000 && !os::StopRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!os::StopRequested()) return 1;
    std::ofstream(argument + "/stopped") << os::StopSignal() << "\n";
    return os::StopExitCode();
  }
  std::cerr << "zd-stand-in: unknown mode '" << mode << "'\n";
  return 64;
}
