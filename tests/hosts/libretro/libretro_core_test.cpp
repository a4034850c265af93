// The libretro core as a frontend loads it (through the OS seam, as a shared
// library): every retrace's picture and the whole sound equal the capture's,
// a key through the keyboard callback equals the capture's --key-at, the
// options reach the show, bad files give the show's own message, and
// unloading at any point leaves no thread behind.
#include <libretro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "look/look.h"
#include "os/library.h"
#include "programs/live_options.h"
#include "programs/capture_log.h"
#include "support/headless_run.h"

namespace {

// ---- the test frontend -----------------------------------------------------

// What one retro_run (one retrace) gave the video callback.
struct Shown {
  unsigned width = 0, height = 0;
  uint32_t crc = 0;  // of the picture as RGB24, as the capture's log has it
};

struct Frontend {
  // What the frontend offers.
  std::map<std::string, std::string> options;
  bool refuseOptionsV2 = false;
  std::string systemDir;
  std::map<uint32_t, char> keysBefore;    // a key before the retro_run of that number
  std::map<uint32_t, unsigned> padBefore;  // a pad button held during that retro_run
  // What it got.
  std::vector<std::string> optionKeys;  // offered by the core
  bool optionsV2 = false;
  retro_keyboard_event_t keyboard = nullptr;
  std::vector<Shown> retraces;
  std::vector<int16_t> sound;
  std::vector<std::string> log;
  std::vector<std::pair<unsigned, unsigned>> geometries;
  bool shutdownAsked = false;
  unsigned currentRun = 0;
  Shown last;
};
Frontend* fe = nullptr;

void Log(retro_log_level, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  fe->log.push_back(line);
}

bool Environment(unsigned command, void* data) {
  switch (command) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      static_cast<retro_log_callback*>(data)->log = Log;
      return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
      if (command == RETRO_ENVIRONMENT_GET_CAN_DUPE) *static_cast<bool*>(data) = true;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *static_cast<unsigned*>(data) = fe->refuseOptionsV2 ? 1 : 2;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
      if (fe->refuseOptionsV2) return false;
      fe->optionsV2 = true;
      for (auto* d = static_cast<const retro_core_options_v2*>(data)->definitions; d->key; ++d)
        fe->optionKeys.emplace_back(d->key);
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) fe->optionKeys.emplace_back(v->key);
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* v = static_cast<retro_variable*>(data);
      const auto it = fe->options.find(v->key);
      if (it == fe->options.end()) return false;
      v->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = false;
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *static_cast<retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      fe->keyboard = static_cast<retro_keyboard_callback*>(data)->callback;
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      *static_cast<const char**>(data) = fe->systemDir.empty() ? nullptr : fe->systemDir.c_str();
      return !fe->systemDir.empty();
    case RETRO_ENVIRONMENT_SET_GEOMETRY: {
      const auto* g = static_cast<const retro_game_geometry*>(data);
      fe->geometries.emplace_back(g->base_width, g->base_height);
      return true;
    }
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
      return true;
    case RETRO_ENVIRONMENT_SHUTDOWN:
      fe->shutdownAsked = true;
      return true;
    default:
      return false;
  }
}

void Video(const void* data, unsigned width, unsigned height, size_t pitch) {
  if (data) {
    // Back to RGB24, as the capture's CRC is taken.
    std::vector<uint8_t> rgb;
    rgb.reserve(std::size_t(width) * height * 3);
    for (unsigned y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data) + y * pitch);
      for (unsigned x = 0; x < width; ++x) {
        rgb.push_back(uint8_t(row[x] >> 16));
        rgb.push_back(uint8_t(row[x] >> 8));
        rgb.push_back(uint8_t(row[x]));
      }
    }
    fe->last = {width, height, Crc32(rgb.data(), rgb.size())};
  }
  fe->retraces.push_back(fe->last);  // a repeated picture is the last one again
}

size_t AudioBatch(const int16_t* data, size_t frames) {
  fe->sound.insert(fe->sound.end(), data, data + 2 * frames);
  return frames;
}
void AudioSample(int16_t left, int16_t right) {
  fe->sound.push_back(left);
  fe->sound.push_back(right);
}
void InputPoll() {}
int16_t InputState(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
  const auto it = fe->padBefore.find(fe->currentRun);
  return it != fe->padBefore.end() && it->second == id ? 1 : 0;
}

