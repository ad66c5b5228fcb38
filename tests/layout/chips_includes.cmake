# The chips know only themselves: every #include "..." in a file under the
# chips folder must name a file of that folder, found as the compiler finds it
# when it builds the zuno_chips library (beside the including file, then from
# the chips folder, the library's only include path). An include that names a
# machine/ or frontend/ header, leaves the folder (../) or is found nowhere in
# it is a fault. Angle-bracket includes are the system's and are not checked.
#
#   cmake -DCHIPS_DIR=<src/chips> -P chips_includes.cmake
#       checks the tree; fails listing every fault
#   cmake -DCASES_DIR=<scratch folder> -P chips_includes.cmake
#       checks the check: lays out small trees in the scratch folder, one per
#       case of the table below, and fails unless each gives the verdict the
#       table expects

# Sets out_var to the list of faults of the tree at dir.
function(chips_include_faults dir out_var)
  file(REAL_PATH "${dir}" root)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp" "${root}/*.inc")
  set(faults "")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(beside "${source}" DIRECTORY)
    file(RELATIVE_PATH shown "${root}" "${source}")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(found "")
      foreach(base IN ITEMS "${beside}" "${root}")
        if(EXISTS "${base}/${name}" AND NOT IS_DIRECTORY "${base}/${name}")
          file(REAL_PATH "${base}/${name}" found)
          break()
        endif()
      endforeach()
      if(name MATCHES "(^|/)(machine|frontend)/")
        list(APPEND faults "${shown}: #include \"${name}\" names a header of the machine or the front end")
      elseif(found STREQUAL "")
        list(APPEND faults "${shown}: #include \"${name}\" is no file of the chips folder")
      else()
        string(FIND "${found}" "${root}/" at)
        if(NOT at EQUAL 0)
          list(APPEND faults "${shown}: #include \"${name}\" leaves the chips folder (${found})")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${faults}" PARENT_SCOPE)
endfunction()

if(DEFINED CHIPS_DIR)
  chips_include_faults("${CHIPS_DIR}" faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "the chips include files from outside their folder:\n  ${text}")
  endif()
  message(STATUS "every include of ${CHIPS_DIR} stays inside it")
elseif(DEFINED CASES_DIR)
  # Each case: the including file (under chips/), the name it includes, and
  # whether that is a fault. Every tree also holds chips/trace.h,
  # chips/z80/z80_ops.h, machine/cpc.h and frontend/host.h. Headers write the
  # directive spaced out ("  #  include").
  set(cases
    "fdc.cpp|trace.h|ok"
    "z80/z80.cpp|z80_ops.h|ok"
    "z80/z80.cpp|z80/z80_ops.h|ok"
    "z80/z80.cpp|trace.h|ok"
    "fdc.h|../chips/trace.h|ok"
    "fdc.cpp|machine/cpc.h|fault"
    "fdc.cpp|../machine/cpc.h|fault"
    "z80/z80.cpp|../../frontend/host.h|fault"
    "fdc.h|chips/trace.h|fault"
    "z80/z80_hl_ops.h|machine/cpc.h|fault"
    "fdc.cpp|missing.h|fault"
    "fdc.cpp|z80|fault"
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
    file(WRITE "${tree}/chips/trace.h" "#pragma once\n")
    file(WRITE "${tree}/chips/z80/z80_ops.h" "#pragma once\n")
    file(WRITE "${tree}/machine/cpc.h" "#pragma once\n")
    file(WRITE "${tree}/frontend/host.h" "#pragma once\n")
    if(file MATCHES "\\.h$")
      file(WRITE "${tree}/chips/${file}" "#pragma once\n  #  include \"${name}\"\n")
    else()
      file(WRITE "${tree}/chips/${file}" "// a chip\n#include <cstdint>\n#include \"${name}\"\n")
    endif()
    chips_include_faults("${tree}/chips" faults)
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
  message(FATAL_ERROR "give -DCHIPS_DIR=<folder> or -DCASES_DIR=<scratch folder>")
endif()
