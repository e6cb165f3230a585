# Fails when a tracked C or C++ file of the tree is not laid out as the root
# .clang-format says. Generated code lives in the build tree; test data is
# left alone.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DCLANG_FORMAT=<exe> -DSOURCE_DIR=<dir> -P check_format.cmake

cmake_minimum_required(VERSION 3.25)

find_program(GIT git)
set(files "")
if(GIT)
  execute_process(COMMAND "${GIT}" ls-files -- "*.c" "*.h" "*.cpp" "*.hpp"
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0)
    string(REPLACE "\n" ";" files "${listing}")
  endif()
endif()
if(NOT files)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.h"
       "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp")
  list(FILTER files EXCLUDE REGEX "^build/")
endif()
list(FILTER files EXCLUDE REGEX "(^|/)tests/data/")
list(FILTER files EXCLUDE REGEX "^$")
if(NOT files)
  message(FATAL_ERROR "no C or C++ files found in ${SOURCE_DIR}")
endif()

execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "not formatted (run clang-format -i on the files named):\n${out}${err}")
endif()
list(LENGTH files n)
message(STATUS "${n} files formatted")
