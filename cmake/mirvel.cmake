# Precompiled headers. Most of a test's compile time goes to parsing the test
# framework, the standard library and the application's headers, the same in
# every file: they are parsed once into a precompiled header that the files
# load instead, one header for each group of test executables. Loading one costs about as much as parsing a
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

# Unity builds. A file of the libraries or the tests spends most of its
# compile time on the headers it shares with its neighbours; compiled in
# batches (one translation unit that includes several files) those headers are
# parsed and their templates instantiated once a batch instead of once a file.
# A file that cannot share a translation unit with the others (a helper of the
# same name in an unnamed namespace, a using-declaration, a macro it defines)
# is listed in cmake/unity_skip.cmake and compiled on its own.
option(MIRVEL_UNITY "Compile the libraries and tests in batches of files" OFF)
set(MIRVEL_UNITY_BATCH 16 CACHE STRING "Files per batch of a unity build")

include(${CMAKE_CURRENT_LIST_DIR}/unity_skip.cmake)

function(mirvel_unity target)
  if(NOT MIRVEL_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${MIRVEL_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  foreach(f IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    if(rel IN_LIST MIRVEL_UNITY_SKIP)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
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
  target_compile_options(${name} PRIVATE ${MIRVEL_FUZZ_COVERAGE})
  mirvel_unity(${name})
endfunction()

# The code under test is compiled as the product is; the tests' own files,
# large functions of assertions that run once, are not optimised: in the
# optimised builds and the address sanitizer's build (whose flags give -O1)
# they compile in a fraction of the time they take at -O1 (clang with the
# sanitizers: a third), and the time the tests take is spent in the code
# under test. Not under the thread sanitizer: it checks every memory access,
# and unoptimised code makes one of every use of a local, which made the
# application suite several times slower. Every test executable is listed
# for the "tested" target.
#
# The exceptions are the files whose own loops are the test's time: a model
# checked element by element after each of thousands of random edits, or a
# fast algorithm compared with the plain one over many inputs, spends its run
# in the test's code and the templates it instantiates, which take several
# times longer unoptimised (under the address sanitizer a minute instead of
# seconds). They are compiled at -O1 on their own, without the target's
# precompiled header, which was made unoptimised.
set(MIRVEL_TEST_OPTIMISED
  tests/analysis/flow_layout_test.cpp
  tests/utils/gap_array_test.cpp)

function(mirvel_test_optimisation target)
  if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
    set(configs Release,RelWithDebInfo)
  else()
    set(configs Release,RelWithDebInfo,Debug)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:${configs}>:-O0>)
  get_target_property(sources ${target} SOURCES)
  foreach(f IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    if(rel IN_LIST MIRVEL_TEST_OPTIMISED)
      set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_OPTIONS $<$<CONFIG:${configs}>:-O1>
        SKIP_PRECOMPILE_HEADERS ON
        SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MIRVEL_TEST_EXECUTABLES ${target})
endfunction()

# How ctest runs a GoogleTest executable: one process per test, or (with
# MIRVEL_TEST_PER_SUITE) one per suite, every test of it in that process.
# The runner's output names each failing test either way.
option(MIRVEL_TEST_PER_SUITE "Run each GoogleTest suite in one process" OFF)

# COST, when given, puts the tests ahead of the others in a parallel run
# (whole-program tests that take far longer than their number suggests).
function(mirvel_discover_tests target)
  cmake_parse_arguments(ARG "" "COST" "" ${ARGN})
  set(cost_property)
  if(ARG_COST)
    set(cost_property COST ${ARG_COST})
  endif()
  if(NOT MIRVEL_TEST_PER_SUITE)
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${target} ${cost_property})
    return()
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(SUITE_TARGET [==[${target}]==])
set(SUITE_WORKDIR [==[${PROJECT_SOURCE_DIR}]==])
set(SUITE_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(SUITE_COST [==[${ARG_COST}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/suite_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# mirvel_test(NAME DIRS dir... DEPS target... [PCH header... | PCH_FROM target])
# One GoogleTest executable from every .cpp below tests/<dir>. Its
# precompiled header holds the test framework and PCH, or is the one made for
# another test executable (PCH_FROM), whose options must be the same.
function(mirvel_test name)
  cmake_parse_arguments(ARG "" "PCH_FROM" "DIRS;DEPS;PCH" ${ARGN})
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
  if(ARG_PCH_FROM)
    mirvel_pch(${name} REUSE ${ARG_PCH_FROM})
  else()
    mirvel_pch(${name} HEADERS <gtest/gtest.h> <gmock/gmock.h> ${ARG_PCH})
  endif()
  mirvel_test_optimisation(${name})
  mirvel_unity(${name})
  mirvel_discover_tests(${name})
endfunction()
