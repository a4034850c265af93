# The Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake): the
# libraries come as static archives from ZD_WINDOWS_LIBS (scripts/windows
# libs builds them) under the names the native build gets from pkg-config;
# the stand-in data and the icon come from a native build, since the
# generators cannot run on the build machine when built for Windows.
set(ZD_WINDOWS_LIBS "" CACHE PATH "SDL2, libopenmpt, zlib and libpng built for Windows")
set(ZD_NATIVE_BUILD "" CACHE PATH "a native build of this tree, for the data set and the icon")
foreach(lib libSDL2.a libopenmpt.a libz.a libpng16.a)
  if(NOT EXISTS "${ZD_WINDOWS_LIBS}/lib/${lib}")
    message(FATAL_ERROR "ZD_WINDOWS_LIBS must hold lib/${lib} (scripts/windows libs builds it)")
  endif()
endforeach()
if(NOT EXISTS "${ZD_NATIVE_BUILD}/data/zephyr.gdm" OR NOT EXISTS "${ZD_NATIVE_BUILD}/icons/zephyrdive-256.png")
  message(FATAL_ERROR "ZD_NATIVE_BUILD must be a native build with its data and icons (build/)")
endif()

set(lib ${ZD_WINDOWS_LIBS}/lib)
add_library(PkgConfig::ZLIB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::ZLIB INTERFACE ${lib}/libz.a)
target_include_directories(PkgConfig::ZLIB INTERFACE ${ZD_WINDOWS_LIBS}/include)

add_library(PkgConfig::PNG INTERFACE IMPORTED)
target_link_libraries(PkgConfig::PNG INTERFACE ${lib}/libpng16.a PkgConfig::ZLIB)
target_include_directories(PkgConfig::PNG INTERFACE ${ZD_WINDOWS_LIBS}/include/libpng16)

add_library(PkgConfig::OPENMPT INTERFACE IMPORTED)
target_link_libraries(PkgConfig::OPENMPT INTERFACE ${lib}/libopenmpt.a ole32 rpcrt4)
target_include_directories(PkgConfig::OPENMPT INTERFACE ${ZD_WINDOWS_LIBS}/include)

# The programs have their own main(): no SDL_main.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${lib}/libSDL2.a
  dinput8 dxguid dxerr8 user32 gdi32 winmm imm32 ole32 oleaut32 shell32 setupapi version uuid)
target_include_directories(PkgConfig::SDL2 INTERFACE ${ZD_WINDOWS_LIBS}/include/SDL2)
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)

# GCC 12's string code warns of overlapping copies that cannot happen
# (a known false alarm, more often met with mingw-w64's headers).
add_compile_options(-Wno-restrict)

# Every program is one file that runs from any folder: the C and C++
# runtime and the threads library linked in.
add_link_options(-static)

# The tests run under Wine in a prefix of the build's own (build-windows/
# wine, tests/windows/wine.sh), and are listed at test time, not at build
# time.
find_program(ZD_WINE wine)
if(ZD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/windows/wine.sh ${CMAKE_BINARY_DIR}/wine)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# The data set as the native build made it, beside the programs.
set(ZD_DATA_DIR ${CMAKE_BINARY_DIR}/data)
file(GLOB native_data ${ZD_NATIVE_BUILD}/data/*)
file(COPY ${native_data} DESTINATION ${ZD_DATA_DIR})
set(ZD_ICON_DIR ${ZD_NATIVE_BUILD}/icons)
