# The manual page reads without a warning of groff (all warnings on), and
# names every option that the program's help text shows.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DGROFF=<groff> -DPAGE=<cfr2volume.1> -DPROGRAM=<cfr2volume> -P check_man_page.cmake

cmake_minimum_required(VERSION 3.25)

# Plain text: no overstriking, no colour, no escape sequences.
execute_process(COMMAND "${GROFF}" -man -Tascii -ww -P-c -P-b -P-o -P-u "${PAGE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff (${rc}) on ${PAGE}:\n${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS")
  if(NOT text MATCHES "\n${section}\n")
    message(FATAL_ERROR "${PAGE} has no section ${section}")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
string(REGEX MATCHALL "--[a-z_]+|\n *-[a-z] " options "${help}")
list(LENGTH options n)
if(NOT rc EQUAL 0 OR n LESS 4)
  message(FATAL_ERROR "${PROGRAM} --help (${rc}) shows no options:\n${help}${err}")
endif()
set(missing "")
foreach(option IN LISTS options)
  string(STRIP "${option}" option)
  string(FIND "${text}" "${option}" at)
  if(at EQUAL -1)
    list(APPEND missing "${option}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${PAGE} does not name the options ${missing} of:\n${help}")
endif()
message(STATUS "${PAGE}: no groff warnings, ${n} options of the help text named")
