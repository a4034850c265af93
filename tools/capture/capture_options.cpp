/*
 * Turns argv into a filled Options or ends the process. Parse hands four tables of rows to
 * cli::ParseOptions; the rows write through references into Options, RunGiven, the shared options
 * and the help flag, so those must outlive the parse. A row's function returns an empty string for
 * success and the message otherwise, which Parse passes to Fail. What depends on several options
 * waits until the parse is over, since options come in any order: CheckTogether refuses bad
 * combinations, then SettleRun fills in the defaults and completes the arguments for the runs that
 * the capture starts.
 */
#include "capture_options.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "os/exit_status.h"
#include "programs/show_options.h"

namespace {

// A video opens on the dialogue and closes on the exit screen unless told
// otherwise: a second for each key, three seconds of the exit screen.
constexpr uint32_t kVideoAnswerPace = 70;
// At the retrace rate of 25175000/359200, about 70.09 a second, 210 retraces last just under three
// seconds.
constexpr uint32_t kVideoHold = 210;
// Far more than anyone waits, and far from the end of the retrace numbers.
constexpr uint32_t kMostWaitRetraces = 1'000'000;

// N retraces of waiting, into `into`.
std::string TakeWait(const cli::Given& given, std::optional<uint32_t>& into) {
  uint32_t n = 0;
  if (std::string error = cli::TakeNumber(given.option, given[0], n); !error.empty()) return error;
  if (n > kMostWaitRetraces)
    return std::string(given.option) + " is a number of retraces, 0 to " + std::to_string(kMostWaitRetraces);
  // A given 0 is stored as a value, not as absence: with --video, "--hold 0" gives no hold, while
  // leaving the option out gives 210.
  into = n;
  return {};
}

std::string TakePreset(const cli::Given& given, VideoPreset& into) {
  constexpr std::pair<std::string_view, VideoPreset> kPresets[] = {
      {"lossless", VideoPreset::Lossless}, {"ffv1", VideoPreset::Ffv1}, {"share", VideoPreset::Share}};
  // The name must match whole and in lower case. When none does, `into` keeps what it had and the
  // message below is returned.
  for (const auto& [name, preset] : kPresets) {
    if (given[0] != name) continue;
    into = preset;
    return {};
  }
  return "--video-preset is lossless, ffv1 or share, not '" + std::string(given[0]) + "'";
}

// Given by a capture to the captures it starts to encode its video:
// index/count/segment/threads and the directory of the parts.
std::string TakePart(const cli::Given& given, std::optional<VideoPart>& into) {
  // sscanf reads up to a terminating zero, which a string view does not promise, so the text is
  // copied into a string first.
  const std::string numbers(given[0]);  // "I/K/S/T"
  unsigned index = 0, count = 0, segment = 0, threads = 0;
  // Catches text after the fourth number: "0/2/10/4" converts four fields and passes, "0/2/10/4x"
  // converts a fifth into `end` and is refused. The index counts from 0, so with a count of 2 it
  // may be 0 or 1; "2/2/10/4" is refused.
  char end = 0;
  if (std::sscanf(numbers.c_str(), "%u/%u/%u/%u%c", &index, &count, &segment, &threads, &end) != 4 ||
      count == 0 || index >= count || segment == 0 || threads == 0 || threads > 1024)
    return "--video-part needs I/K/S/T and a directory";
  if (given.size() < 2) return {};  // no directory: the loop says so
  into = VideoPart{int(index), int(count), segment, int(threads), std::string(given[1])};
  return {};
}

std::string TakeRetraceRange(const cli::Given& given, Options& o) {
  const std::string_view range = given[0];
  // The first dash splits the range: "100-250" stores 100 and 250. Both bounds go straight into
  // the options, so after an error the first may already be changed; Parse ends the process then,
  // and nobody reads it. Equal bounds are allowed and name a single retrace.
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return "--frames needs A-B";
  if (std::string error = cli::TakeNumber(given.option, range.substr(0, dash), o.firstRetrace); !error.empty())
    return error;
  if (std::string error = cli::TakeNumber(given.option, range.substr(dash + 1), o.lastRetrace); !error.empty())
    return error;
  if (o.lastRetrace < o.firstRetrace) return "--frames: B must not be below A";
  return {};
}

std::string TakeScreenshot(const cli::Given& given, Options& o) {
  uint32_t n = 0;
  // Without a file name, the loop says so.
  if (std::string error = cli::TakeNumber(given.option, given[0], n); !error.empty() || given.size() < 2)
    return error;
  if (given[1].empty()) return "--screenshot needs a file name";
  // Number and path are set together, after both have passed, so a screenshotRetrace with a value
  // implies a path that is not empty.
  o.screenshotRetrace = n;
  o.screenshotPath = given[1];
  return {};
}

// The outputs' options.
cli::OptionTable OutputTable(Options& o) {
  // The preset and the video's look have defaults that can also be typed, so their values can't
  // tell whether the option was given. The flags handed to cli::Noted carry that to CheckTogether.
  return {
      cli::Text("--log", o.logPath, "a file name"),
      cli::Text("--png", o.pngDir, "a folder"),
      cli::Text("--wav", o.wavPath, "a file name"),
      cli::Text("--video", o.videoPath, "a file name"),
      cli::Noted({"--video-preset", 1, [&o](const cli::Given& g) { return TakePreset(g, o.preset); }},
                 o.presetGiven),
      cli::Noted(cli::LookOption("--video-look", o.videoLook), o.videoLookGiven),
      {"--video-rate", 1, [&o](const cli::Given& g) {
         uint32_t rate = 0;
         if (std::string error = cli::TakeNumber(g.option, g[0], rate); !error.empty()) return error;
         // Refusing 0 keeps it free to mean the retrace rate, and lets CheckTogether take a
         // nonzero videoRate as proof that the option was given.
         if (rate < 1 || rate > 240) return std::string("--video-rate is a whole number of frames a second, 1 to 240");
         o.videoRate = int(rate);
         // Spelled out because the lambda's return type is deduced from its returns, which must
         // agree; a bare {} would not compile here.
         return std::string();
       }},
      {"--video-part", 2, [&o](const cli::Given& g) { return TakePart(g, o.part); }},
      cli::Text("--frame-times", o.retraceTimesPath, "a file name"),
      cli::Switch("--retrace-count", o.retraceCount),
      cli::Switch("--single-thread", o.singleThread),
      {"--frames", 1, [&o](const cli::Given& g) { return TakeRetraceRange(g, o); }},
      cli::LookOption("--screenshot-look", o.screenshotLook),
      {"--screenshot", 2, [&o](const cli::Given& g) { return TakeScreenshot(g, o); }},
  };
}

// The waits of the run as given; they are settled with the outputs
// (SettleRun).
struct RunGiven {
  // Optional because the default depends on --video, which may stand later on the command line
  // than the wait itself.
  std::optional<uint32_t> answerPace, hold;
};

cli::OptionTable RunTable(Options& o, RunGiven& run) {
  // These decide what the show does: the runs that the capture starts take
  // them too.
  cli::OptionTable kept = cli::Recorded(
      {
          {"--key-at", 1, [&o](const cli::Given& g) {
             uint32_t n = 0;
             std::string error = cli::TakeNumber(g.option, g[0], n);
             if (error.empty()) o.script.keyRetraces.insert(n);
             return error;
           }},
          {"--max-retraces", 1, [&o](const cli::Given& g) {
             std::string error = cli::TakeNumber(g.option, g[0], o.script.maxRetraces);
             // SettleRun reads a maxRetraces of 0 as no bound, so a given 0 would silently lift
             // the limit instead of setting one.
             if (error.empty() && o.script.maxRetraces == 0)
               return std::string("--max-retraces is a number of retraces from 1 on, not 0");
             return error;
           }},
      },
      o.runArguments);
  // These two stay outside cli::Recorded because SettleRun appends their settled values to
  // runArguments; recorded here as well, they would be passed on twice.
  kept.insert(kept.end(), {
      {"--answer-pace", 1, [&run](const cli::Given& g) { return TakeWait(g, run.answerPace); }},
      {"--hold", 1, [&run](const cli::Given& g) { return TakeWait(g, run.hold); }},
  });
  return kept;
}

// --help and -h end the command line.
cli::OptionTable HelpTable(bool& help) {
  cli::OptionTable rows = {cli::Switch("--help", help), cli::Switch("-h", help)};
  for (cli::Option& row : rows) row.ends = true;
  return rows;
}

// The options given that only make sense with others, or not with them.
void CheckTogether(const Options& o) {
  // A part's capture has no --video of its own, as the last check here insists, yet it still
  // encodes, so it may take the preset, rate and look without one.
  if (o.presetGiven && o.videoPath.empty() && !o.part) Fail("--video-preset needs --video FILE");
  if (o.videoRate && o.videoPath.empty() && !o.part) Fail("--video-rate needs --video FILE");
  // Only the vga look is noticed: "--screenshot-look sharp" without a screenshot equals the
  // default and passes.
  if (o.screenshotLook == pc::Look::Vga && !o.screenshotRetrace) Fail("--screenshot-look needs --screenshot N FILE");
  if (o.videoLookGiven && o.videoPath.empty() && !o.part) Fail("--video-look needs --video FILE");
  // The preset defaults to lossless, so "--video FILE --video-look vga" alone is refused until
  // --video-preset share is added.
  if (o.videoLook == pc::Look::Vga && o.preset != VideoPreset::Share)
    Fail("--video-look vga is for --video-preset share; the lossless videos keep the show's own pixels");
  if (o.part && !o.videoPath.empty()) Fail("--video-part and --video exclude each other");
}

// The run's script from what was given and what the outputs ask for.
void SettleRun(Options& o, const cli::ShowOptions& shared, std::optional<uint32_t> answerPace,
               std::optional<uint32_t> hold) {
  o.machine = shared.machine;
  o.script.answers = shared.answers.value_or("5000");
  const bool video = !o.videoPath.empty();
  // A given wait wins, even 0. A part's capture has an empty videoPath and so falls back to 0
  // here; it gets a video's waits only if they are among its arguments.
  o.script.answerPace = answerPace.value_or(video ? kVideoAnswerPace : 0);
  o.script.hold = hold.value_or(video ? kVideoHold : 0);
  // A part's capture has nothing to do after the last retrace asked for.
  if (o.part && o.lastRetrace != UINT32_MAX && (!o.script.maxRetraces || o.lastRetrace < o.script.maxRetraces))
    o.script.maxRetraces = o.lastRetrace;
  // They decide the retraces of the run, also for the run that counts them.
  if (o.script.answerPace)
    o.runArguments.insert(o.runArguments.end(), {"--answer-pace", std::to_string(o.script.answerPace)});
  // A wait of 0 is left out, as for the pace above: a run without --video settles on 0 by itself.
  if (o.script.hold) o.runArguments.insert(o.runArguments.end(), {"--hold", std::to_string(o.script.hold)});
}

}  // namespace

