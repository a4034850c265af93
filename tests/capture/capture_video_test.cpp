// The video export of the capture tool, checked by decoding its files with
// ffmpeg: every video frame must be the log's picture of that retrace, on the
// 640x400 canvas, and the sound must cover exactly the video frames written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "look/look.h"
#include "os/files.h"
#include "os/process.h"
#include "os/system.h"
#include "support/reference_crc.h"
#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 400;
constexpr std::size_t kVideoFrameBytes = std::size_t(kWidth) * kHeight * 3;

struct Result {
  int status = -1;
  std::string output;  // standard output, or standard error when asked
};

// Runs argv without a shell, with `env` entries ("NAME=value") replacing the
// inherited ones. Standard output (or standard error) goes to `sink` as it
// arrives, or into the result.
Result Spawned(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
           bool readErrors = false,
           const std::function<void(std::span<const uint8_t>)>& sink = {}) {
  os::ChildOptions launch;
  launch.argv = argv;
  (readErrors ? launch.errors : launch.output) = os::Io::Pipe;
  if (readErrors) launch.output = os::Io::Null;
  for (const std::string& e : env) launch.environment.emplace_back(e.substr(0, e.find('=')), e.substr(e.find('=') + 1));
  os::Child child;
  std::string error;
  Result result;
  if (!child.Start(launch, error)) return result;
  std::string chunk;
  while (child.Read(chunk, std::chrono::milliseconds(100))) {
    if (sink) {
      sink(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
    } else {
      result.output += chunk;
    }
    chunk.clear();
  }
  const int status = child.Wait();
  result.status = child.endedBySignal() ? -1 : status;
  return result;
}

bool HaveFfmpeg() { return Spawned({"ffmpeg", "-version"}).status == 0; }

struct LogLine {
  std::string mode;
  uint32_t crc = 0;
};

struct Log {
  std::map<uint32_t, LogLine> retraces;
  uint32_t last = 0;  // the retrace of the exit line
  uint32_t end = 0;   // the last retrace of the run (later when the screen is held)
};

Log ReadLog(const std::string& path) {
  Log log;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if (line.rfind("# ", 0) == 0) {
      std::string hash, what;
      uint32_t n = 0;
      fields >> hash >> n >> what;
      if (what == "exit") log.last = n;
      continue;
    }
    uint32_t n = 0;
    std::string mode, order, row, volume, key, crc;
    fields >> n >> mode >> order >> row >> volume >> key >> crc;
    log.retraces[n] = {mode, uint32_t(std::stoul(crc, nullptr, 16))};
    log.end = n;
  }
  return log;
}

// The native pictures of the text retraces, by the CRC the log gives them.
using TextPictures = std::map<uint32_t, std::vector<uint8_t>>;

// What the log would say for a video frame of the canvas: the native
// picture's CRC, after checking that the video frame is that picture as the
// canvas shows it.
uint32_t NativeCrc(const std::vector<uint8_t>& videoFrame, const LogLine& line, const TextPictures& text) {
  const std::string& mode = line.mode;
  if (mode == "text") {
    // 720x400 on the canvas: the first eight dots of each nine-dot cell.
    const auto it = text.find(line.crc);
    if (it == text.end() || it->second.size() != 720u * 400 * 3) return 0xFFFFFFFFu;
    for (std::size_t cell = 0; cell < 80u * 400; ++cell)
      if (std::memcmp(&videoFrame[cell * 24], &it->second[cell * 27], 24) != 0) return 0xFFFFFFFFu;
    return ReferenceCrc32(it->second);
  }
  if (mode == "vesa") return ReferenceCrc32(videoFrame);
  std::vector<uint8_t> native;
  native.reserve(320 * 200 * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &videoFrame[(std::size_t(y) * kWidth + x) * 3];
      const uint8_t* q = &videoFrame[(std::size_t(y & ~1) * kWidth + (x & ~1)) * 3];
      if (std::memcmp(p, q, 3) != 0) return 0xFFFFFFFFu;  // not pixel-doubled
      if (!(y & 1) && !(x & 1)) native.insert(native.end(), p, p + 3);
    }
  }
  return ReferenceCrc32(native);
}

