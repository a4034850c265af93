// The libretro entry points: the frontend's callbacks and environment, the
// core's options, the keyboard and the pad as the PC's keys, and each
// retro_run one retrace of the show, its picture and its sound.
//
// The n-th call of retro_run (from 0) shows retrace n: the picture on the
// monitor at its start and the sound card's samples from its start to the
// next one's. Those samples are known once the program has reached the next
// retrace, so each call lets the program run through the retrace it shows;
// the call that loads the content has already run retrace 0, so that the
// card's rate is known for the frontend's first question.
#include <libretro.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/libretro/core.h"
#include "hosts/libretro/retro_host.h"
#include "look/look.h"
#include "look/pixels.h"
#include "os/files.h"
#include "pc/display.h"
#include "pc/key_codes.h"
#include "pc/machine.h"

namespace {

using pc::BiosKey;
using pc::Picture;

// The VGA look's size, and so the largest picture the core ever shows.
constexpr int kLookWidth = 1280, kLookHeight = 960;
constexpr double kAspect = 4.0 / 3.0;
// The rate announced while no card has opened (the show chooses one later).
constexpr int kRateUnknown = 44'100;

// ---- the options -----------------------------------------------------------

struct OptionValue {
  const char* value;
  const char* label;
};
struct CoreOption {
  const char* key;
  const char* desc;
  const char* info;
  const char* category;
  std::vector<OptionValue> values;  // the first is the default
};

const std::vector<CoreOption>& Options() {
  static const std::vector<CoreOption> options = {
      {"zephyrdive_card", "Sound card",
       "The card the show's sound dialogue is answered with, at once. \"Ask\" shows the dialogue: answer it "
       "with the keyboard's digits or the pad (B 1, A 2, Y 3, X 4, L 5, R 6; other buttons: any other key). "
       "Takes effect when the show starts again.",
       "sound",
       {{"5", "Sound Blaster 16"},
        {"1", "Gravis Ultrasound"},
        {"2", "Sound Blaster 1.0"},
        {"3", "Sound Blaster 2.0"},
        {"4", "Sound Blaster Pro"},
        {"6", "Pro Audio Spectrum"},
        {"ask", "Ask (the dialogue)"}}},
      {"zephyrdive_port", "Base I/O address", "The card's port. Takes effect when the show starts again.", "sound",
       {{"0", "Detect"},
        {"1", "210h"},
        {"2", "220h"},
        {"3", "230h"},
        {"4", "240h"},
        {"5", "250h"},
        {"6", "260h"}}},
      {"zephyrdive_irq", "IRQ", "The card's interrupt. Takes effect when the show starts again.", "sound",
       {{"0", "Detect"},
        {"1", "IRQ 2"},
        {"2", "IRQ 3"},
        {"3", "IRQ 5"},
        {"4", "IRQ 7"},
        {"5", "IRQ 11"},
        {"6", "IRQ 12"}}},
      {"zephyrdive_dma", "DMA channel", "The card's DMA channel. Takes effect when the show starts again.",
       "sound",
       {{"0", "Detect"}, {"1", "DMA 1"}, {"2", "DMA 2"}, {"3", "DMA 3"}, {"5", "DMA 5"}}},
      {"zephyrdive_look", "Look",
       "Sharp: the show's own pixels at its own size (320x200, 640x400, the 720x400 text screen). VGA: the "
       "picture as a 1996 VGA monitor showed it, 400 lines with dark gaps, phosphor stripes and a glow, drawn "
       "by the core at 1280x960 (costly on a slow processor).",
       "video",
       {{"sharp", "Sharp"}, {"vga", "VGA monitor"}}},
      {"zephyrdive_vesa", "VESA BIOS",
       "Without it the 640x400 picture cannot be shown. Takes effect when the show starts again.", "machine",
       {{"enabled", "Present"}, {"disabled", "Absent"}}},
      {"zephyrdive_xms", "Extended memory (XMS)",
       "Free extended memory; the show needs 1 MB. Takes effect when the show starts again.", "machine",
       {{"16384", "16 MB"},
        {"8192", "8 MB"},
        {"4096", "4 MB"},
        {"2048", "2 MB"},
        {"1024", "1 MB"},
        {"512", "512 KB"},
        {"none", "No XMS driver"}}},
  };
  return options;
}

// ---- the core's state ------------------------------------------------------

struct Callbacks {
  retro_environment_t environment = nullptr;
  retro_video_refresh_t video = nullptr;
  retro_audio_sample_t sample = nullptr;
  retro_audio_sample_batch_t batch = nullptr;
  retro_input_poll_t poll = nullptr;
  retro_input_state_t state = nullptr;
  retro_log_printf_t log = nullptr;
};
Callbacks cb;

struct Chosen {
  std::string answers = "5000";
  pc::MachineConfig machine;
  pc::Look look = pc::Look::Sharp;
};

// The keys that have come from the frontend since the last retrace; the
// keyboard callback may come on any thread.
struct PendingKeys {
  std::mutex lock;
  std::vector<BiosKey> keys;
  void Add(BiosKey key) {
    std::lock_guard guard(lock);
    keys.push_back(key);
  }
  std::vector<BiosKey> Take() {
    std::lock_guard guard(lock);
    return std::exchange(keys, {});
  }
};
PendingKeys pending;

// The picture as the frontend gets it, in either look.
class Presenter {
 public:
  // Draws `picture` into the pixels for the frontend; false when it has
  // nothing to show.
  bool Draw(const Picture& picture, pc::Look look) {
    if (picture.width <= 0 || picture.height <= 0 || picture.rgb.empty()) return false;
    if (look == pc::Look::Vga) {
      width_ = kLookWidth;
      height_ = kLookHeight;
      pixels_.resize(std::size_t(width_) * std::size_t(height_));
      DrawLook(picture);
    } else {
      width_ = picture.width;
      height_ = picture.height;
      pixels_.resize(std::size_t(width_) * std::size_t(height_));
      pc::ConvertPicture(picture, pc::PixelOrder::Xrgb8888, reinterpret_cast<uint8_t*>(pixels_.data()), width_ * 4);
    }
    return true;
  }
  int width() const { return width_; }
  int height() const { return height_; }
  const uint32_t* pixels() const { return pixels_.data(); }

