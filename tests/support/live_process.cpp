#include "support/live_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>


namespace {

using Clock = std::chrono::steady_clock;

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;  // killed: never a valid code
}

}  // namespace

LiveProcess::LiveProcess(std::string dir, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env)
    : dir_(std::move(dir)) {
  const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
  int in[2];
  if (::pipe(in) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::chdir(ZD_DATA_DIR) != 0) ::_exit(126);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>("zephyrdive")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZD_LIVE, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  input_ = in[1];
}

LiveProcess::~LiveProcess() {
  if (input_ >= 0) ::close(input_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void LiveProcess::Type(std::string_view keys) {
  if (input_ >= 0 && ::write(input_, keys.data(), keys.size()) != ssize_t(keys.size())) {
    ::close(input_);
    input_ = -1;
  }
}

std::optional<int> LiveProcess::Wait(std::chrono::seconds limit) {
  if (pid_ <= 0) return std::nullopt;
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return ExitCode(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;  // the destructor kills it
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
  const std::string wanted = "\n" + std::to_string(retrace) + " ";
  for (const auto until = Clock::now() + limit; Clock::now() < until;) {
    if (ReadFile(path).find(wanted) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
