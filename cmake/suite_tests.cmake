# Run by ctest before the tests (as a directory's TEST_INCLUDE_FILES): asks a
# GoogleTest executable for its tests and declares one ctest test per suite,
# "Suite.*", which runs every test of the suite in one process (or one per
# test, see below). Used where a
# process costs more to start and end than most tests take to run (the
# sanitizer build, whose runtime maps its shadow memory at start and looks for
# leaks at exit). The list is made again whenever the executable is newer.
# An executable given a cost (the whole-program tests, each of which starts
# the program or its children many times and runs for minutes) keeps one
# process per test: a suite of them in one process would hold the sum of
# their times against one time limit.
#
# Set by the caller: SUITE_EXE, SUITE_TARGET, SUITE_WORKDIR, SUITE_OUT (the
# file of add_test calls written here) and SUITE_COST (empty, or the cost of
# every suite of the executable).

if(NOT EXISTS "${SUITE_EXE}")
  # Not built: one test that fails and says so, as gtest_discover_tests does.
  add_test("${SUITE_TARGET}_NOT_BUILT" "${SUITE_TARGET}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${SUITE_OUT}" OR "${SUITE_EXE}" IS_NEWER_THAN "${SUITE_OUT}")
  execute_process(
    COMMAND "${SUITE_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${SUITE_WORKDIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE rc
    TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SUITE_EXE} --gtest_list_tests failed (${rc}):\n${listing}${listing_errors}")
  endif()
  set(suites "")
  set(tests "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # A suite's line starts in the first column: "Suite." or, for typed
    # and value-parameterized suites, "Prefix/Suite/0.  # TypeParam = ...";
    # its tests follow, indented.
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    elseif(line MATCHES "^  ([^ ]+)" AND DEFINED suite)
      math(EXPR count_${suite} "${count_${suite}} + 1")
      list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(SUITE_COST)
    set(suites ${tests})
  else()
    list(TRANSFORM suites APPEND ".*")
  endif()
  # ctest starts the costliest tests first; until it has timed a run, a
  # suite's cost is its number of tests, so the long suites do not start last.
  set(script "")
  foreach(name IN LISTS suites)
    if(SUITE_COST)
      set(cost ${SUITE_COST})
    else()
      string(REGEX REPLACE "\\.\\*$" "" suite "${name}")
      set(cost ${count_${suite}})
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${SUITE_EXE}]==] [==[--gtest_filter=${name}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${SUITE_WORKDIR}]==] "
      "LABELS [==[${SUITE_TARGET}]==] COST ${cost})\n")
  endforeach()
  file(WRITE "${SUITE_OUT}" "${script}")
endif()

include("${SUITE_OUT}")
