# The rooms of the source and the rooms below each: a file of a room may
# include headers of its own room and of the rooms below it (and below those),
# nothing else. The chips know only themselves and include one another by
# paths relative to their folder, the one include path they build with;
# every other room includes by paths from src/.
#
# Included by CMakeLists.txt this file only sets ZUNO_ROOMS. Run as a script:
#   cmake -DSOURCE_DIR=<src> -P rooms.cmake
#       checks every #include "..." of the tree; fails listing every fault
#   cmake -DCASES_DIR=<scratch folder> -P rooms.cmake
#       checks the check: lays out small trees, one per case of the table
#       below, and fails unless each gives the verdict the table expects
# Angle-bracket includes are the system's and are not checked.
set(ZUNO_ROOMS
  "chips:"
  "formats:"
  "machine:chips formats"
  "debug:machine"
  "frontend/host:"
  "frontend/files:machine"
  "frontend/controls:frontend/host chips"
  "frontend/sound:frontend/host frontend/files"
  "frontend/video:frontend/host frontend/files"
  "frontend/media:frontend/controls frontend/video"
  "frontend/loop:frontend/media frontend/sound debug"
  "app:"
  "app/window:frontend/loop app"
  "app/batch:frontend/loop app"
)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
cmake_minimum_required(VERSION 3.20)

# The room a path under src/ is in: the longest room that begins it ("" for none).
function(room_of path out_var)
  set(best "")
  foreach(entry IN LISTS ZUNO_ROOMS)
    string(REGEX REPLACE ":.*" "" room "${entry}")
    string(LENGTH "${room}" length)
    string(LENGTH "${best}" bestLength)
    if((path STREQUAL room OR path MATCHES "^${room}/") AND length GREATER bestLength)
      set(best "${room}")
    endif()
  endforeach()
  set(${out_var} "${best}" PARENT_SCOPE)
endfunction()

