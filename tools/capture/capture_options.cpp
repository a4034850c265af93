#include "capture_options.h"

#include <cstdlib>
#include <span>
#include <string_view>

#include "os/exit_status.h"
#include "programs/show_options.h"

namespace {

// A video opens on the dialogue and closes on the exit screen unless told
// otherwise: a second for each key, three seconds of the exit screen.
constexpr uint32_t kVideoAnswerPace = 70;
constexpr uint32_t kVideoHold = 210;
// Far more than anyone waits, and far from the end of the retrace numbers.
constexpr uint32_t kMostWaitRetraces = 1'000'000;

uint32_t Number(std::string_view option, std::string_view text) {
  const auto value = cli::ParseNumber(text);
  if (!value) Fail(std::string(option) + " needs a whole number, not '" + std::string(text) + "'");
  return *value;
}

uint32_t WaitRetraces(std::string_view option, std::string_view text) {
  const uint32_t n = Number(option, text);
  if (n > kMostWaitRetraces)
    Fail(std::string(option) + " is a number of retraces, 0 to " + std::to_string(kMostWaitRetraces));
  return n;
}

std::string FileName(std::string_view option, std::string_view text) {
  if (text.empty()) Fail(std::string(option) + " needs a file name");
  return std::string(text);
}

// One option of the command line as it is taken, with its values.
struct Taking {
  std::span<char* const> args;
  int& i;               // the argument taken last
  std::string_view arg;  // the option
  Options& o;

  std::string_view Value() {
    if (std::size_t(i) + 1 >= args.size()) Fail(std::string(arg) + " needs a value");
    return args[std::size_t(++i)];
  }
  // The option and its `count` values decide what the show does: the runs
  // that the capture starts take them too.
  void Keep(int count) {
    for (int k = i - count; k <= i; ++k) o.runArguments.emplace_back(args[std::size_t(k)]);
  }
};

VideoPreset Preset(std::string_view preset) {
  if (preset == "lossless") return VideoPreset::Lossless;
  if (preset == "ffv1") return VideoPreset::Ffv1;
  if (preset == "share") return VideoPreset::Share;
  Fail("--video-preset is lossless, ffv1 or share, not '" + std::string(preset) + "'");
}

// Given by a capture to the captures it starts to encode its video:
// index/count/segment/threads and the directory of the parts.
VideoPart Part(Taking& t) {
  const std::string given(t.Value());
  VideoPart part;
  unsigned index = 0, count = 0, segment = 0, threads = 0;
  char end = 0;
  if (std::sscanf(given.c_str(), "%u/%u/%u/%u%c", &index, &count, &segment, &threads, &end) != 4 ||
      count == 0 || index >= count || segment == 0 || threads == 0 || threads > 1024)
    Fail("--video-part needs I/K/S/T and a directory");
  part.index = int(index);
  part.count = int(count);
  part.segment = segment;
  part.threads = int(threads);
  part.dir = t.Value();
  return part;
}

void RetraceRange(Taking& t) {
  const std::string_view range = t.Value();
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) Fail("--frames needs A-B");
  t.o.firstRetrace = Number(t.arg, range.substr(0, dash));
  t.o.lastRetrace = Number(t.arg, range.substr(dash + 1));
  if (t.o.lastRetrace < t.o.firstRetrace) Fail("--frames: B must not be below A");
}

