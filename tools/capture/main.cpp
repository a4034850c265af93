// zephyrdive-capture: runs the show in the headless host and records what it
// shows and plays, retrace by retrace.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/capture_log.h"
#include "programs/outputs.h"
#include "programs/show_options.h"
#if ZD_THREADS
#include "capture_pipeline.h"
#endif
#include "frame/frame.h"
#include "hosts/headless/headless.h"
#include "os/os.h"
#include "png_writer.h"
#include "progress.h"
#include "video_writer.h"
#include "wav_writer.h"

namespace {

constexpr int kUsageError = cli::kUsageError;
constexpr int kUnavailable = 69;
constexpr int kOutputError = 74;
constexpr int kBoundReached = 124;

// A video opens on the dialogue and closes on the exit screen unless told
// otherwise: a second for each key, three seconds of the exit screen.
constexpr uint32_t kVideoAnswerPace = 70;
constexpr uint32_t kVideoHold = 210;
// Far more than anyone waits, and far from the end of the retrace numbers.
constexpr uint32_t kMostWaitRetraces = 1'000'000;

// Standard output, as the log '-', is flushed and left open.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f == stdout) {
      std::fflush(f);
    } else {
      std::fclose(f);
    }
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes an output as FileCloser does; false, with the reason in `error`,
// when any of what was written to it is lost.
bool CloseChecked(File& file, std::string& error) {
  if (file.get() != stdout) return cli::CloseOutput(file.release(), error);
  file.release();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  error = errno ? std::strerror(errno) : "some of it could not be written";
  return false;
}

struct Options {
  pc::MachineConfig machine;
  pc::HeadlessHost::Script script;
  std::string logPath, pngDir, wavPath, screenshotPath, videoPath, frameTimesPath;
  VideoPreset preset = VideoPreset::Lossless;
  bool presetGiven = false;
  pc::Look videoLook = pc::Look::Sharp;
  pc::Look screenshotLook = pc::Look::Sharp;
  bool videoLookGiven = false;
  int videoRate = 0;  // frames a second; 0: the retrace rate
  bool retraceCount = false;
  bool singleThread = false;
  std::optional<uint32_t> screenshotRetrace;
  uint32_t firstFrame = 0, lastFrame = UINT32_MAX;
  std::optional<VideoPart> part;  // this capture encodes parts of another's video
  std::vector<std::string> runArguments;  // the options that decide what the show does
};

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
      "  --log FILE          one line per retrace, '-' for standard output\n"
      "  --png DIR           each retrace's picture as DIR/NNNNNN.png\n"
      "  --frames A-B        limit --png and --video to retraces A..B of the run\n"
      "  --screenshot N FILE the picture of retrace N as a PNG\n"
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
      "                      begins), with the scene events\n"
      "  --retrace-count     print only the number of the last retrace\n"
      "  --single-thread     do all the work on one thread and encode with one\n"
      "                      encoder (the reference; the results are the same)\n"
      "  --max-retraces N    stop with status 124 after retrace N\n"
      "A progress line appears on standard error when it is a terminal.\n"
      "Exit status: the program's, or 64 usage, 65 the show waits for music that\n"
      "never comes, 69 ffmpeg not installed, 74 output error, 124 bound reached,\n"
      "128+N stopped by signal N.\n",
      to);
}

// A screenshot with the VGA-monitor look, at a usual window's size.
pc::Picture LookShot(const pc::Picture& picture) {
  constexpr int kWidth = 1280, kHeight = 960;
  pc::Picture shot;
  shot.mode = picture.mode;
  shot.width = kWidth;
  shot.height = kHeight;
  shot.rgb.resize(std::size_t(kWidth) * kHeight * 3);
  pc::VgaLook look;
  look.Render(picture, pc::VgaLook::Format::Rgb24, shot.rgb.data(), kWidth * 3, kWidth, kHeight);
  return shot;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zephyrdive-capture: %s\n", message.c_str());
  std::exit(kUsageError);
}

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

