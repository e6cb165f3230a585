# Writes zarn/layout.hpp from the structure catalogue (misc_structs.def):
# for every structure, union and field the catalogue names, its
# generation-2 offset, width and count (zarn::layout::Field), and the sizes
# of both generations. The rows are checked on the way: each record field
# must begin where the one before it ends, and the last must end at the
# structure's size.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DCATALOGUE=<misc_structs.def> -DRAW_RECORD=<raw_writer.h> -DOUTPUT=<layout.hpp>
#         -P layout_header.cmake
#
# kRawRecordBytes, the size of a RAW product file's records, is the
# RAW_RECORD_BYTES of the public header RAW_RECORD, where it is defined once.
#
# Each structure S becomes the type types::S_layout, a Field that holds its
# fields with offsets from the start of the outermost record, and the object
# zarn::layout::S at offset 0. Member structures nest, so that
#   zarn::layout::ingest_header.task_configuration.task_dsp_info.prf
# is the Field {760, 4, 1}; element i of a run or of members is [i].

cmake_minimum_required(VERSION 3.25)

if(NOT CATALOGUE OR NOT RAW_RECORD OR NOT OUTPUT)
  message(FATAL_ERROR "layout_header.cmake: CATALOGUE, RAW_RECORD and OUTPUT are needed")
endif()

file(STRINGS "${RAW_RECORD}" raw_record REGEX "^#define[ \t]+RAW_RECORD_BYTES[ \t]")
if(NOT raw_record MATCHES "^#define[ \t]+RAW_RECORD_BYTES[ \t]+([1-9][0-9]*)[ \t]*$")
  message(FATAL_ERROR "${RAW_RECORD}: no #define RAW_RECORD_BYTES <number>")
endif()
set(raw_record_bytes ${CMAKE_MATCH_1})
get_filename_component(raw_record_name "${RAW_RECORD}" NAME)

file(READ "${CATALOGUE}" text)
# Comments out, then one row a match.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
string(REGEX MATCHALL "Z[A-Z0-9_]*\\([^)]*\\)" rows "${text}")

function(fail what)
  message(FATAL_ERROR "${CATALOGUE}: ${what}")
endfunction()

# Widths of the value types of the rows.
set(width_uint8_t 1)
set(width_int8_t 1)
set(width_char 1)
set(width_uint16_t 2)
set(width_int16_t 2)
set(width_uint32_t 4)
set(width_int32_t 4)

# Names that a field may not have: the members of Field and of the types.
set(reserved offset width count bytes end kSize kGen1Size)

set(types "")       # the generated types, in catalogue order
set(objects "")     # the objects at offset 0
set(checks "")      # static_asserts of the rows that lie inside members
set(current "")     # the structure or union being read
set(kind "")
set(members "")     # member declarations of the current type
set(inits "")       # their initialisers
set(at 0)           # the next record offset in the current structure

macro(add_member decl init name)
  if("${name}" IN_LIST reserved)
    fail("${current}: a field may not be named ${name}")
  endif()
  string(APPEND members "    ${decl} ${name};\n")
  list(APPEND inits "${name}${init}")
endmacro()

# Declares a record field at offset off, bytes long, after checking that it
# follows the one before.
macro(place name off bytes)
  if(NOT off EQUAL at)
    fail("${current}.${name} at ${off}: the row before it ends at ${at}")
  endif()
  math(EXPR at "${off} + ${bytes}")
endmacro()

