#include "video_writer.h"

#include "look/look_rows.h"
#include "os/exit_status.h"
#include "os/files.h"
#include "os/process.h"
#include "os/signals.h"
#include "os/system.h"
#include "os/wide.h"
#include "programs/outputs.h"
#include "programs/refusal.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The exact retrace rate, as the dot clock over the dots per retrace.
const std::string kRetraceRate =
    std::to_string(pc::kDotClock) + "/" + std::to_string(pc::kRetracePeriod);

// x264's preset for --video-preset share, at CRF 14: the whole show took
// 270 s of processor time with "superfast" (172 MB), 171 s with "ultrafast"
// (282 MB: no CABAC, no B-frames, and no deblocking, which the sharp edges
// of the enlarged pixels do not want anyway); only "ultrafast" reaches ten
// times real time on 15 processors.
constexpr const char* kSharePreset = "ultrafast";

// x264's preset for the lossless video: on 3,000 video frames of the show
// "ultrafast" took 7 s of processor time for 134 MB, "superfast" 18 s for
// 75 MB, FFV1 28 s for 156 MB.
constexpr const char* kLosslessPreset = "ultrafast";

const std::vector<std::string> kQuiet = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};

// ffmpeg reads "proto:..." as a protocol and "-..." as an option; the file
// protocol prefix makes any name a plain file.
std::string AsFile(const std::string& path) { return "file:" + path; }

// The names, sizes and times of the show's files in its folder (modules,
// pictures and meshes, drivers; through links), to tell whether they
// changed. Outputs written there meanwhile are none of them.
std::string FolderState(const std::string& dir) {
  std::vector<std::string> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(os::PathOf(dir.empty() ? "." : dir), error), end; !error && it != end;
       it.increment(error)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension != ".gdm" && extension != ".mat" && extension != ".mse") continue;
    std::error_code ignored;
    const auto size = std::filesystem::file_size(it->path(), ignored);
    const auto time = std::filesystem::last_write_time(it->path(), ignored).time_since_epoch().count();
    entries.push_back(os::Utf8(it->path().filename()) + " " + std::to_string(size) + " " + std::to_string(time));
  }
  std::sort(entries.begin(), entries.end());
  std::string state;
  for (const std::string& entry : entries) state += entry + "\n";
  return state;
}

}  // namespace

namespace {

// One pixel of the canvas from RGB: R, G, B or B, G, R, 0.
template <int kBytes>
inline void PutPixel(uint8_t* out, const uint8_t* rgb) {
  if constexpr (kBytes == 3) {
    out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2];
  } else {
    out[0] = rgb[2], out[1] = rgb[1], out[2] = rgb[0], out[3] = 0;
  }
}

template <int kBytes>
void Paint(const pc::Picture& picture, std::span<uint8_t> canvas) {
  constexpr std::size_t kStride = std::size_t(kCanvasWidth) * kBytes;
  if (picture.width <= 0 || picture.height <= 0 || picture.rgb.empty()) {
    std::fill(canvas.begin(), canvas.end(), uint8_t(0));
    return;
  }
  uint8_t* out = canvas.data();
  const uint8_t* in = picture.rgb.data();
  if (picture.width == kTextWidth && picture.height == kCanvasHeight) {
    // Text: each 9-dot cell as its first 8 dots, so that every dot stays one
    // pixel; only the ninth column (background, or the line-drawing repeat)
    // is left out.
    for (int cell = 0; cell < kCanvasHeight * kCanvasWidth / 8; ++cell, in += 27)
      for (int x = 0; x < 8; ++x, out += kBytes) PutPixel<kBytes>(out, in + 3 * x);
    return;
  }
  if (picture.width == kCanvasWidth && picture.height == kCanvasHeight) {
    if constexpr (kBytes == 3) {
      std::copy(picture.rgb.begin(), picture.rgb.end(), canvas.begin());
    } else {
      for (std::size_t i = 0; i < picture.rgb.size(); i += 3, out += kBytes) PutPixel<kBytes>(out, in + i);
    }
    return;
  }
  // Nearest neighbour; for 320x200 that is exact pixel doubling.
  int previous = -1;
  for (int y = 0; y < kCanvasHeight; ++y, out += kStride) {
    const int sy = y * picture.height / kCanvasHeight;
    if (sy == previous) {
      std::memcpy(out, out - kStride, kStride);
      continue;
    }
    previous = sy;
    const uint8_t* row = in + std::size_t(sy) * std::size_t(picture.width) * 3;
    for (int x = 0; x < kCanvasWidth; ++x)
      PutPixel<kBytes>(out + kBytes * x, row + std::size_t(x * picture.width / kCanvasWidth) * 3);
  }
}

}  // namespace

