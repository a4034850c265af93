// The show as one video file with its sound, encoded by the ffmpeg command.
//
// Every retrace is one frame on a constant 640x400 canvas (320x200 pictures
// pixel-doubled, the 720x400 text screen with 8-dot cells) at the exact
// retrace rate 25175000/359200; or, at a chosen rate, frame k shows what is
// on the screen at k / rate seconds, the retrace floor(k * 25175000 /
// (rate * 359200)), as a monitor of that rate would.
// Frame n covers the samples from floor(n * rate / fps) on, so the sound is
// cut to exactly the frames written. The frames are piped into an encoder
// while the show runs; the sound goes to a raw file beside them, and both are
// put into the final file when the show has ended. That needs no second
// pipe into one process (which could deadlock) and works when the sound
// format is only known once the program opens its card, or never.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "subprocess.h"

enum class VideoPreset {
  Lossless,  // FFV1 and FLAC in Matroska, 5:6 pixels
  Share,     // square-pixel 1600x1200 H.264 and AAC in MP4, for browsers
};

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 400;
inline constexpr int kTextWidth = 720;  // 80 cells of 9 dots

// How the canvas is handed to the encoder: the pixel format it encodes, so
// that ffmpeg converts nothing before encoding.
enum class CanvasFormat {
  Rgb24,  // R, G, B
  Bgr0,   // B, G, R, 0: FFV1's own RGB format
};

// The picture on the 640x400 canvas.
void PaintCanvas(const pc::Picture& picture, CanvasFormat format, std::span<uint8_t> canvas);

class VideoWriter {
 public:
  // Retraces first..last go into the file (last may lie beyond the show), at
  // `rate` frames a second (0: one frame per retrace).
  VideoWriter(std::string path, VideoPreset preset, uint32_t first, uint32_t last, int rate = 0);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Starts the encoder before the show runs. On failure `error` says why;
  // `missingFfmpeg` tells that the ffmpeg command is not installed.
  bool Start(std::string& error, bool& missingFfmpeg);
  CanvasFormat Format() const {
    return preset_ == VideoPreset::Lossless ? CanvasFormat::Bgr0 : CanvasFormat::Rgb24;
  }
  std::size_t CanvasBytes() const {
    return std::size_t(kCanvasWidth) * kCanvasHeight * (Format() == CanvasFormat::Bgr0 ? 4 : 3);
  }
  // The picture of retrace n (called for every retrace, in order), or the
  // same already painted on the canvas (CanvasBytes, in Format).
  void Frame(uint32_t n, const pc::Picture& picture);
  void Frame(uint32_t n, std::span<const uint8_t> canvas);
  // The card opened its first stream at sample `startFrame` of the run.
  void AudioStarts(const pc::AudioFormat& format, uint64_t startFrame);
  // The next samples of the stream, contiguous from the start.
  void Audio(std::span<const uint8_t> samples);
  // The show ended at retrace `last`: completes the sound, waits for the
  // encoder and writes the file. `stopped` ends waiting early (a signal).
  bool Finish(uint32_t last, std::string& error, bool (*stopped)());
  // Drops everything written so far (a capture that stopped).
  void Abandon();

  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  uint64_t framesWritten() const { return framesWritten_; }

 private:
  // The first output frame that shows retrace n or a later one, and the
  // sample where it begins.
  uint64_t FirstFrameOf(uint32_t retrace) const;
  uint64_t SampleAt(uint32_t retrace) const;
  void WriteSilence(uint64_t frames);
  std::vector<std::string> EncoderCommand() const;
  std::vector<std::string> MuxCommand() const;
  void RemoveTemporaries();

  std::string path_;
  VideoPreset preset_;
  uint32_t first_, last_;
  int rate_;
  std::string tempDir_, videoPath_, audioPath_, outputPath_;
  Child encoder_;
  std::vector<uint8_t> canvas_;
  uint64_t framesWritten_ = 0;
  std::atomic<bool> failed_{false};  // read by the program's thread while frames are written

  std::FILE* audio_ = nullptr;
  std::optional<pc::AudioFormat> format_;
  std::size_t frameBytes_ = 0;
  uint64_t position_ = 0;  // run sample of the next delivered frame
};
