// zephyrdive-capture: runs the show in the headless host and records what it
// shows and plays, retrace by retrace.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "capture_options.h"
#include "programs/capture_log.h"
#include "programs/outputs.h"
#include "programs/refusal.h"
#if ZD_THREADS
#include "capture_pipeline.h"
#endif
#include "hosts/headless/headless.h"
#include "os/exit_status.h"
#include "os/os.h"
#include "png_writer.h"
#include "progress.h"
#include "video_writer.h"
#include "wav_writer.h"

namespace {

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

// One encoder uses a few processors at most: on a machine with more, the
// video frames go to captures of the same run beside this one, one for every
// two processors with two encoder threads each (the memory of more encoders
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
  uint32_t last = o.lastRetrace;
  if (o.script.maxRetraces) last = std::min(last, o.script.maxRetraces);
  if (last != UINT32_MAX) {
    const uint64_t parts = uint64_t(split.children) * 3;
    const uint64_t length = uint64_t(last) - o.firstRetrace + 1;
    split.segment = uint32_t(std::clamp<uint64_t>((length + parts - 1) / parts, kShortest, kLongest));
  }
  split.run = o.runArguments;
  split.data = o.machine.dataDir;
  return split;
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

// The outputs as checked, with what each one's name leads to (an empty
// target: not asked for).
struct Targets {
  cli::Output log, wav, retraceTimes, screenshot, video, png;
};

// Before anything is written or the show runs: every output can be made,
// none is one of the show's own files, and no two are one file. Work
// folders that killed captures left beside them are removed.
Targets CheckOutputs(const Options& o) {
  std::vector<cli::Output> outputs;
  auto add = [&](const char* option, const std::string& path, cli::OutputKind kind) {
    if (!path.empty()) outputs.push_back({option, path, kind, {}, false});
  };
  add("--log", o.logPath, cli::OutputKind::Stream);
  add("--wav", o.wavPath, cli::OutputKind::File);
  add("--frame-times", o.retraceTimesPath, cli::OutputKind::Stream);
  add("--screenshot", o.screenshotPath, cli::OutputKind::Stream);
  add("--video", o.videoPath, cli::OutputKind::Replaced);
  add("--png", o.pngDir, cli::OutputKind::Folder);
  const cli::OutputRefusal refusal = cli::CheckOutputs(outputs, o.machine.dataDir);
  if (!refusal.problem.empty()) {
    std::fprintf(stderr, "zephyrdive-capture: %s\n", refusal.problem.c_str());
    std::exit(refusal.status);
  }
  for (const cli::Output& output : outputs)
    if (o.retraceCount && output.target == "-")
      Fail("--retrace-count and " + output.option + " - both print on the standard output");
  if (const std::string removed = cli::RemoveLeftovers(outputs); !removed.empty())
    std::fprintf(stderr, "zephyrdive-capture: %s\n", removed.c_str());
  Targets targets;
  for (const cli::Output& output : outputs) {
    cli::Output* target = output.option == "--log"           ? &targets.log
                          : output.option == "--wav"         ? &targets.wav
                          : output.option == "--frame-times" ? &targets.retraceTimes
                          : output.option == "--screenshot"  ? &targets.screenshot
                          : output.option == "--video"       ? &targets.video
                                                             : &targets.png;
    *target = output;
  }
  return targets;
}

// Opens a checked output; false when it cannot be, with the reason said.
bool OpenOutput(cli::OutputFile& file, const cli::Output& output) {
  std::string error;
  if (file.Open(output, error)) return true;
  std::fprintf(stderr, "zephyrdive-capture: cannot write '%s': %s\n", output.path.c_str(), error.c_str());
  return false;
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
  std::FILE* retraceTimes = nullptr;

  void RetraceBegan(uint32_t n) override {
    if (retraceTimes) {
      if (n > 0) WriteRetraceTime(n - 1, ThreadNanoseconds() - resumedAt_);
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

  uint64_t AudioHeardSamples() override {
    const Excluded excluded(*this);
    return HeadlessHost::AudioHeardSamples();
  }

  bool StopRequested() override {
    return HeadlessHost::StopRequested() || Stopped() || (outputFailed && outputFailed());
  }

  // The program's status when the capture stops it, as the capture itself
  // then ends.
  int StopExitCode() override {
    if (Stopped()) return os::StopExitCode();
    if (outputFailed && outputFailed()) return os::kExitOutput;
    if (BoundReached()) return os::kExitBoundReached;
    return HeadlessHost::StopExitCode();
  }

  // The retrace still open when the program ended; the retraces after it
  // have no program time.
  void EndRetraceTimes(uint32_t last) {
    if (retraceTimes) WriteRetraceTime(last, ThreadNanoseconds() - resumedAt_);
    retraceTimes = nullptr;
  }

  // A scene begins within retrace n: the time so far belongs to what came
  // before it (the loading, for the first), the rest to the scene.
  void SplitRetraceTime(uint32_t n) {
    if (!retraceTimes) return;
    const int64_t now = ThreadNanoseconds();
    WriteRetraceTime(n, now - resumedAt_);
    resumedAt_ = now;
  }

 private:
  struct Excluded {
    explicit Excluded(CaptureHost& h) : host(h), from(h.retraceTimes ? ThreadNanoseconds() : 0) {}
    ~Excluded() {
      if (host.retraceTimes) host.resumedAt_ += ThreadNanoseconds() - from;
    }
    CaptureHost& host;
    int64_t from;
  };

  void WriteRetraceTime(uint32_t n, int64_t nanoseconds) {
    std::fprintf(retraceTimes, "%u %.1f\n", n, double(nanoseconds) / 1000.0);
  }

  bool audioStarted_ = false;
  int64_t resumedAt_ = ThreadNanoseconds();
};

// What each retrace gives the log and the video, and the picture on the
// screen for the PNGs and the screenshot.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // Retrace n: its line of the log (when there is one) and, when `toVideo`,
  // the video's frames; `picture` is then the one on the screen, at least
  // when `wanted`.
  virtual void Retrace(uint32_t n, bool toVideo, bool wanted, pc::Picture& picture) = 0;
  // An event after retrace n's line of the log.
  virtual void Event(uint32_t n, std::string_view text) = 0;
  // Waits until everything given is written.
  virtual void Finish() {}
  // Throws std::bad_alloc when a picture could not be had for want of
  // memory (what was written since is not whole).
  virtual void CheckMemory() {}
};

// The work on the program's thread, the reference.
class RecordHere final : public Recorder {
 public:
  RecordHere(CaptureLog* log, VideoWriter* video) : log_(log), video_(video) {}

  void Retrace(uint32_t n, bool toVideo, bool, pc::Picture& picture) override {
    const bool changed = pc::ScanoutIfChanged(picture);
    if (log_) log_->Retrace(n, picture, changed);
    if (toVideo) video_->Take(n, picture);
  }
  void Event(uint32_t n, std::string_view text) override { log_->Event(n, text); }

 private:
  CaptureLog* log_;
  VideoWriter* video_;
};

#if ZD_THREADS
constexpr bool kWorkers = true;

// The log and the video on worker threads; the picture for the PNGs and the
// screenshot scanned here only when one is wanted.
class RecordOnWorkers final : public Recorder {
 public:
  RecordOnWorkers(CaptureLog* log, VideoWriter* video)
      : log_(log), pipeline_(log, video, CapturePipeline::DefaultWorkers()) {}

  void Retrace(uint32_t n, bool toVideo, bool wanted, pc::Picture& picture) override {
    std::shared_ptr<const pc::VideoSnapshot> snapshot = pc::SnapshotIfChanged();
    if (snapshot) {
      shown_ = snapshot;
      shownScanned_ = false;
    }
    if (log_ || toVideo) pipeline_.Retrace(n, std::move(snapshot), CurrentRetraceState(), toVideo);
    if (!wanted) return;
    if (!shownScanned_ && shown_) pc::Scanout(*shown_, picture);
    shownScanned_ = true;
  }
  void Event(uint32_t n, std::string_view text) override { pipeline_.Event(n, std::string(text)); }
  void Finish() override {
    pipeline_.Finish();
    CheckMemory();
  }
  void CheckMemory() override {
    if (pipeline_.outOfMemory()) throw std::bad_alloc();
  }

 private:
  CaptureLog* log_;
  CapturePipeline pipeline_;
  std::shared_ptr<const pc::VideoSnapshot> shown_;  // the latest state, for the PNGs
  bool shownScanned_ = false;
};

// Null when the system gives no thread: the same work on this one.
std::unique_ptr<Recorder> RecorderOnWorkers(CaptureLog* log, VideoWriter* video) {
  try {
    return std::make_unique<RecordOnWorkers>(log, video);
  } catch (const std::system_error&) {
    return nullptr;
  }
}
#else
// A build without threads does all the work on the program's thread, and
// its video is encoded by this capture alone.
constexpr bool kWorkers = false;
std::unique_ptr<Recorder> RecorderOnWorkers(CaptureLog*, VideoWriter*) { return nullptr; }
#endif

// The log and the video on worker threads unless asked for one thread.
std::unique_ptr<Recorder> MakeRecorder(CaptureLog* log, VideoWriter* video, bool oneThread) {
  if (!oneThread && (log || (video && video->Paints())))
    if (auto workers = RecorderOnWorkers(log, video)) return workers;
  return std::make_unique<RecordHere>(log, video);
}

// The console text goes to standard output unless the log does; to
// standard error when another output does.
pc::HeadlessHost::Script ScriptOf(const Options& options) {
  pc::HeadlessHost::Script script = options.script;
  script.echoConsole = options.logPath != "-" && !options.retraceCount && !options.part;
  script.consoleOnErrors = options.retraceTimesPath == "-" || options.screenshotPath == "-";
  script.workAhead = !options.singleThread;
  return script;
}

// One capture: the show on the capture host with the outputs open while it
// runs, each then finished and put in its place, or dropped.
class Capture {
 public:
  Capture(const Options& options, const Targets& targets)
      : options_(options), targets_(targets), host_(ScriptOf(options)) {}

  // The capture's exit status.
  int Run() {
    if (const int status = OpenOutputs()) return status;
    // The first output that could not be written stops the show: what comes
    // after it would be lost as well. The files are looked at once a retrace.
    host_.outputFailed = [this] { return outputLost_ || (video_ && video_->failed()); };
    ConnectAudio();
    StartProgress();
    recorder_ = MakeRecorder(log_ ? &*log_ : nullptr, video_ ? &*video_ : nullptr, options_.singleThread);
    host_.onRetrace = [this](uint32_t n) { Retrace(n); };
    host_.onTrace = [this](uint32_t n, std::string_view text) { Trace(n, text); };
    const CaptureEnd end = RunCapture(host_, options_.machine,
                                      [this](int exitCode, uint32_t retrace) { ProgramEnded(exitCode, retrace); });
    EndRun(end.lastRetrace);
    if (Stopped()) return Abandon(end.lastRetrace);
    return Finish(end.exitCode, end.lastRetrace);
  }

 private:
  // 0, or the status when an output cannot be opened (said).
  int OpenOutputs() {
    if (!options_.logPath.empty()) {
      if (!OpenOutput(logFile_, targets_.log)) return os::kExitOutput;
      log_.emplace(logFile_.get());
    }
    if (!options_.retraceTimesPath.empty()) {
      if (!OpenOutput(retraceTimesFile_, targets_.retraceTimes)) return os::kExitOutput;
      host_.retraceTimes = retraceTimesFile_.get();
    }
    if (!options_.wavPath.empty()) {
      if (!OpenOutput(wavFile_, targets_.wav)) return os::kExitOutput;
      wav_.emplace(wavFile_.Release());
    }
    // The PNGs are made in a work folder among them, each then put in
    // place of whatever is at its name.
    if (!options_.pngDir.empty()) {
      std::string error;
      if (!pngWork_.Make(targets_.png.target, error)) {
        std::fprintf(stderr, "zephyrdive-capture: cannot write into '%s': %s\n", options_.pngDir.c_str(),
                     error.c_str());
        return os::kExitOutput;
      }
    }
    return OpenVideo();
  }

  int OpenVideo() {
    if (options_.videoPath.empty() && !options_.part) return 0;
    video_.emplace(options_.part ? options_.part->dir : targets_.video.target, options_.preset,
                   options_.firstRetrace, options_.lastRetrace, options_.videoRate, options_.videoLook);
    if (options_.part) {
      video_->MakePart(*options_.part);
    } else if (kWorkers && !options_.singleThread) {
      if (const auto split = SplitFor(options_)) video_->SplitAmong(*split);
    }
    std::string error;
    bool missing = false;
    if (!video_->Start(error, missing)) {
      std::fprintf(stderr, "zephyrdive-capture: %s\n", error.c_str());
      return missing ? os::kExitUnavailable : os::kExitOutput;
    }
    return 0;
  }

  void ConnectAudio() {
    if (!wav_ && !(video_ && !options_.part)) return;
    host_.onAudioStart = [this](const pc::AudioFormat& format, uint64_t start) {
      // The sound file begins at the program's start, silent until the card
      // plays: retrace n starts at sample n * rate * 359,200 / 25,175,000.
      if (wav_ && start > 0) {
        const std::size_t sampleBytes = std::size_t(format.channels) * (format.sixteenBit ? 2 : 1);
        wav_->Append(format, std::vector<uint8_t>(std::size_t(start) * sampleBytes,
                                                  format.sixteenBit ? 0x00 : 0x80));
      }
      if (video_) video_->AudioStarts(format, start);
    };
    host_.onAudio = [this](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
      if (wav_) wav_->Append(format, samples);
      if (video_) video_->Audio(samples);
    };
  }

  void StartProgress() {
    std::optional<uint32_t> last;
    if (options_.lastRetrace != UINT32_MAX) last = options_.lastRetrace;
    if (options_.script.maxRetraces && (!last || options_.script.maxRetraces < *last))
      last = options_.script.maxRetraces;
    const bool onStandardOutput =
        options_.logPath == "-" || options_.retraceTimesPath == "-" || options_.screenshotPath == "-";
    const bool outputOnTerminal = onStandardOutput && os::IsTerminal(os::Stream::Output);
    progress_.emplace(!options_.retraceCount && !outputOnTerminal && !options_.part, last);
    if (video_ || !options_.pngDir.empty()) {
      if (const auto self = os::OwnPath()) {
        std::vector<std::string> count = {*self};
        count.insert(count.end(), options_.runArguments.begin(), options_.runArguments.end());
        count.emplace_back("--retrace-count");
        progress_->CountWith(count);
      }
    }
  }

  void Retrace(uint32_t n) {
    recorder_->CheckMemory();
    progress_->Update(n);
    LookAtOutputs();
    const bool inRange = n >= options_.firstRetrace && n <= options_.lastRetrace;
    const bool png = !options_.pngDir.empty() && inRange;
    const bool shot = options_.screenshotRetrace && *options_.screenshotRetrace == n;
    const bool toVideo = video_ && video_->Takes(n);
    if (!log_ && !png && !shot && !toVideo) return;
    recorder_->Retrace(n, toVideo, png || shot, picture_);
    if (png && picture_.width && !outputLost_) WritePng(n);
    if (shot) WriteScreenshot();
  }

  void WritePng(uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", n);
    std::string error;
    std::vector<uint8_t> bytes;
    if (!EncodePng(picture_, bytes, error) ||
        !cli::ReplaceFile(targets_.png.target + name, pngWork_.path(), bytes, error))
      Lose("cannot write '" + options_.pngDir + name + "': " + error);
  }

  void WriteScreenshot() {
    const bool look = options_.screenshotLook == pc::Look::Vga;
    std::string error;
    std::vector<uint8_t> bytes;
    cli::OutputFile file;
    bool written = EncodePng(look ? LookShot(picture_) : picture_, bytes, error, look) &&
                   file.Open(targets_.screenshot, error);
    written = written && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (written) {
      written = file.Commit(error);
    } else if (file) {
      error = WriteError(file.get());
    }
    if (!written) Lose("cannot write '" + options_.screenshotPath + "': " + error);
    shotTaken_ = true;
  }

  void Trace(uint32_t n, std::string_view text) {
    if (log_) recorder_->Event(n, text);
    if (host_.retraceTimes) {
      if (text.starts_with("scene ")) host_.SplitRetraceTime(n);
      std::fprintf(host_.retraceTimes, "# %u %.*s\n", n, int(text.size()), text.data());
    }
  }

  void Lose(const std::string& message) {
    if (!outputLost_) outputError_ = message;
    outputLost_ = true;
  }

  void LookAtOutputs() {
    if (outputLost_) return;
    if (logFile_ && std::ferror(logFile_.get()))
      Lose("cannot write '" + options_.logPath + "': " + WriteError(logFile_.get()));
    if (retraceTimesFile_ && std::ferror(retraceTimesFile_.get()))
      Lose("cannot write '" + options_.retraceTimesPath + "': " + WriteError(retraceTimesFile_.get()));
    std::string error;
    if (wav_ && wav_->failed() && !wav_->Finish(error)) Lose("cannot write '" + options_.wavPath + "': " + error);
  }

  // A line on standard error, below the progress line.
  void Say(const std::string& text) {
    progress_->Clear();
    std::fprintf(stderr, "zephyrdive-capture: %s\n", text.c_str());
  }

  // The program has ended at retrace `programEnd`: what it left unsaid, the
  // end of the log and of the retrace times.
  void ProgramEnded(int exitCode, uint32_t programEnd) {
    // The show's message names no cause the system gave; the line after it does.
    if (exitCode != 0 && !pc::FileFailure().empty() && !options_.part) Say(pc::FileFailure());
    if (!host_.EndlessWait().empty() && !options_.part) Say(host_.EndlessWait());
    host_.EndRetraceTimes(programEnd);
    if (log_) recorder_->Event(programEnd, CaptureLog::ExitEvent(exitCode));
  }

  // The screen held and the rest of the sound rendered: everything given
  // written.
  void EndRun(uint32_t lastRetrace) {
    recorder_->Finish();
    LookAtOutputs();
    if (!video_) progress_->End(lastRetrace);
    if (options_.retraceCount) std::printf("%u\n", lastRetrace);
  }

  // Stopped by a signal: nothing of the outputs is left, the files named
  // stay as they were.
  int Abandon(uint32_t lastRetrace) {
    progress_->Clear();
    if (video_) video_->Abandon();
    if (wav_) wav_->Abandon();
    logFile_.Discard();
    retraceTimesFile_.Discard();
    wavFile_.Discard();
    std::fprintf(stderr, "zephyrdive-capture: stopped at retrace %u by a signal\n", lastRetrace);
    return os::StopExitCode();
  }

  int Finish(int exitCode, uint32_t lastRetrace) {
    CommitOutputs();
    const bool bound = host_.BoundReached();
    if (!bound) CheckAnythingWritten(lastRetrace);
    if (outputLost_) {
      progress_->Clear();
      if (video_) video_->Abandon();
      wavFile_.Discard();
      std::fprintf(stderr, "zephyrdive-capture: %s\n", outputError_.c_str());
      return os::kExitOutput;
    }
    if (video_)
      if (const std::optional<int> status = FinishVideo(lastRetrace)) return *status;
    if (bound) {
      std::fprintf(stderr, "zephyrdive-capture: stopped at retrace %u (--max-retraces)\n",
                   options_.script.maxRetraces);
      return os::kExitBoundReached;
    }
    return exitCode;
  }

  // Every output closed and looked at: nothing lost is reported as written.
  void CommitOutputs() {
    std::string error;
    if (logFile_ && !logFile_.Commit(error)) Lose("cannot write '" + options_.logPath + "': " + error);
    if (retraceTimesFile_ && !retraceTimesFile_.Commit(error))
      Lose("cannot write '" + options_.retraceTimesPath + "': " + error);
    if (wav_ && (!wav_->Finish(error) || !wavFile_.Commit(error)))
      Lose("cannot write '" + options_.wavPath + "': " + error);
    if (!options_.part && (std::fflush(stdout) != 0 || std::ferror(stdout)))
      Lose("cannot write the standard output: " + WriteError(stdout));
  }

  // Nothing of what was asked for lies within the run.
  void CheckAnythingWritten(uint32_t lastRetrace) {
    if (options_.screenshotRetrace && !shotTaken_)
      Lose("--screenshot " + std::to_string(*options_.screenshotRetrace) + ": the run ended at retrace " +
           std::to_string(lastRetrace) + "; no picture was written");
    if ((video_ || !options_.pngDir.empty()) && !options_.part && options_.firstRetrace > lastRetrace)
      Lose("--frames " + std::to_string(options_.firstRetrace) + "-" + std::to_string(options_.lastRetrace) +
           ": the run ended at retrace " + std::to_string(lastRetrace) + "; no frame was written");
  }

  // The status when the capture ends with its video, else none.
  std::optional<int> FinishVideo(uint32_t lastRetrace) {
    // The encoders may still be at work: the line says so until they end.
    progress_->Say("the show has run; encoding the video");
    std::string error;
    if (video_->Finish(lastRetrace, error, Stopped)) {
      progress_->End(lastRetrace);
      if (options_.part) return 0;  // the capture that started it reports the run
      return std::nullopt;
    }
    progress_->Clear();
    if (Stopped()) {
      std::fprintf(stderr, "zephyrdive-capture: stopped by a signal\n");
      return os::StopExitCode();
    }
    std::fprintf(stderr, "zephyrdive-capture: %s\n", error.c_str());
    return video_->refused() ? os::kExitSystemRefused : os::kExitOutput;
  }

  const Options& options_;
  const Targets& targets_;
  CaptureHost host_;
  cli::OutputFile logFile_;
  std::optional<CaptureLog> log_;
  cli::OutputFile retraceTimesFile_;
  cli::OutputFile wavFile_;
  std::optional<WavWriter> wav_;
  cli::WorkFolder pngWork_;
  std::optional<VideoWriter> video_;
  std::string outputError_;
  bool outputLost_ = false;
  std::optional<Progress> progress_;
  bool shotTaken_ = false;
  std::unique_ptr<Recorder> recorder_;
  pc::Picture picture_;
};

}  // namespace

int main(int argc, char** argv) {
  os::PrepareProcess();
  os::BinaryStandardStreams();  // the same bytes as on Linux, in a file or a pipe
  os::Arguments args(argc, argv);  // UTF-8, whatever the system's code page
  const Options options = Parse(args.argc(), args.argv());
  const Targets targets = options.part ? Targets{} : CheckOutputs(options);
  try {
    os::InstallStopHandlers();
    os::EndWithParent();  // a capture of a part of another's video
    Capture capture(options, targets);
    return capture.Run();
  } catch (const std::exception& error) {
    const std::string refused = cli::RefusalMessage(error);
    if (refused.empty()) throw;
    // What was written went with the run: the outputs' work files, the
    // video's work folder and its encoders.
    std::fprintf(stderr, "zephyrdive-capture: %s\n", refused.c_str());
    return os::kExitSystemRefused;
  }
}
