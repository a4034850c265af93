// The capture's child processes on Windows, against stand_in_child beside
// this program: pipes both ways, exit status, a program that is not there,
// standard error into a file, arguments with spaces and quotes, and a child
// that hangs and is ended. Prints one line per failed check; exit status 1
// when any failed.
#include <io.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "subprocess.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  int n;
  while ((n = _read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  return text;
}

std::string StandIn() {
  return (std::filesystem::path(OwnProgram()).parent_path() / "stand_in_child.exe").string();
}

bool Start(const std::vector<std::string>& args, Child& child, SpawnRequest request = {}) {
  request.argv = {StandIn()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  std::string error;
  int code = 0;
  return Spawn(request, child, error, code);
}

std::atomic<bool> stopNow{false};
bool Stopped() { return stopNow; }

}  // namespace

int main() {
  {  // Pipes both ways: a megabyte and a half in, the same out.
    SpawnRequest request;
    request.pipeInput = request.pipeOutput = true;
    Child child;
    Check(Start({"copy"}, child, request), "the copying child starts");
    std::string sent(1536 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7 + i / 4096);
    sent[100] = '\n';  // no line-end translation on either side
    sent[101] = '\r';
    std::string received;
    std::thread reader([&] { received = ReadAll(child.output); });
    Check(WriteAll(child.input, std::span(reinterpret_cast<const uint8_t*>(sent.data()), sent.size())),
          "everything is written to the child");
    _close(child.input);
    child.input = -1;
    reader.join();
    Check(received == sent, "the child's output is its input, byte for byte");
    Check(WaitChild(child) == 0, "the copying child ends with status 0");
  }
  {  // Exit status.
    for (int status : {0, 3, 255}) {
      Child child;
      Check(Start({"exit", std::to_string(status)}, child), "the exiting child starts");
      Check(WaitChild(child) == status, "the exit status " + std::to_string(status) + " is reported");
    }
  }
  {  // A program that is not there.
    SpawnRequest request;
    request.argv = {"no-such-program-zd"};
    Child child;
    std::string error;
    int code = 0;
    Check(!Spawn(request, child, error, code) && code == ENOENT, "a missing program is ENOENT");
    Check(!ProgramOnPath("no-such-program-zd"), "a missing program is not on PATH");
    Check(ProgramOnPath("stand_in_child"), "a program beside this one is found without .exe");
  }
  {  // Arguments arrive as given.
    const std::vector<std::string> args = {"two words", "a \"quoted\" one", "back\\slash\\", "", "C:\\dir with space\\"};
    SpawnRequest request;
    request.pipeOutput = true;
    Child child;
    std::vector<std::string> all = {"args"};
    all.insert(all.end(), args.begin(), args.end());
    Check(Start(all, child, request), "the arguments child starts");
    const std::string out = ReadAll(child.output);
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    Check(out == expected, "the arguments arrive intact: got '" + out + "'");
    Check(WaitChild(child) == 0, "the arguments child ends with status 0");
  }
  {  // Standard error into a new file; refused where a file is already there.
    const std::string file = (std::filesystem::temp_directory_path() / "zd-subprocess-check.err").string();
    std::filesystem::remove(file);
    SpawnRequest request;
    request.errorFile = file;
    Child child;
    Check(Start({"complain", "bad input"}, child, request), "the complaining child starts");
    Check(WaitChild(child) == 1, "a failing child's status is 1");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Check(text.str() == "bad input", "the child's errors are in the file: '" + text.str() + "'");
    in.close();
    Check(!Start({"complain", "again"}, child, request), "an existing errors file is not overwritten");
    std::filesystem::remove(file);
  }
  {  // A child that hangs: ended when the wait is told to stop, and by KillChild.
    Child child;
    Check(Start({"hang"}, child), "the hanging child starts");
    int status = 0;
    Check(!ChildEnded(child, status), "the hanging child is still running");
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stopNow = true;
    });
    status = WaitChild(child, Stopped);
    stopper.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Check(status == 128 + 15, "an ended child's status is 143, not " + std::to_string(status));
    Check(seconds < 5, "the hanging child is ended within seconds");
    Child other;
    Check(Start({"hang"}, other), "a second hanging child starts");
    KillChild(other);
    Check(other.pid < 0, "KillChild reaps the child");
  }
  Check(UsableProcessors() >= 1, "at least one processor");
  std::printf("%s\n", failures ? "child processes: FAILED" : "child processes: all checks passed");
  return failures ? 1 : 0;
}
