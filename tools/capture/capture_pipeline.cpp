#include "capture_pipeline.h"

#include <algorithm>

namespace {
// Waking a thread is a system call: the workers and the writer are woken
// every few retraces, and whenever the program's thread is about to wait.
constexpr uint32_t kWakeEvery = 8;
constexpr std::size_t kSlots = 24;
}  // namespace

void Counter::Raise(uint32_t value, bool wake) {
  value_.store(value, std::memory_order_seq_cst);
  if (wake && waiters_.load(std::memory_order_seq_cst) != 0) value_.notify_all();
}

bool Counter::WaitPast(uint32_t past, const std::atomic<bool>& ending) {
  for (;;) {
    const uint32_t now = value_.load(std::memory_order_acquire);
    if (ending.load()) return false;
    if (now - past - 1 < 0x80000000u) return true;  // now > past, modulo wrapping
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    if (value_.load(std::memory_order_seq_cst) == now) value_.wait(now, std::memory_order_acquire);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
}

void Counter::Wake() {
  value_.fetch_add(1);
  value_.notify_all();
}

int CapturePipeline::DefaultWorkers() {
  const int processors = int(std::thread::hardware_concurrency());
  return std::clamp(processors - 3, 1, 3);
}

CapturePipeline::CapturePipeline(CaptureLog* log, VideoWriter* video, int workers)
    : log_(log), video_(video), slots_(kSlots) {
  for (int i = 0; i < std::max(workers, 1); ++i) threads_.emplace_back([this] { Work(); });
  threads_.emplace_back([this] { Write(); });
}

CapturePipeline::~CapturePipeline() { Finish(); }

void CapturePipeline::Seal(bool wake) {
  const uint32_t jobs = submitted_.Load();
  if (sealed_.Load() != jobs) sealed_.Raise(jobs, wake);
}

void CapturePipeline::Retrace(uint32_t n, std::shared_ptr<const pc::VideoSnapshot> snapshot,
                              const RetraceState& state, bool frame) {
  const uint32_t job = submitted_.Load();
  const bool wake = job % kWakeEvery == 0;
  Seal(wake);  // the previous retrace has all its events
  // Room for one more: the slot's previous job has been written.
  if (job >= slots_.size() && written_.Load() <= job - uint32_t(slots_.size())) {
    submitted_.Raise(job);
    Seal(true);
    written_.WaitPast(job - uint32_t(slots_.size()), ending_);
  }
  if (snapshot) {
    last_ = snapshot;
  } else if ((job == 0 || (frame && !framed_)) && last_) {
    snapshot = last_;  // the first picture of the log or the video
  }
  framed_ = framed_ || frame;
  Slot& slot = SlotOf(job);
  slot.retrace = n;
  slot.changed = snapshot != nullptr;
  slot.snapshot = std::move(snapshot);
  slot.state = state;
  slot.frame = frame;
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

void CapturePipeline::Work() {
  for (;;) {
    const uint32_t job = claimed_.fetch_add(1);
    if (!submitted_.WaitPast(job, ending_)) return;
    Slot& slot = SlotOf(job);
    if (slot.changed) {
      pc::Scanout(*slot.snapshot, slot.picture);
      slot.snapshot.reset();
      if (log_) slot.crc = PictureCrc(slot.picture);
      if (video_ && slot.frame) {
        slot.canvas.resize(video_->CanvasBytes());
        PaintCanvas(slot.picture, video_->Format(), slot.canvas);
      }
    }
    slot.done.Raise(job + 1);
  }
}

void CapturePipeline::Write() {
  pc::DisplayMode mode = pc::DisplayMode::Text;
  uint32_t crc = 0;
  std::vector<uint8_t> canvas;  // the latest frame painted
  for (uint32_t job = 0;; ++job) {
    if (!sealed_.WaitPast(job, ending_)) return;
    Slot& slot = SlotOf(job);
    slot.done.WaitPast(job, ending_);
    if (slot.changed) {
      mode = slot.picture.mode;
      crc = slot.crc;
      if (video_ && slot.frame) std::swap(canvas, slot.canvas);
    }
    if (log_) {
      log_->Line(slot.retrace, slot.state, mode, crc);
      for (const auto& [n, text] : slot.events) log_->Event(n, text);
    }
    if (video_ && slot.frame) video_->Frame(slot.retrace, canvas);
    written_.Raise(job + 1);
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
