// The chain of scenes as a user meets it: every step in order with the
// transitions' retrace counts, the key abort from every step, and the
// four-quadrant picture as the monitor shows it.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/image.h"
#include "frame/frame.h"
#include "frame/sequencer.h"
#include "platform/machine.h"
#include "support/headless_run.h"

namespace {

const std::vector<std::string> kChain = {
    "RunStarFlight",  "RunZoomSprite",  "RunLogoScroller", "WhiteFlash",
    "RunTitleMesh",   "RunFighterMesh", "RunFireTunnel",   "RunQuadPicture",
    "MusicFadeOut",   "ModuleSwitch",   "RunCredits",      "OutroFade"};

struct Step {
  std::string name;
  uint32_t retrace;
};

// The "scene" events of a run, in order.
std::vector<Step> StepsOf(const std::vector<std::string>& events) {
  std::vector<Step> steps;
  for (const std::string& e : events) {
    std::istringstream in(e);
    uint32_t retrace;
    std::string kind, name;
    in >> retrace >> kind >> name;
    if (kind == "scene") steps.push_back({name, retrace});
  }
  return steps;
}

pc::HeadlessHost::Script Answers(std::set<uint32_t> keys = {}) {
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  script.keyRetraces = std::move(keys);
  script.maxRetraces = 60'000;  // a show that never ends fails instead of hanging
  return script;
}

// The run without a key, made once per test program.
const HeadlessRun& ReferenceRun() {
  static const HeadlessRun run = RunHeadless(StandInConfig(), Answers());
  return run;
}

const std::vector<Step>& Reference() {
  static const std::vector<Step> steps = StepsOf(ReferenceRun().events);
  return steps;
}

uint32_t Start(const std::string& name) {
  for (const Step& s : Reference())
    if (s.name == name) return s.retrace;
  ADD_FAILURE() << name << " never began";
  return 0;
}

// The retrace of the first event that begins with `text` (a scene's phase).
uint32_t EventAt(const std::string& text) {
  for (const std::string& e : ReferenceRun().events) {
    const std::size_t space = e.find(' ');
    if (e.compare(space + 1, text.size(), text) == 0) return uint32_t(std::stoul(e));
  }
  ADD_FAILURE() << "no event '" << text << "'";
  return 0;
}

TEST(SceneChain, RunsEveryStepInOrder) {
  std::vector<std::string> names;
  for (const Step& s : Reference()) names.push_back(s.name);
  EXPECT_EQ(names, kChain);
  EXPECT_EQ(names, std::vector<std::string>(kSceneSteps.begin(), kSceneSteps.end()));
  for (std::size_t i = 1; i < Reference().size(); ++i)
    EXPECT_LE(Reference()[i - 1].retrace, Reference()[i].retrace) << Reference()[i].name;
}

// A key arriving at `at`, and the last step that begins before the outro.
struct KeyCase {
  const char* where;
  uint32_t (*at)();
  const char* lastStep;
  // The outro begins exactly this many retraces after the key, or when there
  // is no such count, at most `slack` retraces after it.
  std::optional<int> delay;
  int slack = 0;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c) { return out << c.where; }

class KeyAbort : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyAbort, GoesStraightToTheOutroAndExits) {
  const KeyCase& c = GetParam();
  const std::vector<Step>& reference = Reference();  // before the machine is looked at
  const uint32_t key = c.at();
  const HeadlessRun run = RunHeadless(StandInConfig(), Answers({key}));
  EXPECT_EQ(run.exitCode, 0);

  // Up to the abort the run is the reference run, then only the outro.
  const std::vector<Step> steps = StepsOf(run.events);
  ASSERT_GE(steps.size(), 2u);
  ASSERT_EQ(steps.back().name, "OutroFade");
  const std::size_t before = steps.size() - 1;
  ASSERT_LE(before, reference.size());
  for (std::size_t i = 0; i < before; ++i) {
    EXPECT_EQ(steps[i].name, reference[i].name);
    if (reference[i].retrace <= key) {
      EXPECT_EQ(steps[i].retrace, reference[i].retrace) << steps[i].name;
    }
  }
  EXPECT_EQ(steps[before - 1].name, c.lastStep) << "key at retrace " << key;
  const uint32_t outro = steps.back().retrace;
  if (c.delay) {
    EXPECT_EQ(int64_t(outro), int64_t(key) + *c.delay) << "key at retrace " << key;
  } else {
    EXPECT_GE(outro, key);
    EXPECT_LE(outro, key + uint32_t(c.slack)) << "key at retrace " << key;
  }
  // The whole outro, then the exit: text mode, the three lines, the key
  // still in the buffer.
  EXPECT_EQ(run.retraces, outro + 129);
  pc::Picture picture;
  pc::Scanout(picture);
  EXPECT_EQ(picture.mode, pc::DisplayMode::Text);
  ASSERT_GE(run.console.size(), 4u);
  const std::vector<std::string> last(run.console.end() - 4, run.console.end());
  EXPECT_EQ(last, (std::vector<std::string>{"Finished Allocating memory", kExitLines[0],
                                            kExitLines[1], kExitLines[2]}));
  EXPECT_TRUE(pc::KeyArrived());
}

