// The music kit on libopenmpt. The "driver" is the card model read from its
// MSE file: it fixes the stream format and how the mixer sounds. The mixer
// renders from the audio device's side (the live host's audio thread, or the
// headless host's clock); the program only posts commands and polls the
// position, and never waits for the mixer.
//
// Position: libopenmpt reports the position of the last sample it rendered.
// The mixer renders in small chunks on a fixed grid from the start of play
// and records every change of (order, row) with the stream sample at which it
// is complete; a query looks that timeline up at the sample the listener hears.
//
// One file past 500 lines: the mixer, its position timeline, the cue watch
// and the kit's operations share one state (the player, the stream, the
// timeline) that the audio side writes and the program reads without locks;
// keeping it in one file keeps that state out of every header.
#include "music/musickit.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/msedriver.h"
#include "pc/pc.h"

namespace {

constexpr std::size_t kMaxModuleBytes = 16u << 20;  // the most the kit's memory could hold
constexpr std::size_t kGdmHeaderBytes = 157;
constexpr std::size_t kPanMapOffset = 81;
// Where the GDM header keeps its blocks: offsets are 32-bit, counts are one
// byte holding the count less one.
constexpr std::size_t kGdmOrderOffset = 118, kGdmOrderCount = 122;
constexpr std::size_t kGdmPatternOffset = 123, kGdmPatternCount = 127;
constexpr std::size_t kGdmSampleHeaderOffset = 128, kGdmSampleDataOffset = 132;
constexpr std::size_t kGdmSampleCount = 136;
constexpr std::size_t kGdmSampleHeaderBytes = 62, kGdmSampleLength = 45;
constexpr int kMaxChannels = 32;
constexpr uint32_t kUnity = 64u << 16;  // gain of volume 64, 16 fraction bits
constexpr int kMaxChunkSamples = 64;      // the chunk at the highest rate, 44.1 kHz
constexpr std::size_t kChunksPerBlock = 32;  // made ahead together, 47 ms at 44.1 kHz

// One chunk as the player renders it, with the position it has then reached.
struct Chunk {
  std::array<int16_t, 2 * kMaxChunkSamples> samples;
  uint8_t order, row;
};
using ChunkBlock = std::array<Chunk, kChunksPerBlock>;
constexpr Chunk kSilentChunk{};

// Every change of the music position, packed as sample << 16 | order << 8 |
// row, with the music's repeats up to it (see RepeatWatch). Written by the
// mixer only; read by the program without locking.
class Timeline {
 public:
  static constexpr uint32_t kSize = 4096;

  void Reset() {
    count_.store(0, std::memory_order_release);
  }
  void Append(uint64_t sample, uint8_t order, uint8_t row, uint64_t repeatSince) {
    const uint32_t n = count_.load(std::memory_order_relaxed);
    entries_[n % kSize].store(sample << 16 | uint64_t(order) << 8 | row, std::memory_order_relaxed);
    repeats_[n % kSize].store(repeatSince, std::memory_order_relaxed);
    count_.store(n + 1, std::memory_order_release);
  }
  // The position in force at `sample`, and the latest stream sample since
  // which the music has been repeating itself by then (0: it has not);
  // false when nothing was recorded yet.
  bool At(uint64_t sample, uint8_t& order, uint8_t& row, uint64_t* repeatSince = nullptr) const {
    const uint32_t n = count_.load(std::memory_order_acquire);
    // Only the newer part of the ring: the mixer may be refilling the oldest.
    const uint32_t oldest = n > kSize / 2 ? n - kSize / 2 : 0;
    for (uint32_t i = n; i > oldest; --i) {
      const uint64_t v = entries_[(i - 1) % kSize].load(std::memory_order_relaxed);
      if ((v >> 16) <= sample) {
        order = uint8_t(v >> 8);
        row = uint8_t(v);
        if (repeatSince) *repeatSince = repeats_[(i - 1) % kSize].load(std::memory_order_relaxed);
        return true;
      }
    }
    return false;
  }

