# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZD_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ZD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZD_MINGW_TRIPLE}-windres)

# Libraries and headers only from the cross root and the libraries built for
# it (ZD_WINDOWS_LIBS); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZD_MINGW_TRIPLE} ${ZD_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the .pc files of the libraries built for Windows.
set(ENV{PKG_CONFIG_LIBDIR} "${ZD_WINDOWS_LIBS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE /usr/bin/pkg-config CACHE FILEPATH "")