void Usage(std::FILE* to) {
  std::fputs("usage: zephyrdive-capture [options]\n", to);
  // The text that follows opens with an indented line continuing the shared options, so nothing
  // may be printed between the two.
  std::fputs(cli::ShowOptionsUsage().c_str(), to);
  // The defaults named here (5000, 70 and 210) are repeated by hand from SettleRun and the
  // constants at the top; change them together.
  std::fputs(
      "                      (by default the current directory and the answers 5000)\n"
      "  --key-at N          a key arrives at the start of retrace N (repeatable)\n"
      "  --answer-pace N     N retraces pass while the dialogue waits for each key\n"
      "                      (the show's retraces come that much later)\n"
      "  --hold N            the last screen stays on for N retraces after the end\n"
      "                      (with --video both default to 70 and 210: a second a\n"
      "                      key, three seconds of the exit screen; else to 0)\n"
      "  --log FILE          one line per retrace, '-' for standard output (the\n"
      "                      console text is then not printed)\n"
      "  --png DIR           each retrace's picture as DIR/NNNNNN.png\n"
      "  --frames A-B        limit --png and --video to retraces A..B of the run\n"
      "  --screenshot N FILE the picture of retrace N as a PNG ('-': on standard\n"
      "                      output, the console text then on standard error)\n"
      "  --screenshot-look L sharp (the default: the picture at its own size) or vga:\n"
      "                      the screenshot with the VGA-monitor look at 1280x960\n"
      "  --wav FILE          the sound as the chosen card outputs it\n"
      "  --video FILE        picture and sound as one video through ffmpeg: 640x400\n"
      "                      (320x200 doubled) with 5:6 pixels for 4:3, at the exact\n"
      "                      retrace rate 25175000/359200, lossless H.264 in RGB and\n"
      "                      FLAC in Matroska\n"
      "  --video-preset P    lossless (the default); ffv1: the same with FFV1, the\n"
      "                      archives' codec (slower, larger); or share: square-pixel\n"
      "                      1600x1200 H.264 and AAC in MP4 that browsers play\n"
      "  --video-look L      sharp (the default) or vga: the share video as a 1996\n"
      "                      VGA monitor showed the show (400 lines with gaps,\n"
      "                      phosphor stripes, glow); the lossless presets always\n"
      "                      keep the show's own pixels\n"
      "  --video-rate N      N frames a second instead (60 for video sites): each\n"
      "                      shows the retrace on the screen at its time\n"
      "  --frame-times FILE  the processor time the program took in each retrace,\n"
      "                      in microseconds ('<retrace> <us>', split where a scene\n"
      "                      begins), with the scene events ('-': on standard\n"
      "                      output, the console text then on standard error)\n"
      "  --retrace-count     print only the number of the last retrace\n"
      "  --single-thread     do all the work on one thread and encode with one\n"
      "                      encoder (the reference; the results are the same)\n"
      "  --max-retraces N    stop with status 124 after retrace N\n"
      "A progress line appears on standard error when it is a terminal. Two outputs\n"
      "may not name one file; each is written beside its file and put in its place\n"
      "when complete (through a link, in place of the file it leads to).\n"
      "Exit status: the program's, or 64 usage, 65 the show waits for music that\n"
      "never comes, 69 ffmpeg not installed, 71 no memory to be had, 74 output\n"
      "error, 124 bound reached, 128+N stopped by signal N.\n",
      to);
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zephyrdive-capture: %s\n", message.c_str());
  // std::exit flushes the open stdio streams but does not run the destructors of the callers'
  // local objects.
  std::exit(os::kExitUsage);
}