 private:
  std::array<std::atomic<uint64_t>, kSize> entries_{};
  std::array<std::atomic<uint64_t>, kSize> repeats_{};
  std::atomic<uint32_t> count_{0};
};

// Whether the music has come back to where it was: from there on it plays
// the same positions over again for ever, whatever the program waits for.
// Two ways back are told apart from the pattern loops that every tracker
// has, which repeat rows a few times and then go on:
//  - entering an order at a row where it was entered before (the song's
//    end, a jump back, a break into an order already played); a pattern loop
//    never leaves its order;
//  - within one visit of an order, coming back to the same row more often
//    than loops do (a jump to the order itself, a song of one order).
// Each repeat is known by the stream sample where its first pass began; the
// latest such sample is what a cue wait compares with its own start. A
// player that has run out of orders to play (all of them skip markers)
// stands still for ever.
class RepeatWatch {
 public:
  // A loop repeats its rows at most 15 times; one inside another, more.
  static constexpr uint16_t kMostReturnsToARow = 64;
  static constexpr uint64_t kForEver = UINT64_MAX;

  // Nothing played yet; then, where the music starts.
  void Reset() {
    entered_.fill(0);
    returns_.fill(0);
    since_ = 0;
  }
  void Enter(uint8_t order, uint8_t row, uint64_t sample) {
    uint64_t& entered = entered_[std::size_t(order) << 8 | row];
    if (entered != 0) Repeats(entered - 1);
    entered = sample + 1;
    returns_.fill(0);
  }
  void StandsStill() { since_ = kForEver; }
  // The position has changed to (order, row) at `sample`, from `lastRow` of
  // `lastOrder`.
  void Moved(uint8_t lastOrder, uint8_t lastRow, uint8_t order, uint8_t row, uint64_t sample) {
    if (order != lastOrder) {
      Enter(order, row, sample);
    } else if (row < lastRow) {
      // Counted in rounds, each from its first return: a round that began
      // within a wait is wholly within it.
      if (returns_[row] == 0) firstReturn_[row] = sample;
      if (++returns_[row] == kMostReturnsToARow) {
        Repeats(firstReturn_[row]);
        returns_[row] = 0;
      }
    }
  }
  uint64_t since() const { return since_; }

 private:
  void Repeats(uint64_t from) {
    if (since_ != kForEver) since_ = std::max(since_, from + 1);
  }