// The core's entry points.
struct Core {
  os::SharedLibrary library;
  template <class F>
  F Get(const char* name) {
    return reinterpret_cast<F>(library.Symbol(name));
  }
  void (*setEnvironment)(retro_environment_t) = nullptr;
  void (*setVideo)(retro_video_refresh_t) = nullptr;
  void (*setSample)(retro_audio_sample_t) = nullptr;
  void (*setBatch)(retro_audio_sample_batch_t) = nullptr;
  void (*setPoll)(retro_input_poll_t) = nullptr;
  void (*setState)(retro_input_state_t) = nullptr;
  void (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*systemInfo)(retro_system_info*) = nullptr;
  void (*avInfo)(retro_system_av_info*) = nullptr;
  bool (*loadGame)(const retro_game_info*) = nullptr;
  void (*unloadGame)() = nullptr;
  void (*run)() = nullptr;
  size_t (*serializeSize)() = nullptr;
  void (*reset)() = nullptr;

  bool Load(const std::string& path, std::string& error) {
    if (!library.Load(path, error)) return false;
    setEnvironment = Get<decltype(setEnvironment)>("retro_set_environment");
    setVideo = Get<decltype(setVideo)>("retro_set_video_refresh");
    setSample = Get<decltype(setSample)>("retro_set_audio_sample");
    setBatch = Get<decltype(setBatch)>("retro_set_audio_sample_batch");
    setPoll = Get<decltype(setPoll)>("retro_set_input_poll");
    setState = Get<decltype(setState)>("retro_set_input_state");
    init = Get<decltype(init)>("retro_init");
    deinit = Get<decltype(deinit)>("retro_deinit");
    systemInfo = Get<decltype(systemInfo)>("retro_get_system_info");
    avInfo = Get<decltype(avInfo)>("retro_get_system_av_info");
    loadGame = Get<decltype(loadGame)>("retro_load_game");
    unloadGame = Get<decltype(unloadGame)>("retro_unload_game");
    run = Get<decltype(run)>("retro_run");
    serializeSize = Get<decltype(serializeSize)>("retro_serialize_size");
    reset = Get<decltype(reset)>("retro_reset");
    if (!reset || !setEnvironment || !setVideo || !setSample || !setBatch || !setPoll || !setState || !init || !deinit ||
        !systemInfo || !avInfo || !loadGame || !unloadGame || !run || !serializeSize) {
      error = "an entry point is missing";
      return false;
    }
    return true;
  }
};

// A frontend's session: the core set up, a content loaded (or none), and
// retro_run called `runs` times.
class Session {
 public:
  explicit Session(Frontend& frontend, const std::string& path = ZD_LIBRETRO_CORE) {
    fe = &frontend;
    std::string error;
    loaded_ = core_.Load(path, error);
    EXPECT_TRUE(loaded_) << error;
    if (!loaded_) return;
    core_.setEnvironment(Environment);
    core_.setVideo(Video);
    core_.setSample(AudioSample);
    core_.setBatch(AudioBatch);
    core_.setPoll(InputPoll);
    core_.setState(InputState);
    core_.init();
  }
  ~Session() {
    if (loaded_) core_.deinit();
    fe = nullptr;
  }
  Core& core() { return core_; }

  bool Start(const std::string& content) {
    if (!loaded_) return false;
    retro_game_info game{};
    game.path = content.c_str();
    if (!core_.loadGame(content.empty() ? nullptr : &game)) return false;
    core_.avInfo(&av_);
    return true;
  }
  void Run(unsigned runs) {
    for (unsigned i = 0; i < runs; ++i) {
      const auto key = fe->keysBefore.find(fe->currentRun);
      if (key != fe->keysBefore.end() && fe->keyboard)
        fe->keyboard(true, unsigned(key->second), uint32_t(key->second), 0);
      core_.run();
      ++fe->currentRun;
    }
  }
  const retro_system_av_info& av() const { return av_; }

 private:
  Core core_;
  bool loaded_ = false;
  retro_system_av_info av_{};
};

