# Precompiled headers: the standard and third-party headers that most files
# include are compiled once per build and reused by every target, instead of
# being parsed again in each of them (GoogleTest, GoogleMock, {fmt},
# cpp-httplib and nlohmann::json dominate the build otherwise).
#
# Three sets, each compiled once, in an anchor target of its own:
#   lib   the program's libraries: the standard library and {fmt}
#   test  unit tests: lib, GoogleTest and GoogleMock (on Linux also the test
#         servers' cpp-httplib and the simulator's nlohmann::json)
#   sim   the simulator and the end-to-end harness: lib, cpp-httplib and
#         nlohmann::json
# A target uses one set with orvik_use_pch(TARGET SET). An anchor carries the
# union of the compile definitions its users may have (GCC rejects a
# precompiled header when a macro it mentions was defined otherwise; CMake
# adds -Winvalid-pch, so with ORVIK_WERROR such a mismatch fails the build).
option(ORVIK_PCH "Precompile the common headers" ON)

set(ORVIK_PCH_LIB
  <algorithm> <array> <atomic> <charconv> <chrono> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <functional> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <system_error> <thread> <type_traits> <utility>
  <variant> <vector>
  <fmt/format.h> <fmt/printf.h>)
set(ORVIK_PCH_TEST_ONLY <filesystem> <fstream> <sstream> <regex> <gtest/gtest.h> <gmock/gmock.h>)
set(ORVIK_PCH_SERVER_ONLY <httplib.h> <nlohmann/json.hpp>)

# orvik_pch_anchor(SET LIBRARIES -- HEADERS...): compiles SET's headers once
# with the compile definitions and options of LIBRARIES. GCC uses a
# precompiled header only where each macro it depends on is defined exactly as
# when it was made, so every user of SET gets those same definitions through
# orvik_pch_SET_flags, whether or not it links LIBRARIES itself.
function(orvik_pch_anchor set)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;HEADERS" ${ARGN})
  add_library(orvik_pch_${set}_flags INTERFACE)
  foreach(lib ${ARG_LIBRARIES})
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      set_property(TARGET orvik_pch_${set}_flags APPEND PROPERTY INTERFACE_${property}
        "$<TARGET_PROPERTY:${lib},INTERFACE_${property}>")
    endforeach()
  endforeach()
  add_library(orvik_pch_${set} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cc)
  target_link_libraries(orvik_pch_${set} PRIVATE orvik_pch_${set}_flags)
  target_precompile_headers(orvik_pch_${set} PRIVATE ${ARG_HEADERS})
  if(NOT set STREQUAL "lib")
    orvik_test_code(orvik_pch_${set})
  endif()
endfunction()

if(ORVIK_PCH)
  orvik_pch_anchor(lib LIBRARIES ${ORVIK_FMT} HEADERS ${ORVIK_PCH_LIB})

  if(NOT WIN32)
    find_package(nlohmann_json REQUIRED)
    if(NOT TARGET PkgConfig::CPP_HTTPLIB)
      pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    endif()
    orvik_pch_anchor(sim
      LIBRARIES ${ORVIK_FMT} PkgConfig::CPP_HTTPLIB nlohmann_json::nlohmann_json
      HEADERS ${ORVIK_PCH_LIB} ${ORVIK_PCH_SERVER_ONLY})
  endif()

  if(ORVIK_BUILD_TESTS)
    if(WIN32)
      orvik_pch_anchor(test
        LIBRARIES ${ORVIK_FMT} GTest::gmock
        HEADERS ${ORVIK_PCH_LIB} ${ORVIK_PCH_TEST_ONLY})
    else()
      orvik_pch_anchor(test
        LIBRARIES ${ORVIK_FMT} GTest::gmock PkgConfig::CPP_HTTPLIB nlohmann_json::nlohmann_json
        HEADERS ${ORVIK_PCH_LIB} ${ORVIK_PCH_TEST_ONLY} ${ORVIK_PCH_SERVER_ONLY})
    endif()
  endif()
endif()

# orvik_use_pch(TARGET SET): TARGET's sources start from SET's precompiled headers.
function(orvik_use_pch target set)
  if(ORVIK_PCH AND TARGET orvik_pch_${set})
    target_link_libraries(${target} PRIVATE orvik_pch_${set}_flags)
    target_precompile_headers(${target} REUSE_FROM orvik_pch_${set})
    # GCC does not check that a precompiled header is used at the
    # optimization level it was made with, and may crash when it is not: the
    # sets other than lib are made, and used, at the level of test code.
    if(NOT set STREQUAL "lib")
      orvik_test_code(${target})
    endif()
  endif()
endfunction()