void PaintCanvas(const pc::Picture& picture, CanvasFormat format, std::span<uint8_t> canvas) {
  if (format == CanvasFormat::Rgb24) {
    Paint<3>(picture, canvas);
  } else {
    Paint<4>(picture, canvas);
  }
}

void PaintLook(const pc::Picture& picture, std::span<uint8_t> canvas) {
  thread_local pc::VgaLook look;
  thread_local pc::VgaLook::Scratch scratch;
  thread_local std::vector<uint32_t> rows(std::size_t(kLookWidth) * 2);
  if (canvas.size() < kLookBytes) return;
  constexpr std::size_t kPlane = std::size_t(kLookWidth) * kLookHeight;
  uint8_t* luma = canvas.data();
  uint8_t* u = luma + kPlane;
  uint8_t* v = u + kPlane / 4;
  constexpr int kPitch = kLookWidth * 4;
  look.Prepare(picture, kLookWidth, kLookHeight);
  for (int y = 0; y < kLookHeight; y += 2) {
    look.RenderRows(picture, pc::VgaLook::Format::Xrgb32, reinterpret_cast<uint8_t*>(rows.data()), kPitch,
                    kLookWidth, kLookHeight, y, y + 2, scratch);
    pc::vga_rows::ToYuv420(rows.data(), rows.data() + kLookWidth, luma + std::size_t(y) * kLookWidth,
                           luma + std::size_t(y + 1) * kLookWidth, u + std::size_t(y / 2) * (kLookWidth / 2),
                           v + std::size_t(y / 2) * (kLookWidth / 2), kLookWidth);
  }
}

VideoWriter::VideoWriter(std::string path, VideoPreset preset, uint32_t first, uint32_t last, int rate,
                         pc::Look look)
    : path_(std::move(path)), preset_(preset), first_(first), last_(last), rate_(rate), look_(look) {}

void VideoWriter::Paint(const pc::Picture& picture, std::span<uint8_t> canvas) const {
  if (look_ == pc::Look::Vga) {
    PaintLook(picture, canvas);
  } else {
    PaintCanvas(picture, Format(), canvas);
  }
}

// Whatever is still running or written ends with it (after Finish, nothing).
VideoWriter::~VideoWriter() { Abandon(); }

