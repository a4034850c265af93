// Zephyr Dive in a web page: the show on the browser host, and the capture
// log of the headless host (virtual clock, no output) for the page's check
// against the native capture tool. Both take the programs' shared options,
// which the page makes from its address (?no-vesa&answers=5000).
#include <emscripten/emscripten.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/capture_log.h"
#include "programs/live_options.h"
#include "programs/option_table.h"
#include "programs/show_options.h"
#include "frame/frame.h"
#include "hosts/browser/browser.h"
#include "hosts/headless/headless.h"
#include "look/look.h"
#include "look/look_shader.h"
#include "look/pixels.h"
#include "os/files.h"

namespace {

std::string lastError;
std::string captureAudio;  // "<bytes> <crc32>" of the last capture's sound
// Why the last capture's program did not end with status 0: what it waited
// for without end, else its last message ("" when it ended normally).
std::string captureFailure;

// `lines` holds one argument per line; the data directory is /data (the
// bundled stand-in set) unless they name another.
struct PageOptions {
  cli::ShowOptions show;
  pc::BrowserStart start;  // --start; answers are in `show`
};

std::optional<PageOptions> Options(const char* lines) {
  std::vector<std::string> words;
  for (std::string_view rest = lines; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  PageOptions options;
  options.show.machine.dataDir = "/data";
  const cli::OptionTable start = {cli::StartOption(options.start.retrace, options.start.step)};
  const cli::OptionsParsed parsed = cli::ParseOptions(args, {cli::ShowOptionTable(options.show), start});
  if (!parsed.error.empty()) {
    lastError = parsed.error;
    return std::nullopt;
  }
  options.start.answers = options.show.answers.value_or("");
  return options;
}

}  // namespace

extern "C" {

// Why the last call returned -1.
EMSCRIPTEN_KEEPALIVE const char* zd_last_error() { return lastError.c_str(); }

// The length and CRC-32 of the sound the last capture rendered, from the
// card's first stream on (the native tool's WAV file ends with these bytes).
EMSCRIPTEN_KEEPALIVE const char* zd_capture_audio() { return captureAudio.c_str(); }

// Why the last capture's program ended with a status other than 0.
EMSCRIPTEN_KEEPALIVE const char* zd_capture_failure() { return captureFailure.c_str(); }

// The VGA look's shaders in GLSL ES 3.00 for the page's WebGL 2: the
// vertex shader (0) or the fragment shader (1).
EMSCRIPTEN_KEEPALIVE const char* zd_look_shader(int fragment) {
  static const std::string vertex = pc::VgaLookVertexShader(pc::ShaderDialect::Web);
  static const std::string pixels = pc::VgaLookFragmentShader(pc::ShaderDialect::Web);
  return fragment ? pixels.c_str() : vertex.c_str();
}

// The look's beam tables for a viewport h rows high, as the shader's textures:
// zd_look_tables returns the beams' texture height (kBeamsWide floats a row),
// zd_look_table_rows_high the rows' (kRowsWide pairs a row).
pc::VgaBeamTables lookTables;
pc::VgaBeamTextures lookTableTextures;
EMSCRIPTEN_KEEPALIVE int zd_look_tables(int h) {
  if (h <= 0) return 0;
  if (lookTables.height != h) {
    pc::MakeVgaBeamTables(h, lookTables);
    pc::PackVgaBeamTextures(lookTables, lookTableTextures);
  }
  return lookTableTextures.beamsHigh;
}
EMSCRIPTEN_KEEPALIVE int zd_look_table_rows_high() { return lookTableTextures.rowsHigh; }
EMSCRIPTEN_KEEPALIVE const float* zd_look_table_beams() { return lookTableTextures.beams.data(); }
EMSCRIPTEN_KEEPALIVE const float* zd_look_table_rows() { return lookTableTextures.rows.data(); }

// The check of the page's look: the picture of retrace `retrace` of the
// show (headless, the options' answers), as RGBA and its glow; returns its
// width (0: no picture, -1: bad options).
pc::Picture lookPicture;
std::vector<uint8_t> lookRgba, lookReference;
std::vector<float> lookGlow;
EMSCRIPTEN_KEEPALIVE int zd_look_check_picture(const char* options, int retrace) {
  const auto parsed = Options(options);
  if (!parsed) return -1;
  pc::HeadlessHost::Script script;
  script.answers = parsed->show.answers.value_or("5000");
  script.echoConsole = false;
  script.maxRetraces = uint32_t(retrace);
  pc::HeadlessHost host(script);
  lookPicture = {};
  host.onRetrace = [&](uint32_t n) {
    if (n == uint32_t(retrace)) pc::Scanout(lookPicture);
  };
  pc::RunProgram(host, parsed->show.machine, RunZephyrDive);
  pc::ConvertPicture(lookPicture, pc::PixelOrder::Rgba8888, lookRgba);
  pc::VgaGlow(lookPicture, lookGlow);
  return lookPicture.width;
}
EMSCRIPTEN_KEEPALIVE int zd_look_check_height() { return lookPicture.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* zd_look_check_rgba() { return lookRgba.data(); }
EMSCRIPTEN_KEEPALIVE const float* zd_look_check_glow() { return lookGlow.data(); }
// The reference look of that picture at w x h, RGB24.
EMSCRIPTEN_KEEPALIVE const uint8_t* zd_look_check_reference(int w, int h) {
  lookReference.assign(std::size_t(w) * std::size_t(h) * 3, 0);
  pc::VgaLookReference(lookPicture, w, h, lookReference);
  return lookReference.data();
}

// The show in real time; returns the program's exit code (-1: bad options).
EMSCRIPTEN_KEEPALIVE int zd_run_live(const char* options) {
  const auto parsed = Options(options);
  if (!parsed) return -1;
  return pc::RunInBrowser(RunZephyrDive, parsed->show.machine, parsed->start);
}

// The whole show on the headless host with the dialogue answered by the
// options' answers (default 5000) and its capture log written to `logPath`;
// returns the program's exit code, or -1 when the options are wrong or the
// log cannot be written; zd_capture_failure says why a status other than 0
// came.
EMSCRIPTEN_KEEPALIVE int zd_run_capture(const char* options, const char* logPath) {
  const auto parsed = Options(options);
  if (!parsed) return -1;
  os::File out(std::fopen(logPath, "w"));
  if (!out) {
    lastError = "the log cannot be written";
    return -1;
  }
  pc::HeadlessHost::Script script;
  script.answers = parsed->show.answers.value_or("5000");
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  CaptureLog log(out.get());
  pc::Picture picture;
  LogRun(log, host, picture);
  uLong audioCrc = crc32(0L, Z_NULL, 0);
  uint64_t audioBytes = 0;
  host.onAudio = [&](const pc::AudioFormat&, std::span<const uint8_t> samples) {
    audioCrc = crc32_z(audioCrc, samples.data(), samples.size());
    audioBytes += samples.size();
  };
  const int exitCode =
      RunCapture(host, parsed->show.machine, [&log](int code, uint32_t retrace) { log.Exit(retrace, code); }).exitCode;
  char audio[40];
  std::snprintf(audio, sizeof audio, "%llu %08lx", static_cast<unsigned long long>(audioBytes), audioCrc);
  captureAudio = audio;
  captureFailure.clear();
  if (exitCode != 0) {
    captureFailure = host.EndlessWait();
    for (auto line = host.ConsoleLines().rbegin(); captureFailure.empty() && line != host.ConsoleLines().rend(); ++line)
      if (line->find_first_not_of(' ') != std::string::npos) captureFailure = *line;
  }
  if (std::fflush(out.get()) != 0 || std::ferror(out.get())) {
    lastError = "the log cannot be written";
    return -1;
  }
  return exitCode;
}

}  // extern "C"
