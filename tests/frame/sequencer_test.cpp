// The chain of scenes as a user meets it: every step in order with what ends
// it and the transitions' retrace counts, the key abort from every step, and
// the four-quadrant picture as the monitor shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "assets/image.h"
#include "frame/frame.h"
#include "frame/sequencer.h"
#include "pc/machine.h"
#include "support/reference_crc.h"
#include "support/headless_run.h"
#include "support/show_events.h"
#include "support/show_log.h"

namespace {

struct Step {
  std::string name;
  uint32_t retrace;
};

std::vector<Step> StepsOf(const ShowRecord& record) {
  std::vector<Step> steps;
  for (const ShowEvent& e : record.events)
    if (e.kind == "scene") steps.push_back({e.name, e.retrace});
  return steps;
}

const std::vector<Step>& Reference() {
  static const std::vector<Step> steps = StepsOf(WholeShow());
  return steps;
}

uint32_t Start(const std::string& name) { return WholeShow().Scene(name); }

// The chain as the show is designed, step by step, with what ends each step
// (and what follows it before the next), checked on the run without a key.
struct DesignedStep {
  const char* name;
  void (*ends)(const ShowRecord& show);
};

const DesignedStep kDesignedChain[] = {
    // After a retrace the row is 35 or more; a fade to black, the cue (0, 49).
    {"RunStarFlight",
     [](const ShowRecord& s) {
       const uint32_t end = s.Phase("StarFlightEnd");
       EXPECT_GE(s.Value("StarFlightEnd", "row"), 35);
       EXPECT_LT(s.MusicAt(end - 1).row, 35);
       EXPECT_EQ(s.Scene("RunZoomSprite"), std::max(end + 64, s.CueRetrace(end + 64, 0, 49)));
     }},
    // After 32 retraces; the cue (0, 2), then a fade to black.
    {"RunZoomSprite",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Phase("ZoomSpriteCue") - s.Phase("ZoomSprite"), 32u);
       EXPECT_EQ(s.Phase("ZoomSpriteFade"), s.CueRetrace(s.Phase("ZoomSpriteCue"), 0, 2));
       EXPECT_EQ(s.Scene("RunLogoScroller"), s.Phase("ZoomSpriteFade") + 64);
     }},
    // Its own count of steps.
    {"RunLogoScroller",
     [](const ShowRecord& s) { EXPECT_EQ(s.Scene("WhiteFlash"), s.Phase("LogoScrollerEnd")); }},
    // One white retrace and 64 grey steps after the cue (6, 0).
    {"WhiteFlash",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Scene("RunTitleMesh"), s.CueRetrace(s.Scene("WhiteFlash"), 6, 0) + 1 + 64);
     }},
    // The title ends when order 9 has begun, then fades to black.
    {"RunTitleMesh",
     [](const ShowRecord& s) {
       EXPECT_GE(s.Value("TitleFade", "order"), 9);
       EXPECT_EQ(s.Scene("RunFighterMesh"), s.Phase("TitleFade") + 64);
     }},
    // After a retrace the order is 12 or more and the row 30 or more; a fade.
    {"RunFighterMesh",
     [](const ShowRecord& s) {
       EXPECT_GE(s.Value("FighterFade", "order"), 12);
       EXPECT_GE(s.Value("FighterFade", "row"), 30);
       EXPECT_EQ(s.Scene("RunFireTunnel"), s.Phase("FighterFade") + 64);
     }},
    // 251 retraces after order 15 has begun, then fades to white and to black.
    {"RunFireTunnel",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.MusicAt(s.Phase("Fire4")).order, 15);
       EXPECT_EQ(s.Phase("FireFades") - s.Phase("Fire4"), 251u);
       EXPECT_EQ(s.Scene("RunQuadPicture"), s.Phase("FireFades") + 64 + 64);
     }},
    // The music fades out after the cue (16, 59).
    {"RunQuadPicture",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Scene("MusicFadeOut"), s.CueRetrace(s.Scene("RunQuadPicture"), 16, 59));
     }},
    // 65 steps of volume, then 201 retraces.
    {"MusicFadeOut",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Scene("ModuleSwitch"), s.Scene("MusicFadeOut") + 65 + 201);
     }},
    // A fade to black, a retrace, then 201 retraces of the second module.
    {"ModuleSwitch",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Scene("RunCredits"), s.Scene("ModuleSwitch") + 64 + 1 + 201);
     }},
    // The cue (43, 58) after the scroll.
    {"RunCredits",
     [](const ShowRecord& s) {
       EXPECT_EQ(s.Scene("OutroFade"), s.CueRetrace(s.Phase("CreditsCue"), 43, 58));
     }},
    // 129 steps, then the exit.
    {"OutroFade",
     [](const ShowRecord& s) { EXPECT_EQ(s.run.retraces, s.Scene("OutroFade") + 129); }},
};

