#include "capture_pipeline.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "os/cpu.h"
#include "os/system.h"

namespace {
// Waking a thread is a system call: the workers and the writer are woken
// every few retraces, and whenever the program's thread is about to wait.
constexpr uint32_t kWakeEvery = 8;
constexpr std::size_t kSlots = 16;
// A waiter first watches the counter for some tens of microseconds: where
// the show draws little, the next job comes sooner than a sleeping thread
// wakes, and the program's thread would do it itself.
constexpr uint32_t kSpins = 1000;
}  // namespace

void Counter::Raise(uint32_t value, bool wake) {
  value_.store(value, std::memory_order_seq_cst);
  if (wake && waiters_.load(std::memory_order_seq_cst) != 0) Wake();
}

bool Counter::WaitPast(uint32_t past, const std::atomic<bool>& ending) {
  for (uint32_t spins = 0;; ++spins) {
    const uint32_t now = value_.load(std::memory_order_acquire);
    if (ending.load()) return false;
    if (now - past - 1 < 0x80000000u) return true;  // now > past, modulo wrapping
    if (spins < kSpins) {
      cpu::SpinPause();
      continue;
    }
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    // The wakes are read before the value and the end: a raise or an end
    // that this look misses comes with a wake after it, and the sleep ends.
    const uint32_t wakes = wakes_.load(std::memory_order_seq_cst);
    if (value_.load(std::memory_order_seq_cst) == now && !ending.load()) os::WaitWhile(wakes_, wakes);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void Counter::Wake() {
  wakes_.fetch_add(1, std::memory_order_seq_cst);
  os::WakeAll(wakes_);
}

int CapturePipeline::DefaultWorkers() {
  return std::clamp(os::UsableProcessors() - 3, 1, 3);
}

CapturePipeline::CapturePipeline(CaptureLog* log, VideoWriter* video, int workers)
    : log_(log), video_(video), slots_(kSlots) {
  // Where the system gives fewer threads (a limit on the process), fewer
  // workers; without the writer and one worker, none, and the capture does
  // its work on one thread.
  threads_.reserve(std::size_t(std::max(workers, 1)) + 1);
  try {
    threads_.emplace_back([this] { Write(); });
    for (int i = 0; i < std::max(workers, 1); ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        if (i == 0) throw;
        break;
      }
    }
  } catch (const std::system_error&) {
    Finish();
    throw;
  }
}

CapturePipeline::~CapturePipeline() { Finish(); }

void CapturePipeline::Seal(bool wake) {
  const uint32_t jobs = submitted_.Load();
  if (sealed_.Load() != jobs) sealed_.Raise(jobs, wake);
}

void CapturePipeline::Retrace(uint32_t n, std::shared_ptr<const pc::VideoSnapshot> snapshot,
                              const RetraceState& state, bool toVideo) {
  const uint32_t job = submitted_.Load();
  const bool wake = job % kWakeEvery == 0;
  Seal(wake);  // the previous retrace has all its events
  // Room for one more: the slot's previous job has been written. Rather than
  // wait, the program's thread scans and writes what the others have not
  // come to (on a busy machine they may have no processor).
  for (;;) {
    const uint32_t written = written_.Load();
    if (job < slots_.size() || written > job - uint32_t(slots_.size())) break;
    submitted_.Raise(job);
    Seal(true);
    uint32_t claimed = 0;
    if (Claim(claimed)) {
      Process(claimed);
    } else if (!WriteReady()) {
      written_.WaitPast(written, ending_);
    }
  }
  if (snapshot) {
    last_ = snapshot;
  } else if ((job == 0 || (toVideo && !videoAsked_)) && last_) {
    snapshot = last_;  // the first picture of the log or the video
  }
  videoAsked_ = videoAsked_ || toVideo;
  Slot& slot = SlotOf(job);
  slot.retrace = n;
  slot.changed = snapshot != nullptr;
  slot.snapshot = std::move(snapshot);
  slot.state = state;
  slot.toVideo = toVideo;
  slot.events.clear();
  submitted_.Raise(job + 1, wake);
}

void CapturePipeline::Event(uint32_t n, std::string text) {
  const uint32_t jobs = submitted_.Load();
  if (jobs == 0) {
    if (log_) log_->Event(n, text);  // nothing is being written yet
    return;
  }
  SlotOf(jobs - 1).events.emplace_back(n, std::move(text));
}

bool CapturePipeline::Claim(uint32_t& job) {
  uint32_t next = claimed_.load();
  do {
    if (next == submitted_.Load()) return false;
  } while (!claimed_.compare_exchange_weak(next, next + 1));
  job = next;
  return true;
}

void CapturePipeline::Process(uint32_t job) {
  Slot& slot = SlotOf(job);
  if (slot.changed) {
    try {
      pc::Scanout(*slot.snapshot, slot.picture);
      if (log_) slot.crc = PictureCrc(slot.picture);
      if (video_ && slot.toVideo) {
        slot.canvas.resize(video_->CanvasBytes());
        video_->Paint(slot.picture, slot.canvas);
      }
    } catch (const std::bad_alloc&) {
      // The job is done all the same, so that nothing waits for it; the
      // capture sees the failure and ends.
      outOfMemory_.store(true);
    }
    slot.snapshot.reset();
  }
  slot.done.Raise(job + 1);
}

void CapturePipeline::Work() {
  for (;;) {
    uint32_t job = 0;
    if (Claim(job)) {
      Process(job);
    } else if (!submitted_.WaitPast(claimed_.load(), ending_)) {
      return;
    }
  }
}

bool CapturePipeline::WriteReady() {
  bool wrote = false;
  while (!writing_.exchange(true, std::memory_order_acquire)) {
    uint32_t job = written_.Load();
    bool any = false;
    for (; sealed_.Load() - job - 1 < 0x80000000u && SlotOf(job).done.Load() == job + 1; ++job) {
      Slot& slot = SlotOf(job);
      if (slot.changed) {
        mode_ = slot.picture.mode;
        crc_ = slot.crc;
        if (video_ && slot.toVideo) std::swap(canvas_, slot.canvas);
      }
      if (log_) {
        log_->Line(slot.retrace, slot.state, mode_, crc_);
        for (const auto& [n, text] : slot.events) log_->Event(n, text);
      }
      if (video_ && slot.toVideo) video_->Take(slot.retrace, canvas_);
      written_.Raise(job + 1);
      any = true;
    }
    writing_.store(false, std::memory_order_release);
    wrote = wrote || any;
    // A job that became ready while the role was held is seen again here.
    if (!any) break;
  }
  return wrote;
}

void CapturePipeline::Write() {
  for (;;) {
    const uint32_t job = written_.Load();
    if (!sealed_.WaitPast(job, ending_)) return;
    if (!SlotOf(job).done.WaitPast(job, ending_)) return;
    // Another thread holding the role may have looked before this job was
    // ready: try again until it is written.
    if (!WriteReady() && written_.Load() == job) std::this_thread::yield();
  }
}

void CapturePipeline::Finish() {
  if (finished_) return;
  finished_ = true;
  submitted_.Raise(submitted_.Load());
  Seal(true);
  const uint32_t jobs = submitted_.Load();
  if (jobs > 0) written_.WaitPast(jobs - 1, ending_);
  ending_.store(true);
  for (Counter* counter : {&submitted_, &sealed_, &written_}) counter->Wake();
  for (Slot& slot : slots_) slot.done.Wake();
  for (std::thread& t : threads_) t.join();
}