// ---- what the capture makes of the same run --------------------------------

struct Capture {
  std::map<uint32_t, uint32_t> crc;  // by retrace
  uint32_t last = 0;                 // the retrace of the exit
  std::vector<std::string> output;
  int rate = 0;
  std::vector<int16_t> sound;  // 16-bit stereo, as the core hands it
};

Capture RunCaptureOf(std::vector<std::string> arguments, const std::string& wav) {
  arguments.insert(arguments.end(), {"--wav", wav});
  const CaptureRun run = RunCapture(arguments);
  Capture capture;
  for (const std::string& line : run.log) {
    std::istringstream in(line);
    if (line.starts_with("# ")) {
      if (line.find(" exit ") != std::string::npos) capture.last = uint32_t(std::stoul(line.substr(2)));
      continue;
    }
    uint32_t n = 0;
    std::string field, crc;
    in >> n;
    for (int i = 0; i < 6; ++i) in >> field;
    capture.crc[n] = uint32_t(std::stoul(field, nullptr, 16));
  }
  std::istringstream out(run.output);
  for (std::string line; std::getline(out, line);)
    if (!line.empty()) capture.output.push_back(line);
  std::ifstream file(wav, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) return capture;
  auto u16 = [&](std::size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
  const unsigned channels = u16(22), bits = u16(34);
  capture.rate = int(u32(24));
  for (std::size_t at = 44; at + channels * bits / 8 <= bytes.size(); at += channels * bits / 8) {
    int16_t s[2];
    for (unsigned c = 0; c < channels; ++c)
      s[c] = bits == 16 ? int16_t(u16(at + 2 * c)) : int16_t((bytes[at + c] - 128) * 256);
    capture.sound.push_back(s[0]);
    capture.sound.push_back(channels == 2 ? s[1] : s[0]);
  }
  return capture;
}

// Every retrace of the capture's run has the capture's picture, and the
// sound is the capture's, silent after it.
void ExpectSameRun(const Frontend& f, const Capture& capture, uint32_t upTo) {
  ASSERT_GT(capture.crc.size(), 0u);
  ASSERT_GT(f.retraces.size(), upTo);
  int wrong = 0;
  for (uint32_t n = 0; n <= upTo; ++n) {
    const auto it = capture.crc.find(n);
    ASSERT_NE(it, capture.crc.end()) << "retrace " << n;
    if (f.retraces[n].crc != it->second && ++wrong <= 5)
      ADD_FAILURE() << "retrace " << n << ": the core's picture " << std::hex << f.retraces[n].crc
                    << ", the capture's " << it->second;
  }
  EXPECT_EQ(wrong, 0);
  const std::size_t common = std::min(f.sound.size(), capture.sound.size());
  std::size_t firstDiff = common;
  for (std::size_t i = 0; i < common; ++i) {
    if (f.sound[i] != capture.sound[i]) {
      firstDiff = i;
      break;
    }
  }
  EXPECT_EQ(firstDiff, common) << "the sound differs from sample " << firstDiff / 2;
}

std::string CoreOutput(const std::string& name) { return TestDirectory("libretro-" + name); }

// The threads of this process; -1 where the system does not list them (on
// Windows, also under Wine).
int ThreadCount() {
#ifdef _WIN32
  return -1;
#else
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error))
    ++count;
  return error ? -1 : count;
#endif
}

