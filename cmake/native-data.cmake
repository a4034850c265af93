# A build for another processor (cmake/aarch64-linux-gnu.cmake) takes the
# stand-in data set, the icon and the window's icon from a native build of
# this tree: the generators run on the build machine, and make the same
# bytes there.
set(ZD_NATIVE_BUILD "" CACHE PATH "a native build of this tree, for the data set and the icon")
if(NOT EXISTS "${ZD_NATIVE_BUILD}/data/zephyr.gdm" OR NOT EXISTS "${ZD_NATIVE_BUILD}/icons/zephyrdive-256.png"
   OR NOT EXISTS "${ZD_NATIVE_BUILD}/generated/window_icon.h")
  message(FATAL_ERROR "ZD_NATIVE_BUILD must be a native build with its data and icons (build/)")
endif()
file(GLOB native_data ${ZD_NATIVE_BUILD}/data/*)
file(COPY ${native_data} DESTINATION ${ZD_DATA_DIR})
file(COPY ${ZD_NATIVE_BUILD}/generated/window_icon.h DESTINATION ${CMAKE_BINARY_DIR}/generated)
set(ZD_ICON_DIR ${ZD_NATIVE_BUILD}/icons)
include(${CMAKE_CURRENT_LIST_DIR}/icon-sizes.cmake)
