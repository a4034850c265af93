// Child processes, for Windows.
#include "os/process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <string_view>
#include <thread>

#include "os/exit_status.h"
#include "os/files.h"
#include "os/signals.h"
#include "os/windows/seam.h"

namespace os {

namespace {

std::atomic<int> runningChildren{0};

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

// A pipe whose end on our side is overlapped, so that a write or read can
// wait a limited time (a child that does not read, a stop request).
bool MakePipe(bool weWrite, HANDLE& ours, HANDLE& theirs, std::string& error) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\zephyrdive-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  constexpr DWORD kBytes = 1 << 20;  // a whole video frame per write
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

// The number of the process that started this one, or 0.
DWORD ParentProcessId() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

}  // namespace

void CloseOne(intptr_t& h) {
  if (h != -1) CloseHandle(AsHandle(h));
  h = -1;
}

bool EndRunningChildren() {
  return runningChildren.load() > 0 && ChildrenJob() && TerminateJobObject(ChildrenJob(), kExitSignal + kKill);
}

void Child::Release() {
  if (running()) End();
  CloseOne(input_);
  CloseOne(output_);
  CloseOne(handle_);
}

namespace {

// The three standard streams of a child about to start: the child's ends
// are inheritable, ours are not; only the child's are handed to it.
struct ChildStreams {
  HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr, ourIn = nullptr, ourOut = nullptr;
  HANDLE outPipe = nullptr;  // the child's end, for its output or its errors

  // False with `error` set, and nothing left open, when one cannot be made.
  bool Open(const ChildOptions& launch, std::string& error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto openFile = [&](const std::string& path) {
      const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      return h == INVALID_HANDLE_VALUE ? nullptr : h;
    };
    switch (launch.input) {
      case Io::Pipe:
        if (!MakePipe(true, ourIn, childIn, error)) return Failed();
        break;
      case Io::Inherit: childIn = InheritableCopy(GetStdHandle(STD_INPUT_HANDLE)); break;
      default: break;
    }
    if (!childIn) childIn = OpenNul(false);
    if ((launch.output == Io::Pipe || launch.errors == Io::Pipe) && !MakePipe(false, ourOut, outPipe, error))
      return Failed();
    switch (launch.output) {
      case Io::Pipe:
        childOut = InheritableCopy(outPipe);
        break;
      case Io::Inherit: childOut = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE)); break;
      case Io::File:
        if (!(childOut = openFile(launch.outputFile)))
          return Failed(launch.outputFile + ": " + Message(GetLastError()), error);
        break;
      default: break;
    }
    if (!childOut) childOut = OpenNul(true);
    switch (launch.errors) {
      case Io::Inherit: childErr = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE)); break;
      case Io::Output: childErr = InheritableCopy(childOut); break;
      case Io::Pipe: childErr = InheritableCopy(outPipe); break;
      case Io::File:
        if (!(childErr = openFile(launch.errorsFile)))
          return Failed(launch.errorsFile + ": " + Message(GetLastError()), error);
        break;
      default: break;
    }
    if (!childErr) childErr = OpenNul(true);
    if (outPipe) CloseHandle(outPipe), outPipe = nullptr;
    return true;
  }
  void CloseAll() {
    for (HANDLE* h : {&childIn, &childOut, &childErr, &ourIn, &ourOut, &outPipe})
      if (*h) CloseHandle(*h), *h = nullptr;
  }

 private:
  bool Failed() {
    CloseAll();
    return false;
  }
  bool Failed(const std::string& why, std::string& error) {
    error = why;
    return Failed();
  }
};

}  // namespace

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

  ChildStreams streams;
  if (!streams.Open(launch, error)) return false;
  auto fail = [&](const std::string& why) {
    error = why;
    streams.CloseAll();
    return false;
  };

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.childIn;
  startup.StartupInfo.hStdOutput = streams.childOut;
  startup.StartupInfo.hStdError = streams.childErr;
  HANDLE handed[3] = {streams.childIn, streams.childOut, streams.childErr};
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
  for (HANDLE* h : {&streams.childIn, &streams.childOut, &streams.childErr})
    if (*h) CloseHandle(*h), *h = nullptr;
  pid_ = long(info.dwProcessId);
  group_ = launch.ownGroup;
  bySignal_ = false;
  handle_ = FromHandle(info.hProcess);
  input_ = FromHandle(streams.ourIn);
  output_ = FromHandle(streams.ourOut);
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

void Child::GrowInputPipe(std::size_t) {}  // made with room for a whole video frame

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
  if (TerminateProcess(AsHandle(handle_), UINT(kExitSignal + number))) bySignal_ = true;
}

// Gone from our view: the job ends it with us.
void Child::Abandon() { Reaped(); }

void Child::CloseOutput() { CloseOne(output_); }

// A child of ours asks for a stop (as SIGTERM would) when the parent ends;
// the job object ends it anyway should the parent be killed.
void EndWithParent() {
  const char* parent = std::getenv(kParentVariable);
  if (!parent) return;
  const DWORD pid = DWORD(std::strtoul(parent, nullptr, 10));
  _putenv_s(kParentVariable, "");
  if (pid == 0 || pid != ParentProcessId()) return;  // left in the environment by someone else
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) {
    RequestStop(kTerminate);
    return;
  }
  std::thread([process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    RequestStop(kTerminate);
  }).detach();
}

}  // namespace os
