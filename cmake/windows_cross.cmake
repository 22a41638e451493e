# What the Windows cross build takes from the Debian host: the header-only libraries (CLI11,
# nlohmann/json), seen through a folder of their own so that no other host header reaches the
# cross compiler, and GoogleTest built from Debian's sources. Included by the top CMakeLists
# when the target is Windows.

# The host's headers would shadow MinGW's own if /usr/include were on the include path: only
# the libraries' folders are linked into one the packages' targets name.
set(_host_headers ${PROJECT_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_dir CLI nlohmann)
  if(NOT EXISTS /usr/include/${_dir})
    message(FATAL_ERROR "/usr/include/${_dir} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
endforeach()

# Each package as a config file find_package reads like the installed one.
foreach(_name CLI11 nlohmann_json)
  set(_target ${_name}::${_name})
  set(_config_dir ${PROJECT_BINARY_DIR}/host-packages/${_name})
  file(WRITE ${_config_dir}/${_name}Config.cmake
"if(NOT TARGET ${_target})
  add_library(${_target} INTERFACE IMPORTED)
  set_target_properties(${_target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
endif()
")
  file(WRITE ${_config_dir}/${_name}ConfigVersion.cmake
"set(PACKAGE_VERSION 3.99)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
  set(${_name}_DIR ${_config_dir} CACHE PATH "" FORCE)
endforeach()

# GoogleTest for the Windows tests, from Debian's sources (googletest package), under the names
# find_package(GTest) gives on Linux.
function(vardelin_windows_gtest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(_lib gtest gtest_main)
    if(NOT TARGET GTest::${_lib})
      add_library(GTest::${_lib} ALIAS ${_lib})
    endif()
  endforeach()
endfunction()

# Under Wine, headless and quiet, in a prefix of this build's own (scripts/windows.sh makes it
# once with wineboot; otherwise the first program run does).
if(CMAKE_CROSSCOMPILING AND VARDELIN_WINE)
  set(VARDELIN_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${VARDELIN_WINEPREFIX} WINEDEBUG=-all
                                    ${VARDELIN_WINE})
  # Windows on screen need a prefix apart: Wine's desktop belongs to the first process of a
  # prefix that needs one, and a console test started without a display would leave every
  # later dialog of that prefix uncreatable. No .NET or HTML engine is wanted there, nor asked for.
  set(VARDELIN_DESKTOP_WINEPREFIX ${PROJECT_BINARY_DIR}/wine-desktop)
  set(VARDELIN_DESKTOP_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${VARDELIN_DESKTOP_WINEPREFIX} WINEDEBUG=-all
                                "WINEDLLOVERRIDES=mscoree,mshtml=" ${VARDELIN_WINE})
endif()
