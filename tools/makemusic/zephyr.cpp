// "zephyr.gdm": the first module. A 125 BPM trance piece in A minor whose
// sections fall where the scenes wait for them: a slow intro under the star
// flight, the beat and a long build under the logo scroller, the drop on the
// white flash, short sections under the title and fighter meshes, three
// sections under the fire tunnel and the outro under the still picture.
#include <map>

#include "compose.h"
#include "synth.h"

namespace compose {

namespace {

enum Channel { kKick, kSnare, kHat, kFx, kBass, kPadA, kPadB, kPadC, kArp, kLead, kChannels };
enum Instrument {
  iKick = 1, iClap, iSnare, iHat, iOpenHat, iCrash, iRiser, iBass, iPad, iLead, iBell
};

struct Harmony {
  int bass;
  std::vector<int> pad;
  std::vector<int> arp;
};

const Harmony& Chord(char name) {
  static const std::map<char, Harmony> chords = {
      {'a', {33, {57, 60, 64}, {69, 72, 76, 81}}},  // A minor
      {'f', {29, {57, 60, 65}, {65, 69, 72, 77}}},  // F major
      {'c', {36, {55, 60, 64}, {67, 72, 76, 79}}},  // C major
      {'g', {31, {55, 59, 62}, {67, 71, 74, 79}}},  // G major
      {'e', {28, {56, 59, 64}, {68, 71, 76, 80}}},  // E major
  };
  return chords.at(name);
}

constexpr int kBar = 16;  // rows of a bar at speed 6: four rows a beat

void Pads(Section& s, std::string_view chords, int volume, int barRows = kBar) {
  int row = 0;
  for (char c : chords) {
    s.Chord(row, kPadA, iPad, Chord(c).pad, volume);
    row += barRows;
  }
}

void Basses(Section& s, std::string_view chords, std::string_view grid, int volume) {
  int row = 0;
  for (char c : chords) {
    s.Bass(row, kBass, iBass, Chord(c).bass, grid, volume);
    row += kBar;
  }
}

void Arps(Section& s, std::string_view chords, int step, int volume) {
  int row = 0;
  for (char c : chords) {
    s.Arp(row, kArp, iBell, kBar, step, Chord(c).arp, volume);
    row += kBar;
  }
}

// The groove of the main sections, bar after bar.
void Groove(Section& s, int bars, bool claps, bool sixteenths, bool openHats) {
  for (int b = 0; b < bars; ++b) {
    const int row = b * kBar;
    s.Drums(row, kKick, iKick, "x...x...x...x...", 58);
    if (claps) s.Drums(row, kSnare, iClap, "....x.......x...", 42);
    s.Drums(row, kHat, iHat, sixteenths ? "o.x.o.xoo.x.o.xo" : "..x...x...x...x.", 30);
    if (openHats) s.Drums(row, kFx, iOpenHat, "..x...x...x...x.", 20);
  }
}

constexpr std::string_view kRolling = ".RrO.RrO.RrO.RrO";

}  // namespace

gdm::Module Zephyr() {
  Song song({8, 7, 10, 6, 8, 3, 12, 8, 5, 9});

  {  // Order 0: the intro. Twelve rows a bar, three a beat, at speed 8.
    Section& s = song.Add(60);
    s.Effect(0, kKick, gdm::kSetSpeed, 8);
    s.Effect(0, kSnare, gdm::kSetTempo, 125);
    s.Effect(0, kHat, gdm::kGlobalVolume, 64);
    const std::string_view chords = "afcge";
    const int swell[] = {22, 28, 34, 40, 46};
    for (int b = 0; b < 5; ++b) s.Chord(12 * b, kPadA, iPad, Chord(chords[b]).pad, swell[b]);
    s.Play(0, kArp, 88, iBell, 14);
    s.Play(6, kArp, 84, iBell, 12);
    for (int b = 1; b < 5; ++b)
      s.Arp(12 * b, kArp, iBell, 12, 1, Chord(chords[b]).arp, 10 + 4 * b);
    s.Melody(24, kLead, iLead, "C5~ . . . . . . . . . . . B4~ . . . . . . . . . . .", 22);
    s.Melody(48, kLead, iLead, "G#4~ . . . . . . . . . . .", 26);
    s.Play(48, kBass, 28 + 12, iBass, 36);
    s.Drums(48, kKick, iKick, "x..x..x..x..", 44);
    s.Play(47, kFx, 60, iRiser, 40);
  }
  {  // Order 1: the beat comes in.
    Section& s = song.Add(64);
    s.Effect(0, kSnare, gdm::kSetSpeed, 6);
    Groove(s, 4, false, false, false);
    s.Play(0, kFx, 60, iCrash, 36);
    Pads(s, "afcg", 30);
    Arps(s, "afcg", 2, 16);
  }
  {  // Order 2: bass and claps.
    Section& s = song.Add(64);
    Groove(s, 4, true, true, false);
    Pads(s, "afcg", 30);
    Basses(s, "afcg", "..R...R...R...R.", 44);
    Arps(s, "afcg", 2, 18);
  }
  {  // Order 3: the theme.
    Section& s = song.Add(64);
    Groove(s, 4, true, true, true);
    Pads(s, "afcg", 26);
    Basses(s, "afcg", kRolling, 44);
    Arps(s, "afcg", 4, 14);
    s.Melody(0, kLead, iLead,
             "E5 . . . A5 . G5 . E5 . . . D5 . C5 . "
             "C5 . . . F5 . E5 . C5 . . . A4 . C5 . "
             "E5 . . . G5 . E5 . G5 . A5 . G5 . E5 . "
             "D5~ . . . B4 . . . G4~ . . . . . . .",
             34);
  }
  {  // Order 4: the build, two bars.
    Section& s = song.Add(32);
    for (int b = 0; b < 2; ++b) s.Drums(b * kBar, kKick, iKick, "x...x...x...x...", 54);
    for (int r = 0; r < 32; r += 2) s.Play(r, kSnare, 60, iSnare, 16 + r);
    Pads(s, "fg", 34);
    s.Bass(0, kBass, iBass, Chord('f').bass, "R.R.R.R.R.R.R.R.", 40);
    s.Bass(16, kBass, iBass, Chord('g').bass, "R.R.R.R.R.R.R.R.", 42);
    s.Play(0, kFx, 48, iRiser, 40);
    s.Melody(0, kLead, iLead, "C5~ . . . . . . . . . . . . . . . D5~ . . . . . . . . . . . . . . .", 30);
  }
  {  // Order 5: one bar of snare roll on the dominant.
    Section& s = song.Add(16);
    for (int r = 0; r < 14; ++r) s.Play(r, kSnare, 60, iSnare, 36 + 2 * r);
    s.Cut(14, kSnare);
    s.Chord(0, kPadA, iPad, Chord('e').pad, 38);
    s.Play(0, kFx, 60, iRiser, 44);
    s.Play(0, kBass, Chord('e').bass, iBass, 40);
    s.Cut(12, kBass);
    s.Melody(0, kLead, iLead, "E5~ . . . . . . . . . . . . . - .", 32);
  }
  const std::string_view hookA = "A5! . A5 . C6 . A5 . . . G5 . E5 . G5 . ";
  const std::string_view hookF = "A5! . A5 . C6 . A5 . . . G5 . F5 . E5 . ";
  const std::string_view hookC = "G5! . G5 . C6 . G5 . . . E5 . D5 . E5 . ";
  const std::string_view hookG = "D5! . . . G5 . . . B5 . . . D6~ . . . ";
  const std::string_view hookE = "B5! . . . G#5 . . . E5 . . . B4~ . . . ";
  {  // Order 6: the drop, on the white flash.
    Section& s = song.Add(32);
    Groove(s, 2, true, true, true);
    s.Play(0, kFx, 60, iCrash, 44);
    Pads(s, "af", 28);
    Basses(s, "af", kRolling, 46);
    Arps(s, "af", 1, 12);
    s.Melody(0, kLead, iLead, std::string(hookA) + std::string(hookF), 36);
  }
  {  // Order 7: the title comes at the viewer.
    Section& s = song.Add(16);
    Groove(s, 1, true, true, true);
    Pads(s, "c", 28);
    Basses(s, "c", kRolling, 46);
    Arps(s, "c", 1, 12);
    s.Melody(0, kLead, iLead, hookC, 36);
  }
  {  // Order 8: the title turns and closes in.
    Section& s = song.Add(32);
    Groove(s, 2, true, true, true);
    s.Drums(24, kSnare, iSnare, "x.x.xxxx", 40);
    Pads(s, "ge", 30);
    Basses(s, "ge", kRolling, 46);
    Arps(s, "ge", 1, 14);
    s.Melody(0, kLead, iLead, std::string(hookG) + std::string(hookE), 36);
  }
  {  // Order 9: the break as the fighter fades in.
    Section& s = song.Add(16);
    s.Play(0, kKick, 60, iKick, 60);
    s.Play(0, kFx, 60, iCrash, 44);
    Pads(s, "a", 32);
    s.Play(0, kBass, 33, iBass, 48);
    s.Arp(0, kArp, iBell, 16, 2, Chord('a').arp, 18);
    s.Melody(0, kLead, iLead, "A5~ . . . . . . . . . . . . . . .", 30);
    s.FadeOut(8, kLead, 8, 1);
  }
  {  // Orders 10 and 11: half a bar each, the fill into the next part.
    Section& s = song.Add(8);
    s.Chord(0, kPadA, iPad, Chord('f').pad, 30);
    s.Drums(0, kHat, iHat, "x.x.x.x.", 28);
    s.Drums(0, kSnare, iSnare, "....x.x.", 34);
    s.Play(0, kBass, 29, iBass, 44);
  }
  {
    Section& s = song.Add(8);
    s.Chord(0, kPadA, iPad, Chord('g').pad, 32);
    for (int r = 0; r < 8; ++r) s.Play(r, kSnare, 60, iSnare, 34 + 3 * r);
    s.Play(0, kBass, 31, iBass, 44);
    s.Play(0, kFx, 60, iRiser, 30);
  }
  {  // Order 12: the fighter climbs; the fire starts.
    Section& s = song.Add(64);
    Groove(s, 4, true, true, true);
    s.Play(0, kFx, 60, iCrash, 44);
    Pads(s, "afcg", 26);
    Basses(s, "afcg", kRolling, 46);
    Arps(s, "afcg", 2, 14);
    s.Melody(0, kLead, iLead,
             "C6 . B5 . A5 . E5 . . . A5 . B5 . C6 . "
             "D6 . C6 . A5 . F5 . . . A5 . C6 . D6 . "
             "E6 . D6 . C6 . G5 . . . C6 . D6 . E6 . "
             "D6~ . . . . . . . B5 . . . G5 . . .",
             34);
  }
  {  // Order 13: the second fire phase.
    Section& s = song.Add(32);
    Groove(s, 2, true, true, true);
    s.Play(0, kFx, 60, iCrash, 36);
    Pads(s, "af", 28);
    Basses(s, "af", kRolling, 46);
    Arps(s, "af", 1, 18);
    s.Melody(0, kLead, iLead, std::string(hookA) + std::string(hookF), 36);
  }
  {  // Order 14: the third, with the lead in sixteenths.
    Section& s = song.Add(32);
    Groove(s, 2, true, true, true);
    Pads(s, "cg", 28);
    Basses(s, "cg", kRolling, 46);
    s.Melody(0, kLead, iLead,
             "C6 G5 E5 G5 C6 G5 E5 G5 C6 G5 E5 G5 C6 G5 E6 G5 "
             "B5 G5 D5 G5 B5 G5 D5 G5 B5 G5 D6 G5 B5 G5 D6 B5",
             30);
    Arps(s, "cg", 4, 12);
  }
  {  // Order 15: the last fire phase.
    Section& s = song.Add(16);
    s.Drums(0, kKick, iKick, "x...x...x...x...", 58);
    for (int r = 0; r < 16; ++r) s.Play(r, kSnare, 60, iSnare, 30 + 2 * r);
    s.Chord(0, kPadA, iPad, Chord('e').pad, 34);
    s.Bass(0, kBass, iBass, Chord('e').bass, "R.R.R.R.R.R.R.R.", 44);
    s.Melody(0, kLead, iLead, "E6~ . . . . . . . D#6 . E6 . F#6 . G#6 .", 34);
    s.Play(0, kFx, 60, iRiser, 40);
  }
  {  // Order 16: the outro under the still picture; its cue is row 59.
    Section& s = song.Add(64);
    s.Play(0, kFx, 60, iCrash, 44);
    for (int b = 0; b < 3; ++b) s.Drums(b * kBar, kKick, iKick, "x...x...x...x...", 56 - 6 * b);
    for (int b = 0; b < 4; ++b) s.Drums(b * kBar, kHat, iHat, "..x...x...x...x.", 26 - 4 * b);
    Pads(s, "afcg", 32);
    Basses(s, "afcg", "R.......R.......", 40);
    Arps(s, "afcg", 2, 14);
    s.Melody(0, kLead, iLead,
             "E5~ . . . . . . . C5 . . . . . . . "
             "A4~ . . . . . . . C5 . . . . . . . "
             "G4~ . . . . . . . E5 . . . . . . . "
             "D5~ . . . . . . . B4~ . . . . . . .",
             32);
  }
  {  // Order 17: the last chord rings out.
    Section& s = song.Add(32);
    s.Play(0, kFx, 60, iCrash, 36);
    s.Chord(0, kPadA, iPad, Chord('a').pad, 32);
    s.Play(0, kBass, 33, iBass, 36);
    s.Melody(0, kLead, iLead, "A4~ . . . . . . . . . . . . . . .", 28);
    s.Arp(0, kArp, iBell, 32, 4, Chord('a').arp, 14);
    for (int ch : {kPadA, kPadB, kPadC, kBass, kLead}) s.FadeOut(16, ch, 15, 1);
  }

  std::vector<gdm::Sample> samples = {
      synth::Kick("kick", 120, 0.16),      synth::Clap("clap"),
      synth::Snare("snare", 0.5, 0.09),    synth::HiHat("closed hat", 0.018),
      synth::HiHat("open hat", 0.11),      synth::Crash("crash"),
      synth::Riser("riser", 2.0),          synth::PluckBass("bass", 22),
      synth::Pad("pad", 18, 0.35, 3),      synth::Lead("lead", false),
      synth::Bell("bell", 0.9),
  };
  return song.Build("Zephyr Dive", "Zorta", 8, 125, std::move(samples));
}

}  // namespace compose