bool VideoWriter::Start(std::string& error, bool& missingFfmpeg) {
  missingFfmpeg = false;
  canvas_.assign(CanvasBytes(), 0);
  // A part writes into the directory of the capture that started it, its
  // encoders starting with their parts' first video frames.
  if (part_.segment > 0) return true;
  // The work files sit beside the output: the same file system (the final
  // rename is atomic) and room for the size of the video.
  const std::string dir = os::Utf8(os::PathOf(path_).parent_path());
  if (!work_.Make(dir, error)) {
    error = "cannot write '" + path_ + "': " + error;
    return false;
  }
  tempDir_ = work_.path();
  videoPath_ = tempDir_ + "/video.nut";
  audioPath_ = tempDir_ + "/audio.raw";
  soundPath_ = tempDir_ + (preset_ == VideoPreset::Share ? "/sound.m4a" : "/sound.flac");
  outputPath_ = tempDir_ + (preset_ == VideoPreset::Share ? "/out.mp4" : "/out.mkv");

  bool missing = !os::FindOnPath("ffprobe");  // it checks the video at the end
  if (split_.children > 0 && !missing) {
    dataState_ = FolderState(split_.data);
    if (!os::FindOnPath("ffmpeg")) {
      missing = true;
    } else if (StartParts(error)) {
      return true;
    } else {
      // This program cannot be started again (no /proc, say): one encoder.
      children_.clear();
      split_ = VideoSplit{};
    }
  }
  if (!missing && StartEncoder(videoPath_, os::UsableProcessors(), error, missing)) return true;
  missingFfmpeg = missing;
  error = missingFfmpeg ? "--video needs the ffmpeg and ffprobe commands, which are not installed "
                          "(Debian/Ubuntu: sudo apt-get install ffmpeg)"
                        : "cannot start ffmpeg: " + error;
  RemoveTemporaries();
  return false;
}

bool VideoWriter::StartEncoder(const std::string& output, int threads, std::string& error, bool& missing) {
  os::ChildOptions launch;
  launch.argv = EncoderCommand(output, threads);
  launch.input = os::Io::Pipe;
  // A part's encoders are in its capture's group, ending with it; they start
  // on whichever thread writes the video frames, so the kernel cannot tie them.
  // The one encoder starts on the main thread and is tied to this process.
  launch.ownGroup = part_.segment == 0;
  launch.endsWithParent = part_.segment == 0;
  if (!encoder_.Start(launch, error, &missing)) return false;
  encoder_.GrowInputPipe(1 << 20);  // a whole video frame per write where allowed
  return true;
}

bool VideoWriter::StartParts(std::string& error) {
  const char* preset = preset_ == VideoPreset::Share ? "share" : preset_ == VideoPreset::Ffv1 ? "ffv1" : "lossless";
  const std::optional<std::string> self = os::OwnPath();
  if (!self) {
    error = "this program cannot be started again";
    return false;
  }
  for (int i = 0; i < split_.children; ++i) {
    os::ChildOptions launch;
    launch.argv = {*self};
    launch.argv.insert(launch.argv.end(), split_.run.begin(), split_.run.end());
    launch.argv.insert(launch.argv.end(),
                        {"--video-part",
                         std::to_string(i) + "/" + std::to_string(split_.children) + "/" +
                             std::to_string(split_.segment) + "/" + std::to_string(split_.threads),
                         tempDir_, "--video-preset", preset, "--frames",
                         std::to_string(first_) + "-" + std::to_string(last_)});
    if (look_ == pc::Look::Vga) launch.argv.insert(launch.argv.end(), {"--video-look", "vga"});
    if (rate_) launch.argv.insert(launch.argv.end(), {"--video-rate", std::to_string(rate_)});
    // Their messages are kept, so that a failure is told once.
    launch.errors = os::Io::File;
    launch.errorsFile = ChildErrors(i);
    launch.endsWithParent = true;  // with their encoders, whatever ends this one
    os::Child child;
    if (!child.Start(launch, error)) return false;
    children_.push_back(std::move(child));
  }
  return true;
}

std::string VideoWriter::ChildErrors(int child) const {
  return tempDir_ + "/errors-" + std::to_string(child) + ".txt";
}

std::string VideoWriter::PartFile(uint32_t part) const {
  char name[32];
  std::snprintf(name, sizeof name, "part-%06u.nut", part);
  return name;
}

