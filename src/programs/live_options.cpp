/*
 * Turns the live program's arguments into a LiveCommand and finds the directory with the show's
 * files. ParseLiveCommand runs the shared show options and the live ones through ParseOptions,
 * whose rows write straight into the command being built. The data search is separate: DataPlaces
 * lists candidates from the environment, ChooseDataDirectory takes the first that HoldsShowFiles
 * accepts, and the usage and version texts show that choice with its reason.
 */
#include "programs/live_options.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "frame/sequencer.h"
#include "os/files.h"

namespace cli {

namespace {

// The usage text spells out this limit, so the two must change together.
constexpr int kMaxScale = 10;

// The steps' names, comma separated; `indent` breaks the lines before 80
// columns and starts each with that many blanks.
std::string StepList(std::size_t indent = 0) {
  std::string list, line(indent, ' ');
  for (std::string_view step : kSceneSteps) {
    const bool last = step == kSceneSteps.back();
    const std::string item = std::string(step) + (last ? "" : ",");
    // The 1 is the blank before the item. With 70 columns used, an item of 8 makes 79 and stays;
    // one of 9 would make 80 and starts a new line.
    if (indent && line.size() + 1 + item.size() > 79) {
      list += line + "\n";
      line.assign(indent, ' ');
    }
    // A line that holds only its indent gets no extra blank.
    line += (line.size() > indent ? " " : "") + item;
  }
  // The indented form ends in a newline, as a block of the usage text; the plain form does not,
  // because ParseStart puts it inside a sentence.
  return indent ? list + line + "\n" : (list + line);
}

// Starts from a fresh command, so options taken before the error are dropped.
LiveCommand Error(std::string text) {
  LiveCommand command;
  command.action = LiveAction::UsageError;
  command.error = std::move(text);
  return command;
}

// The live program's own options; --help and --version end the command
// line.
OptionTable LiveTable(LiveCommand& command) {
  // The rows keep references into `command`, so the table must not outlive it.
  LiveOptions& o = command.options;
  // Only records the action; the row's final true makes ParseOptions stop there. So `--help
  // --nonsense` shows the help, while `--nonsense --help` is an error.
  const auto answer = [&command](LiveAction action) {
    return [&command, action](const Given&) {
      command.action = action;
      return std::string();
    };
  };
  return {
      {"--help", 0, answer(LiveAction::Help), true},
      {"-h", 0, answer(LiveAction::Help), true},
      {"--version", 0, answer(LiveAction::Version), true},
      Switch("--fullscreen", o.fullScreen),
      Switch("--verbose", o.verbose),
      {"--scale", 1, [&o](const Given& given) {
         // ParseNumber takes no sign, so -1 is refused as no number. The range is checked before
         // the cast, so the int cannot overflow.
         const auto scale = ParseNumber(given[0]);
         if (!scale || *scale < 1 || *scale > kMaxScale)
           return "--scale needs a whole number from 1 to " + std::to_string(kMaxScale) + ", not '" +
                  std::string(given[0]) + "'";
         o.scale = int(*scale);
         return std::string();
       }},
      LookOption("--look", o.look),
      StartOption(o.startRetrace, o.startStep),
      {"--log", 1, [&o](const Given& given) {
         if (given[0].empty()) return std::string("--log needs a file name");
         // The show's text goes to the standard output.
         if (given[0] == "-")
           return std::string("--log cannot go to the standard output, which shows the show's text: give a file name");
         o.logPath = given[0];
         return std::string();
       }},
  };
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which bytes above 127 would be where
  // char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// The directory as an absolute path, and why it was chosen.
std::string Shown(const DataChoice& data) {
  std::error_code error;
  // The error code keeps a failure from throwing; the directory is then shown as it was given.
  // Normalizing "." can leave a separator at the end, as in /home/show/, which is cut below, but a
  // lone / stays.
  std::string dir = os::Utf8(std::filesystem::absolute(os::PathOf(data.dir), error).lexically_normal());
  if (error) dir = data.dir;
  if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir + " (" + data.reason + ")";
}

}  // namespace

LiveCommand ParseLiveCommand(std::span<char* const> args) {
  LiveCommand command;
  // The first argument is the program's name; an empty list is passed on as it is, since
  // subspan(1) on it would be out of range.
  const OptionsParsed parsed = ParseOptions(args.subspan(args.empty() ? 0 : 1),  // past the program's name
                                            {ShowOptionTable(command.options.show), LiveTable(command)});
  if (!parsed.error.empty()) return Error(parsed.error);
  // Help and version return before the data directory is checked, so they work even when it has a
  // problem.
  if (command.action != LiveAction::Run) return command;
  if (const std::string problem = DataDirectoryProblem(command.options.show); !problem.empty())
    return Error(problem);
  return command;
}

bool ParseStart(std::string_view value, std::optional<uint32_t>& retrace, std::string& step,
                std::string& error) {
  // Both results are cleared first, so at most one is set, and a later --start replaces an earlier
  // one of the other kind.
  retrace.reset();
  step.clear();
  // Numbers are tried first, so a step named with digits alone could not be chosen.
  if (const auto number = ParseNumber(value)) {
    retrace = number;
  } else if (std::find(kSceneSteps.begin(), kSceneSteps.end(), value) != kSceneSteps.end()) {
    step = value;
  } else {
    error = "--start needs a retrace number or a step of the show (" + StepList() + "), not '" +
            std::string(value) + "'";
    return false;
  }
  return true;
}

Option StartOption(std::optional<uint32_t>& retrace, std::string& step) {
  return {"--start", 1, [&retrace, &step](const Given& given) {
            std::string error;
            // The return value is not needed: the error stays empty exactly when the value was
            // taken.
            ParseStart(given[0], retrace, step, error);
            return error;
          }};
}

bool HoldsShowFiles(const std::string& dir) {
  std::error_code error;
  // A directory that is missing or cannot be opened sets the error instead of throwing, so the
  // loop is skipped and the answer is false.
  std::filesystem::directory_iterator entries(os::PathOf(dir), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string extension = Lower(os::Utf8(entries->path().extension()));
    // The type is asked only of a matching name; a folder called old.mat does not count.
    if ((extension == ".gdm" || extension == ".mat" || extension == ".mse") &&
        entries->is_regular_file(error))
      return true;
  }
  return false;
}

std::vector<DataChoice> DataPlaces(const DataEnvironment& e) {
  std::vector<DataChoice> places;
  const std::filesystem::path program = os::PathOf(e.programDir);
  // In both branches a variable that is set but empty counts as unset.
  if (e.conventions == os::FolderConventions::Windows) {
    if (!e.programDir.empty()) places.push_back({os::Utf8(program / "data"), "the data folder beside the program"});
    if (e.localAppData && *e.localAppData)
      places.push_back({os::Utf8(os::PathOf(e.localAppData) / "zephyrdive"), "the user's data folder"});
    return places;
  }
  // A relative XDG_DATA_HOME is ignored, as the XDG convention requires, and HOME is used instead:
  // "data" with HOME=/home/me gives /home/me/.local/share/zephyrdive.
  if (e.xdgDataHome && *e.xdgDataHome == '/') {
    places.push_back({std::string(e.xdgDataHome) + "/zephyrdive", "the user's data directory"});
  } else if (e.home && *e.home) {
    places.push_back({std::string(e.home) + "/.local/share/zephyrdive", "the user's data directory"});
  }
  // From /opt/show/bin this gives /opt/show/share/zephyrdive, so the tree can be moved as a whole.
  if (!e.programDir.empty())
    places.push_back({(program.parent_path() / "share/zephyrdive").lexically_normal().string(),
                      "the stand-in data installed with the program"});
  if (!e.installedDir.empty()) places.push_back({e.installedDir, "the installed stand-in data"});
  return places;
}

DataChoice ChooseDataDirectory(const ShowOptions& options, const std::vector<DataChoice>& places) {
  // An explicit directory wins without a search for files in it, so a wrong one is not quietly
  // replaced by another place.
  if (options.dataGiven) return {options.machine.dataDir, "given with --data"};
  if (HoldsShowFiles(".")) return {".", "the current directory holds the show's files"};
  for (const DataChoice& place : places)
    if (HoldsShowFiles(place.dir)) return place;
  // There is always a directory to return; the reason tells the user that nothing was found.
  return {".", "no directory holds the show's files; the current directory"};
}

// StepList's 22 blanks match the column where the descriptions start. The caller passes the data
// choice so that the text names the directory in use now.
std::string LiveUsage(const DataChoice& data) {
  return "usage: zephyrdive [options]\n" + ShowOptionsUsage() +
         "  --start WHERE       run unseen and unheard up to WHERE, then live from there:\n"
         "                      a retrace number or a step of the show, one of\n" +
         StepList(22) +
         "  --fullscreen        start in full screen\n"
         "  --scale N           a window of 320x240 times N (1 to 10)\n"
         "  --look L            sharp (the default: square pixels) or vga: the picture as\n"
         "                      a 1996 VGA monitor showed it, 400 lines with dark gaps,\n"
         "                      phosphor stripes and a glow; Alt+V switches in the window.\n"
         "                      A GPU draws it with a shader; without one the processor\n"
         "                      computes it at the window's size on up to four threads,\n"
         "                      about 12 ms of processor time a frame at 1280x960: from\n"
         "                      about that size up, or with few free processors, too\n"
         "                      costly to be smooth (it says so; --scale 3 keeps it so)\n"
         "  --log FILE          the capture tool's log of this run, one line per retrace\n"
         "  --verbose           show what the display and sound systems say on standard\n"
         "                      error (also ZEPHYRDIVE_VERBOSE=1); without it, where\n"
         "                      there is no display or no sound output the program says\n"
         "                      so in one line\n"
         "  --help, --version\n"
         "Without --data the show's files are read from the current directory when it\n" +
         (os::kFolderConventions == os::FolderConventions::Windows
              ? "holds them, else from the folder data beside the program, else from\n"
                "%LOCALAPPDATA%\\zephyrdive. Now: "
              : "holds them, else from $XDG_DATA_HOME/zephyrdive (~/.local/share/zephyrdive),\n"
                "else from the stand-in set installed with the program (../share/zephyrdive).\n"
                "Now: ") +
         Shown(data) + ".\n"
         "In the window: Pause pauses and resumes picture and music together,\n"
         "Alt+Enter toggles full screen, Alt+V the look, any other key ends the show;\n"
         "while paused, any key only goes on.\n"
         "Exit status: the program's, 64 usage (also a --start past the show's end),\n"
         "65 --start waits for music that never comes, 71 no memory or thread to be\n"
         "had, 74 the log cannot be written, 128+N stopped by signal N.\n";
}

// ZD_VERSION must be a string literal, as it is joined to its neighbours at compile time.
std::string LiveVersion(const DataChoice& data) {
  return "zephyrdive " ZD_VERSION "\ndata: " + Shown(data) + "\n";
}

}  // namespace cli
