// The operating-system seam on Windows. One file past 500 lines by design:
// everything the program asks of Windows is here, in the order of os.h, beside
// its POSIX counterpart.
#include "os/os.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

namespace os {

namespace {

// The numbers a stop is reported with, as on POSIX (128 + the number is the
// exit status): Ctrl+C and Ctrl+Break as SIGINT, the console closing as
// SIGHUP, a log-off or shut-down as SIGTERM.
constexpr int kHangUp = 1, kInterrupt = 2, kKill = 9, kQuit = 3, kTerminate = 15;

std::atomic<int> stopSignal{0};
std::atomic<int> repeatedSignals{0};
DWORD savedMode = 0;
std::atomic<bool> modeSaved{false};
std::atomic<int> runningChildren{0};

std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string Message(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t FromHandle(HANDLE h) { return h ? reinterpret_cast<intptr_t>(h) : -1; }

void CloseOne(intptr_t& h) {
  if (h != -1) CloseHandle(AsHandle(h));
  h = -1;
}

void RestoreMode() {
  if (modeSaved.exchange(false)) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedMode);
}

// Every child is in one job that ends with this process (the job's last
// handle closes when the process ends, however it ends), so that no child
// outlives us; a repeated stop ends them all at once through it.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (j) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return j;
  }();
  return job;
}

// Runs on a thread that Windows starts for the console's events.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signal = kInterrupt;
  if (event == CTRL_CLOSE_EVENT) signal = kHangUp;
  if (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) signal = kTerminate;
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) {
    // Asked again while stopping: the children end at once; with none to
    // end, or asked a third time, the process ends now.
    const bool ended = runningChildren.load() > 0 && ChildrenJob() && TerminateJobObject(ChildrenJob(), 128 + kKill);
    if (!ended || repeatedSignals.fetch_add(1) >= 1) {
      RestoreMode();
      ExitProcess(UINT(128 + signal));
    }
  }
  // Windows ends the process once this returns from a close, log-off or
  // shut-down (after at most five seconds): the program gets that long to
  // clean up, and ends itself sooner.
  if (signal != kInterrupt) Sleep(4500);
  return TRUE;
}

// A pipe whose end on our side is overlapped, so that a write or read can
// wait a limited time (a child that does not read, a stop request).
bool MakePipe(bool weWrite, HANDLE& ours, HANDLE& theirs, std::string& error) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\zephyrdive-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  constexpr DWORD kBytes = 1 << 20;  // a whole frame per write
  ours = CreateNamedPipeW(name.c_str(),
                          (weWrite ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                              FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                          kBytes, kBytes, 0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) {
    ours = nullptr;
    error = Message(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  theirs = CreateFileW(name.c_str(), weWrite ? GENERIC_READ : GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
  if (theirs == INVALID_HANDLE_VALUE) {
    theirs = nullptr;
    error = Message(GetLastError());
    CloseHandle(ours);
    ours = nullptr;
    return false;
  }
  return true;
}

HANDLE OpenNul(bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h = CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

HANDLE InheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (!h || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// One argument as the C runtime's command-line parser reads it back: quoted
// when it has spaces or quotes, backslashes doubled before a quote.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    line.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    line += arg[i];
  }
  line += L'"';
}

bool IsFile(const std::filesystem::path& p) {
  std::error_code error;
  return std::filesystem::is_regular_file(p, error);
}

// A program named without a folder, as Windows itself looks for it: in the
// folder of this program, then in PATH's folders; ".exe" is added to a name
// without an extension.
std::optional<std::filesystem::path> FindProgram(const std::string& name) {
  std::filesystem::path file(Wide(name));
  if (!file.has_extension()) file += L".exe";
  if (name.find_first_of("/\\:") != std::string::npos)
    return IsFile(file) ? std::optional(file) : std::nullopt;
  if (const auto own = OwnPath()) {
    const std::filesystem::path beside = std::filesystem::path(Wide(*own)).parent_path() / file;
    if (IsFile(beside)) return beside;
  }
  const wchar_t* path = _wgetenv(L"PATH");
  std::wstring_view dirs = path ? path : L"";
  while (!dirs.empty()) {
    const std::size_t end = std::min(dirs.find(L';'), dirs.size());
    std::wstring dir(dirs.substr(0, end));
    dirs.remove_prefix(std::min(end + 1, dirs.size()));
    std::erase(dir, L'"');
    if (!dir.empty() && IsFile(std::filesystem::path(dir) / file)) return std::filesystem::path(dir) / file;
  }
  return std::nullopt;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// Our environment with the changes, as CreateProcess takes it.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* all = GetEnvironmentStringsW()) {
    for (const wchar_t* e = all; *e; e += std::wcslen(e) + 1) {
      const std::wstring_view entry = e;
      const std::size_t equals = entry.find(L'=', 1);  // names like "=C:" are the drives' folders
      const std::wstring_view name = entry.substr(0, equals);
      if (std::none_of(changes.begin(), changes.end(), [&](const auto& c) { return SameName(Wide(c.first), name); }))
        entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(all);
  }
  // The last change of a name counts.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto& [name, value] = changes[i];
    const bool later = std::any_of(changes.begin() + std::ptrdiff_t(i) + 1, changes.end(),
                                   [&](const auto& c) { return SameName(Wide(c.first), Wide(name)); });
    if (value && !later) entries.push_back(Wide(name) + L"=" + Wide(*value));
  }
  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  block += L'\0';
  return block;
}

constexpr const char* kParentVariable = "ZD_PARENT_PID";

}  // namespace

// ---- Ending on a signal -------------------------------------------------

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return stopSignal.load(); }

