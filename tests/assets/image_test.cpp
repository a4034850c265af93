// Image files: the token decoder, the loader's reads and its palette, the
// preloading step, and every way a bad file ends the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>


#include "assets/image.h"
#include "memory/program_state.h"
#include "support/headless_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One static buffer serves the decoder tests and keeps what the last one left, so a test fills it
// before it decodes. Its 65,536 bytes match the range of the decoder's 16-bit output counter: an
// index of 0 to 65,535 stays inside.
std::array<uint8_t, 65536>& Target() {
  static std::array<uint8_t, 65536> target;
  return target;
}

// Fills the buffer, decodes into it and cuts off the trailing fill bytes. A decoded pixel equal to
// the fill at the very end would be cut off too, so a case whose last pixel is AAh must pass
// another fill.
Bytes Decode(const Bytes& packed, uint8_t fill = 0xAA) {
  auto& target = Target();
  target.fill(fill);
  DecodePackedImage(packed, target);
  // The decoded pixels up to the last byte that differs from the fill.
  std::size_t end = target.size();
  while (end > 0 && target[end - 1] == fill) --end;
  return Bytes(target.begin(), target.begin() + end);
}

TEST(ImageDecoder, Tokens) {
  struct Case {
    const char* what;
    Bytes packed;
    Bytes pixels;
  };
  // FFh opens a token: a second FFh makes one FFh pixel, and any other value is followed by its
  // count. In the first case 05h is copied, FFh FFh gives FFh, and FFh 07h 03h gives 7, 7, 7. A
  // token cut off by the end of the data writes nothing and leaves the pixels before it alone.
  const Case cases[] = {
      {"a literal, FFh FFh, a run", {0x05, 0xFF, 0xFF, 0xFF, 0x07, 0x03}, {0x05, 0xFF, 7, 7, 7}},
      {"a run of 0", {0xFF, 0x20, 0x00}, {}},
      {"a run of 0 between literals", {1, 0xFF, 0x20, 0x00, 2}, {1, 2}},
      {"a final FFh alone", {0x01, 0xFF}, {0x01}},
      {"a final FFh v without its count", {0x01, 0xFF, 0x09}, {0x01}},
      {"a run of 0 pixels of value 0", {0x01, 0xFF, 0x00, 0x00, 0x02}, {0x01, 0x02}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.packed), c.pixels) << c.what;

  // 255 is the longest run one count byte can ask for. Here that byte is itself FFh and must be
  // taken as a count, not as the start of a token.
  Bytes long_run = Decode({0xFF, 0x42, 0xFF});
  EXPECT_EQ(long_run, Bytes(255, 0x42));
}

TEST(ImageDecoder, TheOutputCounterWrapsInsideTheBuffer) {
  // 257 runs of 255 pixels are 65,535 pixels; the next two land at 65,535
  // and, after the 16-bit counter wraps, at 0.
  Bytes packed;
  for (int i = 0; i < 257; ++i) packed.insert(packed.end(), {0xFF, 0x11, 0xFF});
  packed.insert(packed.end(), {0x22, 0x33});
  auto& target = Target();
  target.fill(0);
  DecodePackedImage(packed, target);
  // The first run wrote 11h to pixel 0, so 33h there shows that the wrapped write came later; 11h
  // in pixel 1 shows that nothing followed it.
  EXPECT_EQ(target[0], 0x33);
  EXPECT_EQ(target[1], 0x11);
  EXPECT_EQ(target[65534], 0x11);
  EXPECT_EQ(target[65535], 0x22);
}

// ---- the loader on a machine ---------------------------------------------

Bytes Palette(uint8_t seed) {
  Bytes palette(768);
  // Modulo 64 keeps the values in 0 to 63, the range of a six-bit DAC component. The seeds used
  // here differ in every byte, so a palette from the wrong file cannot pass: Palette(1) starts 1,
  // 8, 15 and Palette(2) starts 2, 9, 16.
  for (int i = 0; i < 768; ++i) palette[i] = uint8_t((i * 7 + seed) % 64);
  return palette;
}