Options Parse(int argc, char** argv) {
  Options o;
  std::optional<uint32_t> answerPace, hold;
  cli::ShowOptions shared;
  const std::span<char* const> args(argv, std::size_t(argc));
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    auto keep = [&](int count) {
      for (int k = i - count; k <= i; ++k) o.runArguments.emplace_back(argv[k]);
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (arg == "--key-at") {
      o.script.keyRetraces.insert(Number(arg, value()));
      keep(1);
    } else if (arg == "--answer-pace") {
      answerPace = WaitRetraces(arg, value());
    } else if (arg == "--hold") {
      hold = WaitRetraces(arg, value());
    } else if (arg == "--log") {
      o.logPath = FileName(arg, value());
    } else if (arg == "--png") {
      o.pngDir = value();
      if (o.pngDir.empty()) Fail("--png needs a folder");
    } else if (arg == "--wav") {
      o.wavPath = FileName(arg, value());
    } else if (arg == "--video") {
      o.videoPath = value();
      if (o.videoPath.empty()) Fail("--video needs a file name");
    } else if (arg == "--video-preset") {
      const std::string_view preset = value();
      if (preset == "lossless") {
        o.preset = VideoPreset::Lossless;
      } else if (preset == "ffv1") {
        o.preset = VideoPreset::Ffv1;
      } else if (preset == "share") {
        o.preset = VideoPreset::Share;
      } else {
        Fail("--video-preset is lossless, ffv1 or share, not '" + std::string(preset) + "'");
      }
      o.presetGiven = true;
    } else if (arg == "--video-look") {
      const std::string_view look = value();
      if (!pc::ParseLook(look, o.videoLook)) Fail("--video-look is sharp or vga, not '" + std::string(look) + "'");
      o.videoLookGiven = true;
    } else if (arg == "--video-rate") {
      o.videoRate = int(Number(arg, value()));
      if (o.videoRate < 1 || o.videoRate > 240) Fail("--video-rate is a whole number of frames a second, 1 to 240");
    } else if (arg == "--video-part") {
      // Given by a capture to the captures it starts to encode its video:
      // index/count/segment/threads and the directory of the parts.
      const std::string given(value());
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
      part.dir = value();
      o.part = part;
    } else if (arg == "--frame-times") {
      o.frameTimesPath = FileName(arg, value());
    } else if (arg == "--retrace-count") {
      o.retraceCount = true;
    } else if (arg == "--single-thread") {
      o.singleThread = true;
    } else if (arg == "--frames") {
      const std::string_view range = value();
      const auto dash = range.find('-');
      if (dash == std::string_view::npos) Fail("--frames needs A-B");
      o.firstFrame = Number(arg, range.substr(0, dash));
      o.lastFrame = Number(arg, range.substr(dash + 1));
      if (o.lastFrame < o.firstFrame) Fail("--frames: B must not be below A");
    } else if (arg == "--screenshot-look") {
      const std::string_view look = value();
      if (!pc::ParseLook(look, o.screenshotLook))
        Fail("--screenshot-look is sharp or vga, not '" + std::string(look) + "'");
    } else if (arg == "--screenshot") {
      o.screenshotRetrace = Number(arg, value());
      o.screenshotPath = FileName(arg, value());
    } else if (arg == "--max-retraces") {
      o.script.maxRetraces = Number(arg, value());
      keep(1);
    } else {
      Usage(stderr);
      Fail("unknown option '" + std::string(arg) + "'");
    }
  }
  if (o.presetGiven && o.videoPath.empty() && !o.part) Fail("--video-preset needs --video FILE");
  if (o.videoRate && o.videoPath.empty() && !o.part) Fail("--video-rate needs --video FILE");
  if (o.screenshotLook == pc::Look::Vga && !o.screenshotRetrace) Fail("--screenshot-look needs --screenshot N FILE");
  if (o.videoLookGiven && o.videoPath.empty() && !o.part) Fail("--video-look needs --video FILE");
  if (o.videoLook == pc::Look::Vga && o.preset != VideoPreset::Share)
    Fail("--video-look vga is for --video-preset share; the lossless videos keep the show's own pixels");
  if (o.part && !o.videoPath.empty()) Fail("--video-part and --video exclude each other");
  if (const std::string problem = cli::DataDirectoryProblem(shared); !problem.empty()) Fail(problem);
  o.machine = shared.machine;
  o.script.answers = shared.answers.value_or("5000");
  const bool video = !o.videoPath.empty();
  o.script.answerPace = answerPace.value_or(video ? kVideoAnswerPace : 0);
  o.script.hold = hold.value_or(video ? kVideoHold : 0);
  // A part's capture has nothing to do after the last frame asked for.
  if (o.part && o.lastFrame != UINT32_MAX && (!o.script.maxRetraces || o.lastFrame < o.script.maxRetraces))
    o.script.maxRetraces = o.lastFrame;
  // They decide the retraces of the run, also for the run that counts them.
  if (o.script.answerPace)
    o.runArguments.insert(o.runArguments.end(), {"--answer-pace", std::to_string(o.script.answerPace)});
  if (o.script.hold) o.runArguments.insert(o.runArguments.end(), {"--hold", std::to_string(o.script.hold)});
  return o;
}

