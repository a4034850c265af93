// zephyrdive-capture: runs the show in the headless host and records what it
// shows and plays, retrace by retrace.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_log.h"
#include "frame/frame.h"
#include "platform/headless.h"
#include "png_writer.h"
#include "wav_writer.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kOutputError = 74;
constexpr int kBoundReached = 124;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Options {
  pc::MachineConfig machine;
  pc::HeadlessHost::Script script;
  std::string logPath, pngDir, wavPath, screenshotPath;
  std::optional<uint32_t> screenshotRetrace;
  uint32_t firstFrame = 0, lastFrame = UINT32_MAX;
};

void Usage(std::FILE* to) {
  std::fputs(
      "usage: zephyrdive-capture [options]\n"
      "  --data DIR          data directory (default: current directory)\n"
      "  --answers KEYS      keys for the sound dialogue, in order (default 5000)\n"
      "  --key-at N          a key arrives at the start of retrace N (repeatable)\n"
      "  --no-xms | --xms-kb N | --heap-bytes N | --dos-kb N | --no-vesa\n"
      "                      the machine configuration\n"
      "  --log FILE          one line per retrace, '-' for standard output\n"
      "  --png DIR           each retrace's picture as DIR/NNNNNN.png\n"
      "  --frames A-B        limit --png to retraces A..B\n"
      "  --screenshot N FILE the picture of retrace N as a PNG\n"
      "  --wav FILE          the sound as the chosen card outputs it\n"
      "  --max-retraces N    stop with status 124 after retrace N\n",
      to);
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "zephyrdive-capture: %s\n", message.c_str());
  std::exit(kUsageError);
}

uint32_t Number(std::string_view option, std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    Fail(std::string(option) + " needs a whole number, not '" + std::string(text) + "'");
  return value;
}

Options Parse(int argc, char** argv) {
  Options o;
  o.script.answers = "5000";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      std::exit(0);
    } else if (arg == "--data") {
      o.machine.dataDir = value();
    } else if (arg == "--answers") {
      o.script.answers = value();
    } else if (arg == "--key-at") {
      o.script.keyRetraces.insert(Number(arg, value()));
    } else if (arg == "--no-xms") {
      o.machine.xmsPresent = false;
    } else if (arg == "--xms-kb") {
      o.machine.xmsFreeKb = Number(arg, value());
    } else if (arg == "--heap-bytes") {
      o.machine.heapBytes = Number(arg, value());
    } else if (arg == "--dos-kb") {
      o.machine.dosFreeKb = Number(arg, value());
    } else if (arg == "--no-vesa") {
      o.machine.vesaPresent = false;
    } else if (arg == "--log") {
      o.logPath = value();
    } else if (arg == "--png") {
      o.pngDir = value();
    } else if (arg == "--wav") {
      o.wavPath = value();
    } else if (arg == "--frames") {
      const std::string_view range = value();
      const auto dash = range.find('-');
      if (dash == std::string_view::npos) Fail("--frames needs A-B");
      o.firstFrame = Number(arg, range.substr(0, dash));
      o.lastFrame = Number(arg, range.substr(dash + 1));
      if (o.lastFrame < o.firstFrame) Fail("--frames: B must not be below A");
    } else if (arg == "--screenshot") {
      o.screenshotRetrace = Number(arg, value());
      o.screenshotPath = value();
    } else if (arg == "--max-retraces") {
      o.script.maxRetraces = Number(arg, value());
    } else {
      Usage(stderr);
      Fail("unknown option '" + std::string(arg) + "'");
    }
  }
  return o;
}

File OpenOutput(const std::string& path) {
  if (path == "-") return File(fdopen(dup(fileno(stdout)), "w"));
  File f(std::fopen(path.c_str(), "w"));
  if (!f) {
    std::fprintf(stderr, "zephyrdive-capture: cannot write '%s': %s\n", path.c_str(),
                 std::strerror(errno));
    std::exit(kOutputError);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  // The console text goes to standard output unless the log does.
  pc::HeadlessHost::Script script = options.script;
  script.echoConsole = options.logPath != "-";
  pc::HeadlessHost host(script);

  File logFile;
  std::optional<CaptureLog> log;
  if (!options.logPath.empty()) {
    logFile = OpenOutput(options.logPath);
    log.emplace(logFile.get());
  }
  std::optional<WavWriter> wav;
  if (!options.wavPath.empty()) {
    wav.emplace(options.wavPath);
    if (!wav->ok()) {
      std::fprintf(stderr, "zephyrdive-capture: cannot write '%s'\n", options.wavPath.c_str());
      return kOutputError;
    }
    host.onAudio = [&](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
      wav->Append(format, samples);
    };
  }

  bool outputFailed = false;
  const bool wantPng = !options.pngDir.empty();
  pc::Picture picture;
  host.onRetrace = [&](uint32_t n) {
    const bool png = wantPng && n >= options.firstFrame && n <= options.lastFrame;
    const bool shot = options.screenshotRetrace && *options.screenshotRetrace == n;
    if (!log && !png && !shot) return;
    pc::Scanout(picture);
    if (log) log->Retrace(n, picture);
    if (png && picture.width) {
      char name[32];
      std::snprintf(name, sizeof name, "/%06u.png", n);
      if (!WritePng(options.pngDir + name, picture)) outputFailed = true;
    }
    if (shot && !WritePng(options.screenshotPath, picture)) outputFailed = true;
  };
  host.onTrace = [&](uint32_t n, std::string_view text) {
    if (log) log->Event(n, text);
  };

  const int exitCode = pc::RunProgram(host, options.machine, RunZephyrDive);
  host.FlushAudio();
  if (log) log->Event(pc::CurrentRetrace(), "exit " + std::to_string(exitCode));
  if (wav) wav->Finish();
  std::fflush(stdout);
  if (host.BoundReached()) {
    std::fprintf(stderr, "zephyrdive-capture: stopped at retrace %u (--max-retraces)\n",
                 options.script.maxRetraces);
    return kBoundReached;
  }
  if (outputFailed) {
    std::fprintf(stderr, "zephyrdive-capture: some pictures could not be written\n");
    return kOutputError;
  }
  return exitCode;
}
