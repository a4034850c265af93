/*
 * Builds the shared option rows and their usage text, both drawing on one table, kMachineOptions,
 * so a machine option added there is parsed and described without further code. A number's row
 * takes the given value, stores it through a captured reference and returns a problem text, empty
 * on success. DataDirectoryProblem relies on the rows having been applied first.
 */
#include "programs/show_options.h"

#include "programs/refusal.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "os/files.h"

namespace cli {

namespace {

// The machine options: a switch clears one of the machine's features, a
// number sets one of its sizes.
struct MachineOption {
  std::string_view name;
  // Exactly one of feature and size is set in a row; a null feature marks the option as one that
  // takes a number.
  bool pc::MachineConfig::*feature = nullptr;
  uint32_t pc::MachineConfig::*size = nullptr;
  std::string_view help;
  uint32_t most = UINT32_MAX;  // the largest size the machine can have
};

constexpr std::array kMachineOptions = {
    MachineOption{"--no-xms", &pc::MachineConfig::xmsPresent, nullptr, "the machine has no XMS driver"},
    MachineOption{"--xms-kb", nullptr, &pc::MachineConfig::xmsFreeKb, "free extended memory in KB"},
    MachineOption{"--heap-bytes", nullptr, &pc::MachineConfig::heapBytes,
                  "free program heap in bytes"},
    // A PC has 640 KB of conventional memory, not all of it free.
    MachineOption{"--dos-kb", nullptr, &pc::MachineConfig::dosFreeKb,
                  "conventional memory DOS can give, in KB", 640},
    MachineOption{"--no-vesa", &pc::MachineConfig::vesaPresent, nullptr,
                  "the video card has no VESA BIOS"},
};

// "  --name VALUE" padded to where the descriptions begin.
std::string UsageLine(std::string_view option, std::string_view help) {
  std::string line = "  " + std::string(option);
  // Descriptions begin after 22 characters, or one space after a longer option: '  --data DIR' has
  // 12 and gets 10 spaces.
  line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
  return line + std::string(help) + "\n";
}

// A machine option's row: a switch clears its feature, a number sets its
// size.
Option MachineRow(const MachineOption& option, pc::MachineConfig& machine) {
  if (option.feature) return Switch(option.name, machine.*option.feature, false);
  // The closure keeps references, so machine must outlive the row; option comes from the constant
  // table, which lasts for the whole run.
  return {option.name, 1, [&option, &machine](const Given& given) {
            uint32_t size = 0;
            if (std::string error = TakeNumber(given.option, given[0], size); !error.empty()) return error;
            // The value is still in a local, so a refused one such as 641 for --dos-kb leaves the
            // machine as it was.
            if (size > option.most)
              return std::string(given.option) + " is at most " + std::to_string(option.most) + ", not '" +
                     std::string(given[0]) + "'";
            machine.*option.size = size;
            return std::string();
          }};
}

}  // namespace

// The rows write into options, so it must stay in place for as long as the table is used.
OptionTable ShowOptionTable(ShowOptions& options) {
  OptionTable rows = {
      Noted(Text("--data", options.machine.dataDir, "a directory"), options.dataGiven),
      {"--answers", 1, [&options](const Given& given) {
         if (given[0].empty()) return std::string("--answers needs the keys");
         options.answers = given[0];
         return std::string();
       }},
  };
  for (const MachineOption& option : kMachineOptions) rows.push_back(MachineRow(option, options.machine));
  return rows;
}

std::string DataDirectoryProblem(const ShowOptions& options) {
  if (!options.dataGiven) return {};
  const std::string& dir = options.machine.dataDir;
  std::error_code error;
  if (!std::filesystem::is_directory(os::PathOf(dir), error)) {
    if (error == std::errc::filename_too_long) return "--data: " + TooLong(dir);
    return "--data: '" + dir + "' is not a directory";
  }
  // Opening the listing tests the right to read; is_directory can succeed on a folder that may not
  // be listed.
  std::filesystem::directory_iterator entries(os::PathOf(dir), error);
  if (error) return "--data: '" + dir + "' cannot be read: " + error.message();
  return {};
}

Option LookOption(std::string_view name, pc::Look& into) {
  return {name, 1, [&into](const Given& given) {
            if (pc::ParseLook(given[0], into)) return std::string();
            return std::string(given.option) + " is sharp or vga, not '" + std::string(given[0]) + "'";
          }};
}

std::string ShowOptionsUsage() {
  // A fresh MachineConfig supplies the defaults, so the text follows the values declared there.
  const pc::MachineConfig defaults;
  std::string text = UsageLine("--data DIR", "the directory of the show's files") +
                     UsageLine("--answers KEYS", "keys for the sound dialogue, in order");
  for (const MachineOption& option : kMachineOptions) {
    if (option.feature) {
      text += UsageLine(option.name, option.help);
    } else {
      text += UsageLine(std::string(option.name) + " N",
                        std::string(option.help) + " (default " +
                            std::to_string(defaults.*option.size) + ")");
    }
  }
  return text;
}

}  // namespace cli