 private:
  // A band of rows on each of a few threads, as the live window does it.
  void DrawLook(const Picture& picture) {
    constexpr int kMostThreads = 4;
    const int bands = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, kMostThreads);
    scratch_.resize(std::size_t(bands));
    look_.Prepare(picture, width_, height_);
    auto* out = reinterpret_cast<uint8_t*>(pixels_.data());
    auto band = [&](int i) {
      look_.RenderBand(picture, pc::VgaLook::Format::Xrgb32, out, width_ * 4, width_, height_,
                       height_ * i / bands, height_ * (i + 1) / bands, scratch_[std::size_t(i)]);
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < bands; ++i) {
      try {
        threads.emplace_back(band, i);
      } catch (const std::system_error&) {
        band(i);
      }
    }
    band(0);
    for (std::thread& t : threads) t.join();
  }

  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  pc::VgaLook look_;
  std::vector<pc::VgaLook::Scratch> scratch_;
};

struct Session {
  Chosen chosen;
  std::string dataDir;
  std::unique_ptr<pc::RetroHost> host;
  uint32_t shown = 0;       // retrace the next retro_run shows
  bool ranAhead = false;    // the program has already run through retrace `shown`
  Picture picture;          // the picture of retrace `shown`
  bool pictureNew = true;   // not yet drawn
  pc::Look drawnLook = pc::Look::Sharp;
  Presenter presenter;
  int geometryW = 0, geometryH = 0;  // as last told to the frontend
  int rate = 0;                      // as last told to the frontend
  uint32_t heldPhase = UINT32_MAX;   // the cursor's phase last scanned after the end
  bool endTold = false;
  std::vector<int16_t> sound;  // a retrace's stereo samples, 2 values each
  std::array<bool, 16> padDown{};
};
std::unique_ptr<Session> session;
bool canDupe = false;

void Log(retro_log_level level, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (cb.log) {
    cb.log(level, "%s\n", text);
  } else {
    std::fprintf(stderr, "[Zephyr Dive] %s\n", text);
  }
}

const char* Variable(const char* key) {
  retro_variable variable{key, nullptr};
  if (cb.environment && cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) && variable.value)
    return variable.value;
  return nullptr;
}

