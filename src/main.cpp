// Zephyr Dive in a window, with sound, in real time.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/capture_log.h"
#include "programs/live_options.h"
#include "programs/outputs.h"
#include "programs/refusal.h"
#include "frame/frame.h"
#include "hosts/live/live.h"
#include "os/console.h"
#include "os/exit_status.h"
#include "os/files.h"
#include "os/signals.h"
#include "pc/machine.h"

namespace {

// Where the show's files are: the folder given, else the first of the places
// looked in that holds them.
cli::DataChoice ChooseData(const cli::ShowOptions& show) {
  cli::DataEnvironment environment;
  const std::optional<std::string> xdgDataHome = os::Environment("XDG_DATA_HOME"), home = os::Environment("HOME"),
                                   localAppData = os::Environment("LOCALAPPDATA");
  environment.xdgDataHome = xdgDataHome ? xdgDataHome->c_str() : nullptr;
  environment.home = home ? home->c_str() : nullptr;
  environment.localAppData = localAppData ? localAppData->c_str() : nullptr;
  if (const auto self = os::OwnPath()) {
    std::error_code error;  // the file itself, not a link to it
    const std::filesystem::path file = std::filesystem::canonical(os::PathOf(*self), error);
    if (!error) environment.programDir = os::Utf8(file.parent_path());
  }
  environment.installedDir = ZD_INSTALLED_DATA_DIR;
  return cli::ChooseDataDirectory(show, cli::DataPlaces(environment));
}

// The answer to a command that runs no show (the usage, the version, a
// wrong option): its status.
int Answer(const cli::LiveCommand& command, const cli::DataChoice& data) {
  if (command.action == cli::LiveAction::UsageError) {
    std::fputs(cli::LiveUsage(data).c_str(), stderr);
    std::fprintf(stderr, "zephyrdive: %s\n", command.error.c_str());
    return os::kExitUsage;
  }
  std::fputs((command.action == cli::LiveAction::Help ? cli::LiveUsage(data) : cli::LiveVersion(data)).c_str(),
             stdout);
  return 0;
}

pc::LiveSettings SettingsOf(const cli::LiveOptions& options, const cli::DataChoice& data) {
  pc::LiveSettings settings;
  settings.machine = options.show.machine;
  settings.machine.dataDir = data.dir;
  settings.answers = options.show.answers.value_or("");
  settings.fullScreen = options.fullScreen;
  settings.scale = options.scale;
  settings.look = options.look;
  settings.start = {options.startRetrace, options.startStep};
  // ZD_VERBOSE is the variable's older name.
  std::optional<std::string> verbose = os::Environment("ZEPHYRDIVE_VERBOSE");
  if (!verbose) verbose = os::Environment("ZD_VERBOSE");
  settings.verbose = options.verbose || (verbose && !verbose->empty() && *verbose != "0");
  return settings;
}

// The log is written as it comes, where its name leads (it can be watched
// while the show runs, which often ends by a signal). 0, or the status when
// it cannot be (said).
int OpenLog(const std::string& path, const std::string& dataDir, cli::OutputFile& file) {
  std::vector<cli::Output> outputs = {{"--log", path, cli::OutputKind::Stream, {}, false}};
  const cli::OutputRefusal refusal = cli::CheckOutputs(outputs, dataDir);
  if (!refusal.problem.empty()) {
    std::fprintf(stderr, "zephyrdive: %s\n", refusal.problem.c_str());
    return refusal.status;
  }
  outputs.front().streamed = true;
  std::string error;
  if (!file.Open(outputs.front(), error)) {
    std::fprintf(stderr, "zephyrdive: cannot write '%s': %s\n", path.c_str(), error.c_str());
    return os::kExitOutput;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  os::PrepareProcess();
  os::UseParentConsole();
  os::BinaryStandardStreams();  // the same bytes as on Linux, in a file or a pipe
  os::Arguments args(argc, argv);  // UTF-8, whatever the system's code page
  const cli::LiveCommand command =
      cli::ParseLiveCommand(std::span<char* const>(args.argv(), std::size_t(args.argc())));
  const cli::LiveOptions& options = command.options;
  const cli::DataChoice data = ChooseData(options.show);
  if (command.action != cli::LiveAction::Run) return Answer(command, data);

  pc::LiveSettings settings = SettingsOf(options, data);
  cli::OutputFile logFile;
  std::optional<CaptureLog> log;
  if (!options.logPath.empty()) {
    if (const int status = OpenLog(options.logPath, data.dir, logFile)) return status;
    log.emplace(logFile.get());
    LogRun(*log, settings);
  }
  std::string endlessWait;
  settings.onEndlessWait = [&](std::string_view what) { endlessWait = what; };
  int exitCode = 0;
  try {
    exitCode = pc::RunLive(RunZephyrDive, settings);
  } catch (const std::exception& error) {
    const std::string refused = cli::RefusalMessage(error);
    if (refused.empty()) throw;
    std::fprintf(stderr, "zephyrdive: %s\n", refused.c_str());
    return os::kExitSystemRefused;
  }
  if (!endlessWait.empty()) std::fprintf(stderr, "zephyrdive: %s\n", endlessWait.c_str());
  // The show's message names no cause the system gave; the line after it does.
  if (exitCode != 0 && !pc::FileFailure().empty()) std::fprintf(stderr, "zephyrdive: %s\n", pc::FileFailure().c_str());
  if (log) {
    log->Exit(pc::CurrentRetrace(), exitCode);
    std::string error;
    if (!logFile.Commit(error)) {
      std::fprintf(stderr, "zephyrdive: cannot write '%s': %s\n", options.logPath.c_str(), error.c_str());
      return os::kExitOutput;
    }
  }
  return exitCode;
}