  std::array<uint64_t, 256 * 256> entered_{};  // sample + 1 of the last entry, by order and row
  // In this visit of the order: how often the music came back to each row
  // in the current round, and when the round began.
  std::array<uint16_t, 256> returns_{};
  std::array<uint64_t, 256> firstReturn_{};
  uint64_t since_ = 0;  // sample + 1 of the latest repeat's first pass; 0: none
};

// A fresh player of the loaded module, in place of the one playing (see
// Mixer::Restore).
openmpt::module_ext* ReplacePlayer();

class Mixer final : public pc::AudioSource {
 public:
  // ---- set up by the program while no stream is open ----
  void Configure(const SoundCard& card, int rate) {
    card_ = &card;
    rate_ = rate;
    unheard_ = pc::AudioUnheard();
    chunkSamples_ = std::clamp(rate * 64 / 44'100, 16, kMaxChunkSamples);  // about 1.5 ms
    rampStep_ = std::max<uint32_t>(1, kUnity / uint32_t(std::max(1, rate / 500)));  // 2 ms
    EndAhead();
    chunk_ = &kSilentChunk;
    fifoLeft_ = 0;
    streamSamples_.store(0, std::memory_order_relaxed);
    playing_ = stopping_ = false;
    gain_ = 0;
    timeline.Reset();
  }

  // ---- commands, posted by the program at any time ----
  std::atomic<openmpt::module_ext*> module{nullptr};
  std::atomic<uint32_t> loads{0};  // modules loaded, counted before each is published
  std::atomic<bool> mixing{false};
  std::atomic<uint8_t> volume{0};
  std::atomic<uint32_t> playSerial{0};  // every PlayMusic and HaltMusic
  std::atomic<bool> playWanted{false};
  std::atomic<uint32_t> appliedSerial{0};
  std::atomic<uint32_t> jumpSerial{0};
  std::atomic<uint8_t> jumpOrder{0};
  std::atomic<uint16_t> mixChannels{0};
  std::array<bool, kMaxChannels> channelUsed{};  // set before the module is published

  Timeline timeline;
  // Drops what was rendered ahead (before the module goes away).
  void EndAhead() {
    if (chunk_ != &kSilentChunk && chunk_ != &own_) {  // the rest of it still plays
      own_ = *chunk_;
      chunk_ = &own_;
    }
    ahead_.reset();
    block_ = nullptr;
  }
  // Samples handed to the device since the stream opened.
  uint64_t StreamSamples() const { return streamSamples_.load(std::memory_order_acquire); }

  void Render(std::span<uint8_t> out) override { Mix<true>(out); }
  // Without the samples: the chunks, the timeline and the volume ramps go
  // on as they would.
  void RenderUnheard(std::span<uint8_t> out) override { Mix<false>(out); }

 private:
  template <bool kHeard>
  void Mix(std::span<uint8_t> out) {
    if (!card_) {
      if constexpr (kHeard) std::fill(out.begin(), out.end(), uint8_t(0));
      return;
    }
    ApplyCommands();
    const std::size_t channels = std::size_t(card_->channels);
    const std::size_t valueBytes = card_->sixteenBit ? 2 : 1;
    const std::size_t count = out.size() / (channels * valueBytes);
    uint8_t* dst = out.data();
    uint64_t stream = streamSamples_.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < count) {
      if (fifoLeft_ == 0) Refill(stream);
      const std::size_t n = std::min<std::size_t>(fifoLeft_, count - done);
      const int16_t* src = chunk_->samples.data() + (std::size_t(chunkSamples_) - fifoLeft_) * channels;
      if (!stopping_ && gain_ == Target()) {
        // A steady volume v: the gain is v << 16, so each value is x * v / 64.
        if constexpr (kHeard) dst = Scale(src, n * channels, int32_t(gain_ >> 16), valueBytes, dst);
        fifoLeft_ -= n;
        done += n;
        stream += n;
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        StepGain();
        if constexpr (kHeard) {
          for (std::size_t c = 0; c < channels; ++c) {
            const int32_t s = int32_t((int64_t(*src++) * gain_) >> 22);
            if (valueBytes == 2) {
              const int16_t v = int16_t(std::clamp(s, -32768, 32767));
              std::memcpy(dst, &v, 2);
              dst += 2;
            } else {
              *dst++ = uint8_t((std::clamp(s, -32768, 32767) >> 8) + 128);
            }
          }
        }
        if (stopping_ && gain_ == 0) {
          Stop();  // the rest of the chunk is silent
          src = chunk_->samples.data() + (std::size_t(chunkSamples_) - fifoLeft_ + i + 1) * channels;
        }
      }
      fifoLeft_ -= n;
      done += n;
      stream += n;
    }
    // Whatever did not fill a whole sample stays silent.
    if constexpr (kHeard) std::fill(dst, out.data() + out.size(), uint8_t(card_->sixteenBit ? 0 : 0x80));
    streamSamples_.store(stream, std::memory_order_release);
  }

  void ApplyCommands() {
    const uint32_t serial = playSerial.load(std::memory_order_acquire);
    if (serial != seenSerial_) {
      seenSerial_ = serial;
      if (playWanted.load(std::memory_order_acquire)) {
        Start();
      } else if (playing_) {
        stopping_ = true;
      }
      appliedSerial.store(serial, std::memory_order_release);
    }
    const uint32_t jump = jumpSerial.load(std::memory_order_acquire);
    if (jump != seenJump_) {
      seenJump_ = jump;
      if (playing_ && active_) {
        EndAhead();
        Restore();
        active_->set_position_order_row(jumpOrder.load(std::memory_order_relaxed), 0);
        fifoLeft_ = 0;
        // Where the program sends the music is no repeat of the music's own.
        repeats_.Reset();
        StartAhead();
      }
    }
  }

  void Start() {
    EndAhead();
    active_ = module.load(std::memory_order_acquire);
    if (!active_) {
      playing_ = false;
      return;
    }
    // A module is known by its load, not by its address: one loaded after
    // another that was dropped may be made where the other one was.
    const uint32_t load = loads.load(std::memory_order_relaxed);
    const bool again = load == playedLoad_;
    if (!again) {  // a module as loaded
      chunksRead_ = 0;
      readAhead_ = false;
      aheadAllowed_ = true;
    } else {
      Restore();
    }
    // The mixer plays as many channels as BeginMixing asked for, in the
    // order of the channels the module uses.
    std::vector<bool> muted;
    const int count = active_->get_num_channels();
    int mixed = 0;
    for (int c = 0; c < count; ++c) {
      const bool heard = c < kMaxChannels && channelUsed[c] && mixed < mixChannels.load();
      if (heard) ++mixed;
      muted.push_back(!heard);
    }
    Mute(muted);
    if (again) {
      active_->set_position_order_row(0, 0);  // a module played before starts again
    } else {
      firstMuted_ = muted;
    }
    playedLoad_ = load;
    playing_ = true;
    stopping_ = false;
    fifoLeft_ = 0;  // the grid starts at the first sample of the music
    gain_ = uint32_t(volume.load(std::memory_order_relaxed)) << 16;
    lastOrder_ = 0;
    lastRow_ = 0;
    const uint64_t start = streamSamples_.load(std::memory_order_relaxed);
    orders_ = active_->get_num_orders();
    repeats_.Reset();
    repeats_.Enter(0, 0, start);
    timeline.Append(start, 0, 0, repeats_.since());
    StartAhead();
  }

