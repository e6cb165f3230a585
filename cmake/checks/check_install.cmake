# Installs the build into a temporary staging folder (DESTDIR), checks the
# layout, and builds and runs a small user of the installed libraries twice:
# through find_package(ostrane) and through pkg-config.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DBUILD_DIR=<dir> -DPREFIX=<prefix> -DLIBDIR=<rel> -DINCLUDEDIR=<rel>
#         -DSYSCONFDIR=<abs> -DCXX=<c++> -DCC=<cc> -DGENERATOR=<gen> -DPKG_CONFIG=<exe>
#         -DFLAGS=<flags> -DLIBRARIES=<a;b> -DCONSUMER=<dir> -P check_install.cmake

cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(work "${tmp_root}/ostrane-install-${tag}")
set(stage "${work}/stage")
set(root "${stage}${PREFIX}")
file(MAKE_DIRECTORY "${work}")

function(fail text)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "${text}")
endfunction()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${what} failed (${rc}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}" ${CMAKE_COMMAND} --install "${BUILD_DIR}")

# The layout every library shares.
set(missing "")
foreach(lib IN LISTS LIBRARIES)
  file(GLOB so "${root}/${LIBDIR}/lib${lib}.so.*")
  if(NOT so)
    list(APPEND missing "${LIBDIR}/lib${lib}.so.*")
  endif()
  if(NOT EXISTS "${root}/${LIBDIR}/pkgconfig/${lib}.pc")
    list(APPEND missing "${LIBDIR}/pkgconfig/${lib}.pc")
  endif()
  if(NOT IS_DIRECTORY "${root}/${INCLUDEDIR}/ostrane/${lib}")
    list(APPEND missing "${INCLUDEDIR}/ostrane/${lib}/")
  endif()
endforeach()
foreach(f "${root}/${LIBDIR}/cmake/ostrane/ostraneConfig.cmake"
          "${root}/${LIBDIR}/cmake/ostrane/ostrane-targets.cmake")
  if(NOT EXISTS "${f}")
    list(APPEND missing "${f}")
  endif()
endforeach()
# Templates under the system configuration folder (/etc for a /usr prefix).
if(EXISTS "${BUILD_DIR}/data_converters/dravel/cfradials/cfr2volume")
  if(NOT EXISTS "${stage}${SYSCONFDIR}/ostrane/zarnsnb_templates/cfr2volume.conf")
    list(APPEND missing "${SYSCONFDIR}/ostrane/zarnsnb_templates/cfr2volume.conf")
  endif()
endif()
if(missing)
  fail("not installed: ${missing}")
endif()

# Probes: every installed header of a library, included the way its users
# include them, one translation unit a library.
set(probes "${work}/probes")
file(MAKE_DIRECTORY "${probes}")
set(config "// The libraries the consumer uses.\n")
foreach(lib IN LISTS LIBRARIES)
  string(MAKE_C_IDENTIFIER "${lib}" id)
  string(TOUPPER "${id}" id)
  string(APPEND config "#define HAS_${id} 1\n")
endforeach()
file(WRITE "${probes}/consumer_libraries.h" "${config}")
foreach(lib IN LISTS LIBRARIES)
  set(dir "${root}/${INCLUDEDIR}/ostrane/${lib}")
  file(GLOB_RECURSE headers RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.hpp")
  list(SORT headers)
  set(text "// Every installed header of ${lib}.\n")
  foreach(h IN LISTS headers)
    string(APPEND text "#include \"${h}\"\n")
  endforeach()
  string(MAKE_C_IDENTIFIER "${lib}" id)
  string(APPEND text "int probe_${id}() { return 0; }\n")
  file(WRITE "${probes}/probe_${id}.cpp" "${text}")
endforeach()

set(env_run ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${root}/${LIBDIR}")
separate_arguments(flag_list UNIX_COMMAND "${FLAGS}")

# Through the CMake package; the list crosses the command line with "|".
list(JOIN LIBRARIES "|" library_bars)
run("configuring the consumer" ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${work}/cmake-build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${root}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_C_COMPILER=${CC}"
    "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    "-DZARN_LIBRARIES=${library_bars}" "-DPROBE_DIR=${probes}")
run("building the consumer" ${CMAKE_COMMAND} --build "${work}/cmake-build")
run("running the consumer built through CMake" ${env_run} "${work}/cmake-build/consumer")

# Through pkg-config.
run("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${root}/${LIBDIR}/pkgconfig"
    "${PKG_CONFIG}" --cflags --libs ${LIBRARIES})
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_list UNIX_COMMAND "${pc_flags}")
file(GLOB probe_sources "${probes}/*.cpp")
run("building the consumer through pkg-config" "${CXX}" -std=c++20 ${flag_list} -I "${probes}" "${CONSUMER}/main.cpp"
    ${probe_sources} -o "${work}/consumer-pc" ${pc_list})
run("running the consumer built through pkg-config" ${env_run} "${work}/consumer-pc")

file(REMOVE_RECURSE "${work}")
list(LENGTH LIBRARIES n)
message(STATUS "${n} libraries installed and used through CMake and pkg-config")