std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream,
                                         const std::string& entries) {
  const Result r = Spawned({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                        entries, "-of", "default=noprint_wrappers=1", "file:" + file});
  std::map<std::string, std::string> values;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The sound of the run as --wav wrote it.
struct Wav {
  int rate = 0, channels = 0, bits = 0;
  std::vector<uint8_t> data;
  std::size_t sampleBytes() const { return std::size_t(channels * bits / 8); }
};

Wav ReadWav(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  Wav w;
  if (bytes.size() < 44) return w;
  auto u = [&](int at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
  };
  w.channels = int(u(22, 2));
  w.rate = int(u(24, 4));
  w.bits = int(u(34, 2));
  w.data.assign(bytes.begin() + 44, bytes.end());
  return w;
}

uint64_t SampleAt(uint64_t retrace, uint64_t rate) { return retrace * rate * 359200 / 25175000; }

std::vector<uint8_t> DecodeSound(const std::string& file, const Wav& like) {
  const std::string format = like.bits == 8 ? "u8" : "s16le";
  std::vector<uint8_t> pcm;
  Spawned({"ffmpeg", "-v", "error", "-i", "file:" + file, "-map", "0:a", "-f", format, "-ac",
       std::to_string(like.channels), "pipe:1"},
      {}, false, [&](std::span<const uint8_t> b) { pcm.insert(pcm.end(), b.begin(), b.end()); });
  return pcm;
}

// What a video capture given no answer pace and no hold runs: a second for
// each dialogue key, three seconds of the exit screen.
const std::vector<std::string> kVideoRun = {"--answer-pace", "70", "--hold", "210"};

struct Capture {
  std::string dir, video, log, wav;
  std::vector<std::string> run;  // the options for another run of the same retraces
  Result result;
};

// `run`, when given, goes to the capture too; else it takes its defaults.
Capture RunVideoCapture(const std::string& name, const std::string& fileName,
                        const std::vector<std::string>& extra,
                        const std::optional<std::vector<std::string>>& run = {}) {
  Capture c;
  c.dir = TestDirectory(name);
  c.video = c.dir + "/" + fileName;
  c.log = c.dir + "/log.txt";
  c.wav = c.dir + "/sound.wav";
  c.run = run.value_or(kVideoRun);
  std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--log", c.log,
                                   "--wav",    c.wav,    "--video",   c.video};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (run) argv.insert(argv.end(), run->begin(), run->end());
  c.result = Spawned(argv, {}, true);
  return c;
}

// The text pictures of retraces [first, last] as the capture's PNGs give
// them (each picture decoded by ffmpeg once), from a second run of the same
// retraces.
TextPictures ReadTextPictures(const Capture& c, const Log& log, uint32_t first, uint32_t last,
                              const std::string& name) {
  TextPictures pictures;
  const std::string dir = TestDirectory(name);
  std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--png", dir, "--frames",
                                   std::to_string(first) + "-" + std::to_string(last)};
  argv.insert(argv.end(), c.run.begin(), c.run.end());
  EXPECT_EQ(Spawned(argv).status, 0);
  for (const auto& [n, line] : log.retraces) {
    if (n < first || n > last || line.mode != "text" || pictures.count(line.crc)) continue;
    char file[32];
    std::snprintf(file, sizeof file, "/%06u.png", n);
    const Result raw = Spawned({"ffmpeg", "-v", "error", "-i", "file:" + dir + file, "-f", "rawvideo",
                                "-pix_fmt", "rgb24", "pipe:1"});
    pictures[line.crc].assign(raw.output.begin(), raw.output.end());
  }
  return pictures;
}

// Decodes the video and checks each video frame against the log from `first` to
// `last`, video frame k showing retrace retraceOf(k) (by default first + k);
// returns the number of video frames.
uint32_t CheckVideoFramesAgainstLog(const Capture& c, uint32_t first, uint32_t last,
                               const std::function<uint32_t(uint32_t)>& retraceOf = {}) {
  const Log log = ReadLog(c.log);
  const TextPictures text =
      ReadTextPictures(c, log, first, last, fs::path(c.dir).filename().string() + "-text");
  uint32_t k = 0, mismatches = 0;
  std::vector<uint8_t> videoFrame;
  videoFrame.reserve(kVideoFrameBytes);
  Spawned({"ffmpeg", "-v", "error", "-i", "file:" + c.video, "-map", "0:v", "-f", "rawvideo",
       "-pix_fmt", "rgb24", "pipe:1"},
      {}, false, [&](std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
          const std::size_t take = std::min(bytes.size(), kVideoFrameBytes - videoFrame.size());
          videoFrame.insert(videoFrame.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(take));
          bytes = bytes.subspan(take);
          if (videoFrame.size() < kVideoFrameBytes) break;
          const uint32_t n = retraceOf ? retraceOf(k) : first + k;
          const auto it = log.retraces.find(n);
          if (it == log.retraces.end() || NativeCrc(videoFrame, it->second, text) != it->second.crc) {
            if (++mismatches <= 3) ADD_FAILURE() << "video frame " << k << " is not the log's retrace " << n;
          }
          ++k;
          videoFrame.clear();
        }
      });
  EXPECT_TRUE(videoFrame.empty()) << "a partial frame at the end";
  return k;
}

