// The tests' side of the operating system on Windows, through the C
// runtime's descriptors where the tests hold standard streams.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_os.h"

namespace testos {

namespace {

std::wstring Wide(const std::string& utf8) {
  // The first call only measures, the second converts. The explicit size means no terminator is
  // counted: "é.txt" is 6 bytes and gives 5 wide characters. Empty text gives 0 and an empty
  // result.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

}  // namespace

// Both the C runtime's copy of the environment (getenv) and the process's
// own (GetEnvironmentVariable, what children inherit).
void SetEnvironment(const char* name, const std::string& value) {
  _putenv_s(name, value.c_str());
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

void RemoveEnvironment(const char* name) {
  // For _putenv_s an empty value means removal; the Windows call below takes a null pointer for
  // that.
  _putenv_s(name, "");
  SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
}

bool PermissionsBind() { return false; }

void IgnoreStopSignals() {
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
}

// The C runtime runs a SIGTERM handler on the calling thread, before raise returns; with the
// default action the process ends here.
void AskToEnd() { std::raise(SIGTERM); }

StandardInputPipe::StandardInputPipe() {
  // Binary mode passes typed bytes through unchanged, with no carriage return or Ctrl-Z handling.
  if (_pipe(ends_, 65536, _O_BINARY) != 0) return;
  saved_ = _dup(0);
  // _dup2 returns 0 for success, not the new descriptor as the POSIX dup2 does, hence the test
  // against 0.
  if (saved_ >= 0 && _dup2(ends_[0], 0) != 0) {
    _close(saved_);
    saved_ = -1;
  }
}

StandardInputPipe::~StandardInputPipe() {
  if (saved_ >= 0) {
    _dup2(saved_, 0);
    _close(saved_);
  }
  for (int end : ends_)
    if (end >= 0) _close(end);
}

bool StandardInputPipe::Type(std::string_view bytes) {
  return ends_[1] >= 0 && _write(ends_[1], bytes.data(), unsigned(bytes.size())) == int(bytes.size());
}

StandardOutputToFile::StandardOutputToFile(const std::string& path) {
  // The wide open takes paths outside the ANSI code page, and binary mode keeps "\n" a single byte
  // in the file.
  file_ = _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file_ < 0) return;
  std::fflush(stdout);
  saved_ = _dup(1);
  if (saved_ >= 0 && _dup2(file_, 1) != 0) {
    _close(saved_);
    saved_ = -1;
  }
}

StandardOutputToFile::~StandardOutputToFile() {
  // Must come before descriptor 1 is given back, so that buffered text still reaches the file.
  std::fflush(stdout);
  if (saved_ >= 0) {
    _dup2(saved_, 1);
    _close(saved_);
  }
  if (file_ >= 0) _close(file_);
}

}  // namespace testos