foreach(row IN LISTS rows)
  string(REGEX MATCH "^(Z[A-Z0-9_]*)\\((.*)\\)$" _ "${row}")
  set(macro_name "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "[ \t\r\n]+" "" args "${CMAKE_MATCH_2}")
  string(REPLACE "," ";" args "${args}")
  list(LENGTH args n)

  if(macro_name STREQUAL "ZS_BEGIN" OR macro_name STREQUAL "ZX_BEGIN")
    list(GET args 0 current)
    list(GET args 1 gen1)
    list(GET args 2 gen2)
    set(kind structure)
    set(size_${current} ${gen2})
    set(gen1_${current} ${gen1})
    set(members "")
    set(inits "")
    set(at 0)
  elseif(macro_name STREQUAL "ZU_BEGIN")
    list(GET args 0 current)
    list(GET args 1 gen2)
    set(kind union)
    set(size_${current} ${gen2})
    set(members "")
    set(inits "")
  elseif(macro_name STREQUAL "ZS_END" OR macro_name STREQUAL "ZX_END" OR macro_name STREQUAL "ZU_END")
    list(GET args 0 name)
    if(NOT name STREQUAL current)
      fail("${macro_name}(${name}) closes ${current}")
    endif()
    # The external records (ZX) name their fields only where they are
    # interpreted; their sizes are still whole.
    if(macro_name STREQUAL "ZS_END" AND NOT at EQUAL size_${current})
      fail("${current}: the rows end at ${at}, the structure at ${size_${current}}")
    endif()
    set(gen1_text "${gen1_${current}}")
    if(kind STREQUAL "union")
      set(gen1_text "-1")
    endif()
    set(init_text "Field{at, kSize, n}")
    foreach(i IN LISTS inits)
      string(APPEND init_text ",\n          ${i}")
    endforeach()
    string(APPEND types
      "// ${current}: ${size_${current}} bytes")
    if(kind STREQUAL "union")
      string(APPEND types ", a union of its members")
    elseif(gen1_text EQUAL -1)
      string(APPEND types ", no generation-1 layout")
    else()
      string(APPEND types ", ${gen1_text} in generation 1")
    endif()
    string(APPEND types "\nstruct ${current}_layout : Field {\n"
      "    static constexpr std::size_t kSize = ${size_${current}};\n"
      "    static constexpr int kGen1Size = ${gen1_text};\n"
      "${members}"
      "    constexpr explicit ${current}_layout(std::size_t at = 0, std::size_t n = 1) noexcept\n"
      "        : ${init_text} {}\n"
      "    constexpr ${current}_layout operator[](std::size_t i) const noexcept {\n"
      "        return ${current}_layout(offset + i * kSize);\n"
      "    }\n"
      "};\n\n")
    string(APPEND objects "inline constexpr types::${current}_layout ${current}{};\n")
    set(defined_${current} TRUE)
    set(current "")
  elseif(macro_name MATCHES "^(ZF|ZXA|ZA)$")
    list(GET args 0 type)
    list(GET args 1 name)
    list(GET args 2 off)
    if(macro_name STREQUAL "ZF")
      set(cnt 1)
    else()
      list(GET args 4 cnt)
    endif()
    if(NOT DEFINED width_${type})
      fail("${current}.${name}: unknown value type ${type}")
    endif()
    if(off LESS 0)
      continue()
    endif()
    math(EXPR bytes "${width_${type}} * ${cnt}")
    if(NOT macro_name STREQUAL "ZXA")
      place(${name} ${off} ${bytes})
    endif()
    add_member("Field" "{at + ${off}, ${width_${type}}, ${cnt}}" ${name})
  elseif(macro_name MATCHES "^(ZM|ZMA)$")
    list(GET args 0 type)
    list(GET args 1 name)
    list(GET args 2 off)
    set(cnt 1)
    if(macro_name STREQUAL "ZMA")
      list(GET args 4 cnt)
    endif()
    if(NOT defined_${type})
      fail("${current}.${name}: member type ${type} is not declared before it")
    endif()
    math(EXPR bytes "${size_${type}} * ${cnt}")
    place(${name} ${off} ${bytes})
    add_member("types::${type}_layout" "(at + ${off}, ${cnt})" ${name})
  elseif(macro_name STREQUAL "ZSEL")
    list(GET args 1 type)
    list(GET args 2 name)
    list(GET args 3 off)
    if(NOT defined_${type})
      fail("${current}.${name}: union ${type} is not declared before it")
    endif()
    place(${name} ${off} ${size_${type}})
    add_member("types::${type}_layout" "(at + ${off})" ${name})
  elseif(macro_name STREQUAL "ZU_ALT")
    list(GET args 0 type)
    list(GET args 1 name)
    if(NOT defined_${type})
      fail("${current}.${name}: member type ${type} is not declared before it")
    endif()
    if(size_${type} GREATER size_${current})
      fail("${current}.${name}: ${type} is larger than the union")
    endif()
    add_member("types::${type}_layout" "(at)" ${name})
  elseif(macro_name STREQUAL "ZPAD")
    list(GET args 0 name)
    list(GET args 1 bytes)
    set(off ${at})
    place(${name} ${off} ${bytes})
    add_member("Field" "{at + ${off}, 1, ${bytes}}" ${name})
  elseif(macro_name STREQUAL "ZOV")
    # A value inside a member, named again for generation 1's sake.
    list(GET args 0 type)
    list(GET args 1 path)
    list(GET args 2 off)
    string(APPEND checks
      "static_assert(${current}.${path}.offset == ${off} && ${current}.${path}.bytes() == ${width_${type}});\n")
  elseif(macro_name STREQUAL "ZG1")
    # Generation 1 only: no place in the record.
  else()
    fail("unknown row ${row}")
  endif()
endforeach()

if(current)
  fail("${current} is not closed")
endif()

get_filename_component(catalogue_name "${CATALOGUE}" NAME)
set(out "// The binary layouts of the structure catalogue, made by the build from
// ${catalogue_name} (cmake/generators/layout_header.cmake); edit the
// catalogue, not this file. Offsets are generation 2, the suite's native
// layout, counted from the start of the outermost record.
#pragma once

#include <cstddef>

#include \"zarn/layout_fields.hpp\"

namespace zarn::layout {

// The records of a RAW product file (the first holds the product header, the
// second the ingest header, each later one a raw_prod_bhdr and data):
// RAW_RECORD_BYTES of ${raw_record_name}.
inline constexpr std::size_t kRawRecordBytes = ${raw_record_bytes};

namespace types {

${types}} // namespace types

${objects}
${checks}
} // namespace zarn::layout
")

file(WRITE "${OUTPUT}" "${out}")
