// When the system refuses the programs what they ask for: memory or a
// thread (a limit on the process such as ulimit -v, or a machine that has
// none left), with the line that says so (the status is os::kExitSystemRefused);
// a path too long.
#pragma once

#include <exception>
#include <string>

namespace cli {

// The line for such a refusal (std::bad_alloc, or the std::system_error of
// a thread that cannot start); empty for any other exception.
std::string RefusalMessage(const std::exception& error);

// What is said of a path that the system refuses as too long (past
// PATH_MAX, or with a name in it past NAME_MAX), shortened.
std::string TooLong(const std::string& path);

}  // namespace cli
