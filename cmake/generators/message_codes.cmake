# Writes <stem>_codes.h from a library's message table: the message codes
# by name for the other libraries of the tree, from the rows
# ZARN_MESSAGE(number, Name, "text") and ZARN_CODE(number, Name) (a code
# raised without a text). Numbers and names must be unique.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DTABLE=<x_messages.def> -DOUTPUT=<x_codes.h> -DSTEM=<x>
#         -DFACILITY=<C expression> [-DINCLUDE=<header>] -P message_codes.cmake
#
# For the row ZARN_MESSAGE(0x4a, VariableNotDefined, ...) of user_lib:
#   #define USER_LIB_MSG_VARIABLE_NOT_DEFINED (USER_LIB_FACILITY | 0x4au)
# and USER_LIB_MESSAGE_MAP(M) expands to M(code, Name) for every row.

cmake_minimum_required(VERSION 3.25)

if(NOT TABLE OR NOT OUTPUT OR NOT STEM OR NOT FACILITY)
  message(FATAL_ERROR "message_codes.cmake: TABLE, OUTPUT, STEM and FACILITY are needed")
endif()

file(READ "${TABLE}" text)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "\\1" text "${text}")
string(REGEX MATCHALL "ZARN_(MESSAGE|CODE)\\([ \t]*(0x[0-9a-fA-F]+|[0-9]+)[ \t]*,[ \t]*[A-Za-z0-9_]+" rows "${text}")
if(NOT rows)
  message(FATAL_ERROR "${TABLE}: no ZARN_MESSAGE rows")
endif()

string(TOUPPER "${STEM}" prefix)
set(macros "")
set(map "")
set(numbers "")
set(names "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "\\([ \t]*(0x[0-9a-fA-F]+|[0-9]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)" _ "${row}")
  set(number "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  math(EXPR value "${number}" OUTPUT_FORMAT HEXADECIMAL)
  if(value IN_LIST numbers)
    message(FATAL_ERROR "${TABLE}: number ${number} twice")
  endif()
  if(name IN_LIST names)
    message(FATAL_ERROR "${TABLE}: name ${name} twice")
  endif()
  list(APPEND numbers ${value})
  list(APPEND names ${name})
  # VariableNotDefined -> VARIABLE_NOT_DEFINED, StatusCBit7 -> STATUS_C_BIT7
  string(REGEX REPLACE "([A-Z]+)([A-Z][a-z])" "\\1_\\2" upper "${name}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" upper "${upper}")
  string(TOUPPER "${upper}" upper)
  string(TOLOWER "${value}" value)
  set(code "(${FACILITY} | ${value}u)")
  string(APPEND macros "#define ${prefix}_MSG_${upper} ${code}\n")
  string(APPEND map " \\\n    M(${code}, ${name})")
endforeach()

get_filename_component(table_name "${TABLE}" NAME)
set(include_line "")
if(INCLUDE)
  set(include_line "\n#include \"${INCLUDE}\"\n")
endif()
string(MAKE_C_IDENTIFIER "ZARN_${prefix}_CODES_H" guard)
file(WRITE "${OUTPUT}" "/* The message codes of ${table_name} by name, made by the build
   (cmake/generators/message_codes.cmake); edit the table, not this file.
   ${prefix}_MESSAGE_MAP(M) calls M(code, Name) once a row of the table. */
#ifndef ${guard}
#define ${guard}
${include_line}
${macros}
#define ${prefix}_MESSAGE_MAP(M)${map}

#endif
")
