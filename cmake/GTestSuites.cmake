# Run by ctest before it runs anything (a directory's TEST_INCLUDE_FILES):
# lists the GoogleTest cases of one test program and registers one CTest
# test for each test suite, <program>.<Suite>, which runs that suite's cases
# in one process.  A process a case costs a sanitized program's start-up
# (about a third of a second) for every case; a suite's cases share it.
#
# Set by the file that includes this one:
#   HDL_SUITES_PROGRAM     the program's name (the prefix of every test)
#   HDL_SUITES_EXECUTABLE  its path
#   HDL_SUITES_WORKDIR     the working folder of its tests
#   HDL_SUITES_TIMEOUT     seconds a case may take
#   HDL_SUITES_ENVIRONMENT its tests' environment (a list of NAME=value)
#   HDL_SUITES_ISOLATED    true: one process a case, <program>.<Suite>.<Case>
#
# The names registered are kept in <program>_TESTS, as gtest_discover_tests
# does, for scripts included after this one.

set(_prog ${HDL_SUITES_PROGRAM})
set(${_prog}_TESTS "")
if(NOT EXISTS "${HDL_SUITES_EXECUTABLE}")
  add_test("${_prog}_NOT_BUILT" "${HDL_SUITES_EXECUTABLE}")
  return()
endif()

execute_process(
  COMMAND "${HDL_SUITES_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${HDL_SUITES_WORKDIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _err
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  # A program that cannot list its cases is a failing test, not a silent
  # gap: it runs (and fails) under its own name.
  add_test("${_prog}_CANNOT_LIST" "${HDL_SUITES_EXECUTABLE}" --gtest_list_tests)
  list(APPEND ${_prog}_TESTS "${_prog}_CANNOT_LIST")
  return()
endif()

# The listing: "Suite." at the start of a line, then "  Case" lines; a
# parameterised one ends with "  # GetParam() = ...".
string(REPLACE ";" "\\;" _out "${_out}")
string(REPLACE "\n" ";" _lines "${_out}")
set(_suite "")
set(_suites "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.[ ]*(#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    if(_suite MATCHES "^DISABLED_|/DISABLED_")
      set(_suite "")
    else()
      set(_count_${_suite} 0)
      set(_cases_${_suite} "")
      list(APPEND _suites "${_suite}")
    endif()
  elseif(_suite AND _line MATCHES "^  ([^ ]+)")
    set(_case "${CMAKE_MATCH_1}")
    if(NOT _case MATCHES "^DISABLED_")
      math(EXPR _count_${_suite} "${_count_${_suite}} + 1")
      list(APPEND _cases_${_suite} "${_case}")
    endif()
  endif()
endforeach()

foreach(_suite IN LISTS _suites)
  if(_count_${_suite} EQUAL 0)
    continue()
  endif()
  if(HDL_SUITES_ISOLATED)
    set(_runs "")
    foreach(_case IN LISTS _cases_${_suite})
      list(APPEND _runs "${_suite}.${_case}")
    endforeach()
    set(_timeout ${HDL_SUITES_TIMEOUT})
  else()
    set(_runs "${_suite}")
    # Every case of the suite may take the time one case may.
    math(EXPR _timeout "${HDL_SUITES_TIMEOUT} * ${_count_${_suite}}")
    if(_timeout GREATER 1800)
      set(_timeout 1800)
    endif()
  endif()
  foreach(_run IN LISTS _runs)
    if(HDL_SUITES_ISOLATED)
      set(_filter "${_run}")
    else()
      set(_filter "${_run}.*:-*.DISABLED_*")
    endif()
    set(_name "${_prog}.${_run}")
    add_test("${_name}" "${HDL_SUITES_EXECUTABLE}" "--gtest_filter=${_filter}")
    # A case that skips (a missing checking tool, a superuser's rights) is
    # named in the log ("[  SKIPPED ]"), where scripts/test.sh finds it; the
    # run passes when no case failed.
    set_tests_properties("${_name}" PROPERTIES
      WORKING_DIRECTORY "${HDL_SUITES_WORKDIR}"
      TIMEOUT ${_timeout}
      LABELS "${_prog}"
      ENVIRONMENT "${HDL_SUITES_ENVIRONMENT}")
    list(APPEND ${_prog}_TESTS "${_name}")
  endforeach()
endforeach()
