/*
 * Starts the live program with a pipe for its input and files for its output, so a test can type
 * keys, wait with a time limit and read what was written so far. Waiting for a log line is done by
 * reading the file again and again, as the writer is another process.
 */
#include "support/live_process.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int TestStatus(const os::Child& child, int status) {
  // A signal arrives as 128 + its number: 137 for signal 9 becomes 1000 + 137 - 128 = 1009.
  return child.endedBySignal() ? 1000 + status - 128 : status;
}

LiveProcess::LiveProcess(std::string dir, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env)
    : dir_(std::move(dir)) {
  os::ChildOptions launch;
  launch.argv = {ZD_LIVE};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.input = os::Io::Pipe;
  launch.output = launch.errors = os::Io::File;
  launch.outputFile = dir_ + "/stdout";
  launch.errorsFile = dir_ + "/stderr";
  launch.directory = ZD_DATA_DIR;
  launch.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  for (const auto& [name, value] : env) launch.environment.emplace_back(name, value);
  std::string error;
  child_.Start(launch, error);
}

LiveProcess::~LiveProcess() { child_.Send(os::Signal::Kill); }

void LiveProcess::Type(std::string_view keys) {
  // When the write fails, the input is closed and the test goes on.
  if (!child_.Write({reinterpret_cast<const uint8_t*>(keys.data()), keys.size()})) child_.CloseInput();
}

std::optional<int> LiveProcess::Wait(std::chrono::seconds limit) {
  const std::optional<int> status = child_.WaitFor(limit);
  if (!status) return std::nullopt;  // the destructor kills it
  return TestStatus(child_, *status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LiveProcess::Output() const { return ReadFile(dir_ + "/stdout"); }
std::string LiveProcess::Errors() const { return ReadFile(dir_ + "/stderr"); }

bool WaitForLogRetrace(const std::string& path, uint32_t retrace, std::chrono::seconds limit) {
  // The newline and the space enclose the number, so that waiting for 12 is not satisfied by 112
  // or 120.
  const std::string wanted = "\n" + std::to_string(retrace) + " ";
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    if (ReadFile(path).find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
