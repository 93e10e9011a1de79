# Shared precompiled headers: the standard and third-party headers that most units include, parsed once per
# build instead of once per unit. One is built for the libraries (position-independent code), one for the test
# programs (position-independent executables, plus GoogleTest) and one for the benchmarks (the same
# executables without GoogleTest); every target reuses one of them, so the header is compiled at most three
# times per build folder, not once per target. Only headers that do not change with our code go in here, so
# editing a source never rebuilds them.
# Debug builds only by default: with the header, GCC 12 at -O3 reports its std::string false positives
# (-Wstringop-overflow, 9223372036854775810 bytes) in units that build clean without it, and an optimised build is
# built far less often.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(tavo_pch_default ON)
else()
  set(tavo_pch_default OFF)
endif()
option(TAVO_PCH "Use the shared precompiled headers (off: every unit parses its own headers)" ${tavo_pch_default})

# JSON stays out: with it in, units compiled measurably slower, even those that use it.
set(TAVO_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <functional> <map> <memory> <mutex> <optional> <stdexcept>
  <string> <string_view> <thread> <vector>
  <fmt/format.h> <spdlog/spdlog.h> <opencv2/core.hpp>)
set(TAVO_PCH_TEST_HEADERS ${TAVO_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)

# What a unit needs to read the headers above: their include folders and the definitions they were compiled
# with (a precompiled header is only used when those agree).
function(tavo_pch_create)
  get_property(created GLOBAL PROPERTY TAVO_PCH_CREATED)
  if(created OR NOT TAVO_PCH)
    return()
  endif()
  set_property(GLOBAL PROPERTY TAVO_PCH_CREATED ON)

  add_library(tavo_pch_deps INTERFACE)
  target_include_directories(tavo_pch_deps SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(tavo_pch_deps INTERFACE fmt::fmt spdlog::spdlog)

  add_library(tavo_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
  target_link_libraries(tavo_pch PRIVATE tavo_pch_deps)
  target_precompile_headers(tavo_pch PRIVATE ${TAVO_PCH_HEADERS})

  if(TAVO_BUILD_BENCH)
    add_executable(tavo_pch_program ${PROJECT_SOURCE_DIR}/cmake/pch/empty_main.cpp)
    target_link_libraries(tavo_pch_program PRIVATE tavo_pch_deps)
    target_precompile_headers(tavo_pch_program PRIVATE ${TAVO_PCH_HEADERS})
  endif()

  if(TAVO_BUILD_TESTS)
    add_executable(tavo_pch_test ${PROJECT_SOURCE_DIR}/cmake/pch/empty_main.cpp)
    target_link_libraries(tavo_pch_test PRIVATE tavo_pch_deps GTest::gmock)
    target_precompile_headers(tavo_pch_test PRIVATE ${TAVO_PCH_TEST_HEADERS})
  endif()
endfunction()

# Makes `target` reuse the matching shared precompiled header; `kind` is library, test or program (a benchmark).
function(tavo_use_pch target kind)
  if(NOT TAVO_PCH)
    return()
  endif()
  tavo_pch_create()
  target_link_libraries(${target} PRIVATE tavo_pch_deps)
  if(kind STREQUAL "test")
    target_link_libraries(${target} PRIVATE GTest::gmock)
    target_precompile_headers(${target} REUSE_FROM tavo_pch_test)
  elseif(kind STREQUAL "program")
    target_precompile_headers(${target} REUSE_FROM tavo_pch_program)
  else()
    target_precompile_headers(${target} REUSE_FROM tavo_pch)
  endif()
endfunction()