std::vector<std::string> VideoWriter::EncoderCommand(const std::string& output, int threads) const {
  const std::string processors = std::to_string(threads);
  std::vector<std::string> c = kQuiet;
  const bool look = look_ == pc::Look::Vga;
  c.insert(c.end(), {"-f", "rawvideo", "-pixel_format",
                     look ? "yuv420p" : Format() == CanvasFormat::Bgr0 ? "bgr0" : "rgb24",
                     "-video_size",
                     look ? std::to_string(kLookWidth) + "x" + std::to_string(kLookHeight)
                          : std::to_string(kCanvasWidth) + "x" + std::to_string(kCanvasHeight),
                     "-framerate", rate_ ? std::to_string(rate_) : kRetraceRate, "-i", "pipe:0"});
  if (preset_ == VideoPreset::Share && look) {
    // Already at the share size with square pixels, in YUV 4:2:0: nothing
    // to convert (ffmpeg's conversion of RGB took more than the look).
    c.insert(c.end(), {"-vf", "setsar=1", "-c:v", "libx264", "-preset", kSharePreset, "-crf", "14", "-pix_fmt",
                       "yuv420p", "-threads", processors});
  } else if (preset_ == VideoPreset::Share) {
    // 5x6 per 320x200 pixel: exactly 4:3 with square pixels. The scaling
    // and the conversion to YUV run in slices on the encoder's threads.
    c.insert(c.end(), {"-vf", "scale=1600:1200:flags=neighbor:threads=" + processors + ",setsar=1",
                       "-c:v", "libx264", "-preset", kSharePreset, "-crf", "14", "-pix_fmt", "yuv420p",
                       "-threads", processors});
  } else if (preset_ == VideoPreset::Ffv1) {
    // Every video frame a key frame in slices that the encoder's threads share.
    c.insert(c.end(), {"-vf", "setsar=5/6", "-c:v", "ffv1", "-level", "3", "-slices", "24", "-g", "1",
                       "-threads", processors});
  } else {
    // At quantiser 0 x264 keeps every pixel; in RGB nothing is converted
    // to YUV and back.
    c.insert(c.end(), {"-vf", "setsar=5/6", "-c:v", "libx264rgb", "-preset", kLosslessPreset, "-qp", "0",
                       "-threads", processors});
  }
  // NUT keeps the exact rational time base until the final container.
  c.insert(c.end(), {"-f", "nut", "-y", AsFile(output)});
  return c;
}

std::vector<std::string> VideoWriter::SoundCommand() const {
  std::vector<std::string> c = kQuiet;
  const char* sampleFormat = !format_->sixteenBit                         ? "u8"
                             : std::endian::native == std::endian::little ? "s16le"
                                                                          : "s16be";
  c.insert(c.end(), {"-f", sampleFormat, "-ar", std::to_string(format_->rate), "-ac",
                     std::to_string(format_->channels), "-i", AsFile(audioPath_)});
  if (preset_ == VideoPreset::Share) {
    c.insert(c.end(), {"-c:a", "aac", "-b:a", "192k", "-f", "ipod"});
  } else {
    c.insert(c.end(), {"-c:a", "flac", "-f", "flac"});
  }
  c.insert(c.end(), {"-y", AsFile(soundPath_)});
  return c;
}

std::vector<std::string> VideoWriter::MuxCommand() const {
  std::vector<std::string> c = kQuiet;
  if (joined_) {
    c.insert(c.end(), {"-f", "concat", "-i", AsFile(tempDir_ + "/parts.ffconcat")});
  } else {
    c.insert(c.end(), {"-i", AsFile(videoPath_)});
  }
  if (format_) c.insert(c.end(), {"-i", AsFile(soundPath_)});
  c.insert(c.end(), {"-map", "0:v"});
  if (format_) c.insert(c.end(), {"-map", "1:a"});
  c.insert(c.end(), {"-c", "copy", "-metadata", "title=Zephyr Dive"});
  if (preset_ == VideoPreset::Share) {
    c.insert(c.end(), {"-movflags", "+faststart", "-f", "mp4"});
  } else {
    c.insert(c.end(), {"-f", "matroska"});
  }
  c.insert(c.end(), {"-y", AsFile(outputPath_)});
  return c;
}

uint64_t VideoWriter::FirstVideoFrameOf(uint32_t retrace) const {
  if (rate_ == 0) return retrace;
  // Video frame k shows the retrace under way at k / rate seconds, so the
  // first that shows retrace n or a later one is ceil(n * rate * period / clock).
  return wide::MulDivUp(uint64_t(retrace) * uint64_t(rate_), pc::kRetracePeriod, pc::kDotClock);
}