std::size_t SilentLead(const std::vector<uint8_t>& pcm, const Wav& wav) {
  const uint8_t silence = wav.bits == 8 ? 0x80 : 0x00;
  std::size_t k = 0;
  while (k < pcm.size() && pcm[k] == silence) ++k;
  return k / wav.sampleBytes();
}

// The video's sound is the run's stream placed at its sample positions: silence
// before the card started, the stream, silence to the end of the last video
// frame, exactly as long as the video frames [first, last]. `streamStart` is
// the run's sample where the stream began: found from a capture that starts at
// retrace 0 (its silent lead-in is the wait for the card plus the stream's own
// silent start), then given for later ranges.
void CheckSound(const Capture& c, uint32_t first, uint32_t last, std::optional<uint64_t>& streamStart,
                std::optional<uint64_t> samples = {}) {
  const Wav wav = ReadWav(c.wav);
  const auto audio = Probe(c.video, "a:0", "stream=codec_name,sample_rate");
  if (wav.data.empty()) {
    EXPECT_TRUE(audio.empty()) << "a sound track although the show played nothing";
    return;
  }
  ASSERT_EQ(audio.count("sample_rate"), 1u) << "no sound track";
  EXPECT_EQ(std::stoi(audio.at("sample_rate")), wav.rate);
  const std::vector<uint8_t> pcm = DecodeSound(c.video, wav);
  const std::size_t sb = wav.sampleBytes();
  const uint64_t trackStart = SampleAt(first, wav.rate);
  const uint64_t want = samples ? *samples : SampleAt(last + 1, wav.rate) - trackStart;
  ASSERT_EQ(pcm.size(), want * sb) << "the sound does not end with the last video frame";
  if (!streamStart) {
    ASSERT_EQ(first, 0u);
    const std::size_t lead = SilentLead(pcm, wav), wavLead = SilentLead(wav.data, wav);
    if (lead * sb == pcm.size()) return;  // no sound yet within these video frames
    ASSERT_GE(lead, wavLead);
    streamStart = lead - wavLead;
  }
  const uint8_t silence = wav.bits == 8 ? 0x80 : 0x00;
  for (uint64_t i = 0; i < pcm.size(); ++i) {
    const uint64_t run = trackStart * sb + i;  // byte of the run's sample stream
    const uint64_t begin = *streamStart * sb;
    const uint8_t expected =
        run >= begin && run - begin < wav.data.size() ? wav.data[run - begin] : silence;
    if (pcm[i] != expected) {
      ADD_FAILURE() << "sound differs from the run's stream at track byte " << i;
      break;
    }
  }
}

