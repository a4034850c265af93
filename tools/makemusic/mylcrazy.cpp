// "mylcrazy.gdm": the second module, under the credits. A 175 BPM
// breakbeat piece in F minor: intro, three parts with breakdowns between
// them, a final drop whose last hit is the cue at order 43, row 58, and a
// tail that rings out under the outro.
#include <map>

#include "compose.h"
#include "synth.h"

namespace compose {

namespace {

// The position of a name here is its channel number and also its place in the list of pan values
// given to Song, so the two must be changed together.
enum Channel { kKick, kSnare, kHat, kFx, kBass, kPadA, kPadB, kStab, kBell, kLead, kChannels };
// Numbering starts at 1 because sample 0 in a cell means no change. The order must match the
// sample list at the end of MyLCrazy: iReese is 7, and "reese" is the seventh entry.
enum Instrument {
  iKick = 1, iSnare, iHat, iRide, iCrash, iRiser, iReese, iPad, iStab, iLead, iBell
};

// A tick lasts 2.5 / 175 s, so a row of three ticks takes about 42.9 ms and eight rows about 343
// ms, one beat at 175 BPM. A 64-row section holds two bars.
constexpr int kBar = 32;  // eight rows a beat at speed 3

// MIDI notes for one bar of harmony. The bass is the root that Section::Bass transposes from, and
// the arpeggio tones are played in the order listed.
struct Harmony {
  int bass;
  int padLow, padHigh;
  int stab;
  std::vector<int> arp;
};

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid. A letter outside the table throws std::out_of_range.
const Harmony& Chord(char name) {
  static const std::map<char, Harmony> chords = {
      {'f', {41, 56, 60, 65, {65, 68, 72, 77}}},  // F minor
      {'d', {37, 56, 61, 61, {65, 68, 73, 77}}},  // D flat major
      {'e', {39, 58, 63, 63, {67, 70, 75, 79}}},  // E flat major
      {'c', {36, 55, 64, 60, {67, 72, 76, 79}}},  // C major
      {'b', {34, 53, 61, 58, {65, 70, 73, 77}}},  // B flat minor
  };
  return chords.at(name);
}

// One letter fills one bar: "fd" puts F minor on row 0 and D flat major on row 32. A letter whose
// bar starts beyond the section throws from At.
void Pads(Section& s, std::string_view chords, int volume) {
  int row = 0;
  for (char c : chords) {
    s.Play(row, kPadA, Chord(c).padLow, iPad, volume);
    s.Play(row, kPadB, Chord(c).padHigh, iPad, volume);
    row += kBar;
  }
}

// The same grid is replayed on the root of each chord. It should span no more than 32 rows, or its
// end would run into the next chord's bar.
void Reese(Section& s, std::string_view chords, std::string_view grid, int volume) {
  int row = 0;
  for (char c : chords) {
    s.Bass(row, kBass, iReese, Chord(c).bass, grid, volume);
    row += kBar;
  }
}

// With four tones to a chord, step 8 plays them once in a bar, step 4 twice and step 2 four times.
void Bells(Section& s, std::string_view chords, int step, int volume) {
  int row = 0;
  for (char c : chords) {
    s.Arp(row, kBell, iBell, kBar, step, Chord(c).arp, volume);
    row += kBar;
  }
}

// Drums would play at the fixed pitch 60, so the grid is walked here with the chord's own note.
// There is no row limit in this loop: an 'x' beyond the section throws.
void Stabs(Section& s, std::string_view chords, std::string_view grid, int volume) {
  int row = 0;
  for (char c : chords) {
    int r = row;
    for (char g : grid) {
      if (g == ' ') continue;
      if (g == 'x') s.Play(r, kStab, Chord(c).stab, iStab, volume);
      ++r;
    }
    row += kBar;
  }
}

// The break, two variations of a bar.
void Break(Section& s, int bars, int volume) {
  // Even bars take the first variation and odd bars the second. The volume argument governs the
  // snare alone; at 48 its accents play at 62 and its ghosts at 19.
  for (int b = 0; b < bars; ++b) {
    const int row = b * kBar;
    if (b % 2 == 0) {
      s.Drums(row, kKick, iKick, "x....... ........ ..x.x... ........", 58);
      s.Drums(row, kSnare, iSnare, "......o. X..o..o. o....... x..o..o.", volume);
    } else {
      s.Drums(row, kKick, iKick, "x....... ......x. ..x..... ......x.", 58);
      s.Drums(row, kSnare, iSnare, "......o. X..o.... ....o... x.o.o.o.", volume);
    }
    s.Drums(row, kHat, iHat, "x.o.x.o. x.o.x.o. x.o.x.o. x.o.x.oo", 28);
  }
}

// The snare accent falls on row 16, the third beat, where the full break has its main hits on rows
// 8 and 24. The ride takes over the hi-hat's channel.
void HalfTime(Section& s, int bars) {
  for (int b = 0; b < bars; ++b) {
    const int row = b * kBar;
    s.Drums(row, kKick, iKick, "x....... ........ ........ ..x.....", 56);
    s.Drums(row, kSnare, iSnare, "........ ........ X....... ......o.", 48);
    s.Drums(row, kHat, iRide, "x...x... x...x... x...x... x...x...", 20);
  }
}

}  // namespace

// The position of an Add or Repeat call decides its order number. The cue at order 43 needs 43
// orders before that section, so inserting or removing one earlier in the piece moves it.
gdm::Module MyLCrazy() {
  Song song({8, 7, 10, 6, 8, 3, 12, 5, 11, 9});
  // Each lead line has 16 tokens, which at four rows a token fill a 64-row section.
  const std::string_view leadB1 = "F5 . Eb5 C5 . Ab4 . C5 Db5 . C5 Ab4 . F4 . Ab4";
  const std::string_view leadB2 = "Eb5 . F5 G5 . Bb5 . G5 E5~ . . . G5 . E5 C5";
  const std::string_view leadB3 = "Ab5 . G5 F5 . C5 . Eb5 F5 . Eb5 Db5 . Ab4 . C5";
  const std::string_view leadB4 = "Bb5 . Ab5 G5 . Eb5 . G5 C6~ . . . . . . .";

  {  // Order 0: pads alone.
    Section& s = song.Add(64);
    // The three settings sit on different channels because a cell takes one effect. Speed and
    // tempo repeat the values passed to Build below and must stay equal to them.
    s.Effect(0, kKick, gdm::kSetSpeed, 3);
    s.Effect(0, kSnare, gdm::kSetTempo, 175);
    s.Effect(0, kHat, gdm::kGlobalVolume, 64);
    Pads(s, "fd", 24);
    Bells(s, "fd", 8, 12);
  }
  {  // Order 1
    Section& s = song.Add(64);
    Pads(s, "ec", 28);
    Bells(s, "ec", 4, 14);
  }
  {  // Order 2: the reese and the ride.
    Section& s = song.Add(64);
    Pads(s, "fd", 28);
    Reese(s, "fd", "R...............................", 36);
    for (int b = 0; b < 2; ++b) s.Drums(b * kBar, kHat, iRide, "x...x...x...x...x...x...x...x...", 18);
    Bells(s, "fd", 4, 14);
  }
  {  // Order 3: into the break.
    Section& s = song.Add(64);
    Pads(s, "ec", 30);
    Reese(s, "ec", "R...............................", 40);
    s.Drums(0, kHat, iRide, "x...x...x...x...x...x...x...x...", 20);
    // The roll hits on alternate rows and climbs from 14 to 44, which Build scales to 19 and 59.
    for (int r = 32; r < 64; r += 2) s.Play(r, kSnare, 60, iSnare, 14 + (r - 32));
    s.Play(32, kFx, 60, iRiser, 40);
  }
  // Orders 4 to 11: the first part.
  const int partA = song.Count();
  {
    Section& s = song.Add(64);
    Break(s, 2, 48);
    s.Play(0, kFx, 60, iCrash, 44);
    Pads(s, "fd", 22);
    Reese(s, "fd", "R............... ......R.........", 44);
  }
  {
    Section& s = song.Add(64);
    Break(s, 2, 48);
    Pads(s, "ec", 22);
    Reese(s, "ec", "R............... ......R.........", 44);
  }
  // Repeat takes a section index, not an order number. The two agree up to here but part from now
  // on: these calls fill orders 6 and 7 without adding sections.
  song.Repeat(partA);
  song.Repeat(partA + 1);
  {
    Section& s = song.Add(64);
    Break(s, 2, 48);
    Pads(s, "fd", 22);
    Reese(s, "fd", "R............... ......R.........", 44);
    Stabs(s, "fd", "........ x....... ........ x.......", 34);
  }
  {
    Section& s = song.Add(64);
    Break(s, 2, 48);
    Pads(s, "ec", 22);
    Reese(s, "ec", "R............... ......R.........", 44);
    Stabs(s, "ec", "........ x....... ........ x.......", 34);
  }
  // This brings back the first section with stabs as order 10.
  song.Repeat(partA + 2);
  {  // Order 11: one bar of fill.
    // With 32 rows the section gets a pattern break on row 31 in Build, so order 12 starts after a
    // single bar.
    Section& s = song.Add(32);
    s.Drums(0, kSnare, iSnare, "x.x.x.x. x.x.x.x. xxxxxxxx xxxxxxxx", 40);
    s.Drums(0, kKick, iKick, "x....... ........ x....... ........", 56);
    s.Play(0, kPadA, Chord('c').padLow, iPad, 28);
    s.Play(0, kPadB, Chord('c').padHigh, iPad, 28);
    s.Play(0, kBass, Chord('c').bass, iReese, 44);
  }
  // Orders 12 to 15: the breakdown.
  const int down = song.Count();
  {
    Section& s = song.Add(64);
    s.Play(0, kFx, 60, iCrash, 40);
    Pads(s, "fd", 30);
    Bells(s, "fd", 4, 20);
    // At four rows a token the eight tokens of a held note cover a bar, so the second note enters
    // together with the second chord.
    s.Melody(0, kLead, iLead, "C5~ . . . . . . . Ab4~ . . . . . . .", 26, 4);
  }
  {
    Section& s = song.Add(64);
    Pads(s, "ec", 30);
    Bells(s, "ec", 4, 20);
    s.Melody(0, kLead, iLead, "Bb4~ . . . . . . . G4~ . . . . . . .", 26, 4);
  }
  {
    Section& s = song.Add(64);
    Pads(s, "fd", 32);
    Bells(s, "fd", 2, 20);
    Stabs(s, "fd", "x....... ........ ........ ........", 30);
    s.Melody(0, kLead, iLead, "C5~ . . . Eb5 . F5 . Ab4~ . . . C5 . Db5 .", 28, 4);
  }
  {
    Section& s = song.Add(64);
    Pads(s, "ec", 34);
    Bells(s, "ec", 2, 22);
    // This roll climbs from 16 to 46 under the riser and leads into the second part.
    for (int r = 32; r < 64; r += 2) s.Play(r, kSnare, 60, iSnare, 16 + (r - 32));
    s.Play(32, kFx, 60, iRiser, 44);
    s.Melody(0, kLead, iLead, "Bb4~ . . . Eb5 . G5 . C5~ . . . . . . .", 28, 4);
  }
  // Orders 16 to 23: the second part, with the lead.
  const int partB = song.Count();
  const std::string_view leads[] = {leadB1, leadB2, leadB3, leadB4};
  // The chord pairs alternate, so leads 1 and 3 lie over F minor and D flat, leads 2 and 4 over E
  // flat and C.
  for (int i = 0; i < 4; ++i) {
    Section& s = song.Add(64);
    Break(s, 2, 48);
    if (i == 0) s.Play(0, kFx, 60, iCrash, 44);
    const std::string_view chords = i % 2 == 0 ? "fd" : "ec";
    Pads(s, chords, 20);
    Reese(s, chords, "R............... ......R.........", 44);
    s.Melody(0, kLead, iLead, leads[i], 32, 4);
  }
  // The repeats play the same sections, so the crash that opens order 16 is heard again at order
  // 20.
  for (int i = 0; i < 4; ++i) song.Repeat(partB + i);
  // Orders 24 to 27: half time, then a bar of fill.
  const int half = song.Count();
  {
    Section& s = song.Add(64);
    HalfTime(s, 2);
    s.Play(0, kFx, 60, iCrash, 40);
    Pads(s, "bf", 26);
    Reese(s, "bf", "R...............................", 44);
    Bells(s, "bf", 8, 16);
  }
  {
    Section& s = song.Add(64);
    HalfTime(s, 2);
    Pads(s, "dc", 26);
    Reese(s, "dc", "R...............................", 44);
    Bells(s, "dc", 8, 16);
  }
  // Order 26 returns to the first half-time section; the bar of fill then takes the place of the
  // second.
  song.Repeat(half);
  {  // Order 27
    // The hits tighten through the bar: four rows apart for two beats, then two rows apart, then
    // on successive rows.
    Section& s = song.Add(32);
    s.Drums(0, kSnare, iSnare, "x...x... x...x... x.x.x.x. xxxxxxxx", 42);
    s.Play(0, kPadA, Chord('c').padLow, iPad, 30);
    s.Play(0, kPadB, Chord('c').padHigh, iPad, 30);
    s.Play(0, kBass, Chord('c').bass, iReese, 44);
    s.Play(0, kFx, 60, iRiser, 40);
  }
  // Orders 28 to 35: the third part, stabs and a sixteenth-note lead.
  const int partC = song.Count();
  for (int i = 0; i < 2; ++i) {
    Section& s = song.Add(64);
    Break(s, 2, 50);
    if (i == 0) s.Play(0, kFx, 60, iCrash, 44);
    const std::string_view chords = i == 0 ? "fd" : "ec";
    Pads(s, chords, 20);
    Reese(s, chords, "R............... ......R.........", 44);
    Stabs(s, chords, "x....... ....x... ........ x.......", 32);
    int row = 0;
    for (char c : chords) {
      std::vector<int> up = Chord(c).arp;
      // Two rows are a quarter of a beat, which makes 16 notes a bar, four passes through the
      // chord's tones.
      s.Arp(row, kLead, iLead, kBar, 2, up, 22);
      row += kBar;
    }
  }
  for (int i = 0; i < 2; ++i) {
    Section& s = song.Add(64);
    Break(s, 2, 50);
    const std::string_view chords = i == 0 ? "fd" : "ec";
    Pads(s, chords, 20);
    Reese(s, chords, "R............... ......R.........", 44);
    Stabs(s, chords, "x....... ....x... ........ x.......", 32);
    s.Melody(0, kLead, iLead, i == 0 ? leadB3 : leadB4, 32, 4);
  }
  // Orders 32 to 35 replay the two arpeggio sections and then the two with the written lead.
  for (int i = 0; i < 4; ++i) song.Repeat(partC + i);
  // Orders 36 to 39: the second breakdown and the roll into the last drop.
  const int down2 = song.Count();
  // The first three breakdown sections return; the one-bar roll below stands in for the fourth.
  song.Repeat(down);
  song.Repeat(down + 1);
  song.Repeat(down + 2);
  (void)down2;
  {  // Order 39
    Section& s = song.Add(32);
    // The roll climbs by one a row from 20 to 51. After scaling by 135 percent it reaches the
    // ceiling of 64 at volume 48, on row 28, and stays there.
    for (int r = 0; r < 32; ++r) s.Play(r, kSnare, 60, iSnare, 20 + r);
    s.Play(0, kPadA, Chord('c').padLow, iPad, 32);
    s.Play(0, kPadB, Chord('c').padHigh, iPad, 32);
    s.Play(0, kFx, 60, iRiser, 46);
    // Two rows a token fit the 16 tokens into this 32-row section. The closing C6 has no vibrato,
    // which leaves the lead's effect slot on row 31 free for the pattern break.
    s.Melody(0, kLead, iLead, "C5~ . . . . . . . E5~ . . . G5~ . C6 .", 30, 2);
  }
  // Orders 40 to 43: the last drop; its final hit is at order 43, row 58.
  for (int i = 0; i < 3; ++i) {
    // These sections take up the first three leads again, now with stabs and a louder snare; order
    // 43 brings the fourth.
    Section& s = song.Add(64);
    Break(s, 2, 50);
    if (i == 0) s.Play(0, kFx, 60, iCrash, 46);
    const std::string_view chords = i % 2 == 0 ? "fd" : "ec";
    Pads(s, chords, 22);
    Reese(s, chords, "R............... ......R.........", 44);
    Stabs(s, chords, "x....... ....x... ........ x.......", 32);
    s.Melody(0, kLead, iLead, leads[i], 32, 4);
  }
  {  // Order 43
    Section& s = song.Add(64);
    // The break covers the first bar alone, leaving the snare channel free for the roll. The
    // roll's last strokes fall on rows 56 and 57, directly before the final hit.
    Break(s, 1, 50);
    s.Drums(32, kSnare, iSnare, "x.x.x.x. x.x.x.x. xxxxxxxx xx......", 46);
    Pads(s, "e", 24);
    s.Play(32, kPadA, Chord('c').padLow, iPad, 30);
    s.Play(32, kPadB, Chord('c').padHigh, iPad, 30);
    Reese(s, "ec", "R...............................", 44);
    s.Melody(0, kLead, iLead, leadB4, 32, 4);
    // Row 56 already carries the vibrato of the held C6, which Cut replaces. Lead and bass fall
    // silent for two rows before the hit; the bass returns with it, the lead does not.
    s.Cut(56, kLead);
    s.Cut(56, kBass);
    // The six notes on row 58 are the final hit and belong together: moving it means moving them
    // all, along with the cuts and the end of the snare roll.
    s.Play(58, kKick, 60, iKick, 62);
    s.Play(58, kFx, 60, iCrash, 50);
    s.Play(58, kStab, Chord('f').stab, iStab, 44);
    s.Play(58, kPadA, Chord('f').padLow, iPad, 34);
    s.Play(58, kPadB, Chord('f').padHigh, iPad, 34);
    s.Play(58, kBass, Chord('f').bass, iReese, 46);
  }
  {  // Order 44: the tail.
    Section& s = song.Add(64);
    // The bells step down through F5, C5 and Ab4, the tones of F minor, each softer than the last.
    s.Play(0, kBell, 77, iBell, 20);
    s.Play(16, kBell, 72, iBell, 16);
    s.Play(32, kBell, 68, iBell, 12);
    // No new pad or bass notes are played here, so the slides on rows 8 to 55 act on the notes
    // still sounding from order 43.
    for (int ch : {kPadA, kPadB, kBass}) s.FadeOut(8, ch, 48, 1);
  }

  // Instrument numbers count this list from 1, so a sample added in the middle shifts the ones
  // after it and the enum must follow.
  std::vector<gdm::Sample> samples = {
      synth::Kick("kick", 140, 0.12),   synth::Snare("snare", 0.7, 0.1),
      synth::HiHat("hat", 0.02),        synth::HiHat("ride", 0.22),
      synth::Crash("crash"),            synth::Riser("riser", 1.5),
      synth::ReeseBass("reese"),        synth::Pad("pad", 12, 0.6, 4),
      synth::Stab("stab"),              synth::Lead("lead", true),
      synth::Bell("bell", 0.7),
  };
  // At 135 percent, volumes of 48 and more end at the ceiling of 64, so differences above that
  // level are not heard.
  return song.Build("My L Crazy", "Zorta", 3, 175, std::move(samples), 135);
}

}  // namespace compose
