// The pictures of a capture scanned out, hashed and painted on worker
// threads while the show goes on. A writer thread puts out the log lines,
// events and the video's frames in retrace order: the same bytes, in the same
// order, as the capture on one thread writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "programs/capture_log.h"
#include "pc/machine.h"
#include "video_writer.h"

// A counter that one side raises and others wait on; raising it costs no
// system call while nobody sleeps on it (a waiter spins a little first).
// Waiters sleep on a count of wakes, not on the value, so that waking them
// at the end leaves the value as it was: it only ever counts what was done.
class Counter {
 public:
  uint32_t Load() const { return value_.load(std::memory_order_acquire); }
  // `wake`: wake the waiters now; else they see it at a later raise.
  void Raise(uint32_t value, bool wake = true);
  // Waits until the value passes `past` or `ending` is set (false then).
  bool WaitPast(uint32_t past, const std::atomic<bool>& ending);
  void Wake();  // every waiter wakes and sees `ending`

 private:
  std::atomic<uint32_t> value_{0};
  std::atomic<uint32_t> waiters_{0};
  std::atomic<uint32_t> wakes_{0};
};

class CapturePipeline {
 public:
  // Either output may be null; `workers` threads scan the pictures, fewer
  // where the system gives fewer. Throws std::system_error when it gives
  // none.
  CapturePipeline(CaptureLog* log, VideoWriter* video, int workers);
  ~CapturePipeline();
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;

  // Retrace n begins; `snapshot` is the video state when it changed since
  // the previous retrace given (null: the same picture). `toVideo`: the
  // video takes this retrace.
  void Retrace(uint32_t n, std::shared_ptr<const pc::VideoSnapshot> snapshot,
               const RetraceState& state, bool toVideo);
  // An event after the last retrace's line.
  void Event(uint32_t n, std::string text);
  // Waits until everything is written.
  void Finish();
  // Whether a picture could not be scanned or painted for want of memory
  // (what was written since is not whole).
  bool outOfMemory() const { return outOfMemory_.load(); }

  // The number of workers for this machine: the processors beside the
  // program's, the music's and the writer's, at least one.
  static int DefaultWorkers();

 private:
  struct Slot {
    uint32_t retrace = 0;
    std::shared_ptr<const pc::VideoSnapshot> snapshot;
    RetraceState state;
    bool toVideo = false;
    bool changed = false;
    std::vector<std::pair<uint32_t, std::string>> events;
    pc::Picture picture;
    uint32_t crc = 0;
    std::vector<uint8_t> canvas;
    Counter done;  // the number of the job last finished in it, plus one
  };

  Slot& SlotOf(uint32_t job) { return slots_[job % slots_.size()]; }
  bool Claim(uint32_t& job);  // the next job submitted and not yet taken
  void Process(uint32_t job);
  void Work();
  // Writes the jobs ready in order, unless another thread does; true when
  // this call wrote any.
  bool WriteReady();
  void Write();
  void Seal(bool wake);

  CaptureLog* log_;
  VideoWriter* video_;
  std::vector<Slot> slots_;
  Counter submitted_;  // jobs the workers may take
  Counter sealed_;     // jobs complete with their events
  Counter written_;    // jobs put out
  std::atomic<uint32_t> claimed_{0};  // jobs taken by a worker
  std::atomic<bool> ending_{false};
  std::atomic<bool> outOfMemory_{false};
  // What the writing needs, held by one thread at a time: the latest
  // picture's mode and CRC and its canvas.
  std::atomic<bool> writing_{false};
  pc::DisplayMode mode_ = pc::DisplayMode::Text;
  uint32_t crc_ = 0;
  std::vector<uint8_t> canvas_;
  std::shared_ptr<const pc::VideoSnapshot> last_;  // the latest state given
  bool videoAsked_ = false;                        // the video has taken a retrace
  std::vector<std::thread> threads_;
  bool finished_ = false;
};
