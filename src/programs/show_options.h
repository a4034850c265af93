// The command-line options that both programs take: where the data is, the
// sound dialogue's answers and the configuration of the emulated machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace cli {

struct ShowOptions {
  pc::MachineConfig machine;          // --data sets machine.dataDir
  bool dataGiven = false;
  std::optional<std::string> answers;  // --answers
};

enum class Parsed {
  NotShared,  // not one of the shared options: the caller looks at it
  Taken,      // taken, with its value if it has one
  Error,      // one of them, but its value is missing or wrong
};

// Looks at args[i]. When it is a shared option it is taken (with its value:
// `i` then names the last argument taken) and applied to `options`; an
// error is described in `error` ("--xms-kb needs a value").
Parsed ParseShowOption(std::span<char* const> args, int& i, ShowOptions& options,
                       std::string& error);

// What is wrong with the directory given with --data (not one, or one that
// cannot be read), in a line that names the option; empty when nothing is.
std::string DataDirectoryProblem(const ShowOptions& options);

// The usage lines of the shared options, two spaces in, descriptions in
// column 23.
std::string ShowOptionsUsage();

// A whole decimal number of 32 bits, nothing else.
std::optional<uint32_t> ParseNumber(std::string_view text);

}  // namespace cli
