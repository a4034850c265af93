// A real run of the show read back from its scene and phase events and the
// music position at every retrace, for the tests that look at the whole
// show: they check what a run did, instead of repeating the scenes' counts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "music/musickit.h"
#include "support/headless_run.h"

// One trace event: "scene <name>" or "phase <name> [<key> <value>]...".
struct ShowEvent {
  uint32_t retrace = 0;
  std::string kind, name;
  std::map<std::string, int> values;  // "row 35", "order 12", "steps 980"
};

struct ShowRecord {
  HeadlessRun run;
  std::vector<ShowEvent> events;
  std::vector<MusicStatus> music;  // at the start of each retrace, by its number
  // The loudest sample of each module, when the run was listened to: before
  // and after the module switch begins.
  int firstPeak = 0, secondPeak = 0;

  // The retrace of the first such event; a test failure when there is none.
  uint32_t Scene(std::string_view name) const;
  uint32_t Phase(std::string_view name) const;
  // A value that the phase's event carries; a test failure when it has none.
  int Value(std::string_view phase, const std::string& key) const;
  // The names of the scene events, in order.
  std::vector<std::string> Scenes() const;
  MusicStatus MusicAt(uint32_t retrace) const;
  // The retrace, `from` or later, in which the music reaches the cue (order
  // and row compared separately): the one before the first retrace whose
  // start shows it. A wait that polls for the cue returns in that retrace.
  uint32_t CueRetrace(uint32_t from, uint8_t order, uint8_t row) const;
};

// The whole show on the stand-in data with these dialogue answers and keys,
// stopped at retrace 60,000 at the latest; `listen` takes the sound.
ShowRecord RecordShow(const std::string& answers, std::set<uint32_t> keys = {},
                      bool listen = false);

// The run without a key, answers "5000", made once per test program.
const ShowRecord& WholeShow();

// The pictures on the monitor at the start of these retraces of the show on
// the stand-in data (answers "5000"), by retrace.
std::map<uint32_t, pc::Picture> PicturesAt(std::set<uint32_t> retraces);
