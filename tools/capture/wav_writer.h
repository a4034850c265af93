// Writes the sound stream as a RIFF WAVE file. The header is written last,
// once every sample is in the file: until then it holds zeros, so a file
// whose capture did not end is no valid WAVE file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "pc/pc.h"
#include "os/files.h"

class WavWriter {
 public:
  // Writes into `file`, which it closes (Finish, Abandon).
  explicit WavWriter(std::FILE* file);
  bool ok() const { return file_ != nullptr; }
  // False from the first write that failed on.
  bool failed() const { return failed_; }
  void Append(const pc::AudioFormat& format, std::span<const uint8_t> samples);
  // Writes the header and closes the file; false, with the reason in
  // `error`, when any of it could not be written.
  bool Finish(std::string& error);
  // Closes the file without its header (a capture that did not end).
  void Abandon();

 private:
  os::File file_;
  pc::AudioFormat format_;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  int errno_ = 0;  // of the first failed write
  std::string error_;
};
