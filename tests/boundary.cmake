# The house's boundaries, read from the includes of src/, tools/, web/, tests/
# and fuzz/. Fails (and names each offending include) when:
#   - a folder of src/ includes from a folder it may not reach (the rules
#     below), or src/ holds a folder that has no rule;
#   - the show reaches the emulated PC other than through its door, pc/pc.h;
#   - anything outside the emulated PC includes its private parts;
#   - a host includes another host, or a layer below the hosts includes one;
#   - a system header of the operating system appears in src/, tools/, web/,
#     tests/ or fuzz/ outside the seams: src/os/'s sources (src/os/*.cpp,
#     posix/, windows/ or any other sub-folder; not its headers) and the
#     tests' own, tests/support/test_os_*.cpp, with the Windows programs of
#     tests/windows/ that stand in for others or try the console itself
#     (they are Windows programs by nature, see there),
#     SDL outside the live host, the libretro API outside the libretro
#     host, libopenmpt outside music/, threads or clocks
#     in the show or the programs' shared code.
#
#   cmake -DROOT=<source tree> [-DPROBE=<file>|<include line>;...] -P boundary.cmake
# PROBE adds include lines to a file (real or not) as if they were in the
# tree: the build's tests use it to show that each rule fails when crossed.

cmake_policy(VERSION 3.25)

# The show's layers, bottom up: each may include its own and the ones below.
set(show_layers memory assets video music cues effects frame)

# What each folder of src/ may include besides itself. "show" stands for the
# show's layers below the including one; "door" for pc/pc.h alone.
set(reach_os "")
set(reach_pc os)
set(reach_show door)
set(reach_look pc os)
set(reach_hosts/core pc look os)
set(reach_host pc look os hosts/core)  # each folder of hosts/ but core (live, headless, browser, libretro)
set(reach_programs pc look os hosts show)
set(private_pc pc/vga.h)  # headers of the emulated PC that only it includes
# Test programs that are the system's own kind of program: stand-ins for
# ffmpeg and a child written against the Windows API as such programs are,
# and a probe of what the console delivers, which the seam would hide.
set(os_programs tests/windows/stand_in_child.cpp tests/windows/stand_in_ffmpeg.cpp
  tests/windows/console_probe.cpp)