#if ZD_THREADS
// One encoder uses a few processors at most: on a machine with more, the
// frames go to captures of the same run beside this one, one for every two
// processors with two encoder threads each (the memory of more encoders
// would outgrow what they gain), in parts small enough to share the work
// evenly among them.
std::optional<VideoSplit> SplitFor(const Options& o) {
  const int processors = os::UsableProcessors();
  if (processors < 4) return std::nullopt;
  VideoSplit split;
  split.children = std::min(processors / 2, 8);
  split.threads = 2;
  constexpr uint32_t kLongest = 256, kShortest = 16;
  split.segment = kLongest;
  uint32_t last = o.lastFrame;
  if (o.script.maxRetraces) last = std::min(last, o.script.maxRetraces);
  if (last != UINT32_MAX) {
    const uint64_t parts = uint64_t(split.children) * 3;
    const uint64_t length = uint64_t(last) - o.firstFrame + 1;
    split.segment = uint32_t(std::clamp<uint64_t>((length + parts - 1) / parts, kShortest, kLongest));
  }
  split.run = o.runArguments;
  return split;
}
#endif

[[noreturn]] void FailOutput(const std::string& message) {
  std::fprintf(stderr, "zephyrdive-capture: %s\n", message.c_str());
  std::exit(kOutputError);
}

// Why writing to a file failed, as the next attempt to write tells (the
// write that failed may have been another thread's). The file is cut anyway.
std::string WriteError(std::FILE* f) {
  errno = 0;
  if (std::fflush(f) == 0) {
    std::fputc('\n', f);
    std::fflush(f);
  }
  return errno ? std::strerror(errno) : "some of it could not be written";
}

// Before anything is written or the show runs: every output can be made, and
// none is one of the show's own files.
void CheckOutputs(const Options& o) {
  const std::string& data = o.machine.dataDir;
  std::string problem;
  auto check = [&](std::string_view option, const std::string& path) {
    if (problem.empty() && !path.empty()) problem = cli::OutputProblem(option, path, data);
  };
  check("--log", o.logPath);
  check("--wav", o.wavPath);
  check("--frame-times", o.frameTimesPath);
  check("--screenshot", o.screenshotPath);
  if (problem.empty() && !o.videoPath.empty()) problem = cli::ReplacedOutputProblem("--video", o.videoPath, data);
  if (problem.empty() && !o.pngDir.empty()) problem = cli::OutputFolderProblem("--png", o.pngDir);
  if (!problem.empty()) FailOutput(problem);
}

File OpenOutput(const std::string& path) {
  if (path == "-") return File(stdout);
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) FailOutput("cannot write '" + path + "': " + std::strerror(errno));
  return f;
}

// A signal asks the capture to stop (os.h); the program then ends at its
// next wait and the outputs are cleaned up.
bool Stopped() { return os::StopRequested(); }

int64_t ThreadNanoseconds() { return os::ThreadCpuNanoseconds(); }