std::vector<std::string> DesignedNames() {
  std::vector<std::string> names;
  for (const DesignedStep& step : kDesignedChain) names.push_back(step.name);
  return names;
}

TEST(SceneChain, RunsEveryStepInOrderToItsEnd) {
  const ShowRecord& show = WholeShow();
  ASSERT_EQ(show.run.exitCode, 0);
  EXPECT_EQ(show.Scenes(), DesignedNames());
  // The names that --start takes are the ones the run gives.
  EXPECT_EQ(show.Scenes(), std::vector<std::string>(kSceneSteps.begin(), kSceneSteps.end()));
  for (const DesignedStep& step : kDesignedChain) {
    SCOPED_TRACE(step.name);
    step.ends(show);
  }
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
  const ShowRecord record = RecordShow("5000", {key});
  const HeadlessRun& run = record.run;
  EXPECT_EQ(run.exitCode, 0);

  // Up to the abort the run is the reference run, then only the outro.
  const std::vector<Step> steps = StepsOf(record);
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
        // Already waiting when the show starts: one star-flight retrace.
        KeyCase{"while loading", [] { return 0u; }, "RunStarFlight", {}, 2},
        KeyCase{"in the star flight", [] { return Start("RunStarFlight") + 30; },
                "RunStarFlight", {}, 1},
        // No test between the star flight's fade (64 uploads after its last
        // retrace) and the sprite's first retrace.
        KeyCase{"in the star flight's fade", [] { return WholeShow().Phase("StarFlightEnd") + 10; },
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
        // after its first retrace.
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

std::string Hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

struct Capture {
  int exitCode = -1;
  ShowLog log;
  std::map<std::string, uint32_t> starts;
  std::vector<std::string> order;  // the scene events
};

Capture CaptureShow(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--data", ZD_DATA_DIR, "--max-retraces", "60000"});
  const CaptureRun run = RunCapture(arguments);
  Capture c;
  c.exitCode = run.exitCode;
  c.log = ParseShowLog(run.log);
  for (const auto& [n, text] : c.log.events) {
    if (!text.starts_with("scene ")) continue;
    const std::string name = text.substr(6);
    c.starts.emplace(name, n);
    c.order.push_back(name);
  }
  return c;
}

// A picture of one colour everywhere, as the log's CRC sees it.
std::string UniformCrc(int width, int height, uint8_t component) {
  const uint8_t c = pc::DacTo8(component);
  return Hex(ReferenceCrc32(std::vector<uint8_t>(std::size_t(width) * height * 3, c)));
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
  return Hex(ReferenceCrc32(rgb));
}

TEST(SceneChain, TransitionsTakeTheirRetraces) {
  const Capture c = CaptureShow({});
  ASSERT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.order, WholeShow().Scenes());
  auto line = [&](uint32_t n) {
    auto it = c.log.lines.find(n);
    return it == c.log.lines.end() ? LogLine{} : it->second;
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
  EXPECT_EQ(c.log.lines.rbegin()->first, outro + 129);

  // The picture, faded in with the palette of "swars1.mat".
  EXPECT_EQ(line(fade + 1).mode, "vesa");
  EXPECT_EQ(line(fade + 1).crc, QuadPictureCrc(true));
}

TEST(SceneChain, WithoutVesaThePictureFillsTheOrdinaryMode) {
  const Capture c = CaptureShow({"--no-vesa"});
  ASSERT_EQ(c.exitCode, 0);
  EXPECT_EQ(c.order, WholeShow().Scenes());
  const uint32_t fade = c.starts.at("MusicFadeOut");
  EXPECT_EQ(c.log.lines.at(fade + 1).mode, "13h");
  EXPECT_EQ(c.log.lines.at(fade + 1).crc, QuadPictureCrc(false));
  for (const auto& [n, line] : c.log.lines) EXPECT_NE(line.mode, "vesa") << n;
}

}  // namespace