TEST(CaptureVideo, VideoFramesAreTheLogsPicturesAndTheSoundFitsThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // A name that a shell or ffmpeg would take apart.
  const std::string name = "-y 'a;b' $HOME:x.mkv";
  // The dialogue, paced at 70 retraces a key, and the start of the show.
  const Capture whole = RunVideoCapture("video-whole", name, {"--frames", "0-299"});
  ASSERT_EQ(whole.result.status, 0) << whole.result.output;
  EXPECT_EQ(whole.result.output.find("retraces/s"), std::string::npos)
      << "progress line although standard error is no terminal";
  ASSERT_TRUE(fs::exists(whole.video));
  for (const auto& entry : fs::directory_iterator(whole.dir))
    EXPECT_EQ(entry.path().filename().string().rfind(".zephyrdive", 0), std::string::npos)
        << "work files left: " << entry.path();

  const auto v = Probe(whole.video, "v:0", "stream=codec_name,profile,pix_fmt,width,height,sample_aspect_ratio");
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("profile"), "High 4:4:4 Predictive");
  EXPECT_EQ(v.at("pix_fmt"), "gbrp");
  EXPECT_EQ(v.at("width"), "640");
  EXPECT_EQ(v.at("height"), "400");
  EXPECT_EQ(v.at("sample_aspect_ratio"), "5:6");

  const Log log = ReadLog(whole.log);
  const uint32_t last = std::min<uint32_t>(299, log.end);
  // The video opens on the text screen, a picture like any other, for the
  // four keys' waits; the show's first picture follows them.
  ASSERT_EQ(log.retraces.at(0).mode, "text");
  EXPECT_NE(log.retraces.at(0).crc, 0u);
  EXPECT_EQ(log.retraces.at(280).mode, "text");
  EXPECT_EQ(log.retraces.at(281).mode, "13h");
  EXPECT_EQ(CheckVideoFramesAgainstLog(whole, 0, last), last + 1);
  // Matroska keeps milliseconds: each video frame within half a millisecond of
  // n / fps.
  const Result times = Spawned({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "packet=pts_time", "-of", "csv=p=0", "file:" + whole.video});
  std::istringstream in(times.output);
  uint32_t n = 0;
  for (std::string t; std::getline(in, t); ++n)
    EXPECT_NEAR(std::stod(t), n * 359200.0 / 25175000.0, 0.0005) << "video frame " << n;
  EXPECT_EQ(n, last + 1);
  std::optional<uint64_t> streamStart;
  CheckSound(whole, 0, last, streamStart);
  // The sound file of the run ends with the held screen's last retrace.
  const Wav wav = ReadWav(whole.wav);
  EXPECT_EQ(wav.data.size(), SampleAt(log.end + 1, wav.rate) * wav.sampleBytes());

  // The end of the show and the exit screen held after it, asked for beyond
  // them: the same video frames and samples of the run, the sound ending with
  // the last video frame; in FFV1 from one encoder on one thread.
  EXPECT_EQ(log.end, log.last + 210);
  EXPECT_EQ(log.retraces.at(log.end).mode, "text");
  const uint32_t from = log.last > 29 ? log.last - 29 : 0;
  const Capture tail = RunVideoCapture("video-tail", "tail.mkv",
                                       {"--frames", std::to_string(from) + "-" + std::to_string(log.end + 50),
                                        "--video-preset", "ffv1", "--single-thread"});
  ASSERT_EQ(tail.result.status, 0) << tail.result.output;
  EXPECT_EQ(Probe(tail.video, "v:0", "stream=codec_name").at("codec_name"), "ffv1");
  EXPECT_EQ(CheckVideoFramesAgainstLog(tail, from, log.end), log.end - from + 1);
  CheckSound(tail, from, log.end, streamStart);
}

// At 60 video frames a second, video frame k shows the retrace on the screen at
// k / 60 s (about six of every seven are kept), and the sound is the same
// stream cut to the video frames: k / 60 s long. Unpaced, so that the retraces
// dropped differ from their neighbours.
TEST(CaptureVideo, SixtyVideoFramesASecondShowTheRetraceOnTheScreen) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Capture c = RunVideoCapture("video-60", "sixty.mkv", {"--frames", "0-119", "--video-rate", "60"},
                                    std::vector<std::string>{"--answer-pace", "0", "--hold", "0"});
  ASSERT_EQ(c.result.status, 0) << c.result.output;
  const Log log = ReadLog(c.log);
  ASSERT_GE(log.last, 119u);
  // The retrace of video frame k: retrace n lasts from n * 359,200 /
  // 25,175,000 s to the next one's start.
  const std::map<uint32_t, uint32_t> kept = {{0, 0}, {5, 5}, {6, 7}, {11, 12}, {12, 14},
                                             {59, 68}, {60, 70}, {102, 119}};
  for (uint32_t dropped : {6u, 13u})  // so that keeping the neighbour is not the same picture
    EXPECT_NE(log.retraces.at(dropped).crc, log.retraces.at(dropped + 1).crc);
  const uint32_t videoFrames = CheckVideoFramesAgainstLog(c, 0, 119, [&](uint32_t k) {
    const auto it = kept.find(k);
    return it != kept.end() ? it->second : uint32_t(uint64_t(k) * 25175000 / (60 * 359200));
  });
  EXPECT_EQ(videoFrames, 103u);  // those that begin before retrace 120 does
  EXPECT_EQ(Probe(c.video, "v:0", "stream=r_frame_rate").at("r_frame_rate"), "60/1");
  const Wav wav = ReadWav(c.wav);
  std::optional<uint64_t> streamStart;
  CheckSound(c, 0, 119, streamStart, uint64_t(videoFrames) * uint64_t(wav.rate) / 60);
}

