/*
 * Turns score text and MIDI note numbers into cells of GDM patterns, then gathers those patterns
 * into a module. The grid, melody and chord calls come down to Play, Effect and Cut, which reach
 * their cell through the bounds check in At. A Song is filled first, through Add and Repeat, which
 * record section indices as the play order. Build then works on copies of the sections, shares
 * equal patterns and translates section indices into pattern indices.
 */
#include "compose.h"

#include <algorithm>
#include <cctype>

namespace compose {

// "A4" gives 12 * (4 + 1) + 9 = 69. An accidental may cross the octave: "Cb4" gives 60 - 1 = 59,
// the same as "B3".
int Pitch(std::string_view name) {
  static constexpr int kClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("note name");
  int pc = kClass[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#') ++pc, ++i;
  else if (name[i] == 'b') --pc, ++i;
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i])))
    throw std::invalid_argument("note octave");
  return 12 * (name[i] - '0' + 1) + pc;
}

// The limit is the section's own row count, not the 64 rows its pattern holds.
gdm::Cell& Section::At(int row, int channel) {
  if (row < 0 || row >= rows_ || channel < 0 || channel >= pattern_.channels)
    throw std::out_of_range("cell outside the section");
  return pattern_.at(row, channel);
}

// An effect already in the cell stays. A negative volume leaves the volume column as it was, and
// one above 64 becomes 64, so callers can add an accent without their own limit.
void Section::Play(int row, int channel, int midi, int sample, int volume) {
  gdm::Cell& c = At(row, channel);
  c.note = gdm::Note(midi);
  c.sample = uint8_t(sample);
  if (volume >= 0) c.volume = int16_t(std::min(volume, 64));
}

void Section::Volume(int row, int channel, int volume) {
  At(row, channel).volume = int16_t(std::clamp(volume, 0, 64));
}

void Section::Effect(int row, int channel, uint8_t effect, uint8_t param) {
  gdm::Cell& c = At(row, channel);
  if (c.effect != gdm::kNoEffect) throw std::logic_error("two effects in one cell");
  c.effect = effect;
  c.param = param;
}

// The tick shares a byte with the command 0xC, so it must be 0..15. An effect other than vibrato
// in the cell still throws.
void Section::Cut(int row, int channel, int tick) {
  gdm::Cell& c = At(row, channel);
  if (c.effect == gdm::kVibrato) c.effect = gdm::kNoEffect;  // the cut wins over vibrato
  Effect(row, channel, gdm::kExtended, uint8_t(0xC0 | tick));
}

void Section::EffectAnywhere(int row, uint8_t effect, uint8_t param) {
  for (int ch = pattern_.channels - 1; ch >= 0; --ch) {
    if (At(row, ch).effect == gdm::kNoEffect) {
      Effect(row, ch, effect, param);
      return;
    }
  }
  throw std::logic_error("no free effect slot");
}

// With volume 48 a hit plays at 48, an accent at 62 and a ghost at 96 / 5 = 19. Grid characters
// past the section's end are dropped.
void Section::Drums(int row, int channel, int sample, std::string_view grid, int volume) {
  for (char g : grid) {
    if (g == ' ') continue;
    if (row >= rows_) break;
    if (g == 'x') Play(row, channel, 60, sample, volume);
    if (g == 'X') Play(row, channel, 60, sample, std::min(64, volume + 14));
    if (g == 'o') Play(row, channel, 60, sample, volume * 2 / 5);
    ++row;
  }
}

void Section::Melody(int row, int channel, int sample, std::string_view tokens, int volume,
                     int step) {
  std::size_t at = 0;
  bool vibrating = false;  // a held note with vibrato keeps it on every row
  while (at < tokens.size() && row < rows_) {
    while (at < tokens.size() && tokens[at] == ' ') ++at;
    if (at >= tokens.size()) break;
    std::size_t end = tokens.find(' ', at);
    if (end == std::string_view::npos) end = tokens.size();
    std::string_view t = tokens.substr(at, end - at);
    at = end;
    if (t == "-") {
      Cut(row, channel);
      vibrating = false;
    } else if (t == ".") {
      for (int r = row; vibrating && r < row + step && r < rows_; ++r)
        if (At(r, channel).effect == gdm::kNoEffect) Effect(r, channel, gdm::kVibrato, 0x34);
    } else {
      bool accent = false, vibrato = false;
      // The marks come off in either order, so that Pitch sees the bare note name.
      while (!t.empty() && (t.back() == '!' || t.back() == '~')) {
        (t.back() == '!' ? accent : vibrato) = true;
        t.remove_suffix(1);
      }
      Play(row, channel, Pitch(t), sample, accent ? volume + 10 : volume);
      if (vibrato) Effect(row, channel, gdm::kVibrato, 0x34);
      vibrating = vibrato;
    }
    row += step;
  }
}

