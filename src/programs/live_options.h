// The live program's command line, and where it finds the show's files when
// no --data is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "os/files.h"
#include "programs/option_table.h"
#include "programs/show_options.h"
#include "look/look.h"

namespace cli {

struct LiveOptions {
  ShowOptions show;
  bool fullScreen = false;
  pc::Look look = pc::Look::Sharp;
  int scale = 0;  // the window is 320 x 240 times this; 0: the largest usual size that fits
  // Where the show becomes visible and audible: a retrace, or the start of a step.
  std::optional<uint32_t> startRetrace;
  std::string startStep;
  std::string logPath;  // the capture log of the live run
  bool verbose = false;  // the display and sound systems' own messages shown
};

enum class LiveAction { Run, Help, Version, UsageError };

struct LiveCommand {
  LiveAction action = LiveAction::Run;
  LiveOptions options;
  std::string error;  // for UsageError
};

LiveCommand ParseLiveCommand(std::span<char* const> args);

// A --start value: a retrace number or the name of a step of the show. On
// anything else, returns false with the option's message in `error`.
bool ParseStart(std::string_view value, std::optional<uint32_t>& retrace, std::string& step,
                std::string& error);

// The --start option's row.
Option StartOption(std::optional<uint32_t>& retrace, std::string& step);

// The directory the show's files are read from, and why that one.
struct DataChoice {
  std::string dir;
  std::string reason;
};

// What the places to look in are made of; the environment's values may be
// null.
struct DataEnvironment {
  const char* xdgDataHome = nullptr;
  const char* home = nullptr;
  const char* localAppData = nullptr;  // Windows' %LOCALAPPDATA%
  std::string programDir;              // the folder of the running program
  std::string installedDir;            // where the build installs the stand-in set
  os::FolderConventions conventions = os::kFolderConventions;
};

// The places looked in after the current directory, in order. On Linux: the
// user's data directory ($XDG_DATA_HOME/zephyrdive, by default
// $HOME/.local/share/zephyrdive), the stand-in set installed beside the
// program (../share/zephyrdive, wherever the tree was installed or moved),
// then where the build installs it. On Windows: the folder beside the
// program (data\ of the zip), then %LOCALAPPDATA%\zephyrdive.
std::vector<DataChoice> DataPlaces(const DataEnvironment& environment);

// --data when given; else the first of the current directory and `places`
// that holds any of the show's files (a module, picture, mesh or driver
// file, whatever the case of its name); else the current directory.
DataChoice ChooseDataDirectory(const ShowOptions& options, const std::vector<DataChoice>& places);

// True when `dir` holds a file named *.gdm, *.mat or *.mse in any case.
bool HoldsShowFiles(const std::string& dir);

std::string LiveUsage(const DataChoice& data);
std::string LiveVersion(const DataChoice& data);

}  // namespace cli
