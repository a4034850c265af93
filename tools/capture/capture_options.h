// The capture's command line: what it records, where, and the run it
// records (the shared options of the show and the script of the headless
// host).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/headless.h"
#include "pc/machine.h"
#include "video_writer.h"

struct Options {
  pc::MachineConfig machine;
  pc::HeadlessHost::Script script;
  std::string logPath, pngDir, wavPath, screenshotPath, videoPath, retraceTimesPath;
  VideoPreset preset = VideoPreset::Lossless;
  bool presetGiven = false;
  pc::Look videoLook = pc::Look::Sharp;
  pc::Look screenshotLook = pc::Look::Sharp;
  bool videoLookGiven = false;
  int videoRate = 0;  // video frames a second; 0: the retrace rate
  bool retraceCount = false;
  bool singleThread = false;
  std::optional<uint32_t> screenshotRetrace;
  uint32_t firstRetrace = 0, lastRetrace = UINT32_MAX;
  std::optional<VideoPart> part;  // this capture encodes parts of another's video
  std::vector<std::string> runArguments;  // the options that decide what the show does
};

// The usage lines, with the exit statuses.
void Usage(std::FILE* to);

// The options of argv; --help prints the usage and ends the process with
// status 0, a wrong option says why and ends it with os::kExitUsage.
Options Parse(int argc, char** argv);

// Says what is wrong on standard error and ends the process with
// os::kExitUsage.
[[noreturn]] void Fail(const std::string& message);
