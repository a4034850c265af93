// The show as a libretro core: the retro_* entry points (core.cpp) over the
// libretro host (retro_host.h). What the host does not know of itself, the
// program to run and where the show's files are when the frontend gives no
// content, the core's top (src/libretro_core.cpp) supplies here.
#pragma once

#include <string>

namespace pc {

struct CoreProgram {
  void (*program)() = nullptr;
  // The folder to read the show's files from when no content is given, and
  // why that one, looked for with the frontend's system folder (empty when
  // it has none).
  std::string (*findData)(const std::string& systemDir, std::string& reason) = nullptr;
  const char* version = "";
};
const CoreProgram& TheCoreProgram();

}  // namespace pc