Options Parse(int argc, char** argv) {
  Options o;
  RunGiven run;
  bool help = false;
  cli::ShowOptions shared;
  // Skips the program's name: with argc 3 the span holds argv[1] and argv[2]. An argc of 0 gives
  // an empty span rather than a negative length.
  const std::span<char* const> args(argv + (argc > 0), std::size_t(argc > 0 ? argc - 1 : 0));
  // The shared options decide what the show does: the runs that the capture
  // starts take them too.
  const cli::OptionsParsed parsed =
      cli::ParseOptions(args, {cli::Recorded(cli::ShowOptionTable(shared), o.runArguments), RunTable(o, run),
                               OutputTable(o), HelpTable(help)});
  // Tested ahead of the checks below, so "--video-rate 60 --help" prints the usage with status 0
  // instead of complaining that --video is absent.
  if (help) {
    Usage(stdout);
    std::exit(0);
  }
  // The usage is long, so it goes out before the message, which then stands last on the terminal.
  if (parsed.unknown) Usage(stderr);
  if (!parsed.error.empty()) Fail(parsed.error);
  CheckTogether(o);
  if (const std::string problem = cli::DataDirectoryProblem(shared); !problem.empty()) Fail(problem);
  // Comes last because it needs the final videoPath, part and lastRetrace, and appends to the
  // runArguments that the parse has recorded.
  SettleRun(o, shared, run.answerPace, run.hold);
  return o;
}
