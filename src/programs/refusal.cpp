/*
 * Words the lines for what the system refuses, telling exceptions apart by their dynamic type and
 * cutting long paths short.
 */
#include "programs/refusal.h"

#include <cstddef>
#include <new>
#include <string>
#include <system_error>

namespace cli {

std::string RefusalMessage(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error))
    return "out of memory: the system gives the run no more (a limit on the process, such as ulimit -v?)";
  if (const auto* refused = dynamic_cast<const std::system_error*>(&error))
    return "cannot start a thread: " + refused->code().message() +
           " (a limit on the process's memory or threads, such as ulimit -v?)";
  return {};
}

std::string TooLong(const std::string& path) {
  constexpr std::size_t kShown = 48;
  // Cut by bytes: a path of 60 shows its first 48 and '...', while the count still says 60.
  const std::string shown = path.size() > kShown ? path.substr(0, kShown) + "..." : path;
  return "the path '" + shown + "' (" + std::to_string(path.size()) +
         " bytes) is too long for the system, or a name in it is";
}

}  // namespace cli
