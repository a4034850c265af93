// Writes the sound stream as a RIFF WAVE file; the header is completed when
// the capture ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "platform/pc.h"

class WavWriter {
 public:
  explicit WavWriter(const std::string& path);
  bool ok() const { return file_ != nullptr; }
  void Append(const pc::AudioFormat& format, std::span<const uint8_t> samples);
  void Finish();

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  pc::AudioFormat format_;
  uint64_t dataBytes_ = 0;
};
