/*
 * Runs code on the emulated machine inside the test process, or starts a child process and
 * collects what it leaves behind. The in-process functions all go through pc::RunProgram and, once
 * it has returned, copy what they report from the host and from the machine's global state. The
 * child-process functions share one order: start, read the pipe to its end, then wait for the
 * status.
 */
#include "support/headless_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frame/frame.h"
#include "os/process.h"
#include "os/system.h"

HeadlessRun RunHeadless(pc::MachineConfig config, pc::HeadlessHost::Script script,
                        const std::function<void(pc::HeadlessHost&)>& watch) {
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  HeadlessRun run;
  host.onTrace = [&](uint32_t n, std::string_view text) {
    run.events.push_back(std::to_string(n) + " " + std::string(text));
  };
  // This comes after onTrace is set, so a watcher that assigns onTrace itself replaces the
  // recorder and run.events stays empty.
  if (watch) watch(host);
  run.exitCode = pc::RunProgram(host, config, RunZephyrDive);
  run.console = host.ConsoleLines();
  run.retraces = pc::CurrentRetrace();
  run.report = pc::Report();
  return run;
}

namespace {
const std::function<void()>* machineBody = nullptr;
void RunMachineBody() { (*machineBody)(); }
}  // namespace

int RunOnMachine(const std::function<void()>& body, pc::MachineConfig config,
                 pc::HeadlessHost* host) {
  pc::HeadlessHost::Script quiet;
  quiet.echoConsole = false;
  pc::HeadlessHost own(quiet);
  machineBody = &body;
  const int code = pc::RunProgram(host ? *host : own, config, RunMachineBody);
  machineBody = nullptr;
  return code;
}

HeadlessRun RunInDirectory(const std::string& dir, const std::function<void()>& body,
                           uint32_t heapBytes) {
  pc::HeadlessHost::Script quiet;
  quiet.echoConsole = false;
  pc::HeadlessHost host(quiet);
  pc::MachineConfig config;
  config.dataDir = dir;
  config.heapBytes = heapBytes;
  HeadlessRun run;
  // The host is passed in because its console lines are read after the run; RunOnMachine's own
  // host is gone by then.
  run.exitCode = RunOnMachine(body, config, &host);
  run.console = host.ConsoleLines();
  run.retraces = pc::CurrentRetrace();
  run.report = pc::Report();
  return run;
}

std::string TestDirectory(const std::string& name) {
  const auto dir = std::filesystem::path(ZD_TOOLS_DIR) / "test-output" / name;
  // A file that an earlier run made read-only cannot be removed on Windows
  // until it is writable again.
  std::error_code failed;
  std::filesystem::remove_all(dir, failed);
  if (failed) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ignored))
      if (!entry.is_symlink(ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, ignored);
  }
  // Unlike the first attempt, this overload throws, so a test never goes on with files left from
  // an earlier run.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

CaptureRun RunCapture(const std::vector<std::string>& arguments) {
  static int counter = 0;
  // The process id keeps test programs running side by side apart, the counter the captures of one
  // program: process 812 gets capture-812-0, then capture-812-1.
  const std::string logPath =
      TestDirectory("capture-" + std::to_string(os::ProcessId()) + "-" + std::to_string(counter++)) + "/log.txt";
  os::ChildOptions launch;
  launch.argv = {ZD_CAPTURE, "--log", logPath};
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  launch.output = os::Io::Pipe;
  launch.errors = os::Io::Output;
  CaptureRun run;
  os::Child child;
  std::string error;
  if (!child.Start(launch, error)) return run;
  // Reading comes before waiting: a child that fills the pipe blocks until someone reads it, and
  // would then never exit.
  run.output = child.ReadAll();
  const int status = child.Wait();
  run.exitCode = child.endedBySignal() ? -1 : status;
  std::ifstream log(logPath);
  for (std::string line; std::getline(log, line);) run.log.push_back(line);
  return run;
}

Shell RunShell(const std::string& command) {
  os::ChildOptions launch;
  launch.argv = {"/bin/sh", "-c", command};
  launch.output = os::Io::Pipe;
  launch.errors = os::Io::Output;
  Shell run;
  os::Child child;
  std::string error;
  // A shell that cannot be started also gives status -1, with empty output.
  if (!child.Start(launch, error)) return run;
  run.output = child.ReadAll();
  const int status = child.Wait();
  run.status = child.endedBySignal() ? -1 : status;
  return run;
}