  void Stop() {
    playing_ = stopping_ = false;
    ahead_.reset();
    block_ = nullptr;
    own_.samples.fill(0);
    chunk_ = &own_;
  }

  // From here on the player's chunks depend only on the module: where the
  // host has processors to spare, they are rendered ahead.
  void StartAhead() {
    blockNext_ = kChunksPerBlock;
    if (aheadAllowed_) ahead_ = pc::MakeAhead(maker_, sizeof(ChunkBlock));
    readAhead_ = readAhead_ || ahead_;
  }

  void Mute(const std::vector<bool>& muted) {
    auto* interactive =
        static_cast<openmpt::ext::interactive*>(active_->get_interface(openmpt::ext::interactive_id));
    if (!interactive) return;
    for (std::size_t c = 0; c < muted.size(); ++c) interactive->set_channel_mute_status(int(c), muted[c]);
  }

  // Before a jump or a second play: a player that rendered ahead is further
  // on than what was heard, so a fresh one is brought to where the heard
  // chunks end, exactly as if nothing had been rendered ahead, and plays
  // from then on without rendering ahead.
  void Restore() {
    if (!readAhead_) return;
    readAhead_ = false;
    aheadAllowed_ = false;
    active_ = ReplacePlayer();
    Mute(firstMuted_);
    Chunk scratch;
    for (uint64_t i = 0; i < chunksRead_; ++i) RenderChunk(scratch);
  }

  // The player's next chunk, rendered now or ahead.
  const Chunk& NextChunk() {
    ++chunksRead_;
    if (!ahead_) {
      RenderChunk(own_);
      return own_;
    }
    if (blockNext_ == kChunksPerBlock) {
      block_ = reinterpret_cast<const ChunkBlock*>(ahead_->Next().data());
      blockNext_ = 0;
    }
    return (*block_)[blockNext_++];
  }

  void RenderChunk(Chunk& chunk) const {
    const std::size_t channels = std::size_t(card_->channels);
    // Unheard, one channel costs half as much and keeps the same positions.
    const std::size_t got =
        channels == 1 || unheard_
            ? active_->read(rate_, std::size_t(chunkSamples_), chunk.samples.data())
            : active_->read_interleaved_stereo(rate_, std::size_t(chunkSamples_), chunk.samples.data());
    std::fill(chunk.samples.begin() + std::ptrdiff_t(got * channels),
              chunk.samples.begin() + std::ptrdiff_t(std::size_t(chunkSamples_) * channels), int16_t(0));
    chunk.order = uint8_t(active_->get_current_order());
    chunk.row = uint8_t(active_->get_current_row());
  }

  struct Maker final : pc::BlockMaker {
    explicit Maker(const Mixer& m) : mixer(m) {}
    void Make(std::span<std::byte> block) override {
      auto& chunks = *reinterpret_cast<ChunkBlock*>(block.data());
      for (Chunk& c : chunks) mixer.RenderChunk(c);
    }
    const Mixer& mixer;
  };

  uint32_t Target() const {
    return stopping_ ? 0 : std::min<uint32_t>(volume.load(std::memory_order_relaxed), 64) << 16;
  }

  static uint8_t* Scale(const int16_t* src, std::size_t count, int32_t volume, std::size_t valueBytes,
                        uint8_t* dst) {
    if (valueBytes == 2) {
      for (std::size_t i = 0; i < count; ++i, dst += 2) {
        const int16_t v = int16_t(std::clamp((int32_t(src[i]) * volume) >> 6, -32768, 32767));
        std::memcpy(dst, &v, 2);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i)
        *dst++ = uint8_t((std::clamp((int32_t(src[i]) * volume) >> 6, -32768, 32767) >> 8) + 128);
    }
    return dst;
  }