TEST(CaptureVideo, SharePresetIsSquarePixelH264InMp4) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const Capture c = RunVideoCapture("video-share", "share.mp4",
                                    {"--frames", "0-29", "--video-preset", "share"});
  ASSERT_EQ(c.result.status, 0) << c.result.output;
  const auto v = Probe(c.video, "v:0",
                       "stream=codec_name,width,height,pix_fmt,sample_aspect_ratio,r_frame_rate");
  EXPECT_EQ(v.at("codec_name"), "h264");
  EXPECT_EQ(v.at("width"), "1600");
  EXPECT_EQ(v.at("height"), "1200");
  EXPECT_EQ(v.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(v.at("sample_aspect_ratio"), "1:1");
  EXPECT_EQ(v.at("r_frame_rate"), "125875/1796");
  if (!ReadWav(c.wav).data.empty()) {
    EXPECT_EQ(Probe(c.video, "a:0", "stream=codec_name")["codec_name"], "aac");
  }
  // Fast start: the index comes before the media data.
  const std::vector<uint8_t> bytes = ReadFile(c.video);
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_NE(text.find("moov"), std::string::npos);
  EXPECT_LT(text.find("moov"), text.find("mdat"));
}

// An encoder that fails: the capture says so, and leaves no file behind,
// whether one encoder takes the video frames or several captures' encoders do.
// Raw RGB24 video frames of w x h through ffmpeg: `input` (a file, or raw video
// frames given as `raw`) decoded or converted with `filters`.
std::vector<uint8_t> FfmpegRgb(const std::vector<std::string>& input, const std::string& filters = "null") {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-vf", filters, "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  const Result r = Spawned(argv);
  return std::vector<uint8_t>(r.output.begin(), r.output.end());
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// The share video with the VGA look: each video frame is the look of the show's
// picture of that retrace at 1600x1200, as closely as H.264 keeps it. The
// codec's own loss is measured on the reference itself: the same video frame in
// 4:2:0 and back (which the phosphor stripes suffer from most), then x264 at
// CRF 14 on top.
TEST(CaptureVideo, ShareVideoWithTheVgaLookIsTheLookOfEachPicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr int kW = 1600, kH = 1200;
  constexpr std::size_t kBytes = std::size_t(kW) * kH * 3;
  // The dialogue's text, the fire tunnel (13h) and the 640x400 picture.
  for (const uint32_t first : {0u, 4600u, 5200u}) {
    const std::string range = std::to_string(first) + "-" + std::to_string(first + 2);
    const Capture c = RunVideoCapture("video-look-" + std::to_string(first), "look.mp4",
                                      {"--frames", range, "--video-preset", "share", "--video-look", "vga"});
    ASSERT_EQ(c.result.status, 0) << c.result.output;
    const auto v = Probe(c.video, "v:0", "stream=width,height,sample_aspect_ratio");
    EXPECT_EQ(v.at("width"), "1600");
    EXPECT_EQ(v.at("height"), "1200");
    EXPECT_EQ(v.at("sample_aspect_ratio"), "1:1");
    const std::vector<uint8_t> videoFrames = FfmpegRgb({"-i", "file:" + c.video});
    ASSERT_EQ(videoFrames.size(), 3 * kBytes);
    // The show's own picture of the last retrace, from the capture's PNG.
    const std::string pngs = TestDirectory("video-look-png-" + std::to_string(first));
    std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--png", pngs, "--frames",
                                     std::to_string(first + 2) + "-" + std::to_string(first + 2)};
    argv.insert(argv.end(), c.run.begin(), c.run.end());
    ASSERT_EQ(Spawned(argv).status, 0);
    char file[32];
    std::snprintf(file, sizeof file, "/%06u.png", first + 2);
    const auto size = Probe(pngs + file, "v:0", "stream=width,height");
    pc::Picture picture;
    picture.width = std::stoi(size.at("width"));
    picture.height = std::stoi(size.at("height"));
    picture.rgb = FfmpegRgb({"-i", "file:" + pngs + file});
    ASSERT_EQ(picture.rgb.size(), std::size_t(picture.width) * picture.height * 3);

    std::vector<uint8_t> reference(kBytes);
    pc::VgaLookReference(picture, kW, kH, reference);
    const std::string raw = pngs + "/reference.rgb";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(reference.data()), kBytes);
    const std::vector<std::string> rawInput = {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
                                               "1600x1200", "-i", "file:" + raw};
    const std::vector<uint8_t> subsampled = FfmpegRgb(rawInput, "format=yuv420p");
    const std::vector<uint8_t> last(videoFrames.end() - std::ptrdiff_t(kBytes), videoFrames.end());
    const double codec = Psnr(subsampled, last), whole = Psnr(reference, last);
    std::printf("retrace %u: %.1f dB against the reference in 4:2:0, %.1f dB against the reference, "
                "%.1f dB for 4:2:0 alone\n",
                first + 2, codec, whole, Psnr(reference, subsampled));
    EXPECT_GT(codec, 40.0) << first;
    EXPECT_GT(whole, 28.0) << first;
    // Not the sharp picture merely scaled: that is far from the look.
    const std::vector<uint8_t> sharp = FfmpegRgb(
        {"-i", "file:" + pngs + file}, "scale=1600:1200:flags=neighbor");
    EXPECT_LT(Psnr(sharp, last), codec - 10) << first;
  }
}

