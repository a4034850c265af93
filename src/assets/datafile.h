// Reading the program's data files through DOS, with the run-time library's
// reports when a file is missing or too short, and the report for a file
// whose contents cannot be what the program needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Exit status for a data file whose contents are unusable: the same class of
// failure as a short read (error 100), but with a message that says what is
// wrong and where.
inline constexpr int kCorruptFileExit = 100;

// One open data file. Opening a missing file ends the program with run-time
// error 2 (other DOS errors with their own code); the file is closed on every
// way out, including the program ending while it is open.
class DataFile {
 public:
  // location names the reader in the run-time report, e.g. LoadImage("a.mat").
  DataFile(std::string_view name, std::string location);
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Fills `into` or ends the program with run-time error 100.
  void ReadExactly(std::span<uint8_t> into);
  // Up to into.size() bytes; fewer at the end of the file.
  std::size_t ReadSome(std::span<uint8_t> into);

  const std::string& Name() const { return name_; }
  const std::string& Location() const { return location_; }

 private:
  uint16_t handle_ = 0;
  std::string name_;
  std::string location_;
};

// Writes `Corrupt data file "<name>": <problem>.` and ends the program with
// kCorruptFileExit.
[[noreturn]] void StopOnCorruptFile(std::string_view name, std::string_view problem);