uint64_t VideoWriter::SampleAt(uint32_t retrace) const {
  // Exact, without overflow for any retrace number.
  if (rate_ == 0) return wide::MulDiv(uint64_t(retrace) * uint64_t(format_->rate), pc::kRetracePeriod, pc::kDotClock);
  return wide::MulDiv(FirstVideoFrameOf(retrace), uint64_t(format_->rate), uint64_t(rate_));
}

void VideoWriter::Take(uint32_t n, const pc::Picture& picture) {
  if (failed_ || n < first_ || n > last_) return;
  Paint(picture, canvas_);
  Take(n, canvas_);
}

uint64_t VideoWriter::VideoFramesOf(uint32_t from, uint32_t to) const {
  return FirstVideoFrameOf(to + 1) - FirstVideoFrameOf(from);
}

void VideoWriter::Take(uint32_t n, std::span<const uint8_t> canvas) {
  if (failed_ || n < first_ || n > last_) return;
  if (os::StopRequested()) {
    failed_ = true;  // no new encoder once a stop is asked for
    return;
  }
  if (part_.segment > 0 && (n - first_) / part_.segment != encoding_) {
    // The next part: the encoder of the last one finishes beside it.
    if (encoder_.running()) {
      encoder_.CloseInput();
      finishing_.push_back(std::move(encoder_));
    }
    encoding_ = (n - first_) / part_.segment;
    std::string error;
    bool missing = false;
    if (!StartEncoder(part_.dir + "/" + PartFile(encoding_), part_.threads, error, missing)) {
      std::fprintf(stderr, "zephyrdive-capture: cannot start ffmpeg: %s\n", error.c_str());
      failed_ = true;
      return;
    }
  }
  // At the retrace rate one video frame; at a lower rate some retraces show in
  // none, at a higher one some in several.
  for (uint64_t k = FirstVideoFrameOf(n); k < FirstVideoFrameOf(n + 1); ++k) {
    if (!encoder_.Write(canvas)) {
      failed_ = true;
      return;
    }
    ++videoFramesWritten_;
  }
}

void VideoWriter::WriteSilence(uint64_t samples) {
  if (!audio_ || samples == 0) return;
  std::vector<uint8_t> silence(std::min<uint64_t>(samples, 4096) * sampleBytes_,
                               format_->sixteenBit ? 0 : 0x80);
  while (samples > 0) {
    const uint64_t n = std::min<uint64_t>(samples, silence.size() / sampleBytes_);
    if (std::fwrite(silence.data(), sampleBytes_, n, audio_) != n) {
      if (!audioErrno_) audioErrno_ = errno;
      failed_ = true;
    }
    samples -= n;
  }
}

void VideoWriter::AudioStarts(const pc::AudioFormat& format, uint64_t startSample) {
  if (format_) return;  // one card per run
  format_ = format;
  sampleBytes_ = std::size_t(format.channels) * (format.sixteenBit ? 2 : 1);
  position_ = startSample;
  audio_ = os::OpenFile(audioPath_, "wb");
  if (!audio_) {
    audioErrno_ = errno;
    failed_ = true;
    return;
  }
  // Silence from the first retrace of the range to where the card starts.
  const uint64_t begin = SampleAt(first_);
  uint64_t until = startSample;
  if (last_ != UINT32_MAX) until = std::min(until, SampleAt(last_ + 1));
  if (until > begin) WriteSilence(until - begin);
}

