# Precompiled headers. Most of a test's compile time goes to parsing the test
# framework, the standard library and the application's headers, the same in
# every file: each test executable parses them once into a precompiled header
# that its files load instead. Loading one costs about as much as parsing a
# small file, so the libraries, whose files are mostly small and include
# little, do without. A header named here is included before every file of
# the target, so list only headers every file could include.
option(MIRVEL_PCH "Precompile the widely included headers of each target" ON)
set(MIRVEL_PCH_STD
  <algorithm> <array> <atomic> <cerrno> <chrono> <cmath> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <expected> <filesystem> <fstream>
  <functional> <limits> <map> <memory> <mutex> <optional> <random> <set> <span>
  <sstream> <string> <string_view> <thread> <unordered_map> <unordered_set>
  <utility> <variant> <vector>)

# mirvel_pch(TARGET [HEADERS header...] [REUSE other-target])
# Gives TARGET a precompiled header of the standard headers above plus
# HEADERS (paths relative to src/, or <system> headers), or shares the one of
# another target whose compile options are the same (REUSE).
function(mirvel_pch target)
  cmake_parse_arguments(ARG "" "REUSE" "HEADERS" ${ARGN})
  if(NOT MIRVEL_PCH)
    return()
  endif()
  # With the standard headers parsed ahead of the file, g++ 12 at -O3 reports
  # more of its false overflow and overlap warnings inside the inlined string
  # code of test and benchmark files; the libraries are compiled without them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
  if(ARG_REUSE)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE})
    return()
  endif()
  set(headers ${MIRVEL_PCH_STD})
  foreach(h IN LISTS ARG_HEADERS)
    if(h MATCHES "^<")
      list(APPEND headers ${h})
    else()
      list(APPEND headers ${PROJECT_SOURCE_DIR}/src/${h})
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# mirvel_library(NAME DIRS dir... DEPS target...)
# Builds a static library from every .cpp below src/<dir> for each listed dir
# (a path like log/panic names the single file src/log/panic.cpp); EXCLUDE
# drops single files and EXCLUDE_DIRS whole folders (paths relative to src/).
function(mirvel_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;EXCLUDE;EXCLUDE_DIRS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${dir}.cpp)
      list(APPEND sources ${PROJECT_SOURCE_DIR}/src/${dir}.cpp)
    else()
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
      list(APPEND sources ${found})
    endif()
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/src/${ex})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${ex}/")
  endforeach()
  if(NOT sources)
    # Nothing written for this group yet: an empty interface library keeps
    # dependents linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE mirvel_warnings)
endfunction()

# The code under test is compiled as the product is; the tests' own files,
# large functions of assertions that run once, are compiled at -O1 in the
# optimised builds, which takes a third less time than -O3.
function(mirvel_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O1>)
endfunction()

# mirvel_test(NAME DIRS dir... DEPS target... [PCH header...])
# One GoogleTest executable from every .cpp below tests/<dir>.
function(mirvel_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PCH" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main mirvel_warnings)
  target_compile_definitions(${name} PRIVATE
    MIRVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MIRVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  mirvel_pch(${name} HEADERS <gtest/gtest.h> <gmock/gmock.h> ${ARG_PCH})
  mirvel_test_optimisation(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${name})
endfunction()