TEST(CaptureVideo, TheVgaLookIsOnlyForTheShareVideoAndScreenshots) {
  const std::string dir = TestDirectory("video-look-refused");
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const Case cases[] = {
      {{"--video", dir + "/a.mkv", "--video-look", "vga"}, "--video-look vga is for --video-preset share"},
      {{"--video", dir + "/a.mkv", "--video-preset", "lossless", "--video-look", "vga"}, "--video-look vga is for"},
      {{"--video", dir + "/a.mkv", "--video-preset", "ffv1", "--video-look", "vga"}, "--video-look vga is for"},
      {{"--video", dir + "/a.mp4", "--video-preset", "share", "--video-look", "crt"}, "not 'crt'"},
      {{"--video-look", "vga", "--log", dir + "/log.txt"}, "--video-look needs --video"},
      {{"--screenshot-look", "vga", "--log", dir + "/log.txt"}, "--screenshot-look needs --screenshot"},
      {{"--screenshot", "5", dir + "/a.png", "--screenshot-look", "round"}, "not 'round'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const Result r = Spawned(argv, {}, true);
    EXPECT_EQ(r.status, 64) << c.message;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

// A screenshot with the look: the look of the sharp screenshot's picture.
TEST(CaptureVideo, AScreenshotWithTheVgaLookIsTheLookOfThePicture) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = TestDirectory("screenshot-look");
  for (const char* look : {"sharp", "vga"}) {
    const Result r = Spawned({ZD_CAPTURE, "--data", ZD_DATA_DIR, "--screenshot", "4600",
                              dir + "/" + look + ".png", "--screenshot-look", look, "--max-retraces", "4600"});
    ASSERT_EQ(r.status, 124) << look;
  }
  pc::Picture picture;
  picture.width = 320;
  picture.height = 200;
  picture.rgb = FfmpegRgb({"-i", "file:" + dir + "/sharp.png"});
  ASSERT_EQ(picture.rgb.size(), 320u * 200 * 3);
  const auto size = Probe(dir + "/vga.png", "v:0", "stream=width,height");
  EXPECT_EQ(size.at("width"), "1280");
  EXPECT_EQ(size.at("height"), "960");
  const std::vector<uint8_t> shot = FfmpegRgb({"-i", "file:" + dir + "/vga.png"});
  std::vector<uint8_t> reference(1280u * 960 * 3);
  pc::VgaLookReference(picture, 1280, 960, reference);
  ASSERT_EQ(shot.size(), reference.size());
  int worst = 0;
  for (std::size_t i = 0; i < shot.size(); ++i) worst = std::max(worst, std::abs(int(shot[i]) - int(reference[i])));
  EXPECT_LE(worst, 1);
}

TEST(CaptureVideo, AFailingEncoderIsAnErrorAndLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "its failing ffmpeg is a shell script";
#endif
  const std::string dir = TestDirectory("video-failing-ffmpeg");
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  fs::create_symlink(bin + "/ffmpeg", bin + "/ffprobe");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--single-thread"}}) {
    std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--video", dir + "/out.mkv",
                                     "--frames", "0-99"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const Result r = Spawned(argv, {"PATH=" + bin}, true);
    EXPECT_EQ(r.status, 74) << r.output;
    EXPECT_NE(r.output.find("ffmpeg"), std::string::npos) << r.output;
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename(), "bin") << "left behind: " << entry.path();
  }
}

