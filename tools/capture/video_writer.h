// The show as one video file with its sound, encoded by the ffmpeg command.
//
// Every retrace is one video frame on a constant 640x400 canvas (320x200
// pictures pixel-doubled, the 720x400 text screen with 8-dot cells) at the
// exact retrace rate 25175000/359200; or, at a chosen rate, video frame k
// shows what is on the screen at k / rate seconds, the retrace floor(k *
// 25175000 / (rate * 359200)), as a monitor of that rate would.
// Video frame n covers the samples from floor(n * rate / fps) on, so the
// sound is cut to exactly the video frames written. They are piped into an
// encoder while the show runs; the sound goes to a raw file beside them, is
// encoded when the show has ended (while the last video frames are), and
// both are put into the final file. That needs no second pipe into one
// process (which could deadlock) and works when the sound format is only
// known once the program opens its card, or never.
//
// One encoder cannot use a large machine, and the show's video frames come
// in order faster than it takes them. So they may instead be encoded in
// parts of a number of retraces: captures of the same show (it runs the same
// every time) start beside this one, each paints and encodes every count-th
// part in an encoder of its own, and the parts are joined without encoding
// again. This capture then only records the sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "look/look.h"
#include "pc/machine.h"
#include "os/process.h"
#include "programs/outputs.h"

enum class VideoPreset {
  Lossless,  // lossless H.264 in RGB and FLAC in Matroska, 5:6 pixels
  Ffv1,      // the same with FFV1, the archives' lossless codec (slower, larger)
  Share,     // square-pixel 1600x1200 H.264 and AAC in MP4, for browsers
};

inline constexpr int kCanvasWidth = 640;
inline constexpr int kCanvasHeight = 400;
inline constexpr int kTextWidth = 720;  // 80 cells of 9 dots
// The share preset with the VGA-monitor look: the look made here at the
// share video's size and in the encoder's YUV 4:2:0 (BT.601, video range:
// what ffmpeg made of RGB before), which the encoder then takes as it is.
inline constexpr int kLookWidth = 1600;
inline constexpr int kLookHeight = 1200;
inline constexpr std::size_t kLookBytes = std::size_t(kLookWidth) * kLookHeight * 3 / 2;

// How the canvas is handed to the encoder: the pixel format it encodes, so
// that ffmpeg converts nothing before encoding.
enum class CanvasFormat {
  Rgb24,  // R, G, B
  Bgr0,   // B, G, R, 0: FFV1's own RGB format
};

// This capture's video frames encoded by `children` other captures of the
// same run (`run`: their options), in parts of `segment` retraces from the
// first retrace, each encoder with `threads` threads.
struct VideoSplit {
  int children = 0;
  int threads = 1;
  uint32_t segment = 0;
  std::vector<std::string> run;
  std::string data;  // the show's folder, which must not change meanwhile
};

// One of those captures: it encodes parts index, index + count, ... as
// `dir`/part-NNNNNN.nut (the part's number), nothing else.
struct VideoPart {
  int index = 0;
  int count = 1;
  uint32_t segment = 0;
  int threads = 1;
  std::string dir;
};

// The picture on the 640x400 canvas.
void PaintCanvas(const pc::Picture& picture, CanvasFormat format, std::span<uint8_t> canvas);
// The picture with the VGA-monitor look on the 1600x1200 canvas in YUV 4:2:0
// (kLookBytes: the Y plane, then U and V at half the size each way); each
// thread keeps its own tables. Two rows of the look at a time become two rows of
// Y and one of U and V, each chroma sample from the four pixels it covers.
void PaintLook(const pc::Picture& picture, std::span<uint8_t> canvas);

