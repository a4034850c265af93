// Encodes an RGB24 picture as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

// The whole PNG file of `picture` in `out`; false, with the reason in
// `error`, when there is no picture or it cannot be compressed.
// `upFilter`: each row stored as its difference from the row above (PNG
// filter 2), which packs pictures of repeated rows far better (the VGA
// look's lines); without it the bytes are as they always were.
bool EncodePng(const pc::Picture& picture, std::vector<uint8_t>& out, std::string& error, bool upFilter = false);
