# Fails when a shared library of the suite exports a symbol of a foreign
# namespace (the standard library, Boost, Protocol Buffers, fmt, spdlog,
# netCDF) that it was not declared to export.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DNM=<nm> [-DCXXFILT=<c++filt>] -DLIST=<file> -DNAMESPACES=<a|b> -DPREFIXES=<p|q>
#         -P check_symbols.cmake
# Each line of LIST: <library>|<file>|<pattern>,<pattern>... (glob patterns
# of mangled names that stay exported).

cmake_minimum_required(VERSION 3.25)

# Qualifiers may stand between the prefix and the namespace (const, volatile,
# reference-qualified members).
set(foreign "^(${PREFIXES})[rVKRO]*(${NAMESPACES})")

file(STRINGS "${LIST}" entries)
set(report "")
set(checked 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 lib)
  list(GET fields 1 file)
  list(LENGTH fields n)
  set(allowed "")
  if(n GREATER 2)
    list(GET fields 2 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
  endif()
  set(allowed_regexes "")
  foreach(glob IN LISTS allowed)
    string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" rx "${glob}")
    string(REPLACE "*" ".*" rx "${rx}")
    string(REPLACE "?" "." rx "${rx}")
    list(APPEND allowed_regexes "^${rx}$")
  endforeach()

  execute_process(COMMAND "${NM}" -D --defined-only "${file}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}: ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(bad "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ ]+)$")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "${foreign}")
      continue()
    endif()
    set(ok FALSE)
    foreach(rx IN LISTS allowed_regexes)
      if(symbol MATCHES "${rx}")
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      list(APPEND bad "${symbol}")
    endif()
  endforeach()
  math(EXPR checked "${checked} + 1")
  if(bad)
    list(LENGTH bad count)
    set(shown "${bad}")
    if(CXXFILT)
      execute_process(COMMAND "${CXXFILT}" ${bad} OUTPUT_VARIABLE shown)
      string(REPLACE "\n" ";" shown "${shown}")
    endif()
    list(JOIN shown "\n    " shown)
    string(APPEND report "${lib} exports ${count} foreign symbols:\n    ${shown}\n")
  endif()
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "${checked} libraries export no foreign symbols")