// The options as the frontend holds them now; unknown values keep the default.
Chosen ReadOptions() {
  Chosen chosen;
  auto value = [](const char* key) -> std::string {
    for (const CoreOption& option : Options()) {
      if (std::strcmp(option.key, key) != 0) continue;
      const char* got = Variable(key);
      if (got)
        for (const OptionValue& v : option.values)
          if (std::strcmp(v.value, got) == 0) return v.value;
      return option.values.front().value;
    }
    return "";
  };
  const std::string card = value("zephyrdive_card");
  chosen.answers = card == "ask" ? std::string()
                                 : card + value("zephyrdive_port") + value("zephyrdive_irq") + value("zephyrdive_dma");
  chosen.look = value("zephyrdive_look") == "vga" ? pc::Look::Vga : pc::Look::Sharp;
  chosen.machine.vesaPresent = value("zephyrdive_vesa") == "enabled";
  const std::string xms = value("zephyrdive_xms");
  chosen.machine.xmsPresent = xms != "none";
  if (chosen.machine.xmsPresent) chosen.machine.xmsFreeKb = uint32_t(std::stoul(xms));
  return chosen;
}

// Offers the options as version 2 definitions, else as plain variables.
void OfferOptions() {
  static std::vector<retro_core_option_v2_category> categories = {
      {"sound", "Sound", "The sound card the show plays on."},
      {"video", "Video", "How the picture looks."},
      {"machine", "Machine", "The emulated PC."},
      {nullptr, nullptr, nullptr}};
  static std::vector<retro_core_option_v2_definition> definitions;
  static std::vector<std::string> joined;
  static std::vector<retro_variable> variables;
  if (definitions.empty()) {
    for (const CoreOption& option : Options()) {
      retro_core_option_v2_definition d{};
      d.key = option.key;
      d.desc = option.desc;
      d.info = option.info;
      d.category_key = option.category;
      for (std::size_t i = 0; i < option.values.size() && i + 1 < RETRO_NUM_CORE_OPTION_VALUES_MAX; ++i)
        d.values[i] = {option.values[i].value, option.values[i].label};
      d.default_value = option.values.front().value;
      definitions.push_back(d);
      std::string line = std::string(option.desc) + "; ";
      for (std::size_t i = 0; i < option.values.size(); ++i) line += (i ? "|" : "") + std::string(option.values[i].value);
      joined.push_back(line);
    }
    definitions.push_back({});
    for (std::size_t i = 0; i < Options().size(); ++i) variables.push_back({Options()[i].key, joined[i].c_str()});
    variables.push_back({nullptr, nullptr});
  }
  unsigned version = 0;
  if (!cb.environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  retro_core_options_v2 v2{categories.data(), definitions.data()};
  if (version >= 2 && cb.environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &v2)) return;
  cb.environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

// ---- input -----------------------------------------------------------------

// The keyboard's key as the PC's: its character where it has one, else the
// key's own code (Enter, Esc, Backspace, Tab); modifiers alone are no key.
void KeyboardEvent(bool down, unsigned keycode, uint32_t character, uint16_t modifiers) {
  if (!down || (keycode >= RETROK_NUMLOCK && keycode <= RETROK_COMPOSE)) return;
  int32_t code = 0;
  if (character > 0 && character < 128) {
    code = int32_t(character);
  } else if ((modifiers & RETROKMOD_CTRL) && keycode >= RETROK_a && keycode <= RETROK_z) {
    code = int32_t(keycode - RETROK_a + 1);
  } else if (keycode == RETROK_KP_ENTER) {
    code = '\r';
  } else if (keycode < 128) {
    code = int32_t(keycode);
  }
  pending.Add(pc::KeyForCode(code));
}

// The pad's buttons as keys: the face and shoulder buttons the dialogue's
// digits, Start Enter, Select Esc, the rest the space bar. Any of them is
// "a key" to the show.
constexpr std::array<char, 16> kPadKeys = {
    '1', '3', 27, '\r', ' ', ' ', ' ', ' ', '2', '4', '5', '6', ' ', ' ', ' ', ' '};

void PollPad(Session& s) {
  if (!cb.poll || !cb.state) return;
  cb.poll();
  for (unsigned id = 0; id < kPadKeys.size(); ++id) {
    const bool down = cb.state(0, RETRO_DEVICE_JOYPAD, 0, id) != 0;
    if (down && !s.padDown[id]) pending.Add(pc::KeyForCode(kPadKeys[id]));
    s.padDown[id] = down;
  }
}

void DescribeInput() {
  static const retro_input_descriptor descriptors[] = {
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Key 1"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Key 2"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "Key 3"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Key 4"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "Key 5"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Key 6"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Enter"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Esc"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Space"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Space"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Space"},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Space"},
      {0, 0, 0, 0, nullptr}};
  cb.environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
  static retro_keyboard_callback keyboard{KeyboardEvent};
  cb.environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
}

// ---- the show --------------------------------------------------------------