// The headless host with what a capture needs beside it: the sample where
// the card's stream starts, a stop on a signal or a failed output, and the
// processor time of each retrace without the host's own work (the sound is
// rendered on the audio thread in the live host).
class CaptureHost final : public pc::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;

  std::function<void(const pc::AudioFormat&, uint64_t)> onAudioStart;
  std::function<bool()> outputFailed;
  std::FILE* frameTimes = nullptr;

  void RetraceBegan(uint32_t n) override {
    if (frameTimes) {
      if (n > 0) WriteFrameTime(n - 1, ThreadNanoseconds() - resumedAt_);
      HeadlessHost::RetraceBegan(n);
      resumedAt_ = ThreadNanoseconds();
    } else {
      HeadlessHost::RetraceBegan(n);
    }
  }

  bool AudioOpen(const pc::AudioFormat& format, pc::AudioSource& source) override {
    const Excluded excluded(*this);
    const uint64_t start = uint64_t(Now()) * uint64_t(format.rate) / uint64_t(pc::kDotClock);
    const bool ok = HeadlessHost::AudioOpen(format, source);
    if (ok && !audioStarted_) {
      audioStarted_ = true;
      if (onAudioStart) onAudioStart(format, start);
    }
    return ok;
  }

  void AudioClose() override {
    const Excluded excluded(*this);
    HeadlessHost::AudioClose();
  }

  uint64_t AudioHeardFrames() override {
    const Excluded excluded(*this);
    return HeadlessHost::AudioHeardFrames();
  }

  bool StopRequested() override {
    return HeadlessHost::StopRequested() || Stopped() || (outputFailed && outputFailed());
  }

  // The program's status when the capture stops it, as the capture itself
  // then ends.
  int StopExitCode() override {
    if (Stopped()) return os::StopExitCode();
    if (outputFailed && outputFailed()) return kOutputError;
    if (BoundReached()) return kBoundReached;
    return HeadlessHost::StopExitCode();
  }

  // The retrace still open when the program ended; the retraces after it
  // have no program time.
  void EndFrameTimes(uint32_t last) {
    if (frameTimes) WriteFrameTime(last, ThreadNanoseconds() - resumedAt_);
    frameTimes = nullptr;
  }

  // A scene begins within retrace n: the time so far belongs to what came
  // before it (the loading, for the first), the rest to the scene.
  void SplitFrameTime(uint32_t n) {
    if (!frameTimes) return;
    const int64_t now = ThreadNanoseconds();
    WriteFrameTime(n, now - resumedAt_);
    resumedAt_ = now;
  }

 private:
  struct Excluded {
    explicit Excluded(CaptureHost& h) : host(h), from(h.frameTimes ? ThreadNanoseconds() : 0) {}
    ~Excluded() {
      if (host.frameTimes) host.resumedAt_ += ThreadNanoseconds() - from;
    }
    CaptureHost& host;
    int64_t from;
  };

  void WriteFrameTime(uint32_t n, int64_t nanoseconds) {
    std::fprintf(frameTimes, "%u %.1f\n", n, double(nanoseconds) / 1000.0);
  }

  bool audioStarted_ = false;
  int64_t resumedAt_ = ThreadNanoseconds();
};

}  // namespace

