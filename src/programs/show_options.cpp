#include "programs/show_options.h"

#include "programs/refusal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "os/files.h"

namespace cli {

namespace {

// The machine options: a switch clears one of the machine's features, a
// number sets one of its sizes.
struct MachineOption {
  std::string_view name;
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
  line.resize(std::max<std::size_t>(line.size() + 1, 22), ' ');
  return line + std::string(help) + "\n";
}

}  // namespace

std::optional<uint32_t> ParseNumber(std::string_view text) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Parsed ParseShowOption(std::span<char* const> args, int& i, ShowOptions& options,
                       std::string& error) {
  const std::string_view arg = args[std::size_t(i)];
  const MachineOption* machine = nullptr;
  for (const MachineOption& option : kMachineOptions)
    if (arg == option.name) machine = &option;
  if (!machine && arg != "--data" && arg != "--answers") return Parsed::NotShared;
  if (machine && machine->feature) {
    options.machine.*machine->feature = false;
    return Parsed::Taken;
  }
  if (std::size_t(i) + 1 >= args.size()) {
    error = std::string(arg) + " needs a value";
    return Parsed::Error;
  }
  const std::string_view value = args[std::size_t(++i)];
  if (arg == "--data") {
    if (value.empty()) {
      error = "--data needs a directory";
      return Parsed::Error;
    }
    options.machine.dataDir = value;
    options.dataGiven = true;
  } else if (arg == "--answers") {
    if (value.empty()) {
      error = "--answers needs the keys";
      return Parsed::Error;
    }
    options.answers = value;
  } else if (const auto number = ParseNumber(value)) {
    if (*number > machine->most) {
      error = std::string(arg) + " is at most " + std::to_string(machine->most) + ", not '" +
              std::string(value) + "'";
      return Parsed::Error;
    }
    options.machine.*machine->size = *number;
  } else {
    error = std::string(arg) + " needs a whole number, not '" + std::string(value) + "'";
    return Parsed::Error;
  }
  return Parsed::Taken;
}

std::string DataDirectoryProblem(const ShowOptions& options) {
  if (!options.dataGiven) return {};
  const std::string& dir = options.machine.dataDir;
  std::error_code error;
  if (!std::filesystem::is_directory(os::PathOf(dir), error)) {
    if (error == std::errc::filename_too_long) return "--data: " + TooLong(dir);
    return "--data: '" + dir + "' is not a directory";
  }
  std::filesystem::directory_iterator entries(os::PathOf(dir), error);
  if (error) return "--data: '" + dir + "' cannot be read: " + error.message();
  return {};
}

std::string ShowOptionsUsage() {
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
