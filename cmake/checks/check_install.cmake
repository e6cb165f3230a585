# The installed suite as its users get it. Installs the build with --prefix
# into a staging folder (DESTDIR) and checks that every file lies under the
# prefix; makes the Debian packages with CPack and checks their names,
# contents and dependencies; unpacks them into a scratch root (dpkg-deb -x)
# and builds and runs users of the libraries there: through
# find_package(ostrane) for all of them and for one component, and through
# pkg-config for each library on its own.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DBUILD_DIR=<dir> -DLIBDIR=<rel> -DINCLUDEDIR=<rel> -DDATADIR=<rel> -DMANDIR=<rel>
#         -DCXX=<c++> -DCC=<cc> -DGENERATOR=<gen> -DPKG_CONFIG=<exe> -DCPACK=<exe>
#         -DDPKG_DEB=<exe> -DREADELF=<exe> -DFLAGS=<flags> -DVERSION=<x.y.z>
#         -DLIBRARIES=<lib=package|...> -DPROGRAM=<cfr2volume or empty>
#         -DCONSUMER=<dir> -P check_install.cmake

cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp_root "$ENV{TMPDIR}")
else()
  set(tmp_root "/tmp")
endif()
string(RANDOM LENGTH 10 tag)
set(work "${tmp_root}/ostrane-install-${tag}")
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

# Every file and link below a folder, relative to it, sorted.
function(list_tree out dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" pairs "${LIBRARIES}")
set(libraries "")
foreach(pair IN LISTS pairs)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 lib)
  list(GET pair 1 package)
  list(APPEND libraries ${lib})
  set(package_of_${lib} ${package})
endforeach()

