/*
 * Writes the input to disk, runs the body on a new headless host and aborts unless the machine's
 * report and the exit code pass. Later calls in the process reuse one temporary directory, whose
 * path stays in file-level strings for the exit handler.
 */
#include "fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "hosts/headless/headless.h"
#include "os/files.h"
#include "pc/machine.h"

namespace {

std::string Directory;
std::string FilePath;

// The file goes first because filesystem::remove deletes a directory only when it is empty.
void RemoveDirectory() {
  if (!FilePath.empty()) std::remove(FilePath.c_str());
  std::error_code ignored;
  if (!Directory.empty()) std::filesystem::remove(Directory, ignored);
}

const std::string& DataDirectory() {
  if (Directory.empty()) {
    std::string error;
    const std::optional<std::string> made = os::MakeTempDirectory("/tmp", "zd-fuzz-", error);
    if (!made) std::abort();
    Directory = *made;
    // Registered once, after both strings exist, so it runs before they are destroyed.
    std::atexit(RemoveDirectory);
  }
  return Directory;
}

}  // namespace

void RunOnFile(const uint8_t* data, std::size_t size, const char* name, void (*body)()) {
  FilePath = DataDirectory() + "/" + name;
  std::FILE* f = std::fopen(FilePath.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  // Closing flushes the bytes before the program opens the file.
  std::fclose(f);

  pc::HeadlessHost::Script script;
  script.echoConsole = false;
  pc::HeadlessHost host(script);
  pc::MachineConfig config;
  config.dataDir = DataDirectory();
  const int code = pc::RunProgram(host, config, body);
  const pc::MachineReport report = pc::Report();
  // Every way out: the data file closed, the heap given back; only the
  // run-time's codes and the corrupt-file stop end a load.
  if (report.openFiles != 0 || report.heapBytesInUse != 0) std::abort();
  if (code != 0 && code != 2 && code != 100) std::abort();
}