int StopExitCode() {
  const int signal = stopSignal.load();
  return signal ? 128 + signal : 0;
}

// ---- The terminal -------------------------------------------------------

bool IsTerminal(Stream stream) {
  const DWORD which = stream == Stream::Input ? STD_INPUT_HANDLE
                      : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void UseParentConsole() {
  auto missing = [](DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return !h || h == INVALID_HANDLE_VALUE;
  };
  const bool output = missing(STD_OUTPUT_HANDLE), errors = missing(STD_ERROR_HANDLE);
  if ((!output && !errors) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (output) std::freopen("CONOUT$", "w", stdout);
  if (errors) std::freopen("CONOUT$", "w", stderr);
}

void BinaryStandardStreams() {
  std::fflush(stdout);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

RawTerminal::RawTerminal() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (modeSaved.load() || !GetConsoleMode(in, &savedMode)) return;
  modeSaved = true;
  static const bool registered = std::atexit(RestoreMode) == 0;
  (void)registered;
  // One key at a time, no echo; Ctrl+C still reaches the handler.
  SetConsoleMode(in, (savedMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT);
  active_ = true;
}

RawTerminal::~RawTerminal() {
  if (active_) RestoreMode();
}

// wake_[0] holds an event that Wake sets.
InputReader::InputReader() { wake_[0] = FromHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

InputReader::~InputReader() { CloseOne(wake_[0]); }

InputReader::Got InputReader::Next(char& byte) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE wake = AsHandle(wake_[0]);
  if (!in || in == INVALID_HANDLE_VALUE) return woken_.load() ? Got::Woken : Got::End;
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode);
  const DWORD type = GetFileType(in);
  for (;;) {
    if (woken_.load()) return Got::Woken;
    if (console) {
      // The console's keys: a key's character once per repeat; Enter as a
      // terminal gives it.
      const HANDLE both[2] = {in, wake};
      const DWORD got = wake ? WaitForMultipleObjects(2, both, FALSE, INFINITE) : WaitForSingleObject(in, 50);
      if (got == WAIT_OBJECT_0 + 1) return Got::Woken;
      if (got != WAIT_OBJECT_0) continue;
      INPUT_RECORD record{};
      DWORD n = 0;
      if (!ReadConsoleInputA(in, &record, 1, &n)) return Got::End;
      if (n == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          record.Event.KeyEvent.uChar.AsciiChar != 0) {
        byte = record.Event.KeyEvent.uChar.AsciiChar == '\r' ? '\n' : record.Event.KeyEvent.uChar.AsciiChar;
        return Got::Byte;
      }
      continue;
    }
    // Another character device (NUL; under Wine 10 the terminal of a window
    // program, which gets no console on it): a read of it could never be
    // woken, and the program could not end while it waits. Its input is
    // not read.
    if (type == FILE_TYPE_CHAR) return woken_.load() ? Got::Woken : Got::End;
    if (type == FILE_TYPE_PIPE) {
      // A read on a pipe cannot be woken: only what is there is read, and
      // the pipe is looked at every 10 ms.
      DWORD available = 0;
      if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return Got::End;  // the writer has gone
      if (available == 0) {
        if (wake && WaitForSingleObject(wake, 10) == WAIT_OBJECT_0) return Got::Woken;
        continue;
      }
    }
    DWORD n = 0;
    if (!ReadFile(in, &byte, 1, &n, nullptr) || n == 0) return Got::End;
    return Got::Byte;
  }
}

void InputReader::Wake() {
  woken_ = true;
  if (wake_[0] != -1) SetEvent(AsHandle(wake_[0]));
}

// The sound and display systems that SDL tries on Windows report through
// the debugger's channel, not standard error: nothing to hold.
HeldErrors::HeldErrors() {}
HeldErrors::~HeldErrors() {}
std::string HeldErrors::Take() { return {}; }

// ---- Paths, folders, processors -----------------------------------------

std::optional<std::string> OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> MakeTempDirectory(const std::string& parent, const std::string& prefix,
                                             std::string& error) {
  // The new folder takes its parent's permissions (in the user's own
  // folders: only the user's).
  const std::filesystem::path base(Wide(parent.empty() ? "." : parent));
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    const std::filesystem::path dir = base / Wide(name);
    if (CreateDirectoryW(dir.c_str(), nullptr)) return Narrow(dir.wstring());
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      error = Message(code);
      return std::nullopt;
    }
  }
  error = "no unused name";
  return std::nullopt;
}

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(uint64_t(process));
  return std::max(1, int(std::thread::hardware_concurrency()));
}

