#include "hosts/headless/headless.h"

#include <cstdio>

#if ZD_THREADS
#include <atomic>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "os/system.h"
#endif

namespace pc {

namespace {

#if ZD_THREADS
// Blocks made on a thread of their own into a ring, at most kSlots ahead of
// the one being read: for the music, 12 s at 44.1 kHz (2 MB), so that the
// lead built while the program draws much covers the scenes that draw
// little. The maker, once the ring is full, sleeps until half of it is free
// again, and the reader, once it is empty, until a few blocks are ready, so
// that waking either (a system call) is rare.
class ThreadAhead final : public BlocksAhead {
 public:
  static constexpr uint32_t kSlots = 256;
  static constexpr uint32_t kReaderWakes = 8;  // blocks ready when a waiting reader is woken

  ThreadAhead(BlockMaker& maker, std::size_t blockBytes)
      : blockBytes_(blockBytes), ring_(blockBytes * kSlots), thread_([this, &maker] { Run(maker); }) {}

  ~ThreadAhead() override {
    stop_.store(true);
    taken_.fetch_add(1);  // wakes a maker waiting for room
    os::WakeOne(taken_);
    thread_.join();
  }

  std::span<const std::byte> Next() override {
    if (reading_) {
      const uint32_t taken = taken_.load(std::memory_order_relaxed) + 1;  // the previous block is free
      taken_.store(taken, std::memory_order_seq_cst);
      if (makerWaits_.load(std::memory_order_seq_cst) &&
          taken - made_.load(std::memory_order_relaxed) + kSlots >= kSlots / 2)
        os::WakeOne(taken_);
    }
    reading_ = true;
    const uint32_t taken = taken_.load(std::memory_order_relaxed);
    for (uint32_t made = made_.load(std::memory_order_acquire); made == taken;
         made = made_.load(std::memory_order_acquire)) {
      if (failed_.load()) std::rethrow_exception(failure_);
      wakeReaderAt_.store(taken + kReaderWakes, std::memory_order_relaxed);
      readerWaits_.store(true, std::memory_order_seq_cst);
      if (made_.load(std::memory_order_seq_cst) == made) os::WaitWhile(made_, made);
      readerWaits_.store(false, std::memory_order_relaxed);
    }
    if (failed_.load() && made_.load() - taken == 1) std::rethrow_exception(failure_);
    return Slot(taken);
  }

 private:
  std::span<std::byte> Slot(uint32_t n) {
    return std::span(ring_).subspan(std::size_t(n % kSlots) * blockBytes_, blockBytes_);
  }

  // A block that cannot be made (no memory) ends the making; the reader
  // gets the failure at the block it waits for.
  void Run(BlockMaker& maker) {
    try {
      Make(maker);
    } catch (...) {
      failure_ = std::current_exception();
      failed_.store(true, std::memory_order_seq_cst);
      made_.fetch_add(1, std::memory_order_seq_cst);
      os::WakeOne(made_);
    }
  }

  void Make(BlockMaker& maker) {
    for (uint32_t made = 0;; ++made) {
      for (uint32_t taken = taken_.load(std::memory_order_acquire); made - taken >= kSlots;
           taken = taken_.load(std::memory_order_acquire)) {
        if (stop_.load()) return;
        makerWaits_.store(true, std::memory_order_seq_cst);
        if (taken_.load(std::memory_order_seq_cst) == taken) os::WaitWhile(taken_, taken);
        makerWaits_.store(false, std::memory_order_relaxed);
      }
      if (stop_.load()) return;
      maker.Make(Slot(made));
      made_.store(made + 1, std::memory_order_seq_cst);
      if (readerWaits_.load(std::memory_order_seq_cst) &&
          made + 1 - wakeReaderAt_.load(std::memory_order_relaxed) < 0x80000000u)  // reached, modulo wrapping
        os::WakeOne(made_);
    }
  }

  const std::size_t blockBytes_;
  std::vector<std::byte> ring_;
  std::atomic<uint32_t> made_{0}, taken_{0};
  std::atomic<bool> makerWaits_{false}, readerWaits_{false};
  std::atomic<uint32_t> wakeReaderAt_{0};  // the reader waits for this many made
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;  // set before failed_
  bool reading_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};
#endif

}  // namespace

HeadlessHost::HeadlessHost(Script script)
    : script_(std::move(script)), answers_(script_.answers, /*keysFollow=*/false) {}

void HeadlessHost::SleepUntil(int64_t t) { clock_.SleepUntil(t); }

void HeadlessHost::RetraceBegan(uint32_t n) {
  if (script_.keyRetraces.count(n)) PressKey();
  audio_.CatchUpIfOpen(clock_.Now());
  if (onRetrace) onRetrace(n);
  if (script_.maxRetraces && n >= script_.maxRetraces) boundReached_ = true;
}

void HeadlessHost::ConsoleClear() {}

void HeadlessHost::ConsoleWriteLine(std::string_view text) {
  console_.emplace_back(text);
  if (script_.echoConsole) {
    std::FILE* to = script_.consoleOnErrors ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
  }
}

std::optional<char> HeadlessHost::ConsoleReadKey() { return answers_.Read(*this); }

void HeadlessHost::HoldScreen() {
  if (script_.hold == 0 || StopRequested()) return;
  audio_.Close(clock_.Now());
  for (uint32_t i = 0; i < script_.hold && !StopRequested(); ++i) {
    clock_.ToNextRetrace();
    PassTime();
  }
  clock_.ToNextRetrace();
}

bool HeadlessHost::AudioOpen(const AudioFormat& format, AudioSource& source) {
  return audio_.Open(format, source, clock_.Now());
}

void HeadlessHost::AudioClose() { audio_.Close(clock_.Now()); }

uint64_t HeadlessHost::AudioHeardSamples() { return audio_.HeardSamples(clock_.Now()); }

void HeadlessHost::FlushAudio() { audio_.CatchUp(clock_.Now()); }

void HeadlessHost::TraceEvent(uint32_t retrace, std::string_view text) {
  if (onTrace) onTrace(retrace, text);
}

bool HeadlessHost::StopRequested() { return boundReached_; }

bool HeadlessHost::EndsEndlessWait(std::string_view what) {
  const bool keyToCome = !script_.keyRetraces.empty() && *script_.keyRetraces.rbegin() > CurrentRetrace();
  if (KeyArrived() || keyToCome) return false;
  endlessWait_ = what;
  return true;
}

std::unique_ptr<BlocksAhead> HeadlessHost::MakeAhead(BlockMaker& maker, std::size_t blockBytes) {
#if ZD_THREADS
  // Without a thread (or the memory for its ring) the blocks are made as
  // they are read, the same blocks.
  if (script_.workAhead) {
    try {
      return std::make_unique<ThreadAhead>(maker, blockBytes);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
#endif
  (void)maker;
  (void)blockBytes;
  return nullptr;
}

}  // namespace pc
