# Per-CPU kernels: the files of a module's fast paths, each built for its code path's
# instruction set and linked into the module, which reaches them only through the dispatch
# (cpu/dispatch.h) once the CPU has been checked for those instructions.
#
# The instructions of each path come from cpu/instruction_sets.h, the list the run-time
# check reads too, so that a path is never built for more than its check guarantees.
#
# What a per-CPU file may hold: its ...Kernels() entry point and nothing else of external
# linkage. Everything else goes in an anonymous namespace; it includes <immintrin.h> and
# headers of our own, which include no standard-library header beyond <cstddef> and
# <cstdint> (no inline functions of external linkage, no templates): any out-of-line copy
# shared with other objects could be the one the linker keeps for portable callers, and
# carry instructions their CPU may not have. tests/per_cpu_symbols.cmake checks both.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VARDELIN_X86 TRUE)
else()
  set(VARDELIN_X86 FALSE)
endif()

# VARDELIN_<PATH>_FLAGS for each path of cpu/instruction_sets.h: -m<name> for each name.
set(_instruction_sets "${PROJECT_SOURCE_DIR}/cpu/instruction_sets.h")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_instruction_sets}")
file(STRINGS "${_instruction_sets}" _lines REGEX "^#define VARDELIN_[A-Z0-9_]+_INSTRUCTIONS\\(X\\)")
set(VARDELIN_PER_CPU_PATHS "")
foreach(_line IN LISTS _lines)
  string(REGEX MATCH "^#define VARDELIN_([A-Z0-9_]+)_INSTRUCTIONS\\(X\\)(.*)$" _ "${_line}")
  set(_path "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "X\\(([a-z0-9]+)\\)" _names "${CMAKE_MATCH_2}")
  list(TRANSFORM _names REPLACE "X\\(([a-z0-9]+)\\)" "-m\\1")
  if(NOT _names)
    message(FATAL_ERROR "${_instruction_sets}: no instructions for ${_path}")
  endif()
  set(VARDELIN_${_path}_FLAGS "${_names}")
  list(APPEND VARDELIN_PER_CPU_PATHS ${_path})
  # A path without BMI2 runs where PDEP and PEXT are microcoded: tests/cpu checks its objects.
  if(NOT "-mbmi2" IN_LIST _names)
    string(TOLOWER "${_path}" _lower)
    set_property(GLOBAL APPEND PROPERTY VARDELIN_PATHS_WITHOUT_PDEP ${_lower})
  endif()
endforeach()
if(NOT VARDELIN_PER_CPU_PATHS)
  message(FATAL_ERROR "${_instruction_sets}: no code path found")
endif()

# vardelin_per_cpu_objects(<module>)
#   e.g. vardelin_per_cpu_objects(vardelin_coder) in coder/CMakeLists.txt
# On x86-64, builds x86/<path>_kernels.cpp of the calling folder for each path (AVX2:
# x86/avx2_kernels.cpp) with the path's flags into the OBJECT library <module>_x86, links
# it into <module> and defines VARDELIN_X86_KERNELS there for the dispatch. Elsewhere,
# does nothing: the module runs its portable kernels. (Another architecture would have its
# own folder, arm/, and its own paths.)
function(vardelin_per_cpu_objects module)
  if(NOT VARDELIN_X86)
    return()
  endif()
  set(objects ${module}_x86)
  add_library(${objects} OBJECT)
  foreach(path IN LISTS VARDELIN_PER_CPU_PATHS)
    string(TOLOWER "x86/${path}_kernels.cpp" source)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
      message(FATAL_ERROR "vardelin_per_cpu_objects(${module}): no ${source} for the path ${path}")
    endif()
    target_sources(${objects} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${VARDELIN_${path}_FLAGS}")
  endforeach()
  target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
  vardelin_strict(${objects})
  target_sources(${module} PRIVATE $<TARGET_OBJECTS:${objects}>)
  target_compile_definitions(${module} PRIVATE VARDELIN_X86_KERNELS=1)
  set_property(GLOBAL APPEND PROPERTY VARDELIN_PER_CPU_OBJECT_LIBRARIES ${objects})
endfunction()
