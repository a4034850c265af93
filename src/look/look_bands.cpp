#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "look/look.h"

namespace pc {

namespace {
// Fewer rows than this a band are not worth waking a thread for.
constexpr int kLeastRows = 16;
}  // namespace

struct VgaLookBands::Shared {
  std::mutex lock;
  std::condition_variable wake, finished;
  uint64_t job = 0;  // raised for each picture the threads take part in
  int bands = 1;     // this picture's
  int running = 0;   // the threads' bands not yet drawn
  bool ending = false;
  std::vector<int> bounds;  // band i: rows bounds[i] .. bounds[i + 1] - 1
  std::vector<VgaLook::Scratch> scratch;
  std::vector<std::thread> threads;
  // The picture being drawn.
  const VgaLook* look = nullptr;
  const Picture* picture = nullptr;
  VgaLook::Format format = VgaLook::Format::Xrgb32;
  uint8_t* pixels = nullptr;
  int pitch = 0, w = 0, h = 0;
};

VgaLookBands::VgaLookBands(int bands) : wanted_(bands) {}

VgaLookBands::~VgaLookBands() {
  if (!shared_) return;
  {
    std::lock_guard guard(shared_->lock);
    shared_->ending = true;
  }
  shared_->wake.notify_all();
  for (std::thread& t : shared_->threads) t.join();
}

void VgaLookBands::Work(int band) {
  Shared& s = *shared_;
  uint64_t seen = 0;
  std::unique_lock guard(s.lock);
  for (;;) {
    s.wake.wait(guard, [&] { return s.ending || s.job != seen; });
    if (s.ending) return;
    seen = s.job;
    if (band >= s.bands) continue;
    guard.unlock();
    s.look->RenderBand(*s.picture, s.format, s.pixels, s.pitch, s.w, s.h, s.bounds[std::size_t(band)],
                       s.bounds[std::size_t(band) + 1], s.scratch[std::size_t(band)]);
    guard.lock();
    if (--s.running == 0) s.finished.notify_one();
  }
}

void VgaLookBands::Render(VgaLook& look, const Picture& picture, VgaLook::Format format, uint8_t* pixels, int pitch,
                          int w, int h, bool kept) {
  if (w <= 0 || h <= 0) return;
  if (!shared_) {
    shared_ = std::make_unique<Shared>();
    shared_->scratch.resize(std::size_t(std::max(wanted_, 1)));
    for (int band = 1; band < wanted_; ++band) {
      try {
        shared_->threads.emplace_back([this, band] { Work(band); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the bands there are
      }
    }
  }
  Shared& s = *shared_;
  const int drawn = look.Prepare(picture, w, h, kept);
  if (drawn == 0) return;
  const int bands = std::clamp(drawn / kLeastRows, 1, int(s.threads.size()) + 1);
  // Bands of as many rows to draw each.
  s.bounds.assign(std::size_t(bands) + 1, h);
  s.bounds[0] = 0;
  for (int y = 0, counted = 0, band = 1; y < h && band < bands; ++y) {
    counted += look.Drawn(y);
    if (counted >= drawn * band / bands) s.bounds[std::size_t(band++)] = y + 1;
  }
  if (bands > 1) {
    {
      std::lock_guard guard(s.lock);
      s.look = &look;
      s.picture = &picture;
      s.format = format;
      s.pixels = pixels;
      s.pitch = pitch;
      s.w = w;
      s.h = h;
      s.bands = bands;
      s.running = bands - 1;
      ++s.job;
    }
    s.wake.notify_all();
  }
  look.RenderBand(picture, format, pixels, pitch, w, h, 0, s.bounds[1], s.scratch[0]);
  if (bands > 1) {
    std::unique_lock guard(s.lock);
    s.finished.wait(guard, [&] { return s.running == 0; });
  }
}

}  // namespace pc
