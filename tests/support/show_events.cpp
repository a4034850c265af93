/*
 * Records a run of the show and answers questions about it by searching the record. RecordShow
 * collects the music position, and on request the sound peaks, through host callbacks while the
 * show runs, and parses the trace lines afterwards. A lookup that finds nothing adds a test
 * failure and returns a fallback value, so the test carries on. PicturesAt makes a separate run of
 * its own.
 */
#include "support/show_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "frame/frame.h"
#include "pc/machine.h"

namespace {

// "<retrace> <kind> <name> [<key> <value>]..." of every trace event.
std::vector<ShowEvent> ReadEvents(const std::vector<std::string>& trace) {
  std::vector<ShowEvent> events;
  for (const std::string& line : trace) {
    std::istringstream in(line);
    ShowEvent e;
    // A line without a number and two words is skipped. "120 phase P row 35 order 12" gives
    // retrace 120 and the values row = 35 and order = 12; the pairs end at the first value that is
    // not an integer.
    if (!(in >> e.retrace >> e.kind >> e.name)) continue;
    std::string key;
    int value;
    while (in >> key >> value) e.values[key] = value;
    events.push_back(e);
  }
  return events;
}

uint32_t First(const std::vector<ShowEvent>& events, std::string_view kind,
               std::string_view name) {
  for (const ShowEvent& e : events)
    if (e.kind == kind && e.name == name) return e.retrace;
  ADD_FAILURE() << "the run has no event '" << kind << " " << name << "'";
  return 0;
}

}  // namespace

uint32_t ShowRecord::Scene(std::string_view name) const { return First(events, "scene", name); }
uint32_t ShowRecord::Phase(std::string_view name) const { return First(events, "phase", name); }

int ShowRecord::Value(std::string_view phase, const std::string& key) const {
  // Events of this phase without the key are passed over, so the value may come from a later event
  // than the one Phase() finds.
  for (const ShowEvent& e : events)
    if (e.kind == "phase" && e.name == phase && e.values.count(key)) return e.values.at(key);
  ADD_FAILURE() << "the run has no event 'phase " << phase << "' with a " << key;
  return -1;
}

std::vector<std::string> ShowRecord::Scenes() const {
  std::vector<std::string> names;
  for (const ShowEvent& e : events)
    if (e.kind == "scene") names.push_back(e.name);
  return names;
}

MusicStatus ShowRecord::MusicAt(uint32_t retrace) const {
  if (retrace < music.size()) return music[retrace];
  ADD_FAILURE() << "the run ended before retrace " << retrace;
  return {};
}

uint32_t ShowRecord::CueRetrace(uint32_t from, uint8_t order, uint8_t row) const {
  // The status at the start of retrace n shows what was reached during n - 1, hence the start at
  // from + 1: with from = 100, a match in music[101] returns 100. Since order and row are tested
  // separately, position (7, 3) does not satisfy the cue (6, 10).
  for (uint32_t n = from + 1; n < music.size(); ++n)
    if (music[n].playing && music[n].order >= order && music[n].row >= row) return n - 1;
  ADD_FAILURE() << "the music never reaches (" << int(order) << ", " << int(row) << ") after "
                << from;
  return 0;
}

ShowRecord RecordShow(const std::string& answers, std::set<uint32_t> keys, bool listen) {
  pc::HeadlessHost::Script script;
  script.answers = answers;
  script.keyRetraces = std::move(keys);
  script.maxRetraces = 60'000;  // a show that never ends fails instead of hanging
  ShowRecord record;
  std::vector<int> peaks;  // by retrace
  record.run = RunHeadless(StandInConfig(), script, [&](pc::HeadlessHost& host) {
    host.onRetrace = [&](uint32_t n) {
      // Growing to n + 1 keeps the index equal to the retrace number; a retrace without a callback
      // would hold a default status.
      record.music.resize(n + 1);
      record.music[n] = PeekMusicStatus();
    };
    if (!listen) return;
    host.onAudio = [&](const pc::AudioFormat& format, std::span<const uint8_t> samples) {
      const uint32_t n = pc::CurrentRetrace();
      if (peaks.size() <= n) peaks.resize(n + 1);
      if (!format.sixteenBit) return;
      // Each sample is two bytes, low byte first. The bytes 00 80 make -32768, which is widened to
      // int before abs so that 32768 fits.
      for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        peaks[n] = std::max(peaks[n], std::abs(int(int16_t(samples[i] | samples[i + 1] << 8))));
    };
  });
  record.events = ReadEvents(record.run.events);
  if (listen) {
    const std::vector<std::string> scenes = record.Scenes();
    // A key can end the show before the switch, and Scene() would then report a failure. In that
    // case the limit is peaks.size(), and every peak counts for the first module.
    const bool switched = std::count(scenes.begin(), scenes.end(), "ModuleSwitch") > 0;
    const uint32_t change = switched ? record.Scene("ModuleSwitch") : uint32_t(peaks.size());
    for (uint32_t n = 0; n < peaks.size(); ++n) {
      int& peak = n < change ? record.firstPeak : record.secondPeak;
      peak = std::max(peak, peaks[n]);
    }
  }
  return record;
}

const ShowRecord& WholeShow() {
  static const ShowRecord record = RecordShow("5000");
  return record;
}

std::map<uint32_t, pc::Picture> PicturesAt(std::set<uint32_t> retraces) {
  std::map<uint32_t, pc::Picture> taken;
  // The entries are made beforehand, so the callback only has to look them up; a retrace the run
  // never reaches keeps a default picture.
  for (uint32_t n : retraces) taken[n] = {};
  pc::HeadlessHost::Script script;
  script.answers = "5000";
  script.echoConsole = false;
  // The set is sorted, so its last element is the largest: for {10, 250} the run is limited to
  // 250. An empty set has no last element to read.
  script.maxRetraces = retraces.empty() ? 0 : *retraces.rbegin();
  pc::HeadlessHost host(script);
  host.onRetrace = [&](uint32_t n) {
    if (auto it = taken.find(n); it != taken.end()) pc::Scanout(it->second);
  };
  pc::RunProgram(host, StandInConfig(), RunZephyrDive);
  return taken;
}