std::optional<std::string> FindOnPath(const std::string& name) {
  if (name.find_first_of("/\\:") != std::string::npos) return std::nullopt;
  const auto found = FindProgram(name);
  return found ? std::optional(Narrow(found->wstring())) : std::nullopt;
}

long ProcessId() { return long(GetCurrentProcessId()); }

int64_t ThreadCpuNanoseconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return int64_t(ticks(kernel) + ticks(user)) * 100;  // in units of 100 ns
}

// ---- Sleeping on a value ------------------------------------------------

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WaitWhile(std::atomic<uint32_t>& value, uint32_t old) { WaitOnAddress(&value, &old, sizeof old, INFINITE); }
void WakeOne(std::atomic<uint32_t>& value) { WakeByAddressSingle(&value); }
void WakeAll(std::atomic<uint32_t>& value) { WakeByAddressAll(&value); }

// ---- Child processes ----------------------------------------------------

void Child::Release() {
  if (running()) End();
  CloseOne(input_);
  CloseOne(output_);
  CloseOne(handle_);
}

bool Child::Start(const ChildOptions& launch, std::string& error, bool* missing) {
  if (missing) *missing = false;
  if (running()) End();
  CloseOne(input_);
  CloseOne(output_);
  CloseOne(handle_);
  if (launch.argv.empty()) {
    error = "no program to start";
    return false;
  }
  if (!launch.terminal.empty()) {
    error = "Windows has no terminal devices to start a program on";
    return false;
  }
  const auto program = FindProgram(launch.argv[0]);
  if (!program) {
    error = std::strerror(ENOENT);
    if (missing) *missing = true;
    return false;
  }
  std::wstring line;
  for (const std::string& a : launch.argv) AppendArgument(line, Wide(a));

  // The child's ends are inheritable, ours are not; only the child's are
  // handed to it.
  HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr, ourIn = nullptr, ourOut = nullptr;
  auto closeAll = [&] {
    for (HANDLE* h : {&childIn, &childOut, &childErr, &ourIn, &ourOut})
      if (*h) CloseHandle(*h), *h = nullptr;
  };
  auto fail = [&](const std::string& why) {
    error = why;
    closeAll();
    return false;
  };
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto openFile = [&](const std::string& path) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  };
  switch (launch.input) {
    case Io::Pipe:
      if (!MakePipe(true, ourIn, childIn, error)) return fail(error);
      break;
    case Io::Inherit: childIn = InheritableCopy(GetStdHandle(STD_INPUT_HANDLE)); break;
    default: break;
  }
  if (!childIn) childIn = OpenNul(false);
  HANDLE outPipe = nullptr;  // the child's end, for its output or its errors
  if ((launch.output == Io::Pipe || launch.errors == Io::Pipe) && !MakePipe(false, ourOut, outPipe, error))
    return fail(error);
  switch (launch.output) {
    case Io::Pipe:
      childOut = InheritableCopy(outPipe);
      break;
    case Io::Inherit: childOut = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE)); break;
    case Io::File:
      if (!(childOut = openFile(launch.outputFile))) return fail(launch.outputFile + ": " + Message(GetLastError()));
      break;
    default: break;
  }
  if (!childOut) childOut = OpenNul(true);
  switch (launch.errors) {
    case Io::Inherit: childErr = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)); break;
    case Io::Output: childErr = InheritableCopy(childOut); break;
    case Io::Pipe: childErr = InheritableCopy(outPipe); break;
    case Io::File:
      if (!(childErr = openFile(launch.errorsFile))) return fail(launch.errorsFile + ": " + Message(GetLastError()));
      break;
    default: break;
  }
  if (!childErr) childErr = OpenNul(true);
  if (outPipe) CloseHandle(outPipe);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = childIn;
  startup.StartupInfo.hStdOutput = childOut;
  startup.StartupInfo.hStdError = childErr;
  HANDLE handed[3] = {childIn, childOut, childErr};
  const DWORD handedCount = 3;
  SIZE_T listBytes = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
  std::vector<std::byte> list(listBytes);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  // Without a console of ours (CREATE_NO_WINDOW): a Ctrl+C or Ctrl+Break
  // typed in our console reaches only us, and a window program's children
  // open no console window.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW;
  if (InitializeProcThreadAttributeList(attributes, 1, 0, &listBytes) &&
      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                handedCount * sizeof(HANDLE), nullptr, nullptr)) {
    startup.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // A process group of its own: Ctrl+C in the console reaches only us, and
  // we decide how the child ends.
  if (launch.ownGroup) flags |= CREATE_NEW_PROCESS_GROUP;
  auto changes = launch.environment;
  changes.emplace_back(kParentVariable, launch.endsWithParent ? std::optional(std::to_string(GetCurrentProcessId()))
                                                             : std::nullopt);
  std::wstring environment = EnvironmentBlock(changes);
  const std::wstring directory = Wide(launch.directory);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                      environment.data(), directory.empty() ? nullptr : directory.c_str(),
                                      &startup.StartupInfo, &info);
  const DWORD startError = GetLastError();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(attributes);
  if (!started) {
    if (missing) *missing = startError == ERROR_FILE_NOT_FOUND || startError == ERROR_PATH_NOT_FOUND;
    return fail(Message(startError));
  }
  // A child that ends with us asks for its own stop once we have gone
  // (EndWithParent); every other one is ended with the job.
  if (!launch.endsWithParent)
    if (const HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  for (HANDLE* h : {&childIn, &childOut, &childErr})
    if (*h) CloseHandle(*h), *h = nullptr;
  pid_ = long(info.dwProcessId);
  group_ = launch.ownGroup;
  bySignal_ = false;
  handle_ = FromHandle(info.hProcess);
  input_ = FromHandle(ourIn);
  output_ = FromHandle(ourOut);
  runningChildren.fetch_add(1);
  return true;
}

