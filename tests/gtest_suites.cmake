# One CTest test per GoogleTest suite: `<name>.<Suite>` runs the program with --gtest_filter=<Suite>.*.
#
# Each test process loads Qt, the media and PDF libraries and the test fixtures' machinery, which costs
# more than many a test itself; a suite's cases share one process instead. A failure still names the
# suite in CTest, and the output names each failed case.
#
# Included from CMake, this file gives tamble_gtest_suites(). Run as a script (cmake -P) after a test
# program is linked, it lists the program's suites into the file CTest includes.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(script "")
  foreach(line IN LISTS listing)
    # Suites start their lines ("Suite." or "Prefix/Suite.  # TypeParam = ..."); their cases are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${TEST_PREFIX}.${suite}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES"
        " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] TIMEOUT ${TEST_TIMEOUT} SKIP_RETURN_CODE 77)\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
  endif()
  file(WRITE "${CTEST_FILE}" "${script}")
  return()
endif()

set(TAMBLE_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

# tamble_gtest_suites(<target> NAME <prefix> [TIMEOUT <s>] [ENVIRONMENT <VAR=value>])
function(tamble_gtest_suites target)
  cmake_parse_arguments(arg "" "NAME;TIMEOUT;ENVIRONMENT" "" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 1500)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${base}_suites.cmake"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_PREFIX=${arg_NAME}"
            -D "TEST_TIMEOUT=${arg_TIMEOUT}"
            -D "TEST_ENVIRONMENT=${arg_ENVIRONMENT}"
            -D "DISCOVERY_TIMEOUT=60"
            -D "CTEST_FILE=${base}_suites.cmake"
            -P "${TAMBLE_GTEST_SUITES_SCRIPT}"
    VERBATIM)
  file(WRITE "${base}_suites_include.cmake"
    "if(EXISTS [==[${base}_suites.cmake]==])\n"
    "  include([==[${base}_suites.cmake]==])\n"
    "else()\n"
    "  add_test([==[${arg_NAME}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()
