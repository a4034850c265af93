// A stand-in for ffmpeg.exe (Debian has no Windows build of ffmpeg), for the
// capture's --video under Wine. It takes the command lines the capture gives
// ffmpeg and plays each part: the video encoder reads the raw video frames from
// its standard input, the sound encoder the raw sound file, the muxer (and
// concat) the files written before, all with the amounts checked against the
// arguments. Instead of encoding it writes a text file that names what it got:
// the size and rate, an MD5 per video frame (of it as RGB24, as ffmpeg's
// framemd5 gives it) and the sound's format, length and MD5.
//
// Built once more as ffprobe.exe, it counts the video frames of one of its
// files as ffprobe -count_packets does, for the capture's check of the final
// file.
//
// ZD_STAND_IN_FFMPEG in the environment makes the encoder that reads the
// video frames misbehave: "fail" (it reads everything, then fails), "early"
// (it ends after the first one), "slow" (50 ms each); "novideo" makes the
// final file leave the video out, and end well. A slow encoder makes the
// file named by ZD_STAND_IN_FFMPEG_TAKING once it has taken its first video
// frame, so that a test can act while the capture is under way.
//
// As ffmpeg does on Windows, it takes its arguments from the wide command
// line as UTF-8 and opens files by their wide names, so that folders in any
// script work.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::wstring Wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "stand-in ffmpeg: %s\n", message.c_str());
  std::exit(1);
}

std::string Md5(const uint8_t* data, std::size_t size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[16] = {};
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) != 0 ||
      BCryptHashData(hash, const_cast<PUCHAR>(data), ULONG(size), 0) != 0 ||
      BCryptFinishHash(hash, digest, sizeof digest, 0) != 0)
    Fail("no MD5 from bcrypt");
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// An empty file, made where a test waits for it.
void Mark(const char* path) {
  if (!path || !*path) return;
  if (std::FILE* f = _wfopen(Wide(path).c_str(), L"wb")) std::fclose(f);
}

// "file:NAME" is a plain file to ffmpeg.
std::string PlainPath(std::string_view name) {
  if (name.starts_with("file:")) name.remove_prefix(5);
  return std::string(name);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) Fail("cannot read '" + path + "'");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Input {
  std::string format, path, pixelFormat, size, rate;
  long sampleRate = 0, channels = 0;
};

// What a file of ours holds, and what goes into the next.
struct Contents {
  std::string videoLine;  // "video WxH FORMAT RATE"
  std::vector<std::string> videoFrames;
  std::string soundLine;  // "sound FORMAT RATE CHANNELS samples N md5 X"
  long width = 0, height = 0;
  uint64_t rateNumerator = 0, rateDenominator = 1;
  long sampleRate = 0;
  uint64_t samples = 0;
};

void ParseRate(const std::string& rate, Contents& c) {
  c.rateNumerator = std::strtoull(rate.c_str(), nullptr, 10);
  const std::size_t slash = rate.find('/');
  c.rateDenominator = slash == std::string::npos ? 1 : std::strtoull(rate.c_str() + slash + 1, nullptr, 10);
  if (c.rateNumerator == 0 || c.rateDenominator == 0) Fail("no frame rate in '" + rate + "'");
}

