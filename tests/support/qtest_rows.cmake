# Registers every function and data row of a QtTest binary as a ctest test of its own, so that
# ctest runs the rows of a long table side by side. Run after the binary is linked, with
#   TEST_EXECUTABLE  the binary    TEST_PREFIX  the tests' common name    CTEST_FILE  the output
#   TEST_TIMEOUT     seconds per row
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND "${TEST_EXECUTABLE}" -datatags
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags failed (${status}): ${errors}")
endif()

set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "Class function" or "Class function tag", where a tag may hold blanks and commas.
  if(NOT line MATCHES "^[A-Za-z_0-9]+ ([A-Za-z_0-9]+)( (.+))?$")
    continue()
  endif()
  set(function "${CMAKE_MATCH_1}")
  set(tag "${CMAKE_MATCH_3}")
  if(tag STREQUAL "")
    set(name "${TEST_PREFIX}.${function}")
    set(selector "${function}")
  else()
    set(name "${TEST_PREFIX}.${function}/${tag}")
    set(selector "${function}:${tag}")
  endif()
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] -platform offscreen [==[${selector}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/kavro-tests-bus]==]"
    " TIMEOUT ${TEST_TIMEOUT} LABELS ui)\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags listed no test functions")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
