/*
 * Turns a capture log's text into maps keyed by retrace, then reduces a range of them to a picture
 * sequence that can be compared with another run's.
 */
#include "support/show_log.h"

#include <fstream>
#include <sstream>

ShowLog ParseShowLog(const std::vector<std::string>& lines) {
  ShowLog log;
  for (const std::string& l : lines) {
    std::istringstream in(l);
    uint32_t n = 0;
    if (l.starts_with("# ")) {
      std::string hash, text;
      in >> hash >> n;
      std::getline(in, text);
      // getline leaves the space after the number in front: "# 12 exit 0" is stored as 12 and
      // "exit 0".
      log.events.emplace_back(n, text.empty() ? text : text.substr(1));
      continue;
    }
    LogLine line;
    std::string key;
    // A line with fewer than seven fields is skipped; a repeated retrace number overwrites the
    // earlier entry.
    if (!(in >> n >> line.mode >> line.order >> line.row >> line.volume >> key >> line.crc)) continue;
    log.lines[n] = line;
    log.text[n] = l;
  }
  return log;
}

ShowLog ReadShowLog(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return ParseShowLog(lines);
}

std::vector<std::string> Pictures(const ShowLog& log, uint32_t a, uint32_t b) {
  std::vector<std::string> crcs;
  for (auto it = log.lines.lower_bound(a); it != log.lines.end() && it->first <= b; ++it)
    if (crcs.empty() || crcs.back() != it->second.crc) crcs.push_back(it->second.crc);
  return crcs;
}

PictureMatch MatchPictures(const std::vector<std::string>& live,
                           const std::vector<std::string>& reference) {
  PictureMatch match;
  for (const std::string& picture : live) {
    // Reference A B C against live A A X B: the second A repeats the last match and counts as
    // neither, X is extra, giving matched 2, extra 1.
    if (match.matched < reference.size() && picture == reference[match.matched]) {
      ++match.matched;
    } else if (match.matched == 0 || picture != reference[match.matched - 1]) {
      ++match.extra;
    }
  }
  return match;
}