namespace {

// An overlapped transfer on our end of a pipe, waited for in steps of
// 100 ms; `keepWaiting` says after each whether to go on (else the transfer
// is given up, keeping what it moved).
struct Moved {
  DWORD bytes = 0;
  bool ended = false;  // the pipe's other end has gone, or it failed
};

template <typename Begin, typename KeepWaiting>
Moved Transfer(HANDLE pipe, Begin begin, KeepWaiting keepWaiting) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!overlapped.hEvent) return {0, true};
  Moved result;
  if (!begin(&overlapped, &result.bytes)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      result.ended = true;
    } else {
      while (WaitForSingleObject(overlapped.hEvent, 100) != WAIT_OBJECT_0) {
        if (!keepWaiting()) {
          CancelIoEx(pipe, &overlapped);
          break;
        }
      }
      if (!GetOverlappedResult(pipe, &overlapped, &result.bytes, TRUE))
        result.ended = GetLastError() != ERROR_OPERATION_ABORTED;
    }
  }
  CloseHandle(overlapped.hEvent);
  return result;
}

}  // namespace

bool Child::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (input_ == -1 || StopRequested()) return false;
    const HANDLE pipe = AsHandle(input_);
    const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1 << 24));
    const Moved moved = Transfer(
        pipe, [&](OVERLAPPED* o, DWORD* n) { return WriteFile(pipe, bytes.data(), chunk, n, o); },
        [] { return !StopRequested(); });
    if (moved.ended) return false;
    bytes = bytes.subspan(moved.bytes);
  }
  return true;
}