void LogConsole(Session& s) {
  for (const std::string& line : s.host->TakeConsoleLines())
    if (!line.empty()) Log(RETRO_LOG_INFO, "%s", line.c_str());
}

// The program runs through retrace s.shown, its picture taken first.
void RunThrough(Session& s, std::span<const BiosKey> keys) {
  pc::RetroHost& host = *s.host;
  if (!host.ended() && host.retrace() == s.shown) {
    if (host.TakePictureChange()) {
      s.picture = host.picture();
      s.pictureNew = true;
    }
    host.Advance(keys);
  } else if (host.ended()) {
    // The last screen stays on the monitor; only the cursor's blinking
    // changes it.
    const uint32_t phase = s.shown / pc::kCursorBlinkRetraces;
    if (phase != s.heldPhase) {
      s.heldPhase = phase;
      pc::Scanout(s.picture, s.shown);
      s.pictureNew = true;
    }
    if (!keys.empty()) {
      Log(RETRO_LOG_INFO, "A key after the end of the show: the core closes it.");
      cb.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
    }
  }
  LogConsole(s);
  if (host.ended() && !s.endTold) {
    s.endTold = true;
    Log(host.exitCode() == 0 ? RETRO_LOG_INFO : RETRO_LOG_WARN, "The show ended with status %d at retrace %u.",
        host.exitCode(), host.retrace());
  }
  s.ranAhead = true;
}

int AnnouncedRate(const Session& s) { return s.host && s.host->rate() ? s.host->rate() : kRateUnknown; }

void StartShow(Session& s) {
  pc::RetroHost::Settings settings;
  settings.machine = s.chosen.machine;
  settings.machine.dataDir = s.dataDir;
  settings.answers = s.chosen.answers;
  s.host.reset();
  s.host = std::make_unique<pc::RetroHost>(pc::TheCoreProgram().program, std::move(settings));
  s.shown = 0;
  s.picture = {};
  s.pictureNew = true;
  s.heldPhase = UINT32_MAX;
  s.endTold = false;
  s.ranAhead = false;
  if (!s.rate) s.rate = AnnouncedRate(s);
  RunThrough(s, {});
}

retro_game_geometry Geometry(int w, int h) {
  return {unsigned(w), unsigned(h), unsigned(kLookWidth), unsigned(kLookHeight), float(kAspect)};
}

// The output's size before anything is drawn: the picture's, or the look's.
void OutputSize(const Session& s, int& w, int& h) {
  if (s.chosen.look == pc::Look::Vga) {
    w = kLookWidth;
    h = kLookHeight;
  } else if (s.picture.width > 0) {
    w = s.picture.width;
    h = s.picture.height;
  } else {
    w = 720;
    h = 400;
  }
}

}  // namespace

// ---- the entry points ------------------------------------------------------

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t environment) {
  // RetroArch, asking a core that has no info file for its system info,
  // loads it a second time (the same library) and sets an environment of
  // its own that answers little: the running show keeps the frontend's.
  if (session) return;
  cb.environment = environment;
  bool noGame = true;
  environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
  retro_log_callback logging{};
  cb.log = environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
  OfferOptions();
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t f) { cb.video = f; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t f) { cb.sample = f; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t f) { cb.batch = f; }
RETRO_API void retro_set_input_poll(retro_input_poll_t f) { cb.poll = f; }
RETRO_API void retro_set_input_state(retro_input_state_t f) { cb.state = f; }

RETRO_API void retro_init() {}

RETRO_API void retro_deinit() {
  session.reset();
  pending.Take();
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
  *info = {};
  info->library_name = "Zephyr Dive";
  info->library_version = pc::TheCoreProgram().version;
  info->valid_extensions = "gdm|mat|mse";
  info->need_fullpath = true;
  info->block_extract = true;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  *info = {};
  int w = 720, h = 400;
  if (session) {
    OutputSize(*session, w, h);
    session->geometryW = w;
    session->geometryH = h;
    session->rate = AnnouncedRate(*session);
  }
  info->geometry = Geometry(w, h);
  info->timing.fps = double(pc::kDotClock) / double(pc::kRetracePeriod);
  info->timing.sample_rate = session ? double(session->rate) : double(kRateUnknown);
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  if (!cb.environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
    Log(RETRO_LOG_ERROR, "The frontend cannot take pictures as XRGB8888.");
    return false;
  }
  bool dupe = false;
  canDupe = cb.environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &dupe) && dupe;
  DescribeInput();
  auto s = std::make_unique<Session>();
  s->chosen = ReadOptions();
  if (game && game->path && *game->path) {
    // Any of the show's files: the show's folder is the file's.
    const std::filesystem::path folder = os::PathOf(game->path).parent_path();
    s->dataDir = folder.empty() ? std::string(".") : os::Utf8(folder);
    Log(RETRO_LOG_INFO, "The show's files: %s (the content's folder).", s->dataDir.c_str());
  } else {
    const char* system = nullptr;
    if (!cb.environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system)) system = nullptr;
    std::string reason;
    s->dataDir = pc::TheCoreProgram().findData(system ? system : "", reason);
    Log(RETRO_LOG_INFO, "The show's files: %s (%s).", s->dataDir.c_str(), reason.c_str());
  }
  try {
    StartShow(*s);
  } catch (const std::exception& e) {
    Log(RETRO_LOG_ERROR, "The show cannot start: %s", e.what());
    return false;
  }
  session = std::move(s);
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() { session.reset(); }

