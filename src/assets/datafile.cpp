/*
 * Ties a DOS handle to an object's lifetime; a failed open or a short exact read ends in a
 * run-time error that carries the location.
 */
#include "assets/datafile.h"

#include "pc/pc.h"

DataFile::DataFile(std::string_view name, std::string location)
    : name_(name), location_(std::move(location)) {
  const uint16_t error = pc::FileOpen(name, handle_);
  if (error != 0) pc::RunError(error, location_);
}

DataFile::~DataFile() { pc::FileClose(handle_); }

void DataFile::ReadExactly(std::span<uint8_t> into) {
  if (ReadSome(into) != into.size()) pc::RunError(100, location_);
}

std::size_t DataFile::ReadSome(std::span<uint8_t> into) {
  // A zero-length request makes no DOS call, so ReadExactly accepts an empty span.
  if (into.empty()) return 0;
  return pc::FileRead(handle_, into);
}

void StopOnCorruptFile(std::string_view name, std::string_view problem) {
  pc::ConsoleWriteLine("Corrupt data file \"" + std::string(name) + "\": " + std::string(problem) +
                       ".");
  pc::Terminate(kCorruptFileExit);
}
