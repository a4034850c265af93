/*
 * Each instrument is computed in doubles at whatever level its formulas give, and Quantise alone
 * sets the final level and turns it into bytes. Sounds that die away go through OneShot, which
 * smooths both ends; sustained ones go through Held, which puts a rising attack before a loop.
 * PluckBass fills in its own looped sample, because its loop is the tail of a longer decay. Noise
 * and filter state lives inside a single call, so instruments can be built in any order without
 * changing one another.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A fixed-seed generator: the noise of every instrument is the same on
// every build.
class Noise {
 public:
  // A zero state would stay zero through every shift and xor, so a zero seed becomes 1.
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  double Next() {  // -1..1
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The state is never 0, so dividing by 2^31 gives values just above -1 to just below 1.
    return double(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

struct OnePole {
  double a = 0, y = 0;
  OnePole(double cutoff, double rate) : a(1.0 - std::exp(-2 * kPi * cutoff / rate)) {}
  // Each call advances the filter by one sample. High calls Low, so an instance must get one call
  // per sample, to one or the other; filters in series need an instance each.
  double Low(double x) { return y += a * (x - y); }
  double High(double x) { return x - Low(x); }
};

// A state-variable band pass whose centre may move sample by sample.
struct BandPass {
  double low = 0, band = 0, q;
  explicit BandPass(double resonance) : q(1.0 / resonance) {}
  double Run(double x, double cutoff, double rate) {
    // The cap at rate / 6 keeps f at or below 2 * sin(pi / 6) = 1, where the filter stays stable.
    const double f = 2 * std::sin(kPi * std::min(cutoff, rate / 6) / rate);
    // The order matters: low takes the previous band, high takes the new low, and band is updated
    // last.
    low += f * band;
    const double high = x - low - q * band;
    band += f * high;
    return band;
  }
};

// The signal as unsigned 8-bit samples, its peak at 94% of full scale.
std::vector<uint8_t> Quantise(const std::vector<double>& x) {
  // The tiny floor keeps silence from dividing by zero; it comes out as 128 throughout.
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  std::vector<uint8_t> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The peak lands on 0.94 * 127 = 119.38, rounded to 119, so the bytes run from 9 to 247 around
    // the midpoint 128.
    const long v = std::lround(x[i] / peak * 0.94 * 127.0);
    out[i] = uint8_t(std::clamp(v, -127L, 127L) + 128);
  }
  return out;
}

// The last `fade` samples fall to silence, so that a one-shot never ends on
// a step.
void FadeOut(std::vector<double>& x, std::size_t fade) {
  fade = std::min(fade, x.size());
  // Counts back from the end: with a fade of 4 the last samples are scaled by 0.75, 0.5, 0.25 and
  // 0. A fade of 0 skips the loop, and so the division.
  for (std::size_t i = 0; i < fade; ++i) x[x.size() - 1 - i] *= double(i) / double(fade);
}

void FadeIn(std::vector<double>& x, std::size_t fade) {
  fade = std::min(fade, x.size());
  for (std::size_t i = 0; i < fade; ++i) x[i] *= double(i) / double(fade);
}

gdm::Sample OneShot(const std::string& name, std::vector<double> x, uint16_t rate, uint8_t volume) {
  FadeIn(x, 8);
  // The fade lasts 10 ms, or a quarter of a very short sound. Both fades precede Quantise, so the
  // peak is measured on what remains.
  FadeOut(x, std::min<std::size_t>(x.size() / 4, rate / 100));
  gdm::Sample s;
  s.name = name;
  s.data = Quantise(x);
  s.c4Rate = rate;
  s.volume = volume;
  return s;
}

// A sum of band-limited saws (or squares) that repeats exactly after
// `period` samples: voice v makes cycles[v] cycles per period. Harmonics
// fall off by `tilt` above `knee`.
std::vector<double> PeriodicVoices(std::size_t period, const std::vector<int>& cycles, int harmonics,
                                   bool square, double knee, uint32_t seed) {
  Noise phases(seed);
  std::vector<double> x(period, 0.0);
  for (int cyc : cycles) {
    for (int h = 1; h <= harmonics; ++h) {
      if (square && h % 2 == 0) continue;
      // A separate phase for each partial, 0 to 2 pi, keeps the harmonics from all peaking
      // together.
      const double phase = (phases.Next() + 1) * kPi;
      const double amp = (1.0 / h) / (1.0 + std::pow(double(h) / knee, 2.0));
      // h * cyc is a whole number, so sample `period` would equal sample 0 and the loop has no
      // seam. The product must stay below period / 2 to avoid aliasing; ReeseBass reaches 24 * 129
      // = 3096 of 8192.
      const double w = 2 * kPi * double(h) * double(cyc) / double(period);
      for (std::size_t n = 0; n < period; ++n) x[n] += amp * std::sin(w * double(n) + phase);
    }
  }
  return x;
}

// An attack of `attack` samples (the periodic signal rising), then the
// period itself as the loop.
gdm::Sample Held(const std::string& name, const std::vector<double>& period, std::size_t attack,
                 uint16_t rate, uint8_t volume) {
  std::vector<double> x(attack + period.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double env = n < attack ? std::sin(0.5 * kPi * double(n) / double(attack)) : 1.0;
    // Squaring the sine makes the rise level off at both ends; half way through the attack the
    // gain is 0.5. The modulo lets the loop begin at any point of the period, since exactly one
    // period follows the attack.
    x[n] = period[n % period.size()] * env * env;
  }
  gdm::Sample s;
  s.name = name;
  s.data = Quantise(x);
  s.looped = true;
  s.loopStart = uint32_t(attack);
  s.c4Rate = rate;
  s.volume = volume;
  return s;
}

}  // namespace

gdm::Sample Kick(const std::string& name, double punch, double decay) {
  const double rate = kDrumRate;
  // After 4.5 decay times the body is down to about 1%. A decay of 0.16 asks for 0.72 s and is cut
  // to 0.5 s.
  const std::size_t n = std::size_t(std::min(0.5, decay * 4.5) * rate);
  std::vector<double> x(n);
  Noise noise(0x4B1C);
  OnePole click(3000, rate);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double f = 44 + punch * std::exp(-t / 0.032);
    // The phase is accumulated because f changes with every sample; with a punch of 120 it drops
    // from 164 Hz towards 44 Hz.
    phase += 2 * kPi * f / rate;
    const double body = std::sin(phase) * std::exp(-t / decay);
    x[i] = std::tanh(1.6 * body) + 0.25 * click.Low(noise.Next()) * std::exp(-t / 0.003);
  }
  return OneShot(name, x, kDrumRate, 64);
}

gdm::Sample Snare(const std::string& name, double tone, double decay) {
  const double rate = kDrumRate;
  const std::size_t n = std::size_t(std::min(0.45, decay * 5) * rate);
  std::vector<double> x(n);
  Noise noise(0x5A4E);
  OnePole high(900, rate), soft(9000, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double body = tone * (std::sin(2 * kPi * 186 * t) + 0.5 * std::sin(2 * kPi * 334 * t)) *
                        std::exp(-t / 0.045);
    // The two filters leave noise between roughly 900 and 9000 Hz. `decay` shapes only this part;
    // the body has its own fixed 45 ms.
    const double rattle = soft.Low(high.High(noise.Next())) * std::exp(-t / decay);
    x[i] = body + 1.4 * rattle;
  }
  return OneShot(name, x, kDrumRate, 64);
}

gdm::Sample Clap(const std::string& name) {
  const double rate = kDrumRate;
  const std::size_t n = std::size_t(0.3 * rate);
  std::vector<double> x(n);
  Noise noise(0xC1A9);
  BandPass band(1.6);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double env = 0;
    // Three bursts 9.5 ms apart, each down to about 12% when the next starts, then a longer tail
    // from 27 ms.
    for (double at : {0.0, 0.0095, 0.019})
      if (t >= at) env += std::exp(-(t - at) / 0.0045);
    if (t >= 0.027) env += 0.8 * std::exp(-(t - 0.027) / 0.07);
    x[i] = band.Run(noise.Next(), 1300, rate) * env;
  }
  return OneShot(name, x, kDrumRate, 64);
}

gdm::Sample HiHat(const std::string& name, double decay) {
  const double rate = kDrumRate;
  const std::size_t n = std::size_t(std::min(0.6, decay * 5 + 0.01) * rate);
  std::vector<double> x(n);
  Noise noise(0x4A7);
  OnePole high1(6500, rate), high2(6500, rate);
  // Six detuned square waves, as the analogue drum machines made metal.
  constexpr double kMetal[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    double metal = 0;
    for (double f : kMetal) metal += std::sin(2 * kPi * f * 1.7 * t) > 0 ? 1 : -1;
    // Two high passes in series cut the lows more steeply than one.
    x[i] = high2.High(high1.High(0.7 * noise.Next() + 0.08 * metal)) * std::exp(-t / decay);
  }
  return OneShot(name, x, kDrumRate, 64);
}

gdm::Sample Crash(const std::string& name) {
  const double rate = kDrumRate;
  const std::size_t n = std::size_t(1.4 * rate);
  std::vector<double> x(n);
  Noise noise(0xC4A5);
  OnePole high(3500, rate), soft(10000, rate);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    const double env = std::exp(-t / 0.42) * (1 - std::exp(-t / 0.002));
    x[i] = soft.Low(high.High(noise.Next())) * env;
  }
  return OneShot(name, x, kDrumRate, 64);
}

gdm::Sample Riser(const std::string& name, double seconds) {
  constexpr uint16_t kRate = 11'025;
  const std::size_t n = std::size_t(seconds * kRate);
  std::vector<double> x(n);
  Noise noise(0x815E);
  BandPass band(5.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = double(i) / double(n);
    // Asks for a four-octave sweep from 220 Hz, but Run caps the centre at 11025 / 6 = 1837.5 Hz,
    // so it stops rising at about p = 0.77.
    const double centre = 220 * std::pow(16.0, p);
    x[i] = band.Run(noise.Next(), centre, kRate) * (0.15 + 0.85 * p * p);
  }
  return OneShot(name, x, kRate, 64);
}

gdm::Sample PluckBass(const std::string& name, double brightness) {
  // The filter closes over the first 40 cycles; the last cycle is the loop.
  constexpr int kCycles = 40;
  constexpr int kHarmonics = 40;
  std::vector<double> x(std::size_t(kCycles * kBassCycle));
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double cycle = double(n) / kBassCycle;
    // Reaches 1 at cycle 39, so the cutoff stays at 3 through the whole last cycle and that cycle
    // can repeat without a step.
    const double closing = std::min(1.0, cycle / (kCycles - 1));
    const double cutoff = 3.0 + brightness * (1 - closing) * (1 - closing);
    const double p = 2 * kPi * cycle;
    double v = 0;
    for (int h = 1; h <= kHarmonics; ++h) v += std::sin(h * p) / h / (1 + std::pow(h / cutoff, 4));
    x[n] = v + 0.6 * std::sin(p);  // weight on the fundamental
  }
  gdm::Sample s;
  s.name = name;
  s.data = Quantise(x);
  s.looped = true;
  // 40 cycles of 128 samples make 5120, so the loop starts at 4992.
  s.loopStart = uint32_t(x.size() - kBassCycle);
  s.c4Rate = kBassRate;
  s.volume = 64;
  return s;
}

gdm::Sample ReeseBass(const std::string& name) {
  constexpr std::size_t kPeriod = 128 * kBassCycle;  // 128 and 129 cycles: a slow beat
  std::vector<double> x = PeriodicVoices(kPeriod, {128, 129}, 24, false, 7.0, 0x2EE5);
  // 64 whole cycles per period, half of the 128 above, so the sub also closes on the loop.
  for (std::size_t n = 0; n < kPeriod; ++n)
    x[n] += 0.9 * std::sin(2 * kPi * 64.0 * double(n) / double(kPeriod));  // the sub octave
  return Held(name, x, 96, kBassRate, 64);
}

gdm::Sample Pad(const std::string& name, int harmonics, double attackSeconds, int voices) {
  constexpr std::size_t kPeriod = 256 * kCycle;
  // The counts must be whole for the loop to close; a difference of 2 gives two beats per period.
  std::vector<int> cycles = {256, 258};
  if (voices > 2) cycles.push_back(254);
  if (voices > 3) cycles.push_back(512);  // an octave above, quietly bright
  const std::vector<double> x =
      PeriodicVoices(kPeriod, cycles, harmonics, false, harmonics / 3.0, 0x9AD + uint32_t(voices));
  return Held(name, x, std::size_t(attackSeconds * kToneRate), kToneRate, 64);
}

gdm::Sample Lead(const std::string& name, bool square) {
  constexpr std::size_t kPeriod = 128 * kCycle;
  const std::vector<double> x =
      PeriodicVoices(kPeriod, {128, 129}, 22, square, 10.0, square ? 0x5A : 0x1EAD);
  return Held(name, x, 48, kToneRate, 64);
}

gdm::Sample Bell(const std::string& name, double seconds) {
  const std::size_t n = std::size_t(seconds * kToneRate);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kToneRate;
    const double p = 2 * kPi * double(i) / kCycle;
    // The modulation fades faster than the tone in a long bell, so the strike is bright and the
    // tail nearly a pure sine.
    const double index = 2.2 * std::exp(-t / 0.12);
    x[i] = std::sin(p + index * std::sin(3.5 * p)) * std::exp(-t / (seconds * 0.28));
  }
  return OneShot(name, x, kToneRate, 64);
}

gdm::Sample Stab(const std::string& name) {
  const std::size_t n = std::size_t(0.45 * kToneRate);
  std::vector<double> x(n, 0.0);
  // Root, tempered fifth (2^(7/12) = 1.4983), octave, and the fifth above that.
  const double ratios[] = {1.0, 1.4983, 2.0, 2.9966};
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kToneRate;
    // Measured in harmonic numbers, not Hz: it falls from 16 towards 2, dulling every note of the
    // chord alike.
    const double cutoff = 2.0 + 14.0 * std::exp(-t / 0.08);
    double v = 0;
    for (double r : ratios) {
      const double p = 2 * kPi * r * double(i) / kCycle;
      for (int h = 1; h <= 16; ++h) v += std::sin(h * p) / h / (1 + std::pow(h / cutoff, 2));
    }
    x[i] = v * std::exp(-t / 0.16);
  }
  return OneShot(name, x, kToneRate, 64);
}

}  // namespace synth
