# Cross-compiling for 64-bit ARM Linux (Debian arm64) with Debian's cross
# toolchain (crossbuild-essential-arm64) and the arm64 libraries that
# multiarch installs beside the build machine's (scripts/arm64 setup).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZD_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${ZD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZD_CROSS_TRIPLE}-g++)

# Libraries and headers of the target only (multiarch keeps them under the
# triple's folders of / itself); programs from the build machine.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${ZD_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the arm64 libraries' .pc files (and the
# architecture-independent ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${ZD_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")

# The arm64 programs (the tests' too) run here under qemu's user-mode
# emulation; its loader and libraries are multiarch's, under /. (Debian 13's
# qemu-user names the static program without the suffix.)
find_program(ZD_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(ZD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZD_QEMU};-L;/)
endif()

# The Debian package is for arm64, not the build machine's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