void VideoWriter::Audio(std::span<const uint8_t> samples) {
  if (!audio_ || failed_) return;
  const uint64_t count = samples.size() / sampleBytes_;
  uint64_t from = std::max(position_, SampleAt(first_));
  uint64_t to = position_ + count;
  if (last_ != UINT32_MAX) to = std::min(to, SampleAt(last_ + 1));
  if (to > from) {
    const uint8_t* at = samples.data() + (from - position_) * sampleBytes_;
    if (std::fwrite(at, sampleBytes_, to - from, audio_) != to - from) {
      if (!audioErrno_) audioErrno_ = errno;
      failed_ = true;
    }
  }
  position_ += count;
}

bool VideoWriter::Finish(uint32_t last, std::string& error, bool (*stopped)()) {
  const uint32_t end = std::min(last_, last);
  if (failed_) {
    error = audioErrno_ ? "cannot write the sound beside '" + path_ + "': " + std::strerror(audioErrno_)
                        : "ffmpeg stopped taking frames" + DiskCause();
    Abandon();
    return false;
  }
  if (part_.segment > 0) return FinishParts(error, stopped);
  const uint64_t videoFrames =
      split_.children > 0 ? (end >= first_ ? VideoFramesOf(first_, end) : 0) : videoFramesWritten_;
  if (videoFrames == 0) {
    error = last < first_ ? "--frames: the show ended at retrace " + std::to_string(last) +
                                ", before the first frame asked for"
                          : "--frames: at " + std::to_string(rate_) +
                                " frames a second no frame shows these retraces";
    Abandon();
    return false;
  }
  if (audio_) {
    // The sound ends exactly where the last video frame ends.
    const uint64_t wanted = SampleAt(end + 1) - SampleAt(first_);
    std::fflush(audio_);
    const uint64_t have = uint64_t(std::ftell(audio_)) / sampleBytes_;
    if (have < wanted) WriteSilence(wanted - have);
    bool ok = std::fflush(audio_) == 0 && !failed_;
    ok = std::fclose(audio_) == 0 && ok;
    audio_ = nullptr;
    if (have > wanted) {
      std::error_code failure;
      std::filesystem::resize_file(os::PathOf(audioPath_), wanted * sampleBytes_, failure);
      ok = ok && !failure;
    }
    if (!ok) {
      error = "cannot write the sound beside '" + path_ + "'" + DiskCause();
      Abandon();
      return false;
    }
    // The sound is encoded while the last video frames are.
    if (Stopping(stopped)) return false;
    os::ChildOptions launch;
    launch.argv = SoundCommand();
    launch.endsWithParent = true;
    if (!soundEncoder_.Start(launch, error)) {
      error = "cannot start ffmpeg: " + error;
      Abandon();
      return false;
    }
  }
  if (split_.children > 0) {
    if (!FinishParts(error, stopped) || !JoinParts(end, error)) {
      Abandon();
      return false;
    }
  } else if (!Succeeded(encoder_, "could not encode the video", error, stopped)) {
    return false;
  }
  if (soundEncoder_.running() && !Succeeded(soundEncoder_, "could not encode the sound", error, stopped))
    return false;
  if (Stopping(stopped)) return false;
  os::ChildOptions launch;
  launch.argv = MuxCommand();
  launch.endsWithParent = true;
  os::Child mux;
  if (!mux.Start(launch, error)) {
    error = "cannot start ffmpeg: " + error;
    Abandon();
    return false;
  }
  if (!Succeeded(mux, "could not write '" + path_ + "'", error, stopped)) return false;
  if (!HasVideoFrames(videoFrames, error, stopped)) return false;
  // The video takes the place only of a regular file, or of nothing: never
  // of a link, a device, a pipe or a folder that came to be there meanwhile.
  std::error_code statusError;
  const std::filesystem::file_status there = std::filesystem::symlink_status(os::PathOf(path_), statusError);
  if (std::filesystem::exists(there) && !std::filesystem::is_regular_file(there)) {
    error = "cannot write '" + path_ + "': it is not a regular file";
    Abandon();
    return false;
  }
  // Replaces a file already there, also on Windows.
  std::error_code renameError;
  std::filesystem::rename(os::PathOf(outputPath_), os::PathOf(path_), renameError);
  if (renameError) {
    error = "cannot write '" + path_ + "': " + renameError.message();
    Abandon();
    return false;
  }
  RemoveTemporaries();
  return true;
}

