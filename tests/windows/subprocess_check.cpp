// The seam's child processes on Windows, against stand_in_child beside this
// program: pipes both ways, exit status, a program that is not there,
// standard error into a file, arguments with spaces and quotes, and a child
// that hangs and is ended. Prints one line per failed check; exit status 1
// when any failed.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/files.h"
#include "os/process.h"
#include "os/system.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

std::string StandIn() { return (std::filesystem::path(*os::OwnPath()).parent_path() / "stand_in_child.exe").string(); }

bool Start(os::Child& child, const std::vector<std::string>& args, os::ChildOptions launch = {}) {
  launch.argv = {StandIn()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  std::string error;
  const bool ok = child.Start(launch, error);
  if (!ok) std::printf("(could not start: %s)\n", error.c_str());
  return ok;
}

std::atomic<bool> stopNow{false};
bool Stopped() { return stopNow.load(); }

}  // namespace

int main() {
  {  // Pipes both ways: a megabyte and a half in, the same out, no line ends translated.
    os::ChildOptions launch;
    launch.input = launch.output = os::Io::Pipe;
    os::Child child;
    Check(Start(child, {"copy"}, launch), "the copying child starts");
    std::string sent(1536 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7 + i / 4096);
    sent[100] = '\n';
    sent[101] = '\r';
    std::string received;
    std::thread reader([&] { received = child.ReadAll(); });
    Check(child.Write(std::span(reinterpret_cast<const uint8_t*>(sent.data()), sent.size())),
          "everything is written to the child");
    child.CloseInput();
    reader.join();
    Check(received == sent, "the child's output is its input, byte for byte");
    Check(child.Wait() == 0, "the copying child ends with status 0");
  }
  for (int status : {0, 3, 255}) {  // Exit status.
    os::Child child;
    Check(Start(child, {"exit", std::to_string(status)}), "the exiting child starts");
    Check(child.Wait() == status, "the exit status " + std::to_string(status) + " is reported");
  }
  {  // A program that is not there.
    os::ChildOptions launch;
    launch.argv = {"no-such-program-zd"};
    os::Child child;
    std::string error;
    bool missing = false;
    Check(!child.Start(launch, error, &missing) && missing, "a missing program is told as missing");
    Check(!os::FindOnPath("no-such-program-zd"), "a missing program is not found on PATH");
    Check(os::FindOnPath("stand_in_child").has_value(), "a program beside this one is found without .exe");
  }
  {  // Arguments arrive as given.
    const std::vector<std::string> args = {"two words", "a \"quoted\" one", "back\\slash\\", "", "C:\\dir with space\\"};
    os::ChildOptions launch;
    launch.output = os::Io::Pipe;
    os::Child child;
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), args.begin(), args.end());
    Check(Start(child, all, launch), "the arguments child starts");
    const std::string out = child.ReadAll();
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    Check(out == expected, "the arguments arrive intact: got '" + out + "'");
    Check(child.Wait() == 0, "the arguments child ends with status 0");
  }
  {  // Standard error into a file.
    const std::string file = (std::filesystem::temp_directory_path() / "zd-subprocess-check.err").string();
    os::ChildOptions launch;
    launch.errors = os::Io::File;
    launch.errorsFile = file;
    os::Child child;
    Check(Start(child, {"complain", "bad input"}, launch), "the complaining child starts");
    Check(child.Wait() == 1, "a failing child's status is 1");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Check(text.str() == "bad input", "the child's errors are in the file: '" + text.str() + "'");
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  {  // A child that hangs: ended when the wait is told to stop, by End, and by going away.
    os::Child child;
    Check(Start(child, {"hang"}), "the hanging child starts");
    int status = 0;
    Check(!child.Ended(status) && child.running(), "the hanging child is still running");
    Check(!child.WaitFor(std::chrono::milliseconds(200)), "a limited wait for it ends without it");
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stopNow = true;
    });
    status = child.Wait(Stopped);
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Check(status == 128 + 15, "an ended child's status is 143, not " + std::to_string(status));
    Check(seconds < 5, "the hanging child is ended within seconds");
    os::Child other;
    Check(Start(other, {"hang"}), "a second hanging child starts");
    other.End();
    Check(!other.running(), "End ends the child");
    {
      os::Child dropped;
      Check(Start(dropped, {"hang"}), "a third hanging child starts");
    }  // ended as it goes
  }
  Check(os::UsableProcessors() >= 1, "at least one processor");
  std::printf("%s\n", failures ? "child processes: FAILED" : "child processes: all checks passed");
  return failures ? 1 : 0;
}