// The raw video frames from standard input, each hashed as RGB24.
void ReadVideoFrames(const Input& in, Contents& c) {
  if (std::sscanf(in.size.c_str(), "%ldx%ld", &c.width, &c.height) != 2 || c.width <= 0 || c.height <= 0)
    Fail("-video_size '" + in.size + "' is no size");
  const bool bgr0 = in.pixelFormat == "bgr0";
  if (!bgr0 && in.pixelFormat != "rgb24") Fail("-pixel_format '" + in.pixelFormat + "' is not rgb24 or bgr0");
  ParseRate(in.rate, c);
  c.videoLine = "video " + in.size + " " + in.pixelFormat + " " + in.rate;
  const char* behaviour = std::getenv("ZD_STAND_IN_FFMPEG");
  const std::string_view misbehave = behaviour ? behaviour : "";
  _setmode(_fileno(stdin), _O_BINARY);
  const std::size_t pixels = std::size_t(c.width) * std::size_t(c.height);
  const std::size_t videoFrameBytes = pixels * (bgr0 ? 4 : 3);
  std::vector<uint8_t> videoFrame(videoFrameBytes), rgb(pixels * 3);
  for (;;) {
    const std::size_t got = std::fread(videoFrame.data(), 1, videoFrameBytes, stdin);
    if (got == 0) break;
    if (got != videoFrameBytes)
      Fail("the input ended within frame " + std::to_string(c.videoFrames.size()) + " (" + std::to_string(got) +
           " of " + std::to_string(videoFrameBytes) + " bytes)");
    const uint8_t* hashed = videoFrame.data();
    if (bgr0) {
      for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = videoFrame[4 * i + 2], rgb[3 * i + 1] = videoFrame[4 * i + 1];
        rgb[3 * i + 2] = videoFrame[4 * i];
      }
      hashed = rgb.data();
    }
    c.videoFrames.push_back(Md5(hashed, pixels * 3));
    if (misbehave == "early") Fail("ends after the first frame, as asked");
    if (misbehave == "slow") {
      if (c.videoFrames.size() == 1) Mark(std::getenv("ZD_STAND_IN_FFMPEG_TAKING"));
      Sleep(50);
    }
  }
  if (misbehave == "fail") Fail("fails after " + std::to_string(c.videoFrames.size()) + " frames, as asked");
  if (c.videoFrames.empty()) Fail("no frames on the standard input");
}

void ReadSound(const Input& in, Contents& c) {
  const long bytes = in.format == "u8" ? 1 : 2;
  if (in.format != "u8" && in.format != "s16le" && in.format != "s16be") Fail("no raw sound format: " + in.format);
  if (in.sampleRate <= 0 || in.channels <= 0) Fail("the raw sound needs -ar and -ac");
  const std::vector<uint8_t> data = ReadFile(in.path);
  const std::size_t sampleBytes = std::size_t(bytes * in.channels);
  if (data.size() % sampleBytes != 0)
    Fail(std::to_string(data.size()) + " bytes of sound are not whole samples of " + std::to_string(sampleBytes));
  c.sampleRate = in.sampleRate;
  c.samples = data.size() / sampleBytes;
  c.soundLine = "sound " + in.format + " " + std::to_string(in.sampleRate) + " " + std::to_string(in.channels) +
                " samples " + std::to_string(c.samples) + " md5 " + Md5(data.data(), data.size());
}

// A file this program wrote before: its video, its sound or both.
void ReadOurs(const std::string& path, Contents& c) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != "stand-in ffmpeg output") Fail("'" + path + "' is not one of ours");
  while (std::getline(in, line)) {
    if (line.starts_with("video ")) {
      if (!c.videoLine.empty() && c.videoLine != line) Fail("parts of different videos: " + line);
      c.videoLine = line;
      char size[32], format[16], rate[32];
      if (std::sscanf(line.c_str(), "video %31s %15s %31s", size, format, rate) != 3 ||
          std::sscanf(size, "%ldx%ld", &c.width, &c.height) != 2)
        Fail("'" + path + "': " + line);
      ParseRate(rate, c);
    } else if (line.starts_with("frame ")) {
      c.videoFrames.push_back(line.substr(line.rfind(' ') + 1));
    } else if (line.starts_with("sound ")) {
      c.soundLine = line;
      char format[16];
      long channels = 0;
      unsigned long long samples = 0;
      if (std::sscanf(line.c_str(), "sound %15s %ld %ld samples %llu", format, &c.sampleRate, &channels, &samples) != 4)
        Fail("'" + path + "': " + line);
      c.samples = samples;
    }
  }
}

