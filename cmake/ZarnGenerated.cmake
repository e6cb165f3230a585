# Headers that the build makes from the tables of the tree, so that no
# source keeps a copy of what a table says: the binary layouts of the
# structure catalogue (zarn_layout_library) and the named message codes of
# each library's message table (zarn_message_codes).
# SPDX-License-Identifier: LicenseRef-Ostrane

# zarn_layout_library(<name> CATALOGUE <file.def> RAW_RECORD <header> INCLUDE <dir>)
#
# A header-only target (nothing to link) whose users include
# "zarn/layout.hpp": the catalogue's structures, unions and fields with
# their generation-2 offsets, widths and counts and the sizes of both
# generations, and kRawRecordBytes from the RAW_RECORD_BYTES of the public C
# header RAW_RECORD, written at build time by generators/layout_header.cmake,
# and the field accessor of INCLUDE/zarn/layout_fields.hpp. Also zarn::layout.
function(zarn_layout_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "CATALOGUE;RAW_RECORD;INCLUDE" "")
  if(NOT ARG_CATALOGUE OR NOT ARG_RAW_RECORD OR NOT ARG_INCLUDE)
    message(FATAL_ERROR "zarn_layout_library(${name}): CATALOGUE, RAW_RECORD and INCLUDE are needed")
  endif()
  set(dir ${CMAKE_BINARY_DIR}/generated/layout)
  set(header ${dir}/zarn/layout.hpp)
  set(generator ${ZARN_CMAKE_DIR}/generators/layout_header.cmake)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DCATALOGUE=${ARG_CATALOGUE} -DRAW_RECORD=${ARG_RAW_RECORD}
            -DOUTPUT=${header} -P ${generator}
    DEPENDS ${ARG_CATALOGUE} ${ARG_RAW_RECORD} ${generator}
    COMMENT "Binary layouts from the structure catalogue"
    VERBATIM)
  add_library(${name} INTERFACE ${header} ${ARG_INCLUDE}/zarn/layout_fields.hpp)
  add_library(zarn::layout ALIAS ${name})
  target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${dir}> $<BUILD_INTERFACE:${ARG_INCLUDE}>)
  set_property(GLOBAL PROPERTY ZARN_LAYOUT_CATALOGUE ${ARG_CATALOGUE})
endfunction()

# zarn_message_codes(<library> TABLE <src/x_messages.def> FACILITY <expr>
#                    [INCLUDE <header>])
#
# The header x_codes.h (x: the table's name less "_messages.def") of the
# library's message codes by name, for the other libraries of the tree,
# written at build time by generators/message_codes.cmake from the rows
# ZARN_MESSAGE(number, Name, "text") and ZARN_CODE(number, Name) of the
# table: X_MSG_NAME (Name in upper case with underscores) is FACILITY |
# number, and X_MESSAGE_MAP(M) calls M(code, Name) once a row, in the
# table's order, as libuv's error map does. FACILITY is the C expression of
# the facility, defined by INCLUDE when given. The header is in the
# library's public include path of the build tree and installed with its
# headers; the target <library>_codes makes it.
function(zarn_message_codes library)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TABLE;FACILITY;INCLUDE" "")
  if(NOT ARG_TABLE OR NOT ARG_FACILITY)
    message(FATAL_ERROR "zarn_message_codes(${library}): TABLE and FACILITY are needed")
  endif()
  get_filename_component(table_name ${ARG_TABLE} NAME)
  string(REGEX REPLACE "_messages\\.def$" "" stem "${table_name}")
  if(stem STREQUAL table_name)
    message(FATAL_ERROR "zarn_message_codes(${library}): ${ARG_TABLE} is not named <x>_messages.def")
  endif()
  set(table ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_TABLE})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${library}_codes)
  set(header ${dir}/${stem}_codes.h)
  set(generator ${ZARN_CMAKE_DIR}/generators/message_codes.cmake)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DOUTPUT=${header} -DSTEM=${stem}
            "-DFACILITY=${ARG_FACILITY}" "-DINCLUDE=${ARG_INCLUDE}" -P ${generator}
    DEPENDS ${table} ${generator}
    COMMENT "Message codes of ${library} by name"
    VERBATIM)
  # The target <library>_codes makes the header, for users that compile
  # against the library without linking it.
  add_custom_target(${library}_codes DEPENDS ${header})
  target_sources(${library} PRIVATE ${header})
  add_dependencies(${library} ${library}_codes)
  target_include_directories(${library} PUBLIC $<BUILD_INTERFACE:${dir}>)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrane/${library} COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY ZARN_MESSAGE_TABLES ${table})
endfunction()

# The whole-tree checks of the library sources, each with the check of its
# rules: no message code or offset into a catalogue structure written out
# (checks/check_literals.py), no file of src/ above 800 lines nor function
# above 100 (checks/check_lengths.py), and only kernel files test the
# processor (checks/check_kernel_files.py). Called once at the end of the
# top CMakeLists.txt.
function(zarn_generated_checks)
  if(NOT ZARN_BUILD_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME Tree:NoWrittenCodesOrOffsets
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_literals.py ${CMAKE_SOURCE_DIR})
  add_test(NAME Tree:NoWrittenCodesOrOffsetsRules
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_literals.py --self-test)
  add_test(NAME Tree:NoLongFilesOrFunctions
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_lengths.py ${CMAKE_SOURCE_DIR})
  add_test(NAME Tree:NoLongFilesOrFunctionsRules
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_lengths.py --self-test)
  add_test(NAME Tree:ProcessorInKernelFilesOnly
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_kernel_files.py ${CMAKE_SOURCE_DIR})
  add_test(NAME Tree:ProcessorInKernelFilesOnlyRules
    COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_kernel_files.py --self-test)
endfunction()