// An ffmpeg that takes everything and ends well but writes no video: the
// capture counts the video frames of the final file before it takes it.
TEST(CaptureVideo, AFinalFileWithoutTheVideoFramesIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "its ffmpeg is a shell script";
#endif
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = TestDirectory("video-no-video");
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nfor last; do :; done\n/bin/cat >/dev/null\n"
                                    "echo 'not a video' >\"${last#file:}\"\n";
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::optional<std::string> ffprobe = os::FindOnPath("ffprobe");
  ASSERT_TRUE(ffprobe);
  fs::create_symlink(*ffprobe, bin + "/ffprobe");
  std::ofstream(dir + "/out.mkv") << "an earlier video";
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--single-thread"}}) {
    std::vector<std::string> argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--video", dir + "/out.mkv",
                                     "--frames", "300-330"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const Result r = Spawned(argv, {"PATH=" + bin}, true);
    EXPECT_EQ(r.status, 74) << r.output;
    EXPECT_NE(r.output.find("no video of the 31 frames"), std::string::npos) << r.output;
    std::ifstream in(dir + "/out.mkv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier video");
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "out.mkv")
          << "left behind: " << entry.path();
  }
}

// A file of /proc, or nothing: a process that ends while it is read makes
// the read fail (ESRCH), which the stream library reports by throwing.
std::string ReadProcessFile(const fs::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  } catch (const std::exception&) {
    return {};
  }
}

// The processes whose environment holds `mark` (those a run started, and
// theirs), where the system lists them in /proc; nullopt elsewhere.
std::optional<std::vector<std::string>> ProcessesMarked(const std::string& mark) {
  if (!fs::exists("/proc/self/environ")) return std::nullopt;
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadProcessFile(entry.path() / "environ").find(mark) == std::string::npos) continue;
    std::string line = ReadProcessFile(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    found.push_back(name + ": " + line);
  }
  return found;
}

// An ffmpeg that never reads its video frames: SIGINT, SIGTERM and SIGHUP each
// end the capture at once, as a stop, with no temporary folder and no child
// process left, whether one encoder takes the video frames or several captures'
// encoders do (on a machine with four or more processors). Killed outright, the
// capture cannot clean up its folder, but its children still end.
TEST(CaptureVideo, ASignalEndsACaptureWhoseEncoderNeverReads) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sends no signals to other programs: a stop comes from their own console";
#endif
  const std::string dir = TestDirectory("video-stuck-ffmpeg");
  const std::string bin = dir + "/bin";
  fs::create_directories(bin);
  fs::create_symlink(ZD_STAND_IN, bin + "/ffmpeg");
  fs::create_symlink(ZD_STAND_IN, bin + "/ffprobe");
  struct Case {
    os::Signal signal;
    int status;
    const char* name;
  };
  int run = 0;
  for (const Case& c : {Case{os::Signal::Interrupt, 130, "SIGINT"}, Case{os::Signal::Terminate, 143, "SIGTERM"},
                        Case{os::Signal::HangUp, 129, "SIGHUP"}, Case{os::Signal::Kill, 137, "SIGKILL"}}) {
    for (const char* threads : {"", "--single-thread"}) {
      const std::string where = dir + "/run-" + std::to_string(run++);
      const std::string seen = where + "/seen";
      fs::create_directories(seen);
      const std::string mark = "zd-stuck-" + std::to_string(os::ProcessId()) + "-" + std::to_string(run);
      os::ChildOptions launch;
      launch.argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--video", where + "/out.mkv"};
      if (*threads) launch.argv.emplace_back(threads);
      launch.output = os::Io::Null;
      launch.errors = os::Io::Pipe;
      launch.environment = {{"PATH", bin}, {"ZD_STAND_IN", "hang"}, {"ZD_STAND_IN_SEEN", seen},
                          {"ZD_TEST_MARK", mark}};
      const std::string label = std::string(c.name) + (*threads ? " with one thread" : "");
      os::Child capture;
      std::string error, said;
      ASSERT_TRUE(capture.Start(launch, error)) << error;
      // Once an encoder runs, the video frames back up behind it.
      for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
           fs::is_empty(seen) && std::chrono::steady_clock::now() < until;)
        capture.Read(said, std::chrono::milliseconds(20));
      ASSERT_FALSE(fs::is_empty(seen)) << label << ": no encoder started: " << said;
      for (int i = 0; i < 15; ++i) capture.Read(said, std::chrono::milliseconds(20));
      capture.Send(c.signal);
      const auto sent = std::chrono::steady_clock::now();
      const std::optional<int> status = capture.WaitFor(std::chrono::seconds(20));
      ASSERT_TRUE(status) << label << ": still running 20 s after the signal";
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5)) << label;
      while (capture.Read(said, std::chrono::milliseconds(0))) {
      }
      EXPECT_EQ(*status, c.status) << label << ": " << said;
      const bool killed = c.signal == os::Signal::Kill;
      EXPECT_EQ(capture.endedBySignal(), killed) << label << ": " << said;
      if (!killed) {
        EXPECT_NE(said.find("stopped"), std::string::npos) << label << ": " << said;
        for (const auto& entry : fs::directory_iterator(where))
          EXPECT_EQ(entry.path().filename(), "seen") << label << ": left behind: " << entry.path();
      }
      // A child tied to the capture gets its signal as the capture goes; on a
      // loaded machine (a sanitizer build among others) it may take seconds
      // to end.
      std::optional<std::vector<std::string>> left = ProcessesMarked(mark);
      for (int i = 0; left && !left->empty() && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = ProcessesMarked(mark);
      }
      if (left)
        for (const std::string& process : *left) ADD_FAILURE() << label << ": still running: " << process;
    }
  }
}