# 1. An install with a prefix of its own under DESTDIR: nothing outside it.
set(prefix "/opt/ostrane-check-${tag}")
set(stage "${work}/stage")
run("install" ${CMAKE_COMMAND} -E env "DESTDIR=${stage}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
list_tree(staged "${stage}")
set(outside "")
set(installed "")
string(SUBSTRING "${prefix}/" 1 -1 prefix_rel) # as the staged paths begin
string(LENGTH "${prefix_rel}" prefix_length)
foreach(f IN LISTS staged)
  string(FIND "${f}" "${prefix_rel}" at)
  if(at EQUAL 0)
    string(SUBSTRING "${f}" ${prefix_length} -1 rel)
    list(APPEND installed "${rel}")
  else()
    list(APPEND outside "/${f}")
  endif()
endforeach()
if(outside)
  list(JOIN outside "\n  " outside)
  fail("installed outside the prefix ${prefix}:\n  ${outside}")
endif()

set(expected "")
foreach(lib IN LISTS libraries)
  list(APPEND expected "${LIBDIR}/pkgconfig/${lib}.pc" "${LIBDIR}/cmake/ostrane/ostrane-${lib}.cmake"
       "${LIBDIR}/cmake/ostrane/ostrane-${lib}-targets.cmake" "${LIBDIR}/lib${lib}.so")
endforeach()
list(APPEND expected "${LIBDIR}/cmake/ostrane/ostraneConfig.cmake")
if(PROGRAM)
  list(APPEND expected "bin/${PROGRAM}" "${DATADIR}/ostrane/templates/${PROGRAM}.conf"
       "${DATADIR}/ostrane/templates/sites_map.conf" "${MANDIR}/man1/${PROGRAM}.1"
       "bin/nls/de/LC_MESSAGES/ostrane-wr-common-.mo")
endif()
set(missing "")
foreach(f IN LISTS expected)
  if(NOT f IN_LIST installed)
    list(APPEND missing "${f}")
  endif()
endforeach()
foreach(lib IN LISTS libraries)
  if(NOT IS_DIRECTORY "${stage}${prefix}/${INCLUDEDIR}/ostrane/${lib}")
    list(APPEND missing "${INCLUDEDIR}/ostrane/${lib}/")
  endif()
endforeach()
if(missing)
  fail("not installed: ${missing}")
endif()

# 2. The Debian packages.
set(debs "${work}/debs")
run("cpack" "${CPACK}" --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${debs}")
file(GLOB deb_files "${debs}/*.deb")
set(expected_packages libostrane-dev)
foreach(lib IN LISTS libraries)
  list(APPEND expected_packages ${package_of_${lib}})
endforeach()
if(PROGRAM)
  list(APPEND expected_packages ${PROGRAM})
endif()
list(SORT expected_packages)

set(packages "")
set(packaged "")
set(problems "")
foreach(deb IN LISTS deb_files)
  run("dpkg-deb -f" "${DPKG_DEB}" -f "${deb}" Package Version Depends)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${run_output}")
  set(package "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Version: ([^\n]+)" _ "${run_output}")
  set(version "${CMAKE_MATCH_1}")
  set(depends "")
  if(run_output MATCHES "Depends: ([^\n]+)")
    set(depends "${CMAKE_MATCH_1}")
  endif()
  list(APPEND packages ${package})
  if(NOT version STREQUAL VERSION)
    list(APPEND problems "${package} has version ${version}, not ${VERSION}")
  endif()
  string(REPLACE ", " ";" depends "${depends}")
  set(depends_of_${package} "${depends}")

  run("dpkg-deb -c" "${DPKG_DEB}" -c "${deb}")
  string(REPLACE "\n" ";" lines "${run_output}")
  set(contents "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^-.* \\./usr/(.+)$" OR line MATCHES "^l.* \\./usr/(.+) -> .*$")
      list(APPEND contents "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[-l].* \\./(.+)$")
      list(APPEND problems "${package} holds ${CMAKE_MATCH_1} outside /usr")
    endif()
  endforeach()
  set(contents_of_${package} "${contents}")
  list(APPEND packaged ${contents})
  run("unpacking ${package}" "${DPKG_DEB}" -x "${deb}" "${work}/root")
endforeach()
list(SORT packages)
if(NOT packages STREQUAL expected_packages)
  fail("packages made: ${packages}\nexpected: ${expected_packages}")
endif()

# Every installed file in exactly one package.
list(SORT packaged)
set(twice "${packaged}")
list(REMOVE_DUPLICATES twice)
if(NOT twice STREQUAL packaged)
  list(APPEND problems "a file is in two packages")
endif()
if(NOT packaged STREQUAL installed)
  set(only_installed "${installed}")
  list(REMOVE_ITEM only_installed ${packaged})
  set(only_packaged "${packaged}")
  list(REMOVE_ITEM only_packaged ${installed})
  list(APPEND problems "installed but in no package: ${only_installed}; packaged but not installed: ${only_packaged}")
endif()

# A library's package holds its runtime files, and depends on the packages
# of the suite's libraries it needs, and on outside ones (dpkg-shlibdeps).
foreach(lib IN LISTS libraries)
  set(package ${package_of_${lib}})
  set(files "${contents_of_${package}}")
  list(FILTER files EXCLUDE REGEX "^${LIBDIR}/lib${lib}\\.so\\.[0-9.]+$")
  list(LENGTH contents_of_${package} n)
  if(files OR NOT n EQUAL 2)
    list(APPEND problems "${package} holds ${contents_of_${package}}")
  endif()
  run("readelf" "${READELF}" -d -W "${stage}${prefix}/${LIBDIR}/lib${lib}.so")
  set(wanted "")
  foreach(other IN LISTS libraries)
    if(run_output MATCHES "\\(NEEDED\\)[^\n]*\\[lib${other}\\.so\\.")
      list(APPEND wanted "${package_of_${other}} (= ${VERSION})")
    endif()
  endforeach()
  set(ours "${depends_of_${package}}")
  list(FILTER ours INCLUDE REGEX "\\(= ")
  list(SORT ours)
  list(SORT wanted)
  if(NOT ours STREQUAL wanted)
    list(APPEND problems "${package} depends on ${ours} of the suite, needs ${wanted}")
  endif()
  if(NOT "${depends_of_${package}}" MATCHES "(^|;)libc6( |;|$)")
    list(APPEND problems "${package} lacks the outside dependencies: ${depends_of_${package}}")
  endif()
endforeach()
foreach(lib IN LISTS libraries)
  if(NOT "${package_of_${lib}} (= ${VERSION})" IN_LIST depends_of_libostrane-dev)
    list(APPEND problems "libostrane-dev does not depend on ${package_of_${lib}}")
  endif()
endforeach()
if(PROGRAM)
  foreach(f "bin/${PROGRAM}" "${MANDIR}/man1/${PROGRAM}.1" "${DATADIR}/ostrane/templates/${PROGRAM}.conf"
            "bin/nls/de/LC_MESSAGES/ostrane-wr-common-.mo")
    if(NOT f IN_LIST contents_of_${PROGRAM})
      list(APPEND problems "${PROGRAM} lacks ${f}")
    endif()
  endforeach()
  if(NOT "${depends_of_${PROGRAM}}" MATCHES "(^|;)libc6( |;|$)")
    list(APPEND problems "${PROGRAM} lacks the outside dependencies: ${depends_of_${PROGRAM}}")
  endif()
endif()
if(problems)
  list(JOIN problems "\n  " problems)
  fail("the Debian packages:\n  ${problems}")
endif()

# 3. Users of the unpacked packages.
set(usr "${work}/root/usr")
set(libdir "${usr}/${LIBDIR}")
# A prefix outside the loader's paths: the linker and the loader find the
# libraries that others need through LD_LIBRARY_PATH, as users are told to.
set(env_lib ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}")
separate_arguments(flag_list UNIX_COMMAND "${FLAGS}")

# Probes: every installed header of a library, included the way its users
# include them, one translation unit a library; consumer_libraries.h says
# which libraries a consumer uses.
set(probes "${work}/probes")
file(MAKE_DIRECTORY "${probes}/all")
function(write_config dir)
  set(text "// The libraries the consumer uses.\n")
  foreach(lib IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "${lib}" id)
    string(TOUPPER "${id}" id)
    string(APPEND text "#define HAS_${id} 1\n")
  endforeach()
  file(WRITE "${dir}/consumer_libraries.h" "${text}")
endfunction()
write_config("${probes}/all" ${libraries})
set(all_probes "")
foreach(lib IN LISTS libraries)
  set(dir "${usr}/${INCLUDEDIR}/ostrane/${lib}")
  file(GLOB_RECURSE headers RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.hpp")
  list(SORT headers)
  set(text "// Every installed header of ${lib}.\n")
  foreach(h IN LISTS headers)
    string(APPEND text "#include \"${h}\"\n")
  endforeach()
  string(MAKE_C_IDENTIFIER "${lib}" id)
  string(APPEND text "int probe_${id}() { return 0; }\n")
  file(WRITE "${probes}/probe_${id}.cpp" "${text}")
  list(APPEND all_probes "${probes}/probe_${id}.cpp")
endforeach()

# Through the CMake package: every library; lists cross the command line
# with "|".
function(consumer name config_dir mode probe_files)
  list(JOIN probe_files "|" probe_bars)
  list(JOIN ARGN "|" library_bars)
  run("configuring the ${name} consumer" ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${work}/${name}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${usr}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_C_COMPILER=${CC}"
      "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DZARN_CONSUMER_MODE=${mode}"
      "-DZARN_LIBRARIES=${library_bars}" "-DCONFIG_DIR=${config_dir}" "-DPROBES=${probe_bars}"
      ${consumer_options})
  run("building the ${name} consumer" ${CMAKE_COMMAND} --build "${work}/${name}" --parallel 2)
  run("running the ${name} consumer" ${env_lib} "${work}/${name}/consumer")
endfunction()
set(consumer_options "")
consumer(cmake "${probes}/all" all "${all_probes}" ${libraries})

# One component: zarn::obz needs Boost and nothing else, so the other
# outside packages are made unfindable.
if("obz" IN_LIST libraries)
  file(MAKE_DIRECTORY "${probes}/obz")
  write_config("${probes}/obz" obz)
  set(consumer_options "")
  foreach(p Protobuf X11 spdlog fmt PkgConfig ZLIB LAPACK GIF)
    list(APPEND consumer_options "-DCMAKE_DISABLE_FIND_PACKAGE_${p}=ON")
  endforeach()
  consumer(component "${probes}/obz" components "${probes}/probe_obz.cpp" obz)
endif()

# Through pkg-config, each library on its own: the suite's libraries its
# shared object needs are among its Requires and Requires.private, and a
# program built with its flags alone links and runs.
set(pc_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig")
set(project "${work}/pkg-config")
file(MAKE_DIRECTORY "${project}")
set(text "cmake_minimum_required(VERSION 3.25)\nproject(pc_consumers CXX)\nset(CMAKE_CXX_STANDARD 20)\n")
set(problems "")
foreach(lib IN LISTS libraries)
  string(MAKE_C_IDENTIFIER "${lib}" id)
  run("pkg-config ${lib}" ${pc_env} "${PKG_CONFIG}" --print-requires --print-requires-private ${lib})
  string(REGEX REPLACE "[ \t]*[<>=][^\n]*" "" requires "${run_output}")
  string(REPLACE "\n" ";" requires "${requires}")
  run("readelf" "${READELF}" -d -W "${libdir}/lib${lib}.so")
  foreach(other IN LISTS libraries)
    if(run_output MATCHES "\\(NEEDED\\)[^\n]*\\[lib${other}\\.so\\." AND NOT other IN_LIST requires)
      list(APPEND problems "${lib}.pc does not require ${other}, which lib${lib}.so needs")
    endif()
  endforeach()
  run("pkg-config ${lib}" ${pc_env} "${PKG_CONFIG}" --cflags ${lib})
  string(STRIP "${run_output}" cflags)
  run("pkg-config ${lib}" ${pc_env} "${PKG_CONFIG}" --libs ${lib})
  string(STRIP "${run_output}" libs)
  file(MAKE_DIRECTORY "${project}/${id}")
  write_config("${project}/${id}" ${lib})
  string(APPEND text
    "add_executable(use_${id} \"${CONSUMER}/main.cpp\" \"${probes}/probe_${id}.cpp\")\n"
    "target_include_directories(use_${id} PRIVATE \"${project}/${id}\")\n"
    "separate_arguments(cflags UNIX_COMMAND [==[${cflags}]==])\n"
    "separate_arguments(libs UNIX_COMMAND [==[${libs}]==])\n"
    "target_compile_options(use_${id} PRIVATE \${cflags})\n"
    "target_link_libraries(use_${id} PRIVATE \${libs})\n")
endforeach()
if(problems)
  list(JOIN problems "\n  " problems)
  fail("pkg-config files:\n  ${problems}")
endif()
file(WRITE "${project}/CMakeLists.txt" "${text}")
run("configuring the pkg-config consumers" ${CMAKE_COMMAND} -S "${project}" -B "${project}/build" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the pkg-config consumers" ${env_lib} ${CMAKE_COMMAND} --build "${project}/build" --parallel 2)
foreach(lib IN LISTS libraries)
  string(MAKE_C_IDENTIFIER "${lib}" id)
  run("running the consumer of ${lib} built through pkg-config" ${env_lib} "${project}/build/use_${id}")
endforeach()

file(REMOVE_RECURSE "${work}")
list(LENGTH libraries n)
list(LENGTH packages n_packages)
message(STATUS "${n} libraries installed under their prefix, ${n_packages} Debian packages made, "
               "and used through CMake (all, one component) and pkg-config (each alone)")
