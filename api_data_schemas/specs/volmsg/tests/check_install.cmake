# Installs the development files (where the headers and the schema files
# go) into a scratch prefix and checks that a user can include
# <ostrane/volmsg/volume.pb.h> from there and run protoc against the
# installed schema files.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DBUILD_DIR=<dir> -DINCLUDEDIR=<rel> -DDATADIR=<rel> -DCXX=<compiler>
#         -DPROTOC=<exe> -P check_install.cmake

if(DEFINED ENV{TMPDIR})
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(prefix "${tmp_root}/volmsg-install-${tag}")
file(MAKE_DIRECTORY "${prefix}")

function(fail text)
  file(REMOVE_RECURSE "${prefix}")
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component development --prefix "${prefix}"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("install failed: ${err}")
endif()

file(GLOB headers "${prefix}/${INCLUDEDIR}/ostrane/volmsg/*.pb.h")
file(GLOB schemas "${prefix}/${DATADIR}/ostrane/volmsg/*.proto")
list(LENGTH headers n_headers)
list(LENGTH schemas n_schemas)
if(NOT n_headers EQUAL 22 OR NOT n_schemas EQUAL 22)
  fail("installed ${n_headers} headers and ${n_schemas} schema files, expected 22 each")
endif()

file(WRITE "${prefix}/user.cpp"
  "#include <ostrane/volmsg/volume.pb.h>\n"
  "#include <ostrane/volmsg/comp_sweep_config.pb.h>\n"
  "int main() { tzk::pb::input::Volume v; return v.IsInitialized() ? 1 : 0; }\n")
execute_process(
  COMMAND "${CXX}" -std=c++20 -fsyntax-only -I "${prefix}/${INCLUDEDIR}" "${prefix}/user.cpp"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("installed headers do not compile:\n${err}")
endif()

file(WRITE "${prefix}/volume.txt" "radar { location { latitude: 1 longitude: 2 altitude: 3 } tower_height: 4 }\n")
execute_process(
  COMMAND "${PROTOC}" --encode=tzk.pb.input.Volume -I "${prefix}/${DATADIR}/ostrane/volmsg" volume.proto
  INPUT_FILE "${prefix}/volume.txt"
  RESULT_VARIABLE rc OUTPUT_VARIABLE bytes ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("protoc cannot use the installed schema files:\n${err}")
endif()

file(REMOVE_RECURSE "${prefix}")