  void StepGain() {
    const uint32_t target = Target();
    if (gain_ < target) {
      gain_ = std::min(target, gain_ + rampStep_);
    } else if (gain_ > target) {
      gain_ = gain_ > target + rampStep_ ? gain_ - rampStep_ : target;
    }
  }

  void Refill(uint64_t chunkStart) {
    fifoLeft_ = std::size_t(chunkSamples_);
    if (!playing_ || !active_ || !mixing.load(std::memory_order_relaxed)) {
      chunk_ = &kSilentChunk;
      return;
    }
    chunk_ = &NextChunk();
    const uint8_t order = chunk_->order, row = chunk_->row;
    if (order != lastOrder_ || row != lastRow_) {
      // Heard in full once the chunk that brought it has been heard.
      const uint64_t heard = chunkStart + uint64_t(chunkSamples_);
      repeats_.Moved(lastOrder_, lastRow_, order, row, heard);
      if (order >= orders_) repeats_.StandsStill();
      lastOrder_ = order;
      lastRow_ = row;
      timeline.Append(heard, order, row, repeats_.since());
    }
  }

  const SoundCard* card_ = nullptr;
  int rate_ = 44'100;
  bool unheard_ = false;  // nobody hears the samples: only the positions count
  int chunkSamples_ = 64;
  uint32_t rampStep_ = 1;
  // Mixer-side state, touched only while rendering.
  const Chunk* chunk_ = &kSilentChunk;  // being played
  std::size_t fifoLeft_ = 0;
  Chunk own_{};  // rendered when needed, when nothing is rendered ahead
  Maker maker_{*this};
  std::unique_ptr<pc::BlocksAhead> ahead_;
  const ChunkBlock* block_ = nullptr;
  std::size_t blockNext_ = kChunksPerBlock;
  // Since the module was loaded: the chunks heard from it, whether any were
  // rendered ahead, and the channels muted at its first play.
  uint64_t chunksRead_ = 0;
  bool readAhead_ = false, aheadAllowed_ = true;
  std::vector<bool> firstMuted_;
  openmpt::module_ext* active_ = nullptr;
  bool playing_ = false, stopping_ = false;
  uint32_t playedLoad_ = 0;  // the load last played; loads count from 1
  uint32_t gain_ = 0;
  uint32_t seenSerial_ = 0, seenJump_ = 0;
  uint8_t lastOrder_ = 0, lastRow_ = 0;
  RepeatWatch repeats_;
  int orders_ = 0;  // of the module playing
  std::atomic<uint64_t> streamSamples_{0};

};

struct Kit {
  const SoundCard* card = nullptr;  // the loaded driver
  int rate = 0;
  bool streamOpen = false;
  bool playing = false;  // as the program last asked
  uint8_t volume = 0;
  std::unique_ptr<openmpt::module_ext> module;
  std::vector<uint8_t> moduleData;  // what the player was made from, for that card
  const SoundCard* moduleCard = nullptr;
  uint8_t lastOrder = 0, lastRow = 0;
  // The cue the program waits for, and the stream sample where the wait began.
  struct CueWatch {
    bool active = false;
    uint8_t order = 0, row = 0;
    uint64_t from = 0;
  } watch;
};

Kit kit;
Mixer mixer;

void CloseStream() {
  if (kit.streamOpen) pc::AudioClose();  // the mixer is idle from here on
  kit.streamOpen = false;
  mixer.mixing.store(false);
}

bool OpenStream() {
  mixer.Configure(*kit.card, kit.rate);
  pc::AudioFormat format;
  format.rate = kit.rate;
  format.channels = kit.card->channels;
  format.sixteenBit = kit.card->sixteenBit;
  kit.streamOpen = pc::AudioOpen(format, mixer);
  return kit.streamOpen;
}

void DropModule() {
  if (!kit.module) return;
  CloseStream();  // the mixer must not hold a module that is gone
  mixer.module.store(nullptr);
  mixer.EndAhead();
  kit.module.reset();
  kit.moduleData = {};
  kit.playing = false;
}

// Renders the stream up to now, so that a change acts from the current time.
void CatchUp() {
  if (kit.streamOpen) pc::AudioHeardSamples();
}

// Reads the whole file, at most `limit` bytes (one more tells that it is longer).
std::vector<uint8_t> ReadAll(uint16_t handle, std::size_t limit) {
  std::vector<uint8_t> data;
  std::array<uint8_t, 4096> block;
  while (data.size() <= limit) {
    const std::size_t n = pc::FileRead(handle, block);
    if (n == 0) break;
    data.insert(data.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
  }
  return data;
}

void Skip(uint16_t handle, uint32_t bytes) {
  std::array<uint8_t, 4096> block;
  while (bytes > 0) {
    const std::size_t n = pc::FileRead(handle, std::span(block).first(std::min<std::size_t>(bytes, block.size())));
    if (n == 0) break;
    bytes -= uint32_t(n);
  }
}

uint32_t Little(std::span<const uint8_t> data, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | data[at + std::size_t(i)];
  return v;
}

// The blocks that the GDM header declares lie inside the file: the order
// list, the patterns (back to back from their offset, each led by its own
// length, which counts the two length bytes), the sample headers and the
// sample data (back to back, each as long as its header says). The player
// would play a cut module from what is there, without the positions that the
// show waits for.
bool DeclaredBlocksFit(std::span<const uint8_t> data) {
  const uint64_t size = data.size();
  const auto fits = [&](uint64_t offset, uint64_t length) { return offset + length <= size; };
  const uint32_t orders = Little(data, kGdmOrderCount, 1) + 1u;
  const uint32_t patterns = Little(data, kGdmPatternCount, 1) + 1u;
  const uint32_t samples = Little(data, kGdmSampleCount, 1) + 1u;
  if (!fits(Little(data, kGdmOrderOffset, 4), orders)) return false;

  uint64_t pattern = Little(data, kGdmPatternOffset, 4);
  for (uint32_t i = 0; i < patterns; ++i) {
    if (!fits(pattern, 2)) return false;
    const uint32_t length = Little(data, std::size_t(pattern), 2);
    if (length < 2 || !fits(pattern, length)) return false;
    pattern += length;
  }

  const uint64_t headers = Little(data, kGdmSampleHeaderOffset, 4);
  if (!fits(headers, uint64_t(samples) * kGdmSampleHeaderBytes)) return false;
  uint64_t sampleBytes = 0;
  for (uint32_t i = 0; i < samples; ++i)
    sampleBytes += Little(data, std::size_t(headers + i * kGdmSampleHeaderBytes + kGdmSampleLength), 4);
  return fits(Little(data, kGdmSampleDataOffset, 4), sampleBytes);
}

bool Position(uint8_t& order, uint8_t& row, uint64_t sample, uint64_t* repeatSince = nullptr) {
  if (mixer.playSerial.load() != mixer.appliedSerial.load()) {
    // PlayMusic has not reached the stream yet: it starts at the beginning.
    if (kit.playing) order = row = 0;
    return true;
  }
  return mixer.timeline.At(sample, order, row, repeatSince);
}

// After a position query: the watched cue is reached, or the music has
// begun to repeat what it played since the wait began, none of which
// reached the cue; it never will.
void LookAtCueWatch(uint64_t repeatSince) {
  Kit::CueWatch& watch = kit.watch;
  if (!watch.active) return;
  if (kit.lastOrder >= watch.order && kit.lastRow >= watch.row) {
    watch.active = false;
    return;
  }
  if (repeatSince == 0 || (repeatSince != RepeatWatch::kForEver && repeatSince - 1 < watch.from)) return;
  watch.active = false;
  const std::string at = "order " + std::to_string(kit.lastOrder) + ", row " + std::to_string(kit.lastRow);
  pc::WaitNeverEnds("the show waits for the music to reach order " + std::to_string(watch.order) + ", row " +
                    std::to_string(watch.row) + ", which it never does: " +
                    (repeatSince == RepeatWatch::kForEver
                         ? "it stands still at " + at + ", with no order left to play"
                         : "it has come back to " + at + " and plays again what it played since the wait began"));
}

// A position query of the program at `heard`: the kit's answer and its cue watch.
void Query(uint64_t heard) {
  uint64_t repeatSince = 0;
  if (kit.streamOpen && Position(kit.lastOrder, kit.lastRow, heard, &repeatSince)) LookAtCueWatch(repeatSince);
}

// The player of a module file, set up for the loaded card; null when the
// file is no module the kit plays.
std::unique_ptr<openmpt::module_ext> OpenPlayer(const std::vector<uint8_t>& data, const SoundCard& card) {
  const std::map<std::string, std::string> ctls = {
      {"play.at_end", "continue"}, {"dither", "0"}, {"load.skip_plugins", "1"},
      {"load.skip_subsongs_init", "1"}};  // the kit never seeks by time: a faster load
  std::ostringstream log;  // the loader's warnings are of no use to the show
  std::unique_ptr<openmpt::module_ext> module;
  try {
    module = std::make_unique<openmpt::module_ext>(data, log, ctls);
  } catch (const std::bad_alloc&) {
    throw;  // no memory is no fault of the file
  } catch (const std::exception&) {
    return nullptr;
  }
  if (module->get_num_orders() <= 0 || module->get_metadata("type") != "gdm") return nullptr;
  module->set_repeat_count(-1);  // a long wait still has music
  module->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL, 0);
  module->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, card.stereoSeparation);
  // Interpolation and volume ramps shape only the samples, not the
  // position: where nobody hears them, the cheapest of each.
  const bool unheard = pc::AudioUnheard();
  module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, unheard ? 1 : card.interpolation);
  module->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, unheard ? 0 : card.volumeRamping);
  return module;
}

