// What the libretro core runs: the show, and its files when the frontend
// gives no content: in the frontend's system folder's zephyrdive/, else where
// the live program looks for them (but for the current folder, which is the
// frontend's), the core's own install taking the program's place.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "hosts/libretro/core.h"
#include "os/files.h"
#include "os/library.h"
#include "programs/live_options.h"

namespace {

// The folder the live program would run from beside this core: where the
// core is installed (a prefix's lib/<triple>/libretro/ or lib/libretro/)
// the prefix's bin/, so that its share/zephyrdive is found; elsewhere (the
// Windows zip) the core's own folder.
std::string ProgramDirBesideCore() {
  const auto core = os::LibraryPathOf(reinterpret_cast<const void*>(&pc::TheCoreProgram));
  if (!core) return {};
  const std::filesystem::path folder = os::PathOf(*core).parent_path();
  for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path())
    if (at.filename() == "lib") return os::Utf8(at.parent_path() / "bin");
  return os::Utf8(folder);
}

std::string FindData(const std::string& systemDir, std::string& reason) {
  std::vector<cli::DataChoice> places;
  if (!systemDir.empty())
    places.push_back({os::Utf8(os::PathOf(systemDir) / "zephyrdive"), "the frontend's system folder"});
  const std::optional<std::string> xdgDataHome = os::Environment("XDG_DATA_HOME"), home = os::Environment("HOME"),
                                   localAppData = os::Environment("LOCALAPPDATA");
  cli::DataEnvironment environment;
  environment.xdgDataHome = xdgDataHome ? xdgDataHome->c_str() : nullptr;
  environment.home = home ? home->c_str() : nullptr;
  environment.localAppData = localAppData ? localAppData->c_str() : nullptr;
  environment.programDir = ProgramDirBesideCore();
  environment.installedDir = ZD_INSTALLED_DATA_DIR;
  for (cli::DataChoice& place : cli::DataPlaces(environment)) places.push_back(std::move(place));
  for (const cli::DataChoice& place : places) {
    if (cli::HoldsShowFiles(place.dir)) {
      reason = place.reason;
      return place.dir;
    }
  }
  std::string looked;
  for (const cli::DataChoice& place : places) looked += (looked.empty() ? "" : ", ") + place.dir;
  reason = "no folder holds the show's files (looked in " + looked + ")";
  return places.empty() ? std::string(".") : places.front().dir;
}

}  // namespace

namespace pc {

const CoreProgram& TheCoreProgram() {
  static const CoreProgram program{RunZephyrDive, FindData, ZD_VERSION};
  return program;
}

}  // namespace pc