// The thread count once it has come to `expected`, or what it is after a
// few seconds: a joined thread's task can stay listed for a moment while
// the kernel finishes its exit, longer on a loaded machine.
int ThreadCountSettled(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = ThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

// ---- the tests ---------------------------------------------------------------

TEST(LibretroCore, WholeShowEqualsTheCapturesLogAndSound) {
  const std::string dir = CoreOutput("whole");
  const Capture capture = RunCaptureOf({"--data", ZD_DATA_DIR}, dir + "/capture.wav");
  ASSERT_GT(capture.last, 10000u);
  Frontend f;
  Session session(f);
  ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
  EXPECT_NEAR(session.av().timing.fps, 25175000.0 / 359200.0, 1e-9);
  EXPECT_EQ(session.av().timing.sample_rate, double(capture.rate));
  EXPECT_FLOAT_EQ(session.av().geometry.aspect_ratio, 4.0f / 3.0f);
  EXPECT_EQ(session.av().geometry.base_width, 720u);  // the dialogue's text screen
  EXPECT_EQ(session.core().serializeSize(), 0u);
  const auto started = std::chrono::steady_clock::now();
  session.Run(capture.last + 20);  // and the last screen held a while
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("the whole show (%u retraces) through the core: %.2f s\n", capture.last + 1, seconds);
  ExpectSameRun(f, capture, capture.last);
  // Its sound to the end of the program's last retrace, silence after it.
  const std::size_t shown = f.sound.size();
  ASSERT_GE(shown, capture.sound.size());
  for (std::size_t i = capture.sound.size(); i < shown; ++i) ASSERT_EQ(f.sound[i], 0) << "sample " << i / 2;
  EXPECT_EQ(shown / 2, std::size_t(pc::SampleAtRetrace(capture.last + 20, uint64_t(capture.rate))));
  // Every mode change told to the frontend: text, 320x200, 640x400, text.
  const std::vector<std::pair<unsigned, unsigned>>& told = f.geometries;
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(), (std::pair<unsigned, unsigned>{320, 200}));
  EXPECT_EQ(told.back(), (std::pair<unsigned, unsigned>{720, 400}));
  EXPECT_TRUE(std::find(told.begin(), told.end(), std::pair<unsigned, unsigned>{640, 400}) != told.end());
  // The show's own lines in the frontend's log.
  EXPECT_NE(std::find(f.log.begin(), f.log.end(), " Select Sound Card: "), f.log.end());
}

TEST(LibretroCore, AKeyThroughTheKeyboardCallbackIsTheCapturesKeyAt) {
  const std::string dir = CoreOutput("key");
  const Capture capture =
      RunCaptureOf({"--data", ZD_DATA_DIR, "--key-at", "1000"}, dir + "/capture.wav");
  ASSERT_GT(capture.last, 1000u);
  ASSERT_LT(capture.last, 2000u);
  Frontend f;
  f.keysBefore[1000] = 'x';
  Session session(f);
  ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
  session.Run(capture.last + 1);
  ExpectSameRun(f, capture, capture.last);
}

// The options as the capture's options, whether offered as version 2
// definitions or as plain variables; a card asked for in the dialogue is
// answered with the pad.
struct OptionCase {
  const char* name;
  std::map<std::string, std::string> options;
  bool refuseV2;
  std::vector<std::string> capture;
  uint32_t compared;  // retraces compared; 0: the whole run
};

TEST(LibretroCore, OptionsAreTheCapturesOptions) {
  const std::vector<OptionCase> cases = {
      {"no-xms", {{"zephyrdive_xms", "none"}}, false, {"--no-xms"}, 0},
      {"no-vesa-variables", {{"zephyrdive_vesa", "disabled"}}, true, {"--no-vesa"}, 6000},
      {"sb1-irq7",
       {{"zephyrdive_card", "2"}, {"zephyrdive_irq", "4"}, {"zephyrdive_xms", "1024"}},
       true,
       {"--answers", "2040", "--xms-kb", "1024"},
       1500},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--data", ZD_DATA_DIR};
    arguments.insert(arguments.end(), c.capture.begin(), c.capture.end());
    const Capture capture = RunCaptureOf(arguments, CoreOutput(c.name) + "/capture.wav");
    Frontend f;
    f.options = c.options;
    f.refuseOptionsV2 = c.refuseV2;
    Session session(f);
    ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
    EXPECT_EQ(f.optionsV2, !c.refuseV2);
    EXPECT_EQ(f.optionKeys.size(), 7u);
    EXPECT_EQ(session.av().timing.sample_rate, double(capture.rate));
    const uint32_t upTo = c.compared ? c.compared : capture.last;
    session.Run(upTo + 1);
    ExpectSameRun(f, capture, upTo);
  }
}

