// Writes an RGB24 picture as a PNG file.
#pragma once

#include <string>

#include "platform/machine.h"

// False, with the reason in `error`, when the file cannot be written in
// full; what was written of it is then removed.
bool WritePng(const std::string& path, const pc::Picture& picture, std::string& error);
