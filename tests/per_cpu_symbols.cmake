# Fails when an object built with per-CPU flags defines a global or weak symbol other than
# its kernel-set entry point (...Kernels()). Any other such symbol could be one the linker
# keeps for portable callers too, carrying instructions their CPU may not have. Each
# object is checked as built and once more compiled without optimisation, where inline
# functions of shared headers are emitted out of line.
#
# That second compile also lists the headers the source sees: our own (under SOURCE_DIR),
# and from the toolchain only <immintrin.h>, <cstddef> and <cstdint> (with what they include
# themselves). Any other standard-library header brings inline functions and templates that
# need only be used once to be emitted. (A header is listed where it is first opened: one
# that a toolchain header included first goes unseen.)
#
#   cmake -DNM=nm -DOBJECTS="a.o|b.o" -DCOMPILE_COMMANDS=compile_commands.json -DSOURCE_DIR=src
#         -DSCRATCH=dir -P per_cpu_symbols.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" objects "${OBJECTS}")
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON entries LENGTH "${commands}")
file(MAKE_DIRECTORY "${SCRATCH}")

set(failures "")
function(check_symbols object label)
  execute_process(COMMAND ${NM} --defined-only -C "${object}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Global (upper case) or weak/unique (u, v, w, i) definitions.
    if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Zuvwi]) (.*)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    # The entry points, the C++ runtime's unwinder reference (data), the sanitizers' own, and
    # MinGW's pointers to data another object defines (.refptr.*: an address, no code).
    if(name MATCHES "Kernels\\(\\)$" OR name MATCHES "^DW\\.ref\\.__gxx_personality_v0$" OR
       name MATCHES "^_*(asan|odr_asan|ubsan|sancov)" OR name MATCHES "^\\.refptr\\.")
      continue()
    endif()
    string(APPEND failures "\n  ${label}: ${line}")
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# The toolchain's headers a per-CPU file may include: intrinsics and type definitions.
set(allowed_headers immintrin.h cstddef cstdint)

# `listing` is the compiler's -H output: one line per header opened, dots for its depth.
function(check_includes listing dir label)
  string(REPLACE "\n" ";" lines "${listing}")
  set(ours_at_0 TRUE)  # the source file itself
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(\\.+) (.+)$")
      continue()
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" depth)
    math(EXPR above "${depth} - 1")
    get_filename_component(header "${CMAKE_MATCH_2}" ABSOLUTE BASE_DIR "${dir}")
    set(ours_at_${depth} FALSE)
    if(NOT ours_at_${above})
      continue()  # inside a toolchain header: its own business
    endif()
    string(FIND "${header}" "${SOURCE_DIR}/" at)
    get_filename_component(name "${header}" NAME)
    if(at EQUAL 0)
      set(ours_at_${depth} TRUE)
    elseif(NOT name IN_LIST allowed_headers)
      string(APPEND failures "\n  ${label} includes ${header}")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

foreach(object IN LISTS objects)
  get_filename_component(object "${object}" ABSOLUTE)
  check_symbols("${object}" "${object}")
  # The same source, compiled again at -O0 with the build's own command.
  set(found FALSE)
  math(EXPR last "${entries} - 1")
  foreach(i RANGE ${last})
    string(JSON dir GET "${commands}" ${i} directory)
    string(JSON command GET "${commands}" ${i} command)
    separate_arguments(args UNIX_COMMAND "${command}")
    list(FIND args "-o" at)
    if(at LESS 0)
      continue()
    endif()
    math(EXPR at "${at} + 1")
    list(GET args ${at} output)
    get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${dir}")
    if(NOT output STREQUAL object)
      continue()
    endif()
    get_filename_component(name "${object}" NAME)
    set(unoptimised "${SCRATCH}/${name}")
    list(REMOVE_AT args ${at})
    list(INSERT args ${at} "${unoptimised}")
    # No dependency files: the build's own stay as they are.
    list(REMOVE_ITEM args -MD -MMD)
    list(FIND args "-MF" mf)
    if(mf GREATER_EQUAL 0)
      list(REMOVE_AT args ${mf} ${mf})
    endif()
    list(FIND args "-MT" mt)
    if(mt GREATER_EQUAL 0)
      list(REMOVE_AT args ${mt} ${mt})
    endif()
    execute_process(COMMAND ${args} -O0 -H WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "compiling ${object} at -O0 failed:\n${err}")
    endif()
    check_symbols("${unoptimised}" "${object} (at -O0)")
    check_includes("${err}" "${dir}" "${object}")
    set(found TRUE)
    break()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "no compile command for ${object} in ${COMPILE_COMMANDS}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "per-CPU objects define symbols other than their ...Kernels() entry points, "
                      "or see standard-library headers:${failures}")
endif()
list(LENGTH objects count)
message(STATUS "${count} per-CPU objects define only their entry points and see no library header")
