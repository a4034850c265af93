// Writes an RGB24 picture as a PNG file.
#pragma once

#include <string>

#include "pc/machine.h"

// False, with the reason in `error`, when the file cannot be written in
// full; what was written of it is then removed.
// `upFilter`: each row stored as its difference from the row above (PNG
// filter 2), which packs pictures of repeated rows far better (the VGA
// look's lines); without it the bytes are as they always were.
bool WritePng(const std::string& path, const pc::Picture& picture, std::string& error, bool upFilter = false);