// Only while the mixer renders on the program's thread: a host that renders
// ahead renders there.
openmpt::module_ext* ReplacePlayer() {
  if (auto fresh = OpenPlayer(kit.moduleData, *kit.moduleCard)) {
    kit.module = std::move(fresh);
    mixer.module.store(kit.module.get(), std::memory_order_release);
  }
  return kit.module.get();
}

}  // namespace

// The buffer size is the card's DMA buffer in the original; here the host's
// audio device keeps its own buffering, so it does not change the stream.
uint16_t OpenSoundDriver(std::string_view fileName, uint32_t fileOffset, uint16_t mixRate,
                         uint16_t /*bufferSize*/, uint16_t& port, uint8_t& irq, uint8_t& dma) {
  // Loading a driver replaces the one loaded before.
  CloseStream();
  kit.card = nullptr;

  uint16_t handle = 0;
  if (pc::FileOpen(fileName, handle) != 0) return 11;
  Skip(handle, fileOffset);
  const std::vector<uint8_t> file = ReadAll(handle, kMseMaxBytes);
  pc::FileClose(handle);
  if (file.size() > kMseMaxBytes) return 9;
  const SoundCard* card = nullptr;
  switch (ClassifyDriverFile(file)) {
    case DriverFileKind::Empty:
    case DriverFileKind::OursCutShort:
      return 11;
    case DriverFileKind::Ours:
      card = FindSoundCard(file[kMseModelOffset]);
      if (!card || file[kMseVersionOffset] != kMseVersionMajor) return 10;
      break;
    case DriverFileKind::Foreign:
      // Driver code for a real card, which the kit neither reads nor runs:
      // the file's name says which card it drives.
      card = FindSoundCardByFile(fileName);
      if (!card) return 10;
      break;
  }
  if (dma != 0xFF && (dma > 7 || !(card->dmaChannels & (1u << dma)))) return 4;

  // Detection finds each card where it customarily sits.
  const uint16_t usePort = port == 0xFFFF ? card->port : port;
  const uint8_t useIrq = irq == 0xFF ? card->irq : irq;
  const uint8_t useDma = dma == 0xFF ? card->dma : dma;

  kit.card = card;
  kit.rate = std::clamp(int(mixRate) * 1000, 4'000, card->maxRate);
  if (!OpenStream()) {
    kit.card = nullptr;
    return 6;
  }
  port = usePort;
  irq = useIrq;
  dma = useDma;
  return 0;
}

bool ExpandedMemoryPresent() {
  return false;  // the emulated PC has no expanded-memory manager
}

uint16_t LoadMusicModule(uint16_t fileHandle, uint32_t fileOffset, uint16_t& useEms,
                         GdmHeader& header) {
  DropModule();
  useEms = 0;  // no expanded memory: the module lives in the kit's own memory
  Skip(fileHandle, fileOffset);
  std::vector<uint8_t> data = ReadAll(fileHandle, kMaxModuleBytes);
  if (data.size() < 4 || std::memcmp(data.data(), "GDM\xFE", 4) != 0) return 3;
  if (data.size() < kGdmHeaderBytes) return 1;
  if (std::memcmp(data.data() + 71, "GMFS", 4) != 0) return 3;
  if (data.size() > kMaxModuleBytes) return 4;
  if (!DeclaredBlocksFit(data)) return 1;
  std::copy_n(data.begin(), kGdmHeaderBytes, header.begin());

  // A channel is in use when its pan-map entry is not 255. The player reads
  // the map only up to its first 255, so a map with gaps is given to it with
  // every entry filled in; the channels not in use are never mixed.
  std::array<bool, kMaxChannels> used{};
  bool gaps = false, seenUnused = false;
  for (int c = 0; c < kMaxChannels; ++c) {
    used[c] = data[kPanMapOffset + c] != 255;
    if (used[c] && seenUnused) gaps = true;
    if (!used[c]) seenUnused = true;
  }
  if (gaps || !used[0])
    for (int c = 0; c < kMaxChannels; ++c)
      if (!used[c]) data[kPanMapOffset + c] = 8;

  const SoundCard& card = kit.card ? *kit.card : kSoundCards[4];
  std::unique_ptr<openmpt::module_ext> module = OpenPlayer(data, card);
  if (!module) return 1;

  mixer.channelUsed = used;
  kit.module = std::move(module);
  kit.moduleData = std::move(data);
  kit.moduleCard = &card;
  kit.playing = false;
  kit.lastOrder = kit.lastRow = 0;  // the new module stands at its start
  mixer.loads.fetch_add(1, std::memory_order_relaxed);
  mixer.module.store(kit.module.get(), std::memory_order_release);
  return 0;
}

void BeginMixing(uint16_t channels, uint16_t /*reserved*/) {
  if (!kit.card) return;
  if (!kit.streamOpen && !OpenStream()) return;
  mixer.mixChannels.store(channels);
  mixer.mixing.store(true);
}

void PlayMusic() {
  if (!kit.module) return;
  kit.watch.active = false;
  CatchUp();
  kit.playing = true;
  mixer.playWanted.store(true, std::memory_order_release);
  mixer.playSerial.fetch_add(1, std::memory_order_acq_rel);
}

void HaltMusic() {
  kit.watch.active = false;
  CatchUp();
  kit.playing = false;
  mixer.playWanted.store(false, std::memory_order_release);
  mixer.playSerial.fetch_add(1, std::memory_order_acq_rel);
}

uint8_t QueryOrder(uint8_t order) {
  const uint64_t heard = pc::AudioHeardSamples();
  if (order != 255 && kit.playing) {
    kit.watch.active = false;  // a wait from before the jump is no longer one
    mixer.jumpOrder.store(order);
    mixer.jumpSerial.fetch_add(1, std::memory_order_acq_rel);
  }
  Query(heard);
  return kit.lastOrder;
}

uint8_t QueryRow() {
  Query(pc::AudioHeardSamples());
  return kit.lastRow;
}

void WatchForCue(uint8_t order, uint8_t row) {
  // The samples handed out so far: none of them can be the start of a
  // repeat that the wait has not seen all of.
  kit.watch = {true, order, row, mixer.StreamSamples()};
}

void SetMusicVolume(uint8_t volume) {
  CatchUp();
  kit.volume = std::min<uint8_t>(volume, 64);
  mixer.volume.store(kit.volume, std::memory_order_release);
}

void EndMixing() { CloseStream(); }

void ReleaseMusicModule() { DropModule(); }

void CloseSoundDriver() {
  if (!kit.card && !kit.module) return;
  kit.playing = false;
  CloseStream();
  DropModule();
  kit.card = nullptr;
  kit.lastOrder = kit.lastRow = 0;
}

MusicStatus PeekMusicStatus() {
  MusicStatus status;
  status.playing = kit.playing;
  status.volume = kit.volume;
  status.order = kit.lastOrder;
  status.row = kit.lastRow;
  if (kit.streamOpen) Position(status.order, status.row, mixer.StreamSamples());
  return status;
}

SoundDriverStatus PeekSoundDriver() {
  SoundDriverStatus status;
  if (kit.card) {
    status.model = uint8_t(kit.card->model);
    status.rate = kit.rate;
    status.mixing = kit.streamOpen && mixer.mixing.load();
  }
  return status;
}
