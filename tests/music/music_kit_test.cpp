// The music kit on the headless machine: each card's own stream format,
// the position the listener hears (never ahead of the sound, at most one
// render chunk behind), and volume, play and halt acting at the current
// sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "music/musickit.h"
#include "music/setup.h"
#include "support/headless_run.h"
#include "video/vga_output.h"

namespace {

struct Stream {
  pc::AudioFormat format;
  std::vector<uint8_t> bytes;
  int exitCode = -1;
  std::size_t sampleBytes() const {
    return std::size_t(format.channels) * (format.sixteenBit ? 2 : 1);
  }
  // The magnitude of the loudest value of a sample, 16-bit scale.
  int Level(std::size_t sample) const {
    int level = 0;
    for (int c = 0; c < format.channels; ++c) {
      const std::size_t at = sample * sampleBytes() + std::size_t(c) * (format.sixteenBit ? 2 : 1);
      const int v = format.sixteenBit ? int(int16_t(bytes[at] | bytes[at + 1] << 8))
                                      : (int(bytes[at]) - 128) * 256;
      level = std::max(level, std::abs(v));
    }
    return level;
  }
  std::size_t sampleCount() const { return bytes.size() / sampleBytes(); }
};

// Runs `body` after the set-up with these dialogue answers; the stream is
// everything the card played, from the start of the program. `workAhead`
// lets the host render the music ahead on a thread of its own; without
// `heard` the host takes no samples.
Stream Play(const std::string& answers, const std::function<void()>& body, bool workAhead = false,
            bool heard = true) {
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.echoConsole = false;
  script.workAhead = workAhead;
  pc::HeadlessHost host(script);
  Stream stream;
  if (heard) {
    host.onAudio = [&](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
      stream.format = format;
      stream.bytes.insert(stream.bytes.end(), samples.begin(), samples.end());
    };
  }
  stream.exitCode = RunOnMachine(
      [&] {
        ForgetMusicSettings();
        PrepareMusic("zephyr.gdm");
        body();
        host.FlushAudio();
      },
      StandInConfig(), &host);
  return stream;
}

void Retraces(int n) {
  for (int i = 0; i < n; ++i) WaitRetrace();
}

TEST(MusicKit, EachCardPlaysItsOwnStream) {
  struct Case {
    char key;
    int rate, channels;
    bool sixteenBit;
  };
  const Case cases[] = {{'1', 44'100, 2, true},  {'2', 22'050, 1, false}, {'3', 44'100, 1, false},
                        {'4', 22'050, 2, false}, {'5', 44'100, 2, true},  {'6', 44'100, 2, true}};
  for (const Case& c : cases) {
    SoundDriverStatus driver;
    const Stream s = Play(std::string(1, c.key) + "000", [&] {
      driver = PeekSoundDriver();
      Retraces(10);
      SetMusicVolume(64);
      PlayMusic();
      Retraces(70);
    });
    ASSERT_EQ(s.exitCode, 0) << c.key;
    EXPECT_EQ(driver.model, c.key - '0');
    EXPECT_EQ(s.format.rate, c.rate) << c.key;
    EXPECT_EQ(s.format.channels, c.channels) << c.key;
    EXPECT_EQ(s.format.sixteenBit, c.sixteenBit) << c.key;
    // Silence until the music starts (0x80 on the 8-bit cards), then music.
    const std::size_t start = pc::SampleAtRetrace(9, uint64_t(c.rate));
    for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(s.Level(i), 0) << c.key << " sample " << i;
    int loudest = 0;
    for (std::size_t i = start; i < s.sampleCount(); ++i) loudest = std::max(loudest, s.Level(i));
    EXPECT_GT(loudest, 2000) << c.key;
  }
}

TEST(MusicKit, ThePositionIsTheSoundHeardNow) {
  // In the intro a row lasts 8 ticks of 2.5 / 125 s: 7,056 samples at 44.1 kHz.
  for (const char* answers : {"5000", "2000"}) {
    std::vector<std::pair<uint64_t, uint8_t>> heardRow;  // music sample, row
    int rate = 0;
    const Stream s = Play(answers, [&] {
      rate = PeekSoundDriver().rate;
      Retraces(3);
      const uint64_t start = pc::AudioHeardSamples();
      SetMusicVolume(64);
      PlayMusic();
      for (int i = 0; i < 600; ++i) {
        WaitRetrace();
        const uint8_t order = QueryOrder(255);
        const uint8_t row = QueryRow();
        const uint64_t heard = pc::AudioHeardSamples();
        if (order == 0) heardRow.emplace_back(heard - start, row);
      }
    });
    ASSERT_EQ(s.exitCode, 0);
    ASSERT_GT(heardRow.size(), 500u);
    const uint64_t rowSamples = uint64_t(rate) * 8 * 25 / 1250;
    const uint64_t chunk = uint64_t(rate) * 64 / 44'100;
    for (const auto& [sample, row] : heardRow) {
      EXPECT_LE(row * rowSamples, sample) << answers << ": row " << int(row) << " reported early";
      EXPECT_LT(sample, (row + 1) * rowSamples + chunk) << answers << ": row " << int(row) << " late";
    }
  }
}

TEST(MusicKit, VolumeActsFromTheCurrentSample) {
  for (const int volume : {0, 32}) {
    uint64_t changeAt = 0;
    auto show = [&](bool change) {
      return [&, change] {
        SetMusicVolume(64);
        PlayMusic();
        Retraces(700);
        if (change) {
          changeAt = pc::AudioHeardSamples();
          SetMusicVolume(uint8_t(volume));
        }
        Retraces(70);
      };
    };
    const Stream full = Play("5000", show(false));
    const Stream changed = Play("5000", show(true));
    ASSERT_EQ(full.bytes.size(), changed.bytes.size());
    const std::size_t sampleBytes = full.sampleBytes();
    // The same sound up to the change, to the byte.
    ASSERT_TRUE(std::equal(full.bytes.begin(), full.bytes.begin() + std::ptrdiff_t(changeAt * sampleBytes),
                           changed.bytes.begin()));
    const std::size_t ramp = 44'100 / 500 + 1;  // a few milliseconds, without a step
    for (std::size_t i = changeAt; i < changeAt + ramp; ++i)
      ASSERT_LE(changed.Level(i), full.Level(i) + 1) << i;
    for (std::size_t i = changeAt + ramp; i < full.sampleCount(); ++i)
      ASSERT_NEAR(changed.Level(i), full.Level(i) * volume / 64, 1) << volume << " sample " << i;
  }
}

TEST(MusicKit, PlayAndHaltActAtTheCurrentSample) {
  uint64_t playAt = 0, haltAt = 0;
  const Stream s = Play("5000", [&] {
    Retraces(5);
    SetMusicVolume(64);
    playAt = pc::AudioHeardSamples();
    PlayMusic();
    Retraces(200);
    haltAt = pc::AudioHeardSamples();
    HaltMusic();
    Retraces(20);
  });
  ASSERT_EQ(s.exitCode, 0);
  int loudest = 0;
  for (std::size_t i = 0; i < s.sampleCount(); ++i) {
    if (i < playAt || i >= haltAt + 44'100 / 500 + 1) {
      ASSERT_EQ(s.Level(i), 0) << i;
    }
    if (i >= playAt && i < playAt + 441) loudest = std::max(loudest, s.Level(i));
  }
  EXPECT_GT(loudest, 0);  // the first 10 ms already sound
}

TEST(MusicKit, PlayingAgainStartsFromTheBeginningAndAnOrderCanBeChosen) {
  std::vector<int> first, second;
  uint8_t jumped = 0;
  const Stream s = Play("5000", [&] {
    SetMusicVolume(64);
    for (std::vector<int>* positions : {&first, &second}) {
      WaitRetrace();
      PlayMusic();
      for (int i = 0; i < 800; ++i) {
        WaitRetrace();
        positions->push_back(QueryOrder(255) * 64 + QueryRow());
      }
      HaltMusic();
      Retraces(3);
    }
    PlayMusic();
    QueryOrder(12);
    Retraces(2);
    jumped = QueryOrder(255);
  });
  ASSERT_EQ(s.exitCode, 0);
  // The same positions, but for a retrace's rounding where a row begins.
  ASSERT_EQ(first.size(), second.size());
  int differences = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_LE(std::abs(first[i] - second[i]), 1) << i;
    differences += first[i] != second[i];
  }
  EXPECT_LT(differences, 10);
  EXPECT_EQ(first.back() / 64, 1);  // 800 retraces: into order 1
  EXPECT_EQ(jumped, 12);
}

// Rendered ahead or when needed, the stream and every reported position are
// the same: through volume changes, a halt in the middle of a chunk,
// playing the module again, a jump, on a mono 8-bit card and on the card
// that interpolates. The positions are also the same where nobody takes
// the samples (the log without sound), which are then mixed more cheaply.
TEST(MusicKit, RenderingAheadChangesNothing) {
  for (const char* answers : {"5000", "2000", "1000"}) {
    std::vector<int> positions[4];
    Stream streams[4];
    for (int run = 0; run < 4; ++run) {
      const bool ahead = run % 2 == 1, heard = run < 2;
      std::vector<int>& seen = positions[run];
      streams[run] = Play(answers, [&] {
        auto watch = [&](int retraces) {
          for (int i = 0; i < retraces; ++i) {
            WaitRetrace();
            seen.push_back(QueryOrder(255) * 64 + QueryRow());
          }
        };
        SetMusicVolume(40);
        PlayMusic();
        watch(300);
        for (uint8_t v = 40; v > 0; --v) {
          SetMusicVolume(v);
          watch(1);
        }
        SetMusicVolume(64);
        watch(100);
        HaltMusic();
        watch(5);
        PlayMusic();
        watch(200);
        QueryOrder(3);
        watch(200);
        HaltMusic();
        watch(3);
        // The next module may be made where the first one was.
        PrepareMusic("mylcrazy.gdm");
        PlayMusic();
        watch(100);
        HaltMusic();
        watch(3);
      }, ahead, heard);
      ASSERT_EQ(streams[run].exitCode, 0);
    }
    EXPECT_EQ(positions[0], positions[1]) << answers;
    EXPECT_EQ(positions[0], positions[2]) << answers << " unheard";
    EXPECT_EQ(positions[0], positions[3]) << answers << " unheard, ahead";
    EXPECT_TRUE(streams[0].bytes == streams[1].bytes) << answers;
    EXPECT_GT(streams[0].bytes.size(), 0u);
  }
}

TEST(MusicKit, TheCaptureWritesTheCardsSoundAlignedWithTheRetraces) {
  const std::string wav = TestDirectory("music-wav") + "/show.wav";
  const CaptureRun run =
      RunCapture({"--data", ZD_DATA_DIR, "--answers", "2000", "--wav", wav, "--max-retraces", "300"});
  ASSERT_EQ(run.exitCode, 124) << run.output;
  std::ifstream in(wav, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(file.size(), 44u);
  auto u32 = [&](std::size_t at) {
    return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24);
  };
  EXPECT_EQ(u32(24), 22'050u);                 // the Sound Blaster 1.0's rate
  EXPECT_EQ(file[22] | file[23] << 8, 1);      // mono
  EXPECT_EQ(file[34] | file[35] << 8, 8);      // 8-bit
  const std::vector<uint8_t> samples(file.begin() + 44, file.end());
  // The first retrace whose log line shows the music playing, and the last.
  uint32_t playing = 0, last = 0;
  for (const std::string& line : run.log) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t n;
    std::string mode, order;
    fields >> n >> mode >> order;
    if (order != "-" && playing == 0) playing = n;
    last = n;
  }
  ASSERT_GT(playing, 0u);
  const auto sound = std::find_if(samples.begin(), samples.end(), [](uint8_t v) { return v != 0x80; });
  const uint64_t first = uint64_t(sound - samples.begin());
  EXPECT_GE(first, pc::SampleAtRetrace(playing - 1, 22'050));
  EXPECT_LT(first, pc::SampleAtRetrace(playing, 22'050) + 22'050 / 50);
  EXPECT_GE(samples.size(), pc::SampleAtRetrace(last, 22'050));
  EXPECT_LE(samples.size(), pc::SampleAtRetrace(last + 1, 22'050));
}

}  // namespace
