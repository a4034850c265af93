// What the program, its tools and its tests need of the operating system,
// one header per concern: signals.h (the process's start, ending on a
// signal), console.h (the standard streams and the terminal), files.h
// (UTF-8 names, the environment, files, folders), system.h (processors,
// waits on a value, the machine), process.h (child processes) and
// library.h (shared libraries). This header includes them all. Each has its
// POSIX side in posix/ and its Windows side in windows/; what is the same on
// both is in the folder's own .cpp files. Nothing else in src/, tools/ or
// web/ includes a system header (the boundary test checks that).
#pragma once

#include "os/console.h"
#include "os/files.h"
#include "os/library.h"
#include "os/process.h"
#include "os/signals.h"
#include "os/system.h"