// An encoder that neither reads nor heeds SIGTERM is given a grace time
// when the capture stops; a second Ctrl+C ends it at once, and the capture
// still cleans up.
TEST(CaptureVideo, ASecondSignalEndsADeafEncoderAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sends no signals to other programs: a stop comes from their own console";
#endif
  const std::string dir = TestDirectory("video-deaf-ffmpeg");
  const std::string bin = dir + "/bin", seen = dir + "/seen";
  fs::create_directories(bin);
  fs::create_directories(seen);
  fs::create_symlink(ZD_STAND_IN, bin + "/ffmpeg");
  fs::create_symlink(ZD_STAND_IN, bin + "/ffprobe");
  const std::string mark = "zd-deaf-" + std::to_string(os::ProcessId());
  os::ChildOptions launch;
  launch.argv = {ZD_CAPTURE, "--data", ZD_DATA_DIR, "--video", dir + "/out.mkv", "--single-thread"};
  launch.errors = os::Io::Pipe;
  launch.environment = {{"PATH", bin}, {"ZD_STAND_IN", "deaf"}, {"ZD_STAND_IN_SEEN", seen}, {"ZD_TEST_MARK", mark}};
  os::Child capture;
  std::string error, said;
  ASSERT_TRUE(capture.Start(launch, error)) << error;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       fs::is_empty(seen) && std::chrono::steady_clock::now() < until;)
    capture.Read(said, std::chrono::milliseconds(20));
  ASSERT_FALSE(fs::is_empty(seen)) << "no encoder started: " << said;
  for (int i = 0; i < 15; ++i) capture.Read(said, std::chrono::milliseconds(20));
  const auto first = std::chrono::steady_clock::now();
  capture.Send(os::Signal::Interrupt);
  capture.Read(said, std::chrono::milliseconds(200));
  capture.Send(os::Signal::Interrupt);
  const std::optional<int> status = capture.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status) << "still running 20 s after the signals";
  // Well within the grace time a single signal gives the encoder.
  EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::milliseconds(1500));
  while (capture.Read(said, std::chrono::milliseconds(0))) {
  }
  EXPECT_EQ(*status, 130) << said;
  EXPECT_FALSE(capture.endedBySignal()) << said;
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "bin" || entry.path().filename() == "seen") << "left behind: " << entry.path();
  if (const auto left = ProcessesMarked(mark))
    for (const std::string& process : *left) ADD_FAILURE() << "still running: " << process;
}

TEST(CaptureVideo, WithoutFfmpegItSaysSoBeforeTheShowRuns) {
  const std::string dir = TestDirectory("video-no-ffmpeg");
  const Result r = Spawned({ZD_CAPTURE, "--data", ZD_DATA_DIR, "--video", dir + "/out.mkv"},
                       {"PATH=" + dir}, true);
  EXPECT_EQ(r.status, 69);
  EXPECT_NE(r.output.find("ffmpeg"), std::string::npos) << r.output;
  EXPECT_TRUE(fs::is_empty(dir)) << "files left although nothing could be encoded";
}

}  // namespace
