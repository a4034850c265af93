// Runs a loader on a fresh headless machine with one data file made from
// the fuzzer's input, and checks what every end of the program must leave.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the input as the file `name` of a private data directory and runs
// `body` as the program. Aborts (a finding) when the program left a file
// open or heap in use.
void RunOnFile(const uint8_t* data, std::size_t size, const char* name, void (*body)());