// ffmpeg's concat list: "file NAME" lines, relative to the list's folder.
void ReadConcat(const std::string& list, Contents& c) {
  std::ifstream in(PathOf(list), std::ios::binary);
  if (!in) Fail("cannot read '" + list + "'");
  const std::size_t cut = list.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? "" : list.substr(0, cut + 1);
  std::string line;
  int parts = 0;
  while (std::getline(in, line)) {
    if (!line.starts_with("file ")) continue;
    ReadOurs(folder + line.substr(5), c);
    ++parts;
  }
  if (parts == 0) Fail("'" + list + "' names no parts");
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) Fail("no command line");
  std::vector<std::string> argv;
  for (int i = 0; i < argc; ++i) argv.push_back(Utf8(wide[i]));
  LocalFree(wide);
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[std::size_t(i)] != "-count_packets") continue;
    Contents c;
    const std::string file = PlainPath(argv[std::size_t(argc - 1)]);
    ReadOurs(file, c);
    if (c.videoLine.empty()) Fail("no video in '" + file + "'");
    std::printf("%zu\n", c.videoFrames.size());
    return 0;
  }
  std::vector<Input> inputs;
  Input next;  // the options that precede the next -i
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-hide_banner" || arg == "-nostdin" || arg == "-y") continue;
    if (!arg.starts_with("-")) {
      output = PlainPath(arg);
      continue;
    }
    if (i + 1 >= argc) Fail(std::string(arg) + " needs a value");
    const std::string value = argv[++i];
    if (arg == "-i") {
      next.path = value == "pipe:0" ? value : PlainPath(value);
      inputs.push_back(next);
      next = Input{};
    } else if (arg == "-f") {
      next.format = value;
    } else if (arg == "-pixel_format") {
      next.pixelFormat = value;
    } else if (arg == "-video_size") {
      next.size = value;
    } else if (arg == "-framerate") {
      next.rate = value;
    } else if (arg == "-ar") {
      next.sampleRate = std::strtol(value.c_str(), nullptr, 10);
    } else if (arg == "-ac") {
      next.channels = std::strtol(value.c_str(), nullptr, 10);
    }
  }
  if (inputs.empty()) Fail("no input (-i)");
  if (output.empty()) Fail("no output file");
  if (next.format.empty()) Fail("no output format (-f)");

  Contents c;
  for (const Input& in : inputs) {
    if (in.path == "pipe:0") {
      if (in.format != "rawvideo") Fail("the standard input is read as rawvideo only, not " + in.format);
      ReadVideoFrames(in, c);
    } else if (in.format == "concat") {
      ReadConcat(in.path, c);
    } else if (!in.format.empty()) {
      ReadSound(in, c);
    } else {
      ReadOurs(in.path, c);
    }
  }
  // Put together, the sound lasts as long as the video, to within a sample.
  if (!c.videoLine.empty() && !c.soundLine.empty()) {
    const uint64_t videoFrames = c.videoFrames.size();
    const uint64_t expected = videoFrames * uint64_t(c.sampleRate) * c.rateDenominator;  // times the numerator
    const uint64_t have = c.samples * c.rateNumerator;
    const uint64_t difference = have > expected ? have - expected : expected - have;
    if (difference >= c.rateNumerator)
      Fail(std::to_string(c.samples) + " samples of sound for " + std::to_string(videoFrames) + " frames");
  }

  std::ostringstream text;
  text << "stand-in ffmpeg output\n";
  const char* behaviour = std::getenv("ZD_STAND_IN_FFMPEG");
  const bool final = next.format == "matroska" || next.format == "mp4";
  if (final && behaviour && std::string_view(behaviour) == "novideo") c.videoLine.clear();
  if (!c.videoLine.empty()) {
    text << c.videoLine << "\nframes " << c.videoFrames.size() << "\n";
    for (std::size_t i = 0; i < c.videoFrames.size(); ++i) text << "frame " << i << " " << c.videoFrames[i] << "\n";
  }
  if (!c.soundLine.empty()) text << c.soundLine << "\n";
  const std::string bytes = text.str();
  std::FILE* f = _wfopen(Wide(output).c_str(), L"wb");
  if (!f) Fail("cannot write '" + output + "'");
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) Fail("cannot write '" + output + "'");
  return 0;
}
