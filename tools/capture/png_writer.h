// Writes an RGB24 picture as a PNG file.
#pragma once

#include <string>

#include "platform/machine.h"

// False when the file cannot be written.
bool WritePng(const std::string& path, const pc::Picture& picture);