RETRO_API void retro_reset() {
  if (!session) return;
  pending.Take();
  try {
    StartShow(*session);
  } catch (const std::exception& e) {
    Log(RETRO_LOG_ERROR, "The show cannot start again: %s", e.what());
    session.reset();
    cb.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
  }
}

namespace {

void Run(Session& s) {
  bool updated = false;
  if (cb.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
    // Only the look applies at once; the rest when the show starts again.
    const Chosen now = ReadOptions();
    s.chosen.look = now.look;
  }
  PollPad(s);
  if (!s.ranAhead) RunThrough(s, pending.Take());

  // The picture of retrace s.shown.
  const bool redraw = s.pictureNew || s.drawnLook != s.chosen.look;
  bool drawn = false;
  if (redraw) {
    drawn = s.presenter.Draw(s.picture, s.chosen.look);
    if (drawn) {
      s.pictureNew = false;
      s.drawnLook = s.chosen.look;
    }
  }
  if (s.presenter.width() > 0 &&
      (s.presenter.width() != s.geometryW || s.presenter.height() != s.geometryH)) {
    s.geometryW = s.presenter.width();
    s.geometryH = s.presenter.height();
    retro_game_geometry geometry = Geometry(s.geometryW, s.geometryH);
    cb.environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
  }
  // The card's rate, once the show has chosen one other than the one told.
  if (s.host->rate() && s.host->rate() != s.rate) {
    s.rate = s.host->rate();
    retro_system_av_info info{};
    info.geometry = Geometry(s.geometryW ? s.geometryW : 720, s.geometryH ? s.geometryH : 400);
    info.timing.fps = double(pc::kDotClock) / double(pc::kRetracePeriod);
    info.timing.sample_rate = double(s.rate);
    cb.environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info);
  }
  if (cb.video) {
    if (drawn || (!canDupe && s.presenter.width() > 0)) {
      cb.video(s.presenter.pixels(), unsigned(s.presenter.width()), unsigned(s.presenter.height()),
               std::size_t(s.presenter.width()) * 4);
    } else {
      cb.video(nullptr, unsigned(s.geometryW), unsigned(s.geometryH), std::size_t(s.geometryW) * 4);
    }
  }

  // Its sound: the samples from its start to the next retrace's.
  const uint64_t from = pc::SampleAtRetrace(s.shown, uint64_t(s.rate));
  const uint64_t to = pc::SampleAtRetrace(s.shown + 1, uint64_t(s.rate));
  s.host->TakeSamples(from, to, s.sound);
  if (cb.batch) {
    std::size_t done = 0;
    const std::size_t total = s.sound.size() / 2;
    while (done < total) {
      const std::size_t took = cb.batch(s.sound.data() + 2 * done, total - done);
      if (took == 0) break;
      done += took;
    }
  } else if (cb.sample) {
    for (std::size_t i = 0; i + 1 < s.sound.size(); i += 2) cb.sample(s.sound[i], s.sound[i + 1]);
  }
  ++s.shown;
  s.ranAhead = false;
}

}  // namespace

RETRO_API void retro_run() {
  if (!session) return;
  try {
    Run(*session);
  } catch (const std::exception& e) {
    // Out of memory, say: the frontend is told, the show ends.
    Log(RETRO_LOG_ERROR, "The core cannot go on: %s", e.what());
    session.reset();
    cb.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
  }
}

// The show's state lives on the program's thread, in its stack as much as
// in the machine: no save states.
RETRO_API size_t retro_serialize_size() { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }
RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
