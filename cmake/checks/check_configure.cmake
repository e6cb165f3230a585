# What the configure refuses or arranges, in scratch builds: a ZARN_ONLY
# selection that leaves out a folder that a selected one links stops it
# and names both; one that leaves out the converter still packages the
# message catalogue, and the base library recommends its package; a build
# for the prefix /usr (the packages') needs ZARN_PACKAGE_CONTACT.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DSOURCE_DIR=<dir> -DCXX=<c++> -DCC=<cc> -DGENERATOR=<gen> -P check_configure.cmake

cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(work "${tmp_root}/ostrane-only-${tag}")

function(configure name only)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${work}/${name}" -G "${GENERATOR}"
                          "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_C_COMPILER=${CC}" -DZARN_BUILD_TESTS=OFF
                          -DZARN_BUILD_BENCHMARKS=OFF "-DZARN_ONLY=${only}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

set(problems "")
# "missing|needing|selection": the base library's folder left out under the
# setup library; the logger's folder under the converter's start-up pieces,
# which read its sources at configure time; the product library's under the
# converter, which links its site map.
foreach(case "user_lib|config_lib|config_lib"
             "qorlog|data_converters/dravel/common|user_lib;data_converters/dravel/common"
             "proddata_lib|data_converters/dravel/cfradials|user_lib;qorlog;pipeopts;api_data_schemas/specs/volmsg;obz_lib;data_converters/dravel/common;data_converters/dravel/cfradials")
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts missing needing)
  configure(case "${parts}")
  if(rc EQUAL 0 OR NOT text MATCHES "ZARN_ONLY leaves out ${missing}, which ${needing} needs")
    list(APPEND problems "ZARN_ONLY=${parts} (${rc}): ${text}")
  endif()
  file(REMOVE_RECURSE "${work}/case")
endforeach()

configure(base user_lib)
set(model "${work}/base/debian/packages.cmake")
if(NOT rc EQUAL 0 OR NOT EXISTS "${model}")
  list(APPEND problems "ZARN_ONLY=user_lib (${rc}): ${text}")
else()
  include("${model}")
  if(NOT ZARN_DEB_PACKAGES STREQUAL "libvuveded-zarn10;libostrane-dev;libostrane-l10n"
     OR NOT ZARN_DEB_libvuveded-zarn10_RECOMMENDS MATCHES "^libostrane-l10n "
     OR NOT ZARN_DEB_libostrane-l10n_COMPONENTS STREQUAL "nls")
    list(APPEND problems "ZARN_ONLY=user_lib packages ${ZARN_DEB_PACKAGES}, "
                         "libvuveded-zarn10 recommends ${ZARN_DEB_libvuveded-zarn10_RECOMMENDS}")
  endif()
endif()
foreach(contact "" "nobody")
  configure(usr user_lib -DCMAKE_INSTALL_PREFIX=/usr "-DZARN_PACKAGE_CONTACT=${contact}")
  if(rc EQUAL 0 OR NOT text MATCHES "ZARN_PACKAGE_CONTACT [^\n]*(is required|is not \"Name <address>\")")
    list(APPEND problems "the prefix /usr with ZARN_PACKAGE_CONTACT \"${contact}\" (${rc}): ${text}")
  endif()
  file(REMOVE_RECURSE "${work}/usr")
endforeach()
file(REMOVE_RECURSE "${work}")
if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "the configure:\n  ${problems}")
endif()
