# Runs protoc for the schema files and keeps the build log quiet about the
# warning the schema carries on purpose: comp_data_descriptor.proto keeps an
# unused import. Every other message of protoc is passed on; a failure stops
# the build. CPP_OPTIONS (e.g. "lite") goes to protoc's C++ generator.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DPROTOC=<exe> -DPROTO_DIR=<dir> -DOUT_DIR=<dir> -DFILES=<a;b;...> [-DCPP_OPTIONS=lite] -P run_protoc.cmake

file(MAKE_DIRECTORY "${OUT_DIR}")
set(cpp_out "${OUT_DIR}")
if(CPP_OPTIONS)
  set(cpp_out "${CPP_OPTIONS}:${OUT_DIR}")
endif()
execute_process(
  COMMAND "${PROTOC}" -I "${PROTO_DIR}" "--cpp_out=${cpp_out}" ${FILES}
  WORKING_DIRECTORY "${PROTO_DIR}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "protoc failed (${rc}):\n${out}${err}")
endif()
set(text "${out}${err}")
string(REGEX REPLACE "comp_data_descriptor\\.proto:[0-9:]+ warning: Import comp_uuid\\.proto is unused\\.\n?"
       "" text "${text}")
string(STRIP "${text}" text)
if(NOT text STREQUAL "")
  message(WARNING "${text}")
endif()