// What ffmpeg wrote is a video of all the video frames: ffprobe counts them.
bool VideoWriter::HasVideoFrames(uint64_t videoFrames, std::string& error, bool (*stopped)()) {
  if (Stopping(stopped)) return false;
  os::ChildOptions launch;
  launch.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                 "stream=nb_read_packets", "-of", "csv=p=0", AsFile(outputPath_)};
  launch.output = os::Io::Pipe;
  launch.endsWithParent = true;
  os::Child probe;
  if (!probe.Start(launch, error)) {
    error = "cannot start ffprobe: " + error;
    Abandon();
    return false;
  }
  std::string said = probe.ReadAll();
  const int status = probe.Wait(stopped);
  if (Stopping(stopped)) return false;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ',')) said.pop_back();
  const std::string want = std::to_string(videoFrames);
  if (status == 0 && said == want) return true;
  error = "ffmpeg wrote no video of the " + want + " frames (ffprobe finds " +
          (status != 0 || said.empty() ? std::string("no video in it") : said + " frames") + ")";
  Abandon();
  return false;
}

// Once a stop is asked for, no further ffmpeg is started: the capture is
// ending anyway, and under Wine a process started just as the console's stop
// event arrives can hang in its start.
bool VideoWriter::Stopping(bool (*stopped)()) {
  if (!stopped || !stopped()) return false;
  Abandon();
  return true;
}

bool VideoWriter::Succeeded(os::Child& child, const std::string& failure, std::string& error,
                            bool (*stopped)()) {
  const int status = child.Wait(stopped);
  if (stopped && stopped()) {
    Abandon();
    return false;
  }
  if (status != 0) {
    error = "ffmpeg " + failure + " (status " + std::to_string(status) + ")" + DiskCause();
    Abandon();
    return false;
  }
  return true;
}

bool VideoWriter::FinishParts(std::string& error, bool (*stopped)()) {
  if (encoder_.running()) finishing_.push_back(std::move(encoder_));
  // The captures that encode, or a part's encoders: every one must succeed.
  std::vector<os::Child>& waited = split_.children > 0 ? children_ : finishing_;
  int failed = 0, first = -1;
  bool killed = false;
  for (std::size_t i = 0; i < waited.size(); ++i) {
    const int status = waited[i].Wait(stopped);
    if (stopped && stopped()) return false;
    if (status != 0 && failed == 0) failed = status, first = int(i), killed = waited[i].endedBySignal();
  }
  waited.clear();
  // The parts' captures ran the show from its files: changed meanwhile,
  // they may have run different shows.
  if (split_.children > 0 && FolderState(split_.data) != dataState_) {
    error = "the show's files in '" + (split_.data.empty() ? std::string(".") : split_.data) +
            "' changed during the capture; the parts of the video would not be of one show";
    return false;
  }
  if (failed == 0) return true;
  if (split_.children == 0) {
    error = "ffmpeg could not encode the video (status " + std::to_string(failed) + ")" + DiskCause();
    return false;
  }
  // What the first capture that failed said, without its name; the lines of
  // its encoders are theirs, not its own.
  const std::string name = "zephyrdive-capture: ";
  std::string said, encoder;
  if (std::FILE* f = os::OpenFile(ChildErrors(first), "r")) {
    char line[512];
    while (said.empty() && std::fgets(line, sizeof line, f)) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.rfind(name, 0) == 0) {
        said = text.substr(name.size());
      } else if (encoder.empty()) {
        encoder = text;
      }
    }
    std::fclose(f);
  }
  refused_ = failed == os::kExitSystemRefused && !killed;
  if (!said.empty()) {
    error = said;
  } else if (killed) {
    error = "a capture encoding a part of the video was ended by signal " + std::to_string(failed - 128) +
            (failed == os::kExitSignal + 9 ? " (killed)" : "");
  } else {
    error = "a capture encoding a part of the video failed (status " + std::to_string(failed) + ")" + DiskCause();
    if (!encoder.empty()) error += "; its ffmpeg said: " + encoder;
  }
  return false;
}