TEST(LibretroCore, TheDialogueAskedIsAnsweredWithThePad) {
  Frontend f;
  f.options = {{"zephyrdive_card", "ask"}};
  f.padBefore = {{5, RETRO_DEVICE_ID_JOYPAD_L},    // 5: Sound Blaster 16
                 {10, RETRO_DEVICE_ID_JOYPAD_UP},  // then detect, detect, detect
                 {15, RETRO_DEVICE_ID_JOYPAD_UP},
                 {20, RETRO_DEVICE_ID_JOYPAD_UP}};
  Session session(f);
  ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
  session.Run(100);
  // The dialogue stood until the last answer; then the show began.
  EXPECT_EQ(f.retraces[19].width, 720u);
  EXPECT_EQ(f.retraces[30].width, 320u);
  bool sounds = false;
  for (std::size_t i = 30 * 1300; i < f.sound.size() && !sounds; ++i) sounds = f.sound[i] != 0;
  EXPECT_TRUE(sounds);
}

// The VGA look: every retrace 1280x960, the look of the retrace's picture as
// the capture's --screenshot-look vga draws it; back to sharp at once.
TEST(LibretroCore, TheVgaLookIsTheCapturesLookAt1280x960) {
  constexpr uint32_t kShot = 300;
  pc::Picture picture;
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  script.maxRetraces = kShot;
  RunHeadless(StandInConfig(), script, [&](pc::HeadlessHost& host) {
    host.onRetrace = [&](uint32_t n) {
      if (n == kShot) pc::Scanout(picture);
    };
  });
  std::vector<uint8_t> look(std::size_t(1280) * 960 * 3);
  pc::VgaLook().Render(picture, pc::VgaLook::Format::Rgb24, look.data(), 1280 * 3, 1280, 960);
  Frontend f;
  f.options = {{"zephyrdive_look", "vga"}};
  Session session(f);
  ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
  EXPECT_EQ(session.av().geometry.base_width, 1280u);
  EXPECT_EQ(session.av().geometry.max_width, 1280u);
  session.Run(kShot + 1);
  for (const Shown& shown : f.retraces) ASSERT_EQ(shown.width, 1280u);
  EXPECT_EQ(f.retraces[kShot].crc, Crc32(look.data(), look.size()));
  EXPECT_TRUE(f.geometries.empty());  // one size for every mode
}

// Missing or damaged files: the show's own message, in the frontend's log as
// on the capture's console, the last screen held.
TEST(LibretroCore, BadFilesGiveTheShowsOwnMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // copied from the stand-in data
    bool damageModule;
  };
  const std::vector<Case> cases = {
      {"empty-folder", {}, false},
      {"damaged-module", {"SB16.MSE", "zephyr.gdm"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = CoreOutput(c.name);
    const std::string data = dir + "/data";
    std::filesystem::create_directories(data);
    for (const std::string& file : c.files)
      std::filesystem::copy_file(std::string(ZD_DATA_DIR) + "/" + file, data + "/" + file);
    if (c.damageModule) std::filesystem::resize_file(data + "/zephyr.gdm", 100);
    const Capture capture = RunCaptureOf({"--data", data}, dir + "/capture.wav");
    Frontend f;
    Session session(f);
    ASSERT_TRUE(session.Start(data + "/zephyr.gdm"));
    session.Run(capture.last + 30);
    ExpectSameRun(f, capture, capture.last);
    std::vector<std::string> logged;
    for (const std::string& line : f.log)
      if (!line.empty() && !line.starts_with("The show")) logged.push_back(line);
    EXPECT_EQ(logged, capture.output);
    EXPECT_FALSE(logged.empty());
    EXPECT_EQ(f.retraces.back().width, 720u);
  }
}

// Installed in a prefix (lib/<triple>/libretro/), the core finds the data
// installed with it without content or a system folder, also once the whole
// tree has been moved: as the live program finds its own. On Windows, as in
// the zip: the folder data beside it.
TEST(LibretroCore, InstalledItFindsTheDataInstalledWithIt) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string user = xdg && *xdg == '/' ? std::string(xdg) + "/zephyrdive"
                                              : std::string(home ? home : "") + "/.local/share/zephyrdive";
  if (cli::HoldsShowFiles(user)) GTEST_SKIP() << user << " holds the show's files, which come first";
  const std::filesystem::path core = std::filesystem::path(ZD_LIBRETRO_CORE);
#ifdef _WIN32
  const std::string tree = CoreOutput("zip");
  const std::string placed = tree + "/" + core.filename().string();
  const std::string data = tree + "/data";
  const std::string moved = CoreOutput("moved") + "/zip";
  const std::string found = moved + "/data";
  const std::string reason = "the data folder beside the program";
#else
  const std::string tree = CoreOutput("prefix") + "/usr";
  const std::string placed = tree + "/lib/some-triple/libretro/" + core.filename().string();
  const std::string data = tree + "/share/zephyrdive";
  const std::string moved = CoreOutput("moved") + "/usr";
  const std::string found = moved + "/share/zephyrdive";
  const std::string reason = "the stand-in data installed with the program";
#endif
  std::filesystem::create_directories(std::filesystem::path(placed).parent_path());
  std::filesystem::copy_file(core, placed);
  std::filesystem::create_directories(std::filesystem::path(data).parent_path());
  std::filesystem::copy(ZD_DATA_DIR, data);
  std::filesystem::rename(tree, moved);
  Frontend f;
  Session session(f, moved + placed.substr(tree.size()));
  ASSERT_TRUE(session.Start(""));
  ASSERT_FALSE(f.log.empty());
  // "The show's files: DIR (REASON).", DIR as the system spells it.
  const std::string& line = f.log.front();
  const std::string head = "The show's files: ", tail = " (" + reason + ").";
  ASSERT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
  std::error_code error;
  EXPECT_TRUE(std::filesystem::equivalent(line.substr(head.size(), line.size() - head.size() - tail.size()), found, error))
      << line;
  session.Run(5);
  EXPECT_EQ(f.retraces.back().width, 320u);
}

