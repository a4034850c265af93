// The instruments of the stand-in modules, synthesised: drums, basses, pads,
// leads, bells and effects, as 8-bit samples. Every call gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdm_writer.h"

namespace synth {

// Tonal samples hold their pitch for note C-4 (middle C, 261.63 Hz) at this
// many samples per cycle.
inline constexpr int kCycle = 64;
inline constexpr uint16_t kToneRate = 16'744;  // kCycle * 261.63 Hz
inline constexpr int kBassCycle = 128;
inline constexpr uint16_t kBassRate = 33'488;
inline constexpr uint16_t kDrumRate = 22'050;

gdm::Sample Kick(const std::string& name, double punch, double decay);
gdm::Sample Snare(const std::string& name, double tone, double decay);
gdm::Sample Clap(const std::string& name);
gdm::Sample HiHat(const std::string& name, double decay);
gdm::Sample Crash(const std::string& name);
gdm::Sample Riser(const std::string& name, double seconds);
// A plucked bass: bright at the attack, settling on a held, looped tone.
gdm::Sample PluckBass(const std::string& name, double brightness);
// Two detuned saws an octave apart, slowly beating: a reese bass.
gdm::Sample ReeseBass(const std::string& name);
// Detuned saws with a soft attack: a held chord voice.
gdm::Sample Pad(const std::string& name, int harmonics, double attackSeconds, int voices);
// A bright, slightly detuned lead with a quick attack.
gdm::Sample Lead(const std::string& name, bool square);
// A decaying bell for arpeggios.
gdm::Sample Bell(const std::string& name, double seconds);
// A short chord stab (root, fifth, octave) that decays.
gdm::Sample Stab(const std::string& name);

}  // namespace synth