void Child::GrowInputPipe(std::size_t) {}  // made with room for a whole frame

void Child::CloseInput() { CloseOne(input_); }

bool Child::Read(std::string& out, std::chrono::milliseconds wait) {
  if (output_ == -1) return false;
  const HANDLE pipe = AsHandle(output_);
  const auto until = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  const Moved moved = Transfer(
      pipe, [&](OVERLAPPED* o, DWORD* n) { return ReadFile(pipe, buffer, sizeof buffer, n, o); },
      [&] { return std::chrono::steady_clock::now() < until; });
  out.append(buffer, moved.bytes);
  if (!moved.ended) return true;
  CloseOne(output_);
  return false;
}

std::string Child::ReadAll() {
  std::string out;
  while (Read(out, std::chrono::milliseconds(100))) {
  }
  return out;
}

void Child::Reaped() {
  pid_ = -1;
  CloseOne(handle_);
  runningChildren.fetch_sub(1);
}

bool Child::Ended(int& status) {
  if (!running() || WaitForSingleObject(AsHandle(handle_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  GetExitCodeProcess(AsHandle(handle_), &code);
  Reaped();
  status = int(code);
  return true;
}

std::optional<int> Child::WaitFor(std::chrono::milliseconds limit) {
  if (!running()) return std::nullopt;
  WaitForSingleObject(AsHandle(handle_), DWORD(std::max<long long>(limit.count(), 0)));
  int status = 0;
  if (Ended(status)) return status;
  return std::nullopt;
}

int Child::Wait(bool (*stopWaiting)()) {
  CloseInput();
  for (;;) {
    if (!running()) return 1;
    if (const auto status = WaitFor(std::chrono::milliseconds(100))) {
      CloseOne(output_);
      return *status;
    }
    if (stopWaiting && stopWaiting()) {
      Send(Signal::Terminate);
      stopWaiting = nullptr;
    }
  }
}

// Our children have no console, so nothing can ask them to stop: every
// signal ends the child, with 128 + the signal's number as its status, as
// on POSIX.
void Child::Send(Signal signal) {
  if (!running()) return;
  const int number = signal == Signal::Interrupt ? kInterrupt
                     : signal == Signal::HangUp  ? kHangUp
                     : signal == Signal::Quit    ? kQuit
                     : signal == Signal::Kill    ? kKill
                                                 : kTerminate;
  if (TerminateProcess(AsHandle(handle_), UINT(128 + number))) bySignal_ = true;
}

void Child::End() {
  if (!running()) return;
  Send(Signal::Terminate);
  CloseInput();
  if (!WaitFor(std::chrono::seconds(10))) Reaped();  // gone from our view; the job ends it with us
  CloseOne(output_);
}

// A child of ours asks for a stop (as SIGTERM would) when the parent ends;
// the job object ends it anyway should the parent be killed.
void EndWithParent() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return;
  const DWORD pid = DWORD(std::strtoul(parent, nullptr, 10));
  _putenv_s(kParentVariable, "");
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, kTerminate);
    return;
  }
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    int none = 0;
    stopSignal.compare_exchange_strong(none, kTerminate);
  }).detach();
}

}  // namespace os
