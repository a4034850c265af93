// When the system refuses the programs memory or a thread (a limit on the
// process such as ulimit -v, or a machine that has none left): the exit
// status they end with, and the line that says so.
#pragma once

#include <exception>
#include <string>

namespace cli {

// EX_OSERR: the system could not give what the run needs.
inline constexpr int kSystemRefused = 71;

// The line for such a refusal (std::bad_alloc, or the std::system_error of
// a thread that cannot start); empty for any other exception.
std::string RefusalMessage(const std::exception& error);

}  // namespace cli