std::string VideoWriter::DiskCause() const {
  const std::string dir = part_.segment > 0 ? part_.dir : tempDir_;
  if (dir.empty()) return {};
  // Less than a video frame's worth left: what was written filled it.
  std::error_code error;
  const std::filesystem::space_info room = std::filesystem::space(os::PathOf(dir), error);
  if (error || room.available >= (std::uintmax_t(1) << 20)) return {};
  const std::string folder = os::Utf8(os::PathOf(dir).parent_path());
  return ": the disk of '" + (folder.empty() ? std::string(".") : folder) + "' is full (no space left on device)";
}

bool VideoWriter::JoinParts(uint32_t end, std::string& error) {
  // Each part's video frames start at time 0; ffmpeg's concat places each
  // after the duration given before it. The durations are given so that their
  // sums are the parts' exact start times rounded to microseconds, far finer
  // than a video frame, so no video frame moves.
  const uint64_t firstVideoFrame = FirstVideoFrameOf(first_);
  auto micros = [&](uint64_t videoFrame) {
    // numerator / denominator rounded: (2 numerator + denominator) / (2 denominator).
    const uint64_t denominator = rate_ ? uint64_t(rate_) : uint64_t(pc::kDotClock);
    const uint64_t perVideoFrame = rate_ ? 1 : uint64_t(pc::kRetracePeriod);
    const wide::U128 twice = wide::Mul((videoFrame - firstVideoFrame) * 1'000'000, 2 * perVideoFrame);
    return wide::Div(wide::Add(twice, denominator), 2 * denominator);
  };
  std::string list = "ffconcat version 1.0\n";
  for (uint32_t part = 0; uint64_t(part) * split_.segment <= end - first_; ++part) {
    const uint32_t from = first_ + part * split_.segment;
    const uint32_t to = std::min<uint64_t>(uint64_t(from) + split_.segment - 1, end);
    if (VideoFramesOf(from, to) == 0) continue;
    const std::string name = PartFile(part);
    std::error_code ignored;
    if (std::filesystem::file_size(os::PathOf(tempDir_ + "/" + name), ignored) == 0 || ignored) {
      error = "a part of the video is missing (retraces " + std::to_string(from) + " to " + std::to_string(to) + ")" +
              DiskCause();
      return false;
    }
    const uint64_t duration = micros(FirstVideoFrameOf(to + 1)) - micros(FirstVideoFrameOf(from));
    char line[96];
    std::snprintf(line, sizeof line, "file %s\nduration %llu.%06llu\n", name.c_str(),
                  static_cast<unsigned long long>(duration / 1'000'000),
                  static_cast<unsigned long long>(duration % 1'000'000));
    list += line;
  }
  std::FILE* f = os::OpenFile(tempDir_ + "/parts.ffconcat", "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(list.data(), 1, list.size(), f) == list.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) {
    error = "cannot write beside '" + path_ + "'";
    return false;
  }
  joined_ = true;
  return true;
}

void VideoWriter::Abandon() {
  // Each ends its process group (a capture of a part with its encoders),
  // all asked at once.
  for (std::vector<os::Child>* children : {&children_, &finishing_})
    for (os::Child& child : *children) child.Send(os::Signal::Terminate);
  children_.clear();
  finishing_.clear();
  encoder_.End();
  soundEncoder_.End();
  if (audio_) std::fclose(audio_);
  audio_ = nullptr;
  RemoveTemporaries();
}

void VideoWriter::RemoveTemporaries() {
  // Right after a stop the captures of the parts, ended a moment ago, and
  // their encoders may still hold files there while they go: the folder is
  // removed until it is gone. Once it is gone, nothing can be written into it.
  work_.Remove();
  tempDir_.clear();
}