// A reset starts the show again from its first retrace: the retraces after
// it are the retraces from the load, the frontend's count going on.
TEST(LibretroCore, AResetStartsTheShowAgain) {
  Frontend f;
  Session session(f);
  ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
  session.Run(700);
  session.core().reset();
  session.Run(700);
  ASSERT_EQ(f.retraces.size(), 1400u);
  for (std::size_t n = 0; n < 700; ++n) ASSERT_EQ(f.retraces[700 + n].crc, f.retraces[n].crc) << "retrace " << n;
  ASSERT_EQ(f.sound.size() % 2, 0u);
}

// Unloading at any point ends the program's thread: after the load, in the
// dialogue, in the show, after its end; the core loads again afterwards.
TEST(LibretroCore, UnloadingLeavesNoThread) {
  // Where threads cannot be counted the unloading still must not hang or fail.
  const bool counted = ThreadCount() >= 0;
  const std::string system = CoreOutput("system");
  std::filesystem::copy(ZD_DATA_DIR, system + "/zephyrdive");
  struct Case {
    const char* name;
    const char* card;
    unsigned runs;
  };
  const std::vector<Case> cases = {
      {"after the load", "5", 0}, {"in the dialogue", "ask", 40}, {"in the show", "5", 700},
      {"after the end", "6", 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = ThreadCount();
    Frontend f;
    f.options = {{"zephyrdive_card", c.card}};
    f.keysBefore[1500] = ' ';
    {
      Session session(f);
      ASSERT_TRUE(session.Start(std::string(ZD_DATA_DIR) + "/zephyr.gdm"));
      if (counted) {
        EXPECT_EQ(ThreadCountSettled(before + 1), before + 1);
      }
      session.Run(c.runs);
      session.core().unloadGame();
      if (counted) {
        EXPECT_EQ(ThreadCountSettled(before), before);
      }
      // Again, with no content: the show's files from the system folder.
      f.systemDir = system;
      f.log.clear();
      ASSERT_TRUE(session.Start(""));
      EXPECT_EQ(f.log.front(), "The show's files: " + (std::filesystem::path(system) / "zephyrdive").string() +
                                   " (the frontend's system folder).");
      session.Run(5);
      EXPECT_EQ(f.retraces.back().width, std::string_view(c.card) == "ask" ? 720u : 320u);
    }  // retro_deinit with the show running
    if (counted) {
      EXPECT_EQ(ThreadCountSettled(before), before);
    }
  }
}

}  // namespace
