// zd-makemusic: writes the stand-in music data set, the two modules and the
// six sound-driver files, into the directory given.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "compose.h"
#include "gdm_writer.h"
#include "music/msedriver.h"
#include "os/exit_status.h"

namespace {

// The result of fwrite is kept until after fclose, so a short write still closes the file. fclose
// must succeed as well, since buffered bytes may reach the disk only then.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The file is nothing but the header: it starts as kMseHeaderBytes zeros, and each field is then
// written over its own offset.
std::vector<uint8_t> DriverFile(const SoundCard& card) {
  std::vector<uint8_t> out(kMseHeaderBytes, 0);
  for (std::size_t i = 0; i < kMseIdentification.size(); ++i) out[i] = uint8_t(kMseIdentification[i]);
  out[kMseModelOffset] = uint8_t(card.model);
  out[kMseVersionOffset] = kMseVersionMajor;
  out[kMseVersionOffset + 1] = kMseVersionMinor;
  // A name longer than kMseNameLength is cut there; a shorter one keeps the zeros of the initial
  // fill behind it.
  for (std::size_t i = 0; i < card.name.size() && i < kMseNameLength; ++i)
    out[kMseNameOffset + i] = uint8_t(card.name[i]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zd-makemusic OUTPUT-DIRECTORY\n");
    return os::kExitUsage;
  }
  const std::string dir = argv[1];
  try {
    struct Output {
      std::string name;
      std::vector<uint8_t> bytes;
    };
    // Both modules are composed and encoded before a file is opened, so an exception from
    // gdm::Write ends the run with nothing written.
    std::vector<Output> outputs = {{"zephyr.gdm", gdm::Write(compose::Zephyr())},
                                   {"mylcrazy.gdm", gdm::Write(compose::MyLCrazy())}};
    for (const SoundCard& card : kSoundCards)
      outputs.push_back({std::string(card.fileName), DriverFile(card)});
    // The first failure ends the run; files written before it stay in the directory.
    for (const Output& o : outputs) {
      if (!WriteFile(dir + "/" + o.name, o.bytes)) {
        std::fprintf(stderr, "zd-makemusic: cannot write %s/%s\n", dir.c_str(), o.name.c_str());
        return os::kExitOutput;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zd-makemusic: %s\n", e.what());
    return os::kExitFailed;
  }
  return 0;
}