// The outputs' options; false for an option that is none of them.
bool TakeOutput(Taking& t) {
  const std::string_view arg = t.arg;
  Options& o = t.o;
  if (arg == "--log") {
    o.logPath = FileName(arg, t.Value());
  } else if (arg == "--png") {
    o.pngDir = t.Value();
    if (o.pngDir.empty()) Fail("--png needs a folder");
  } else if (arg == "--wav") {
    o.wavPath = FileName(arg, t.Value());
  } else if (arg == "--video") {
    o.videoPath = t.Value();
    if (o.videoPath.empty()) Fail("--video needs a file name");
  } else if (arg == "--video-preset") {
    o.preset = Preset(t.Value());
    o.presetGiven = true;
  } else if (arg == "--video-look") {
    const std::string_view look = t.Value();
    if (!pc::ParseLook(look, o.videoLook)) Fail("--video-look is sharp or vga, not '" + std::string(look) + "'");
    o.videoLookGiven = true;
  } else if (arg == "--video-rate") {
    o.videoRate = int(Number(arg, t.Value()));
    if (o.videoRate < 1 || o.videoRate > 240) Fail("--video-rate is a whole number of frames a second, 1 to 240");
  } else if (arg == "--video-part") {
    o.part = Part(t);
  } else if (arg == "--frame-times") {
    o.retraceTimesPath = FileName(arg, t.Value());
  } else if (arg == "--retrace-count") {
    o.retraceCount = true;
  } else if (arg == "--single-thread") {
    o.singleThread = true;
  } else if (arg == "--frames") {
    RetraceRange(t);
  } else if (arg == "--screenshot-look") {
    const std::string_view look = t.Value();
    if (!pc::ParseLook(look, o.screenshotLook))
      Fail("--screenshot-look is sharp or vga, not '" + std::string(look) + "'");
  } else if (arg == "--screenshot") {
    o.screenshotRetrace = Number(arg, t.Value());
    o.screenshotPath = FileName(arg, t.Value());
  } else {
    return false;
  }
  return true;
}

// The options given that only make sense with others, or not with them.
void CheckTogether(const Options& o) {
  if (o.presetGiven && o.videoPath.empty() && !o.part) Fail("--video-preset needs --video FILE");
  if (o.videoRate && o.videoPath.empty() && !o.part) Fail("--video-rate needs --video FILE");
  if (o.screenshotLook == pc::Look::Vga && !o.screenshotRetrace) Fail("--screenshot-look needs --screenshot N FILE");
  if (o.videoLookGiven && o.videoPath.empty() && !o.part) Fail("--video-look needs --video FILE");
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
  o.script.answerPace = answerPace.value_or(video ? kVideoAnswerPace : 0);
  o.script.hold = hold.value_or(video ? kVideoHold : 0);
  // A part's capture has nothing to do after the last retrace asked for.
  if (o.part && o.lastRetrace != UINT32_MAX && (!o.script.maxRetraces || o.lastRetrace < o.script.maxRetraces))
    o.script.maxRetraces = o.lastRetrace;
  // They decide the retraces of the run, also for the run that counts them.
  if (o.script.answerPace)
    o.runArguments.insert(o.runArguments.end(), {"--answer-pace", std::to_string(o.script.answerPace)});
  if (o.script.hold) o.runArguments.insert(o.runArguments.end(), {"--hold", std::to_string(o.script.hold)});
}

}  // namespace

void Usage(std::FILE* to) {
  std::fputs("usage: zephyrdive-capture [options]\n", to);
  std::fputs(cli::ShowOptionsUsage().c_str(), to);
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
  std::exit(os::kExitUsage);
}

Options Parse(int argc, char** argv) {
  Options o;
  std::optional<uint32_t> answerPace, hold;
  cli::ShowOptions shared;
  const std::span<char* const> args(argv, std::size_t(argc));
  for (int i = 1; i < argc; ++i) {
    const int first = i;
    std::string error;
    switch (cli::ParseShowOption(args, i, shared, error)) {
      case cli::Parsed::Taken:
        o.runArguments.insert(o.runArguments.end(), argv + first, argv + i + 1);
        continue;
      case cli::Parsed::Error:
        Fail(error);
      case cli::Parsed::NotShared:
        break;
    }
    Taking t{args, i, argv[i], o};
    if (t.arg == "--help" || t.arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (t.arg == "--key-at") {
      o.script.keyRetraces.insert(Number(t.arg, t.Value()));
      t.Keep(1);
    } else if (t.arg == "--answer-pace") {
      answerPace = WaitRetraces(t.arg, t.Value());
    } else if (t.arg == "--hold") {
      hold = WaitRetraces(t.arg, t.Value());
    } else if (t.arg == "--max-retraces") {
      o.script.maxRetraces = Number(t.arg, t.Value());
      if (o.script.maxRetraces == 0) Fail("--max-retraces is a number of retraces from 1 on, not 0");
      t.Keep(1);
    } else if (!TakeOutput(t)) {
      Usage(stderr);
      Fail("unknown option '" + std::string(t.arg) + "'");
    }
  }
  CheckTogether(o);
  if (const std::string problem = cli::DataDirectoryProblem(shared); !problem.empty()) Fail(problem);
  SettleRun(o, shared, answerPace, hold);
  return o;
}