// Where the key arrives, counted from the steps of the run without a key.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, KeyAbort,
    testing::Values(
        // Already waiting when the show starts: one star-flight frame.
        KeyCase{"while loading", [] { return 0u; }, "RunStarFlight", {}, 2},
        KeyCase{"in the star flight", [] { return Start("RunStarFlight") + 30; },
                "RunStarFlight", {}, 1},
        // No test between the star flight's fade (64 uploads after its last
        // frame) and the sprite's first frame.
        KeyCase{"in the star flight's fade", [] { return EventAt("phase StarFlightEnd") + 10; },
                "RunZoomSprite", 64 - 10},
        KeyCase{"before the sprite's cue", [] { return Start("RunZoomSprite") - 1; },
                "RunZoomSprite", {}, 1},
        KeyCase{"in the zooming sprite", [] { return Start("RunZoomSprite") + 10; },
                "RunZoomSprite", {}, 1},
        KeyCase{"in the zooming sprite's fade", [] { return Start("RunLogoScroller") - 1; },
                "RunZoomSprite", 1},
        KeyCase{"in the logo scroller", [] { return Start("RunLogoScroller") + 301; },
                "RunLogoScroller", {}, 2},
        // The flash's cue wait returns, the white upload, then its first test.
        KeyCase{"before the flash's cue", [] { return Start("WhiteFlash") + 1; }, "WhiteFlash", 1},
        KeyCase{"in the flash's grey steps", [] { return Start("RunTitleMesh") - 20; },
                "WhiteFlash", 0},
        KeyCase{"in the logo's last step", [] { return Start("WhiteFlash") - 1; },
                "RunLogoScroller", 1},
        KeyCase{"in the title", [] { return Start("RunTitleMesh") + 40; }, "RunTitleMesh", {}, 1},
        // The fighter begins, fades its picture in (101 uploads) and tests
        // after its first frame.
        KeyCase{"in the title's fade", [] { return Start("RunFighterMesh") - 1; },
                "RunFighterMesh", 1 + 101 + 1},
        KeyCase{"in the fighter", [] { return Start("RunFighterMesh") + 300; },
                "RunFighterMesh", {}, 1},
        // The tunnel's first test comes before its first retrace wait.
        KeyCase{"in the fighter's fade", [] { return Start("RunFireTunnel") - 1; },
                "RunFireTunnel", 1},
        KeyCase{"in the fire tunnel", [] { return Start("RunFireTunnel") + 200; },
                "RunFireTunnel", {}, 1},
        // Only after the fade to black that ends the tunnel.
        KeyCase{"inside a fade", [] { return Start("RunQuadPicture") - 20; }, "RunFireTunnel", 20},
        // The picture's steps up to the music fade-out have no key test: the
        // rest of the fade-in (101 uploads after one retrace), the fade-out
        // (65), then the first retrace with a test.
        KeyCase{"during the picture's fade-in", [] { return Start("RunQuadPicture") + 50; },
                "MusicFadeOut", 1 + 101 - 50 + 65 + 1},
        KeyCase{"after the first module has stopped",
                [] { return Start("MusicFadeOut") + 65 + 100; }, "MusicFadeOut", 0},
        // The fade to black (64), one retrace, the second module, then a test.
        KeyCase{"during the module switch's fade", [] { return Start("ModuleSwitch") + 10; },
                "ModuleSwitch", 64 + 1 + 1 - 10},
        KeyCase{"while the second module starts", [] { return Start("RunCredits") - 100; },
                "ModuleSwitch", 0},
        KeyCase{"in the credits", [] { return Start("RunCredits") + 1000; }, "RunCredits", {}, 2},
        // The outro has no test: it runs to its end as without a key.
        KeyCase{"in the outro", [] { return Start("OutroFade") + 60; }, "RunCredits", -60}),
    [](const testing::TestParamInfo<KeyCase>& info) {
      std::string name;
      for (const char* p = info.param.where; *p; ++p)
        if (*p == ' ') {
          name += '_';
        } else if (std::isalnum(static_cast<unsigned char>(*p))) {
          name += *p;
        }
      return name;
    });

// The CRC-32 that the capture log gives a picture.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

struct LogLine {
  std::string mode, order, row, volume, key, crc;
};

struct Capture {
  int exitCode = -1;
  std::map<uint32_t, LogLine> lines;
  std::map<std::string, uint32_t> starts;
  std::vector<std::string> order;  // the scene events
};

Capture CaptureShow(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--data", ZD_DATA_DIR, "--max-retraces", "60000"});
  const CaptureRun run = RunCapture(arguments);
  Capture c;
  c.exitCode = run.exitCode;
  for (const std::string& text : run.log) {
    std::istringstream in(text);
    if (text.rfind("# ", 0) == 0) {
      std::string hash, kind, name;
      uint32_t n;
      in >> hash >> n >> kind >> name;
      if (kind == "scene") {
        c.starts[name] = n;
        c.order.push_back(name);
      }
      continue;
    }
    uint32_t n;
    LogLine l;
    in >> n >> l.mode >> l.order >> l.row >> l.volume >> l.key >> l.crc;
    c.lines[n] = l;
  }
  return c;
}

