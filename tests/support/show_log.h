// Reading the capture log (the capture tool's --log, the live program's
// --log): a line per retrace and the events.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct LogLine {
  std::string mode, order, row, volume, crc;
};

struct ShowLog {
  std::map<uint32_t, LogLine> lines;
  std::map<uint32_t, std::string> text;  // every retrace's line as written
  std::vector<std::pair<uint32_t, std::string>> events;  // "# <retrace> <text>"
};

ShowLog ParseShowLog(const std::vector<std::string>& lines);
ShowLog ReadShowLog(const std::string& path);

// The pictures of retraces a..b, each once: a picture held for several
// retraces counts once, so that a retrace the live program was late for
// does not matter.
std::vector<std::string> Pictures(const ShowLog& log, uint32_t a, uint32_t b);

// How a live run's pictures compare with a whole run's: the reference's
// pictures that the live ones go through in order from the first, and the
// live pictures in between that the reference never shows (a late program
// can be caught half-way through a retrace's drawing, for example between
// its palette and its picture).
struct PictureMatch {
  std::size_t matched = 0;
  std::size_t extra = 0;
};
PictureMatch MatchPictures(const std::vector<std::string>& live,
                           const std::vector<std::string>& reference);