class VideoWriter {
 public:
  // Retraces first..last go into the file (last may lie beyond the show), at
  // `rate` video frames a second (0: one per retrace).
  VideoWriter(std::string path, VideoPreset preset, uint32_t first, uint32_t last, int rate = 0,
              pc::Look look = pc::Look::Sharp);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Before Start: the video frames go to other captures, or this capture is one
  // of them.
  void SplitAmong(VideoSplit split) { split_ = std::move(split); }
  void MakePart(VideoPart part) { part_ = std::move(part); }
  // Starts the encoder (or the captures that encode) before the show runs.
  // On failure `error` says why; `missingFfmpeg` tells that the ffmpeg
  // command is not installed.
  bool Start(std::string& error, bool& missingFfmpeg);
  // Whether pictures are painted and encoded here at all, and that of
  // retrace n.
  bool Paints() const { return split_.children == 0; }
  bool Takes(uint32_t n) const {
    if (n < first_ || n > last_ || split_.children > 0) return false;
    return part_.count <= 1 || (n - first_) / part_.segment % uint32_t(part_.count) == uint32_t(part_.index);
  }
  CanvasFormat Format() const {
    return preset_ == VideoPreset::Ffv1 ? CanvasFormat::Bgr0 : CanvasFormat::Rgb24;
  }
  std::size_t CanvasBytes() const {
    if (look_ == pc::Look::Vga) return kLookBytes;
    return std::size_t(kCanvasWidth) * kCanvasHeight * (Format() == CanvasFormat::Bgr0 ? 4 : 3);
  }
  // The picture on the canvas as this video takes it (CanvasBytes).
  void Paint(const pc::Picture& picture, std::span<uint8_t> canvas) const;
  // The picture of retrace n (called for every retrace, in order), or the
  // same already painted on the canvas (CanvasBytes, in Format): the video
  // frames that show it.
  void Take(uint32_t n, const pc::Picture& picture);
  void Take(uint32_t n, std::span<const uint8_t> canvas);
  // The card opened its first stream at sample `startSample` of the run.
  void AudioStarts(const pc::AudioFormat& format, uint64_t startSample);
  // The next samples of the stream, contiguous from the start.
  void Audio(std::span<const uint8_t> samples);
  // The show ended at retrace `last`: completes the sound, waits for the
  // encoder and writes the file (a part: waits for its encoders). `stopped`
  // ends waiting early (a signal).
  bool Finish(uint32_t last, std::string& error, bool (*stopped)());
  // Drops everything written so far (a capture that stopped).
  void Abandon();

  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // Whether Finish failed because the system refused a part's capture
  // memory (its status, 71, is the capture's then).
  bool refused() const { return refused_; }
  uint64_t videoFramesWritten() const { return videoFramesWritten_; }

 private:
  // The first video frame that shows retrace n or a later one, and the
  // sample where it begins.
  uint64_t FirstVideoFrameOf(uint32_t retrace) const;
  uint64_t SampleAt(uint32_t retrace) const;
  uint64_t VideoFramesOf(uint32_t from, uint32_t to) const;  // video frames of retraces from..to
  void WriteSilence(uint64_t samples);
  bool StartEncoder(const std::string& output, int threads, std::string& error, bool& missing);
  bool StartParts(std::string& error);
  // Whether `stopped` says so; then drops everything.
  bool Stopping(bool (*stopped)());
  // Waits for an ffmpeg; when it failed or a signal came, drops everything.
  bool Succeeded(os::Child& child, const std::string& failure, std::string& error, bool (*stopped)());
  bool FinishParts(std::string& error, bool (*stopped)());
  bool JoinParts(uint32_t end, std::string& error);
  bool HasVideoFrames(uint64_t videoFrames, std::string& error, bool (*stopped)());
  std::vector<std::string> EncoderCommand(const std::string& output, int threads) const;
  std::vector<std::string> SoundCommand() const;
  std::vector<std::string> MuxCommand() const;
  std::string PartFile(uint32_t part) const;
  std::string ChildErrors(int child) const;
  // Why writing beside the video failed, where the system tells: its disk
  // full. Empty otherwise.
  std::string DiskCause() const;
  void RemoveTemporaries();

  std::string path_;
  VideoPreset preset_;
  uint32_t first_, last_;
  int rate_;
  pc::Look look_;
  cli::WorkFolder work_;
  std::string tempDir_, videoPath_, audioPath_, soundPath_, outputPath_;
  os::Child encoder_;
  os::Child soundEncoder_;
  VideoSplit split_;
  VideoPart part_;
  std::vector<os::Child> children_;   // the captures that encode the parts
  std::vector<os::Child> finishing_;  // a part's encoders, given all their video frames
  uint32_t encoding_ = UINT32_MAX;  // the part the encoder takes
  bool joined_ = false;             // the video is the parts joined
  bool refused_ = false;
  std::vector<uint8_t> canvas_;
  uint64_t videoFramesWritten_ = 0;
  std::atomic<bool> failed_{false};  // read by the program's thread while video frames are written

  std::string dataState_;  // the show's folder when the parts' captures started

  std::FILE* audio_ = nullptr;
  int audioErrno_ = 0;  // of the first write of the sound that failed
  std::optional<pc::AudioFormat> format_;
  std::size_t sampleBytes_ = 0;
  uint64_t position_ = 0;  // the run's number of the next sample delivered
};
