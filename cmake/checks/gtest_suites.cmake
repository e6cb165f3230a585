# Lists the test suites of a GoogleTest executable and writes one CTest entry
# a suite, "<name>:<Suite>", running the executable with a filter for it;
# status 77 (every case of the suite skipped, zarn::test_main) is a skip;
# the suites of SERIAL run alone. Run after each build of the executable.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DEXE=<exe> -DNAME=<name> -DOUT=<file> -DWORKDIR=<dir> [-DSERIAL=<Suite;...>]
#         -P gtest_suites.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}${errors}")
endif()

# Suite lines start in the first column and end with "."; a type-parameterised
# suite adds "  # TypeParam = ...".
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(listed "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(test "${NAME}:${suite}")
    set(alone "")
    if(suite IN_LIST SERIAL)
      set(alone " RUN_SERIAL TRUE")
    endif()
    list(APPEND listed "${suite}")
    string(APPEND text
      "add_test([==[${test}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] LABELS [==[${NAME}]==]"
      " SKIP_RETURN_CODE 77${alone})\n")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${EXE} lists no test suite")
endif()
foreach(suite IN LISTS SERIAL)
  if(NOT suite IN_LIST listed)
    message(FATAL_ERROR "${EXE} has no suite ${suite} to run alone")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
