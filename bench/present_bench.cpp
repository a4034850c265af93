// The per-retrace cost of the display path: PresentAndClear, the host's
// snapshot of the monitor picture (scanout to RGB24) in each display mode,
// and the live window's scaling of a picture into its viewport.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <zlib.h>

#include "memory/blockstore.h"
#include "hosts/headless/headless.h"
#include "look/look.h"
#include "look/pixels.h"
#include "look/present.h"
#include "support/on_machine.h"
#include "video/vga_output.h"

namespace {

using bench::OnMachine;

void BM_PresentAndClear(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetGraphMode();
    const WorkBuffer a = WorkBufferAt(AllocWorkBuffer());
    for (auto _ : s) {
      a[s.iterations() % 64000] = 1;
      PresentAndClear(a.picture(), Screen());
      benchmark::DoNotOptimize(Screen()[0]);
    }
  });
}
BENCHMARK(BM_PresentAndClear);

void Snapshot(benchmark::State& s) {
  pc::Picture picture;
  for (auto _ : s) {
    pc::Scanout(picture);
    benchmark::DoNotOptimize(picture.rgb.data());
  }
}

void BM_SnapshotMode13h(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetGraphMode();
    Snapshot(s);
  });
}
BENCHMARK(BM_SnapshotMode13h);

void BM_SnapshotPlanar(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetGraphMode();
    pc::OutWord(0x3C4, 0x0604);  // unchained
    pc::OutWord(0x3D4, 0xE317);
    pc::OutWord(0x3D4, 0x0014);
    Snapshot(s);
  });
}
BENCHMARK(BM_SnapshotPlanar);

void BM_SnapshotVesa(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    pc::VesaSetMode(0x100);
    Snapshot(s);
  });
}
BENCHMARK(BM_SnapshotVesa);

// The text screen full of the exit lines' letters, as 720x400.
void BM_SnapshotText(benchmark::State& state) {
  OnMachine(state, [](benchmark::State& s) {
    SetTextMode();
    for (int row = 0; row < 25; ++row) pc::ConsoleWriteLine(std::string(80, char('A' + row)));
    Snapshot(s);
  });
}
BENCHMARK(BM_SnapshotText);

// zlib's CRC-32 of one 320x200 RGB24 picture (the capture log folds the same
// CRC with carry-less multiplication where the processor has it).
void BM_PictureCrc(benchmark::State& state) {
  std::vector<uint8_t> rgb(320 * 200 * 3, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, rgb.data(), uInt(rgb.size())));
}
BENCHMARK(BM_PictureCrc);

// A 320x200 picture into a window viewport of w x h (arguments), as the live
// window does without a GPU.
void BM_ScaleToWindow(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  pc::Picture picture;
  picture.mode = pc::DisplayMode::Mode13h;
  picture.width = 320;
  picture.height = 200;
  picture.rgb.resize(320 * 200 * 3);
  for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = uint8_t(i * 7);
  std::vector<uint32_t> pixels(std::size_t(w) * std::size_t(h));
  pc::PictureScaler scaler;
  for (auto _ : state) {
    scaler.Scale(picture, reinterpret_cast<uint8_t*>(pixels.data()), w * 4, w, h);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_ScaleToWindow)->Args({640, 480})->Args({960, 720})->Args({1600, 1200});

// A w x h picture as 32-bit pixels: the window's texture upload (XRGB, the
// first argument 0) and the browser's texture of the VGA look (RGBA, 1).
void BM_ConvertPicture(benchmark::State& state) {
  const auto order = state.range(0) == 0 ? pc::PixelOrder::Xrgb8888 : pc::PixelOrder::Rgba8888;
  pc::Picture picture;
  picture.width = int(state.range(1));
  picture.height = int(state.range(2));
  picture.rgb.resize(std::size_t(picture.width) * std::size_t(picture.height) * 3);
  for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = uint8_t(i * 7);
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    pc::ConvertPicture(picture, order, pixels);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_ConvertPicture)->Args({0, 320, 200})->Args({0, 640, 400})->Args({1, 320, 200})->Args({1, 640, 400});

// Two pictures of w x h that differ in every row, as the pictures of an
// animation do: the look keeps nothing from one to the next.
std::array<pc::Picture, 2> LookPictures(int pw, int ph) {
  std::array<pc::Picture, 2> pictures;
  for (int k = 0; k < 2; ++k) {
    pc::Picture& picture = pictures[std::size_t(k)];
    picture.mode = pw == 320 ? pc::DisplayMode::Mode13h : pc::DisplayMode::Vesa;
    picture.width = pw;
    picture.height = ph;
    picture.rgb.resize(std::size_t(pw) * std::size_t(ph) * 3);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = uint8_t(i * 7 / 5 + std::size_t(k) * 3);
  }
  return pictures;
}

// The VGA-monitor look of a w x h picture (the first two arguments) into a
// viewport of the last two, on one processor: the live window without a GPU
// (32-bit pixels) and the share video (1600x1200 RGB24).
void VgaLook(benchmark::State& state, pc::VgaLook::Format format) {
  const int pw = int(state.range(0)), ph = int(state.range(1)), w = int(state.range(2)), h = int(state.range(3));
  const auto pictures = LookPictures(pw, ph);
  const int bytes = format == pc::VgaLook::Format::Rgb24 ? 3 : 4;
  std::vector<uint8_t> pixels(std::size_t(w) * std::size_t(h) * std::size_t(bytes));
  pc::VgaLook look;
  std::size_t n = 0;
  for (auto _ : state) {
    look.Render(pictures[n++ % 2], format, pixels.data(), w * bytes, w, h);
    benchmark::DoNotOptimize(pixels.data());
  }
}
void BM_VgaLookWindow(benchmark::State& state) { VgaLook(state, pc::VgaLook::Format::Xrgb32); }
BENCHMARK(BM_VgaLookWindow)
    ->Args({320, 200, 640, 480})
    ->Args({320, 200, 1280, 960})
    ->Args({320, 200, 1440, 1080})
    ->Args({640, 400, 1920, 1440})
    ->Unit(benchmark::kMillisecond);
// The window's way without a GPU: the rows shared among four threads kept
// from picture to picture, the wall time of a picture.
void BM_VgaLookWindowFourThreads(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const auto pictures = LookPictures(320, 200);
  std::vector<uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
  pc::VgaLook look;
  pc::VgaLookBands bands(4);
  std::size_t n = 0;
  for (auto _ : state) {
    bands.Render(look, pictures[n++ % 2], pc::VgaLook::Format::Xrgb32, pixels.data(), w * 4, w, h,
                 true);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_VgaLookWindowFourThreads)->Args({1280, 960})->Args({1920, 1440})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VgaLookVideo(benchmark::State& state) { VgaLook(state, pc::VgaLook::Format::Rgb24); }
BENCHMARK(BM_VgaLookVideo)->Args({320, 200, 1600, 1200})->Unit(benchmark::kMillisecond);

}  // namespace