file(GLOB_RECURSE scanned
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp
  ${ROOT}/web/*.h ${ROOT}/web/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
  ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp)
list(FILTER scanned EXCLUDE REGEX "/node_modules/")

set(lines_of "")  # rel paths, each with its include lines in lines_<n>
set(count 0)
foreach(file ${scanned})
  file(RELATIVE_PATH rel ${ROOT} ${file})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  list(APPEND lines_of ${rel})
  set(lines_${count} "${includes}")
  math(EXPR count "${count} + 1")
endforeach()
foreach(probe ${PROBE})
  string(REPLACE "|" ";" parts "${probe}")
  list(GET parts 0 rel)
  list(GET parts 1 line)
  list(APPEND lines_of ${rel})
  set(lines_${count} "${line}")
  math(EXPR count "${count} + 1")
endforeach()

# The folder of src/ a path belongs to, as the rules name it: a show layer,
# pc, look, os, programs, hosts/core, hosts/<name>; "top" for src/*.cpp.
function(folder_of path out)
  if(path MATCHES "^hosts/([^/]+)/")
    set(${out} "hosts/${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} top PARENT_SCOPE)
  endif()
endfunction()

set(violations "")
math(EXPR last "${count} - 1")
foreach(n RANGE ${last})
  list(GET lines_of ${n} rel)
  set(includes "${lines_${n}}")
  set(in_src FALSE)
  set(own "")
  if(rel MATCHES "^src/(.*)$")
    set(in_src TRUE)
    folder_of("${CMAKE_MATCH_1}" own)
  endif()
  foreach(line ${includes})
    # System headers.
    if(line MATCHES "[<\"](unistd|signal|termios|poll|fcntl|spawn|sched|pthread|dirent|dlfcn|pty|utmp|windows|winbase|io|conio|process|direct|tlhelp32|winsock2?|ws2tcpip|shellapi|bcrypt|shlobj|knownfolders|psapi|synchapi)\\.h[>\"]"
       OR line MATCHES "[<\"](csignal|sys/[^>\"]*|linux/[^>\"]*|mach/[^>\"]*)[>\"]")
      if(NOT rel MATCHES "^src/os/.*\\.cpp$" AND NOT rel MATCHES "^tests/support/test_os_[a-z]+\\.cpp$"
         AND NOT rel IN_LIST os_programs)
        list(APPEND violations "${rel}: ${line} (the operating system is reached through the headers of os/, in tests also support/test_os.h)")
      endif()
    endif()
    if(in_src AND line MATCHES "[<\"]SDL[^>\"]*[>\"]" AND NOT own STREQUAL "hosts/live")
      list(APPEND violations "${rel}: ${line} (SDL is the live host's)")
    endif()
    if(in_src AND line MATCHES "[<\"]libretro\\.h[>\"]" AND NOT own STREQUAL "hosts/libretro")
      list(APPEND violations "${rel}: ${line} (the libretro API is the libretro host's)")
    endif()
    if(in_src AND line MATCHES "libopenmpt" AND NOT own STREQUAL "music")
      list(APPEND violations "${rel}: ${line} (libopenmpt is music/'s)")
    endif()
    list(FIND show_layers "${own}" own_show)
    if(in_src AND (own_show GREATER -1 OR own STREQUAL "programs")
       AND line MATCHES "[<\"](thread|chrono|mutex|condition_variable)[>\"]")
      list(APPEND violations "${rel}: ${line} (threads and clocks are the hosts')")
    endif()

    # Our own headers: "folder/..." includes.
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+/[^\"]+)\"")
      continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    folder_of("${target}" used)
    if(NOT EXISTS ${ROOT}/src/${target})  # not ours (a tool's own header, say)
      continue()
    endif()
    list(FIND private_pc "${target}" private)
    if(private GREATER -1 AND NOT own STREQUAL "pc" AND NOT rel MATCHES "^tests/")
      list(APPEND violations "${rel}: ${line} (private to the emulated PC)")
      continue()
    endif()
    if(NOT in_src OR own STREQUAL "top" OR used STREQUAL own)
      continue()
    endif()
    list(FIND show_layers "${used}" used_show)
    if(own_show GREATER -1)
      set(allowed ${reach_show})
    elseif(own MATCHES "^hosts/" AND NOT own STREQUAL "hosts/core")
      set(allowed ${reach_host})
    elseif(DEFINED reach_${own})
      set(allowed ${reach_${own}})
    else()
      list(APPEND violations "${rel}: ${line} (src/${own}/ has no place among the layers)")
      continue()
    endif()
    set(ok FALSE)
    if(used_show GREATER -1)
      if(own_show GREATER -1 AND used_show LESS own_show)
        set(ok TRUE)
      elseif("show" IN_LIST allowed)
        set(ok TRUE)
      endif()
    elseif(used STREQUAL "pc" AND "door" IN_LIST allowed)
      if(target STREQUAL "pc/pc.h")
        set(ok TRUE)
      endif()
    elseif(used IN_LIST allowed)
      set(ok TRUE)
    elseif(used MATCHES "^hosts/" AND "hosts" IN_LIST allowed)
      set(ok TRUE)
    endif()
    if(NOT ok)
      list(APPEND violations "${rel}: ${line} (src/${own}/ may not reach src/${used}/)")
    endif()
  endforeach()
endforeach()

# Every folder of src/ has its rule.
file(GLOB_RECURSE all_src RELATIVE ${ROOT}/src ${ROOT}/src/*)
foreach(rel ${all_src})
  folder_of("${rel}" own)
  list(FIND show_layers "${own}" own_show)
  if(own STREQUAL "top" OR own_show GREATER -1 OR own MATCHES "^hosts/" OR DEFINED reach_${own})
    continue()
  endif()
  list(APPEND violations "src/${rel}: src/${own}/ has no place among the layers (tests/boundary.cmake)")
endforeach()

if(violations)
  list(REMOVE_DUPLICATES violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes that cross the house's boundaries:\n  ${text}")
endif()