int main(int argc, char** argv) {
  os::BinaryStandardStreams();  // the same bytes as on Linux, in a file or a pipe
  const Options options = Parse(argc, argv);
  if (!options.part) CheckOutputs(options);
  os::InstallStopHandlers();
  os::EndWithParent();  // a capture of a part of another's video
  // The console text goes to standard output unless the log does.
  pc::HeadlessHost::Script script = options.script;
  script.echoConsole = options.logPath != "-" && !options.retraceCount && !options.part;
  script.workAhead = !options.singleThread;
  CaptureHost host(script);

  File logFile;
  std::optional<CaptureLog> log;
  if (!options.logPath.empty()) {
    logFile = OpenOutput(options.logPath);
    log.emplace(logFile.get());
  }
  File frameTimesFile;
  if (!options.frameTimesPath.empty()) {
    frameTimesFile = OpenOutput(options.frameTimesPath);
    host.frameTimes = frameTimesFile.get();
  }
  std::optional<WavWriter> wav;
  if (!options.wavPath.empty()) {
    wav.emplace(options.wavPath);
    if (!wav->ok()) FailOutput("cannot write '" + options.wavPath + "': " + std::strerror(errno));
  }
  std::optional<VideoWriter> video;
  if (!options.videoPath.empty() || options.part) {
    video.emplace(options.part ? options.part->dir : options.videoPath, options.preset, options.firstFrame,
                  options.lastFrame, options.videoRate, options.videoLook);
    if (options.part) video->MakePart(*options.part);
#if ZD_THREADS
    else if (!options.singleThread)
      if (const auto split = SplitFor(options)) video->SplitAmong(*split);
#endif
    std::string error;
    bool missing = false;
    if (!video->Start(error, missing)) {
      std::fprintf(stderr, "zephyrdive-capture: %s\n", error.c_str());
      return missing ? kUnavailable : kOutputError;
    }
  }
  // The first output that could not be written stops the show: what comes
  // after it would be lost as well. The files are looked at once a retrace.
  std::string outputError;
  bool outputLost = false;
  auto lose = [&](const std::string& message) {
    if (!outputLost) outputError = message;
    outputLost = true;
  };
  host.outputFailed = [&] { return outputLost || (video && video->failed()); };
  auto lookAtOutputs = [&] {
    if (outputLost) return;
    if (logFile && std::ferror(logFile.get()))
      lose("cannot write '" + options.logPath + "': " + WriteError(logFile.get()));
    if (frameTimesFile && std::ferror(frameTimesFile.get()))
      lose("cannot write '" + options.frameTimesPath + "': " + WriteError(frameTimesFile.get()));
    std::string error;
    if (wav && wav->failed() && !wav->Finish(error)) lose("cannot write '" + options.wavPath + "': " + error);
  };
  if (wav || (video && !options.part)) {
    host.onAudioStart = [&](const pc::AudioFormat& format, uint64_t start) {
      // The sound file begins at the program's start, silent until the card
      // plays: retrace n starts at sample n * rate * 359,200 / 25,175,000.
      if (wav && start > 0) {
        const std::size_t frameBytes = std::size_t(format.channels) * (format.sixteenBit ? 2 : 1);
        wav->Append(format, std::vector<uint8_t>(std::size_t(start) * frameBytes,
                                                 format.sixteenBit ? 0x00 : 0x80));
      }
      if (video) video->AudioStarts(format, start);
    };
    host.onAudio = [&](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
      if (wav) wav->Append(format, samples);
      if (video) video->Audio(samples);
    };
  }

  std::optional<uint32_t> last;
  if (options.lastFrame != UINT32_MAX) last = options.lastFrame;
  if (options.script.maxRetraces && (!last || options.script.maxRetraces < *last))
    last = options.script.maxRetraces;
  const bool logOnTerminal = options.logPath == "-" && os::IsTerminal(os::Stream::Output);
  Progress progress(!options.retraceCount && !logOnTerminal && !options.part, last);
  if (video || !options.pngDir.empty()) {
    if (const auto self = os::OwnPath()) {
      std::vector<std::string> count = {*self};
      count.insert(count.end(), options.runArguments.begin(), options.runArguments.end());
      count.emplace_back("--retrace-count");
      progress.CountWith(count);
    }
  }

  const bool wantPng = !options.pngDir.empty();
  bool shotTaken = false;
#if ZD_THREADS
  // The log and the video on worker threads unless asked for one thread.
  std::optional<CapturePipeline> pipeline;
  if (!options.singleThread && (log || (video && video->Paints())))
    pipeline.emplace(log ? &*log : nullptr, video ? &*video : nullptr, CapturePipeline::DefaultWorkers());
  std::shared_ptr<const pc::VideoSnapshot> shown;  // the latest state, for the PNGs
  bool shownScanned = false;
#endif
  pc::Picture picture;
  host.onRetrace = [&](uint32_t n) {
    progress.Update(n);
    lookAtOutputs();
    const bool inRange = n >= options.firstFrame && n <= options.lastFrame;
    const bool png = wantPng && inRange;
    const bool shot = options.screenshotRetrace && *options.screenshotRetrace == n;
    const bool frame = video && video->Takes(n);
    if (!log && !png && !shot && !frame) return;
#if ZD_THREADS
    if (pipeline) {
      std::shared_ptr<const pc::VideoSnapshot> snapshot = pc::SnapshotIfChanged();
      if (snapshot) {
        shown = snapshot;
        shownScanned = false;
      }
      if (log || frame) pipeline->Retrace(n, std::move(snapshot), CurrentRetraceState(), frame);
      if (!png && !shot) return;
      if (!shownScanned && shown) pc::Scanout(*shown, picture);
      shownScanned = true;
    } else
#endif
    {
      const bool changed = pc::ScanoutIfChanged(picture);
      if (log) log->Retrace(n, picture, changed);
      if (frame) video->Frame(n, picture);
    }
    std::string error;
    if (png && picture.width && !outputLost) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06u.png", n);
      if (!WritePng(options.pngDir + name, picture, error))
        lose("cannot write '" + options.pngDir + name + "': " + error);
    }
    if (shot) {
      if (!WritePng(options.screenshotPath,
                    options.screenshotLook == pc::Look::Vga ? LookShot(picture) : picture, error,
                    options.screenshotLook == pc::Look::Vga))
        lose("cannot write '" + options.screenshotPath + "': " + error);
      shotTaken = true;
    }
  };
  auto logEvent = [&](uint32_t n, std::string_view text) {
#if ZD_THREADS
    if (pipeline) return pipeline->Event(n, std::string(text));
#endif
    log->Event(n, text);
  };
  host.onTrace = [&](uint32_t n, std::string_view text) {
    if (log) logEvent(n, text);
    if (host.frameTimes) {
      if (text.starts_with("scene ")) host.SplitFrameTime(n);
      std::fprintf(host.frameTimes, "# %u %.*s\n", n, int(text.size()), text.data());
    }
  };

  const int exitCode = pc::RunProgram(host, options.machine, RunZephyrDive);
  if (!host.EndlessWait().empty() && !options.part) {
    progress.Clear();
    std::fprintf(stderr, "zephyrdive-capture: %s\n", host.EndlessWait().c_str());
  }
  const uint32_t programEnd = pc::CurrentRetrace();
  host.EndFrameTimes(programEnd);
  if (log) logEvent(programEnd, CaptureLog::ExitEvent(exitCode));
  host.HoldScreen();
  const uint32_t lastRetrace = pc::CurrentRetrace();
  host.FlushAudio();
