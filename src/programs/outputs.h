// The files the programs write: checks made before anything is written, and
// the closing of an output that tells whether all of it reached the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

// What stands against writing the output `path` of `option` for a show that
// reads its files from `dataDir`: the path is one of those files, a folder or
// a disk device, or the folder it goes into does not exist or cannot be
// written. Empty when nothing does. "-" (standard output) is always fine.
std::string OutputProblem(std::string_view option, const std::string& path, const std::string& dataDir);

// The same for an output that is made elsewhere and then put in place of
// whatever is at `path`: that may only be a regular file, or nothing yet.
std::string ReplacedOutputProblem(std::string_view option, const std::string& path,
                                  const std::string& dataDir);

// The same for a folder that outputs are written into: it must exist and take
// new files.
std::string OutputFolderProblem(std::string_view option, const std::string& dir);

// Flushes and closes `file`; false, with what went wrong in `error`, when
// any of what was written to it is lost.
bool CloseOutput(std::FILE* file, std::string& error);

// Removes a partly written output, where it is a regular file.
void RemovePartialOutput(const std::string& path);

}  // namespace cli
