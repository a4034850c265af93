// Zephyr Dive in a web page: the show on the browser host, and the capture
// log of the headless host (virtual clock, no output) for the page's check
// against the native capture tool.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>
#include <string>

#include "capture_log.h"
#include "frame/frame.h"
#include "platform/browser.h"
#include "platform/headless.h"

namespace {

pc::MachineConfig Config(const char* dataDir, int vesa) {
  pc::MachineConfig config;
  config.dataDir = dataDir;
  config.vesaPresent = vesa != 0;
  return config;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

extern "C" {

// The show in real time; returns the program's exit code.
EMSCRIPTEN_KEEPALIVE int zd_run_live(const char* dataDir, int vesa) {
  return pc::RunInBrowser(RunZephyrDive, Config(dataDir, vesa));
}

// The whole show on the headless host with the dialogue answered by
// `answers`, its capture log written to `logPath`; returns the program's exit
// code, or -1 when the log cannot be written.
EMSCRIPTEN_KEEPALIVE int zd_run_capture(const char* dataDir, const char* answers, int vesa,
                                        const char* logPath) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(logPath, "w"));
  if (!out) return -1;
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  CaptureLog log(out.get());
  pc::Picture picture;
  host.onRetrace = [&](uint32_t n) { log.Retrace(n, picture, pc::ScanoutIfChanged(picture)); };
  host.onTrace = [&](uint32_t n, std::string_view text) { log.Event(n, text); };
  const int exitCode = pc::RunProgram(host, Config(dataDir, vesa), RunZephyrDive);
  host.FlushAudio();
  log.Event(pc::CurrentRetrace(), "exit " + std::to_string(exitCode));
  return std::ferror(out.get()) ? -1 : exitCode;
}

}  // extern "C"