Bytes ImageFile(const Bytes& packed, const Bytes& palette, const Bytes& trailer = {}) {
  // The length goes low byte first and counts packed bytes, not pixels: 64,000 literals give 00h
  // FAh, while a run of 255 pixels adds just 3.
  Bytes file = {uint8_t(packed.size()), uint8_t(packed.size() >> 8)};
  file.insert(file.end(), packed.begin(), packed.end());
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

void WriteFile(const std::string& dir, const std::string& name, const Bytes& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(LoadImage, PixelsAndPaletteLandWhereTheFileSays) {
  const std::string dir = TestDirectory("image-load");
  // 64,000 literal bytes with no FFh; the file ends right after the palette.
  Bytes literal(64'000);
  // The values run from 0 to 250, so none is FFh and each byte is a token of its own.
  for (std::size_t i = 0; i < literal.size(); ++i) literal[i] = uint8_t(i % 251);
  WriteFile(dir, "full.mat", ImageFile(literal, Palette(1)));
  // A short image with bytes after its palette that must not be read.
  WriteFile(dir, "short.mat", ImageFile({0xFF, 0x09, 0x04, 0x03}, Palette(2), Bytes(900, 0x77)));
  // Runs past pixel 64,000: the palette overwrites 64,000..64,767, and the
  // rest of the excess stays.
  Bytes excess;
  // 256 runs of 255 are 65,280 pixels: past the 64,000 of a picture, yet below 65,536, so the
  // output counter does not wrap.
  for (int i = 0; i < 256; ++i) excess.insert(excess.end(), {0xFF, 0x05, 0xFF});
  WriteFile(dir, "excess.mat", ImageFile(excess, Palette(3)));

  Bytes full, shortImage, excessImage;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    const WorkBuffer target = NewWorkBuffer();
    auto bytes = target.bytes();
    // The buffer is refilled before each load; otherwise bytes left by the previous picture would
    // pass for bytes this load wrote.
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x11));
    LoadImage(target, "full.mat");
    full.assign(bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x11));
    LoadImage(target, "short.mat");
    shortImage.assign(bytes.begin(), bytes.end());
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x11));
    LoadImage(target, "excess.mat");
    excessImage.assign(bytes.begin(), bytes.end());
  });
  // This must stop the test: after a run that ended early the copies may be empty, and the
  // comparisons below would read past them.
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.report.heapBytesInUse, 0u);
  EXPECT_EQ(run.report.openFiles, 0u);

  EXPECT_TRUE(std::equal(literal.begin(), literal.end(), full.begin()));
  EXPECT_TRUE(std::equal(full.begin() + 64'000, full.begin() + 64'768, Palette(1).begin()));
  EXPECT_TRUE(std::all_of(full.begin() + 64'768, full.end(), [](uint8_t b) { return b == 0x11; }));

  // FFh 09h 04h gives four 9s and 03h is a literal, so pixel 5 is the first the decoder leaves
  // alone.
  EXPECT_EQ(Bytes(shortImage.begin(), shortImage.begin() + 6), (Bytes{9, 9, 9, 9, 3, 0x11}));
  EXPECT_TRUE(std::all_of(shortImage.begin() + 5, shortImage.begin() + 64'000,
                          [](uint8_t b) { return b == 0x11; }));
  EXPECT_TRUE(std::equal(shortImage.begin() + 64'000, shortImage.begin() + 64'768,
                         Palette(2).begin()));

  EXPECT_TRUE(std::all_of(excessImage.begin(), excessImage.begin() + 64'000,
                          [](uint8_t b) { return b == 5; }));
  EXPECT_TRUE(std::equal(excessImage.begin() + 64'000, excessImage.begin() + 64'768,
                         Palette(3).begin()));
  // These 512 bytes are the excess behind the palette. The palette must be stored after the pixels
  // are decoded, or the runs would overwrite it.
  EXPECT_TRUE(std::all_of(excessImage.begin() + 64'768, excessImage.begin() + 65'280,
                          [](uint8_t b) { return b == 5; }));
  EXPECT_EQ(excessImage[65'280], 0x11);
}

TEST(LoadImage, BadFilesEndTheProgramCleanly) {
  const std::string dir = TestDirectory("image-bad");
  const Bytes good = ImageFile({1, 2, 3}, Palette(0));
  WriteFile(dir, "empty.mat", {});
  WriteFile(dir, "onebyte.mat", {0x10});
  // The header claims 100 packed bytes and only 3 follow.
  WriteFile(dir, "shortdata.mat", Bytes{100, 0, 1, 2, 3});
  // The packed bytes are complete here and the palette lacks its last byte, so the second read is
  // the one that falls short.
  WriteFile(dir, "shortpalette.mat", Bytes(good.begin(), good.end() - 1));
  Bytes tooLong = ImageFile({}, Palette(0));
  tooLong[0] = 0x01;  // L = 64,001
  tooLong[1] = 0xFA;
  // The file really holds the 64,001 bytes it claims and a palette, so it can be refused only for
  // its claim, not for ending early.
  tooLong.resize(2 + 64'001 + 768, 0x42);
  WriteFile(dir, "toolong.mat", tooLong);
  WriteFile(dir, "good.mat", good);
  std::filesystem::create_directory(dir + "/folder.mat");

  struct Case {
    const char* name;
    uint32_t heapBytes;
    int exitCode;
    std::string line;
  };
  // The last case loads a well-formed file with a heap one byte short of 64,000. Error 203 must
  // come from the load, as its message names LoadImage, and not from NewWorkBuffer before it.
  const Case cases[] = {
      {"missing.mat", 100'000, 2, "Runtime error 2 at LoadImage(\"missing.mat\")."},
      {"folder.mat", 100'000, 5, "Runtime error 5 at LoadImage(\"folder.mat\")."},
      {"empty.mat", 100'000, 100, "Runtime error 100 at LoadImage(\"empty.mat\")."},
      {"onebyte.mat", 100'000, 100, "Runtime error 100 at LoadImage(\"onebyte.mat\")."},
      {"shortdata.mat", 100'000, 100, "Runtime error 100 at LoadImage(\"shortdata.mat\")."},
      {"shortpalette.mat", 100'000, 100, "Runtime error 100 at LoadImage(\"shortpalette.mat\")."},
      {"toolong.mat", 100'000, 100,
       "Corrupt data file \"toolong.mat\": its packed picture claims 64001 bytes, more than the "
       "64000 a picture can have."},
      {"good.mat", 63'999, 203, "Runtime error 203 at LoadImage(\"good.mat\")."},
  };
  for (const Case& c : cases) {
    bool untouched = false;
    const HeadlessRun run = RunInDirectory(
        dir,
        [&] {
          const WorkBuffer target = NewWorkBuffer();
          // Checked from the exit hook: a corrupt file writes nothing.
          static WorkBuffer watched;
          // The hook's lambda captures nothing and reaches the buffer and the flag through
          // statics. They are assigned on each pass, since a static's initializer would run only
          // for the first case.
          watched = target;
          static bool* result;
          result = &untouched;
          // The hook must be set before the load, which does not return in these cases. Its test
          // for zeros relies on a new work buffer starting as zeros.
          pc::SetExitHook([] {
            auto bytes = watched.bytes();
            *result = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
          });
          LoadImage(target, c.name);
        },
        c.heapBytes);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(run.console, std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(run.report.openFiles, 0u) << c.name;
    // The program ends in the middle of a load, and still no file may stay open and no heap block
    // in use.
    EXPECT_EQ(run.report.heapBytesInUse, 0u) << c.name;
    if (std::string(c.name) == "toolong.mat") {
      EXPECT_TRUE(untouched);
    }
  }
}

TEST(LoadImageAsset, StoresTheImageAndLeavesBZero) {
  const std::string dir = TestDirectory("image-asset");
  Bytes packed = {0xFF, 0x30, 0xFF, 0x01, 0x02};
  WriteFile(dir, "pic.mat", ImageFile(packed, Palette(5)));
  Bytes stored;
  bool bClean = false;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    // LoadImageAsset is given no buffer: it works through the program's shared ones, so B must
    // exist before the call.
    A = NewWorkBuffer();
    B = NewWorkBuffer();
    AssetBlock block = 0;
    AllocBlock(block);
    LoadImageAsset(block, "pic.mat");
    bClean = std::all_of(B.data, B.data + BlockMoveLength, [](uint8_t b) { return b == 0; });
    // The block is fetched into A, which the test has not filled, so the bytes checked below come
    // from the block and not from what the load left in B.
    FetchBlock(A, block);
    stored.assign(A.data, A.data + 65'536);
  });
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(bClean);
  // The run fills 0 to 254, which puts the two literals at 255 and 256. The rest of the picture
  // stays zero because the buffer was zero before the decoding.
  EXPECT_TRUE(std::all_of(stored.begin(), stored.begin() + 255, [](uint8_t b) { return b == 0x30; }));
  EXPECT_EQ(stored[255], 1);
  EXPECT_EQ(stored[256], 2);
  EXPECT_TRUE(std::all_of(stored.begin() + 257, stored.begin() + 64'000,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(stored.begin() + 64'000, stored.begin() + 64'768, Palette(5).begin()));
  // The buffers belong to the run that has ended; cleared, the shared variables do not carry them
  // into a later test.
  A = B = WorkBuffer{};
}

// The tools for people who make their own pictures.
int Tool(const std::string& command) {
  // The tool's messages are dropped and only its exit status comes back. The command passes
  // through a shell, so callers put their paths in single quotes.
  return RunShell(std::string(ZD_TOOLS_DIR) + "/" + command + " 2>/dev/null").status;
}

TEST(ImageTools, Mat2PngAndBackKeepsEveryByteThatCounts) {
  const std::string dir = TestDirectory("image-tools");
  const std::string data = ZD_DATA_DIR;
  ASSERT_EQ(Tool("mat2png '" + data + "/zorta.mat' '" + dir + "/zorta.png'"), 0);
  ASSERT_EQ(Tool("png2mat '" + dir + "/zorta.png' '" + dir + "/zorta.mat'"), 0);
  // The joined picture also serves below as a valid PNG of the wrong size.
  ASSERT_EQ(Tool("mat2png --quad '" + data + "/swars1.mat' '" + data + "/swars2.mat' '" + data +
                 "/swars3.mat' '" + data + "/swars4.mat' '" + dir + "/quad.png'"),
            0);
  // Not 320x200, not a PNG: refused with a message and no file.
  EXPECT_EQ(Tool("png2mat '" + dir + "/quad.png' '" + dir + "/quad.mat'"), 1);
  EXPECT_EQ(Tool("png2mat '" + data + "/zorta.mat' '" + dir + "/bad.mat'"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/quad.mat"));

  Bytes original, converted;
  const HeadlessRun run = RunInDirectory(dir, [&] {
    const WorkBuffer target = NewWorkBuffer();
    LoadImage(target, "zorta.mat");
    // 64,768 bytes are the 64,000 pixels and the 768 palette bytes. The decoded pictures are
    // compared, not the files, since the same pixels can be packed in more than one way.
    converted.assign(target.data, target.data + 64'768);
  });
  ASSERT_EQ(run.exitCode, 0);
  const HeadlessRun reference = RunInDirectory(data, [&] {
    const WorkBuffer target = NewWorkBuffer();
    LoadImage(target, "zorta.mat");
    original.assign(target.data, target.data + 64'768);
  });
  ASSERT_EQ(reference.exitCode, 0);
  EXPECT_EQ(converted, original);
}

}  // namespace
