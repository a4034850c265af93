/*
 * Streams PCM samples to a file behind 44 zero bytes and puts the real RIFF header over them at
 * the end. The constructor writes the zeros, Append adds samples and counts them, and Finish
 * builds the header from that count and the last format taken. The first failure sticks: later
 * Appends return at once, and Finish skips the header but still closes the file.
 */
#include "wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "os/files.h"
#include "programs/outputs.h"

namespace {

// Lowest byte first, as RIFF wants: 0x1234 in 2 bytes is stored as 34 12.
void Put(std::array<uint8_t, 44>& h, int at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) h[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

WavWriter::WavWriter(std::FILE* file) : file_(file) {
  if (!file_) return;
  std::array<uint8_t, 44> placeholder{};
  if (std::fwrite(placeholder.data(), 1, placeholder.size(), file_.get()) != placeholder.size()) {
    failed_ = true;
    errno_ = errno;
  }
}

void WavWriter::Append(const pc::AudioFormat& format, std::span<const uint8_t> samples) {
  if (!file_ || failed_) return;
  format_ = format;
  if (std::fwrite(samples.data(), 1, samples.size(), file_.get()) != samples.size()) {
    failed_ = true;
    errno_ = errno;
  }
  dataBytes_ += samples.size();
}

bool WavWriter::Finish(std::string& error) {
  if (!file_) {  // finished before
    error = error_;
    return !failed_;
  }
  const uint32_t bytesPerSample = format_.sixteenBit ? 2 : 1;
  const uint32_t blockAlign = bytesPerSample * uint32_t(format_.channels);
  // Capped so that 36 + data still fits the 32-bit RIFF size: at most 4294967259.
  const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
  std::array<uint8_t, 44> h{};
  auto tag = [&](int at, const char* t) {
    for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(t[i]);
  };
  tag(0, "RIFF");
  Put(h, 4, 36 + data, 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  Put(h, 16, 16, 4);
  Put(h, 20, 1, 2);  // PCM
  Put(h, 22, uint32_t(format_.channels), 2);
  Put(h, 24, uint32_t(format_.rate), 4);
  Put(h, 28, uint32_t(format_.rate) * blockAlign, 4);
  Put(h, 32, blockAlign, 2);
  Put(h, 34, bytesPerSample * 8, 2);
  tag(36, "data");
  Put(h, 40, data, 4);
  // The samples first: only once they are all in the file does it get the
  // header that says they are.
  if (!failed_ && std::fflush(file_.get()) != 0) {
    failed_ = true;
    errno_ = errno;
  }
  if (!failed_ && std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    failed_ = true;
    errno_ = errno;
  }
  if (!failed_ && std::fwrite(h.data(), 1, h.size(), file_.get()) != h.size()) {
    failed_ = true;
    errno_ = errno;
  }
  std::string closeError;
  // Released, so that a second Finish finds no file and returns the stored result. An earlier
  // write error takes precedence over one from closing.
  const bool closed = cli::CloseOutput(file_.release(), closeError);
  if (failed_) {
    error_ = errno_ ? std::strerror(errno_) : "some of it could not be written";
  } else if (!closed) {
    failed_ = true;
    error_ = closeError;
  }
  error = error_;
  return !failed_;
}

void WavWriter::Abandon() { file_.reset(); }