# The rooms below a room, the rooms below those, and so on.
function(rooms_below room out_var)
  set(found "")
  set(todo "${room}")
  while(todo)
    list(POP_FRONT todo next)
    foreach(entry IN LISTS ZUNO_ROOMS)
      if(entry MATCHES "^${next}:(.*)$")
        string(REPLACE " " ";" below "${CMAKE_MATCH_1}")
        foreach(b IN LISTS below)
          if(NOT b IN_LIST found)
            list(APPEND found "${b}")
            list(APPEND todo "${b}")
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Sets out_var to the list of faults of the source tree at dir.
function(include_faults dir out_var)
  file(REAL_PATH "${dir}" root)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp" "${root}/*.inc")
  set(faults "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${root}" "${source}")
    room_of("${shown}" room)
    if(room STREQUAL "")
      list(APPEND faults "${shown}: is in no room (cmake/rooms.cmake lists them)")
      continue()
    endif()
    rooms_below("${room}" allowed)
    list(APPEND allowed "${room}")
    if(room STREQUAL "chips")
      set(bases "${root}/chips")
    else()
      set(bases "${root}")
    endif()
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(beside "${source}" DIRECTORY)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(found "")
      foreach(base IN ITEMS "${beside}" ${bases})
        if(EXISTS "${base}/${name}" AND NOT IS_DIRECTORY "${base}/${name}")
          file(REAL_PATH "${base}/${name}" found)
          break()
        endif()
      endforeach()
      if(found STREQUAL "")
        list(APPEND faults "${shown}: #include \"${name}\" is no file the ${room} room can reach")
        continue()
      endif()
      string(FIND "${found}" "${root}/" at)
      if(NOT at EQUAL 0)
        list(APPEND faults "${shown}: #include \"${name}\" leaves the source tree (${found})")
        continue()
      endif()
      file(RELATIVE_PATH target "${root}" "${found}")
      room_of("${target}" targetRoom)
      if(NOT targetRoom IN_LIST allowed)
        list(APPEND faults "${shown}: #include \"${name}\" reaches up or across, from ${room} into ${targetRoom}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${faults}" PARENT_SCOPE)
endfunction()

if(DEFINED SOURCE_DIR)
  include_faults("${SOURCE_DIR}" faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "includes that break the rooms' order:\n  ${text}")
  endif()
elseif(DEFINED CASES_DIR)
  # Each case: the including file, the name it includes, and whether that is
  # a fault. Every tree also holds the headers below. Headers write the
  # directive spaced out ("  #  include").
  set(headers chips/trace.h chips/z80/z80_ops.h machine/cpc.h formats/bytes.h debug/debugger.h
      frontend/host/host.h frontend/files/log.h frontend/loop/frame_loop.h app/window/options.h)
  set(cases
    "chips/fdc.cpp|trace.h|ok"
    "chips/z80/z80.cpp|z80_ops.h|ok"
    "chips/z80/z80.cpp|z80/z80_ops.h|ok"
    "chips/z80/z80.cpp|trace.h|ok"
    "chips/fdc.h|../chips/trace.h|ok"
    "chips/fdc.cpp|machine/cpc.h|fault"
    "chips/fdc.cpp|../machine/cpc.h|fault"
    "chips/z80/z80.cpp|../../frontend/host/host.h|fault"
    "chips/fdc.h|chips/trace.h|fault"
    "chips/fdc.cpp|missing.h|fault"
    "chips/fdc.cpp|z80|fault"
    "formats/tape/tzx_tape.cpp|formats/bytes.h|ok"
    "formats/sna/sna_file.cpp|machine/cpc.h|fault"
    "machine/cpc.cpp|chips/trace.h|ok"
    "machine/cpc.cpp|formats/bytes.h|ok"
    "machine/cpc.cpp|debug/debugger.h|fault"
    "debug/debugger.cpp|machine/cpc.h|ok"
    "debug/debugger.cpp|chips/trace.h|ok"
    "frontend/host/host.cpp|frontend/files/log.h|fault"
    "frontend/files/log.cpp|frontend/host/host.h|fault"
    "frontend/files/log.cpp|formats/bytes.h|ok"
    "frontend/media/disk_shelf.cpp|frontend/host/host.h|ok"
    "frontend/media/disk_shelf.cpp|frontend/loop/frame_loop.h|fault"
    "frontend/loop/frame_loop.cpp|debug/debugger.h|ok"
    "frontend/loop/frame_loop.cpp|app/window/options.h|fault"
    "app/batch/batch_main.cpp|frontend/loop/frame_loop.h|ok"
    "app/batch/batch_main.cpp|app/window/options.h|fault"
    "app/window/main.cpp|../../machine/cpc.h|ok"
    "stray/file.cpp|machine/cpc.h|fault"
  )
  set(wrong "")
  set(number 0)
  foreach(entry IN LISTS cases)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 file)
    list(GET fields 1 name)
    list(GET fields 2 expected)
    math(EXPR number "${number} + 1")
    set(tree "${CASES_DIR}/case${number}")
    file(REMOVE_RECURSE "${tree}")
    foreach(header IN LISTS headers)
      file(WRITE "${tree}/${header}" "#pragma once\n")
    endforeach()
    if(file MATCHES "\\.h$")
      file(WRITE "${tree}/${file}" "#pragma once\n  #  include \"${name}\"\n")
    else()
      file(WRITE "${tree}/${file}" "// a unit\n#include <cstdint>\n#include \"${name}\"\n")
    endif()
    include_faults("${tree}" faults)
    if(faults)
      set(verdict fault)
    else()
      set(verdict ok)
    endif()
    if(NOT verdict STREQUAL expected)
      list(APPEND wrong "${file}: #include \"${name}\" was found ${verdict}, should be ${expected} (${faults})")
    endif()
  endforeach()
  if(wrong)
    list(JOIN wrong "\n  " text)
    message(FATAL_ERROR "the include check is wrong:\n  ${text}")
  endif()
  message(STATUS "the include check gives the expected verdict in all ${number} cases")
else()
  message(FATAL_ERROR "give -DSOURCE_DIR=<src> or -DCASES_DIR=<scratch folder>")
endif()
