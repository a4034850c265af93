// The command-line options that both programs take: where the data is, the
// sound dialogue's answers and the configuration of the emulated machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "look/look.h"
#include "pc/machine.h"
#include "programs/option_table.h"

namespace cli {

struct ShowOptions {
  pc::MachineConfig machine;          // --data sets machine.dataDir
  bool dataGiven = false;
  std::optional<std::string> answers;  // --answers
};

// The rows of the shared options, taking their values into `options`.
OptionTable ShowOptionTable(ShowOptions& options);

// A look given by name: "--look is sharp or vga, not 'X'" for another.
Option LookOption(std::string_view name, pc::Look& into);

// What is wrong with the directory given with --data (not one, or one that
// cannot be read), in a line that names the option; empty when nothing is.
std::string DataDirectoryProblem(const ShowOptions& options);

// The usage lines of the shared options, two spaces in, descriptions in
// column 23.
std::string ShowOptionsUsage();

}  // namespace cli