#if ZD_THREADS
  if (pipeline) pipeline->Finish();
#endif
  lookAtOutputs();
  if (!video) progress.End(lastRetrace);
  if (options.retraceCount) std::printf("%u\n", lastRetrace);

  if (Stopped()) {
    progress.Clear();
    if (video) video->Abandon();
    // A sound file that did not reach its end gets no header: none is left.
    if (wav) {
      wav->Abandon();
      cli::RemovePartialOutput(options.wavPath);
    }
    std::fprintf(stderr, "zephyrdive-capture: stopped at retrace %u by a signal\n", lastRetrace);
    return os::StopExitCode();
  }
  // Every output closed and looked at: nothing lost is reported as written.
  std::string error;
  if (logFile && !CloseChecked(logFile, error))
    lose("cannot write '" + options.logPath + "': " + error);
  if (frameTimesFile && !CloseChecked(frameTimesFile, error))
    lose("cannot write '" + options.frameTimesPath + "': " + error);
  if (wav && !wav->Finish(error)) lose("cannot write '" + options.wavPath + "': " + error);
  if (!options.part && (std::fflush(stdout) != 0 || std::ferror(stdout)))
    lose("cannot write the standard output: " + WriteError(stdout));
  // Nothing of what was asked for lies within the run.
  const bool bound = host.BoundReached();
  if (!bound && options.screenshotRetrace && !shotTaken)
    lose("--screenshot " + std::to_string(*options.screenshotRetrace) + ": the run ended at retrace " +
         std::to_string(lastRetrace) + "; no picture was written");
  if (!bound && (video || wantPng) && !options.part && options.firstFrame > lastRetrace)
    lose("--frames " + std::to_string(options.firstFrame) + "-" + std::to_string(options.lastFrame) +
         ": the run ended at retrace " + std::to_string(lastRetrace) + "; no frame was written");
  if (outputLost) {
    progress.Clear();
    if (video) video->Abandon();
    if (wav && wav->failed()) cli::RemovePartialOutput(options.wavPath);
    std::fprintf(stderr, "zephyrdive-capture: %s\n", outputError.c_str());
    return kOutputError;
  }
  if (video) {
    // The encoders may still be at work: the line says so until they end.
    progress.Say("the show has run; encoding the video");
    const bool finished = video->Finish(lastRetrace, error, Stopped);
    if (finished) {
      progress.End(lastRetrace);
    } else {
      progress.Clear();
    }
    if (!finished) {
      if (Stopped()) {
        std::fprintf(stderr, "zephyrdive-capture: stopped by a signal\n");
        return os::StopExitCode();
      }
      std::fprintf(stderr, "zephyrdive-capture: %s\n", error.c_str());
      return kOutputError;
    }
    if (options.part) return 0;  // the capture that started it reports the run
  }
  if (bound) {
    std::fprintf(stderr, "zephyrdive-capture: stopped at retrace %u (--max-retraces)\n",
                 options.script.maxRetraces);
    return kBoundReached;
  }
  return exitCode;
}