// With root 41 and volume 44, 'R' plays note 41 at 44 and 'o' plays note 53 at 132 / 4 = 33.
void Section::Bass(int row, int channel, int sample, int root, std::string_view grid, int volume) {
  for (char g : grid) {
    if (g == ' ') continue;
    if (row >= rows_) break;
    const bool soft = std::islower(static_cast<unsigned char>(g)) != 0;
    const int v = soft ? volume * 3 / 4 : volume;
    switch (std::toupper(static_cast<unsigned char>(g))) {
      case 'R': Play(row, channel, root, sample, v); break;
      case 'O': Play(row, channel, root + 12, sample, v); break;
      case 'F': Play(row, channel, root + 7, sample, v); break;
      case '-': Cut(row, channel); break;
      default: break;
    }
    ++row;
  }
}

void Section::Chord(int row, int firstChannel, int sample, const std::vector<int>& notes,
                    int volume) {
  int ch = firstChannel;
  for (int n : notes) Play(row, ch++, n, sample, volume);
}

// The step must be at least 1 and the notes not empty. Length 32 with step 8 plays on rows 0, 8,
// 16 and 24 from the start.
void Section::Arp(int row, int channel, int sample, int length, int step,
                  const std::vector<int>& notes, int volume) {
  for (int i = 0; i * step < length && row + i * step < rows_; ++i)
    Play(row + i * step, channel, notes[std::size_t(i) % notes.size()], sample, volume);
}

// The amount goes into the low nibble, the downward side of a volume slide; 16 or more would reach
// the upward side.
void Section::FadeOut(int row, int channel, int rows, int perTick) {
  for (int r = row; r < row + rows && r < rows_; ++r) {
    gdm::Cell& c = At(r, channel);
    if (c.effect == gdm::kVibrato) c.effect = gdm::kNoEffect;  // the fade wins over vibrato
    Effect(r, channel, gdm::kVolumeSlide, uint8_t(perTick));
  }
}

// The reference holds until the next Add, which may move the sections to new storage.
Section& Song::Add(int rows) {
  sections_.emplace_back(channels(), rows);
  order_.push_back(int(sections_.size()) - 1);
  return sections_.back();
}

gdm::Module Song::Build(std::string title, std::string musician, uint8_t speed, uint8_t tempo,
                        std::vector<gdm::Sample> samples, int levelPercent) const {
  gdm::Module m;
  m.title = std::move(title);
  m.musician = std::move(musician);
  m.pan = pan_;
  m.speed = speed;
  m.tempo = tempo;
  m.samples = std::move(samples);
  std::vector<int> patternOf;
  for (const Section& s : sections_) {
    Section section = s;
    // A pattern has 64 rows whatever the section's length, so a shorter section leaves by a break
    // on its last row, into row 0 of the next order.
    if (section.rows() < gdm::kRows) section.EffectAnywhere(section.rows() - 1, gdm::kPatternBreak, 0);
    gdm::Pattern p = section.pattern();
    // At 135 percent, 20 becomes 2750 / 100 = 27, while 48 would become 65 and is held at 64.
    // Cells without a volume keep -1.
    for (gdm::Cell& c : p.cells)
      if (c.volume >= 0) c.volume = int16_t(std::min(64, (c.volume * levelPercent + 50) / 100));
    // This std::equal relies on equal lengths, which hold because Add gives each section the
    // song's channel count.
    auto same = std::find_if(m.patterns.begin(), m.patterns.end(),
                             [&](const gdm::Pattern& q) {
                               return std::equal(p.cells.begin(), p.cells.end(), q.cells.begin(),
                                                 [](const gdm::Cell& a, const gdm::Cell& b) {
                                                   return a.note == b.note && a.sample == b.sample &&
                                                          a.volume == b.volume &&
                                                          a.effect == b.effect && a.param == b.param;
                                                 });
                             });
    if (same == m.patterns.end()) {
      patternOf.push_back(int(m.patterns.size()));
      m.patterns.push_back(p);
    } else {
      patternOf.push_back(int(same - m.patterns.begin()));
    }
  }
  for (int section : order_) m.orders.push_back(uint8_t(patternOf[std::size_t(section)]));
  return m;
}

}  // namespace compose
