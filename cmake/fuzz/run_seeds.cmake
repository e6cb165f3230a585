# Runs a fuzz target over its seeds with a TMPDIR of its own, emptied first,
# and fails when the run fails or leaves anything there.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DTMP=<dir> -P run_seeds.cmake <program> <argument>...

cmake_minimum_required(VERSION 3.25)

math(EXPR last "${CMAKE_ARGC} - 1")
set(first ${CMAKE_ARGC})
foreach(i RANGE ${last})
  if(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
    break()
  endif()
endforeach()
if(first GREATER last OR NOT TMP)
  message(FATAL_ERROR "usage: cmake -DTMP=<dir> -P run_seeds.cmake <program> <argument>...")
endif()
set(command "")
foreach(i RANGE ${first} ${last})
  list(APPEND command "${CMAKE_ARGV${i}}")
endforeach()

file(REMOVE_RECURSE "${TMP}")
file(MAKE_DIRECTORY "${TMP}")
set(ENV{TMPDIR} "${TMP}")
execute_process(COMMAND ${command} RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${CMAKE_ARGV${first}} failed (${rc})")
endif()
file(GLOB left LIST_DIRECTORIES true RELATIVE "${TMP}" "${TMP}/*")
if(left)
  message(FATAL_ERROR "${CMAKE_ARGV${first}} left in ${TMP}: ${left}")
endif()