// A picture of one colour everywhere, as the log's CRC sees it.
std::string UniformCrc(int width, int height, uint8_t component) {
  const uint8_t c = pc::DacTo8(component);
  return Hex(Crc32(std::vector<uint8_t>(std::size_t(width) * height * 3, c)));
}

// The four images with the first one's palette, as the monitor shows them;
// index 255 shows the BIOS default colour, black.
std::string QuadPictureCrc(bool vesa) {
  std::array<std::vector<uint8_t>, 4> images;
  std::vector<uint8_t> palette;
  RunOnMachine(
      [&] {
        const WorkBuffer buffer = WorkBufferAt(AllocWorkBuffer());
        const char* names[] = {"swars1.mat", "swars2.mat", "swars3.mat", "swars4.mat"};
        for (int q = 0; q < 4; ++q) {
          LoadImage(buffer, names[q]);
          images[q].assign(buffer.data, buffer.data + 64000);
          if (q == 0) palette.assign(buffer.data + 64000, buffer.data + 64768);
        }
      },
      StandInConfig());
  for (const auto& image : images)
    if (image.size() != 64000) return "the images did not load";
  const int width = vesa ? 640 : 320, height = vesa ? 400 : 200;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t index = 0;
      if (vesa) {
        const int q = (y < 200 ? 0 : 2) + (x < 319 ? 0 : 1);
        if (x != 639) index = images[q][320 * (y % 200) + (x < 319 ? x : x - 319)];
      } else {
        const int q = (y < 100 ? 0 : 2) + (x < 159 ? 0 : 1);
        if (x != 319) index = images[q][640 * (y % 100) + 2 * (x < 159 ? x : x - 159)];
      }
      for (int k = 0; k < 3; ++k) rgb.push_back(index == 255 ? 0 : pc::DacTo8(palette[3 * index + k]));
    }
  return Hex(Crc32(rgb));
}

TEST(SceneChain, TransitionsTakeTheirRetraces) {
  const Capture c = CaptureShow({});
  ASSERT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.order, kChain);
  auto line = [&](uint32_t n) {
    auto it = c.lines.find(n);
    return it == c.lines.end() ? LogLine{} : it->second;
  };

  // The flash: one white upload, then levels 63 down to 0 over the logo's
  // last, black picture; the title begins with the last of them.
  const uint32_t title = c.starts.at("RunTitleMesh");
  EXPECT_EQ(line(title - 63).crc, UniformCrc(320, 200, 63));
  for (int level = 63; level >= 1; --level)
    EXPECT_EQ(line(title - uint32_t(level) + 1).crc, UniformCrc(320, 200, uint8_t(level)))
        << "level " << level;
  EXPECT_NE(line(title - 64).crc, UniformCrc(320, 200, 63));

  // The music fade: 65 steps of volume, then 201 retraces with the module stopped.
  const uint32_t fade = c.starts.at("MusicFadeOut");
  for (int i = 0; i <= 64; ++i) {
    const LogLine l = line(fade + 2 + uint32_t(i));
    EXPECT_EQ(l.mode, "vesa");
    if (i < 64) {
      EXPECT_EQ(l.volume, std::to_string(64 - i)) << "step " << i;
    }
  }
  EXPECT_EQ(line(fade + 66).order, "-");
  const uint32_t change = c.starts.at("ModuleSwitch");
  EXPECT_EQ(change, fade + 65 + 201);

  // The switch: a fade to black, one retrace, the second module, 201 retraces.
  EXPECT_EQ(line(change + 65).order, "-");
  EXPECT_EQ(line(change + 66).mode, "13h");
  EXPECT_EQ(line(change + 66).volume, "63");
  EXPECT_EQ(line(change + 66).order, "0");
  EXPECT_EQ(c.starts.at("RunCredits"), change + 65 + 201);

  // The outro: 129 steps, the volume 64 - step / 2.
  const uint32_t outro = c.starts.at("OutroFade");
  for (int step = 0; step < 128; ++step)
    EXPECT_EQ(line(outro + 2 + uint32_t(step)).volume, std::to_string(64 - step / 2))
        << "step " << step;
  EXPECT_EQ(line(outro + 64).crc, UniformCrc(320, 200, 0));
  EXPECT_EQ(c.lines.rbegin()->first, outro + 129);

  // The picture, faded in with the palette of "swars1.mat".
  EXPECT_EQ(line(fade + 1).mode, "vesa");
  EXPECT_EQ(line(fade + 1).crc, QuadPictureCrc(true));
}

TEST(SceneChain, WithoutVesaThePictureFillsTheOrdinaryMode) {
  const Capture c = CaptureShow({"--no-vesa"});
  ASSERT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.order, kChain);
  const uint32_t fade = c.starts.at("MusicFadeOut");
  EXPECT_EQ(c.lines.at(fade + 1).mode, "13h");
  EXPECT_EQ(c.lines.at(fade + 1).crc, QuadPictureCrc(false));
  for (const auto& [n, line] : c.lines) EXPECT_NE(line.mode, "vesa") << n;
}

}  // namespace
