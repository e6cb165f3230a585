# The installed suite as its users get it. Installs the build with --prefix
# into a staging folder (DESTDIR) and checks that every file lies under the
# prefix; makes the Debian packages as the target "deb" does, has lintian
# judge them and checks their names, contents and dependencies against what
# the ELF files need; unpacks them into a scratch root (dpkg-deb -x) and
# builds and runs users of the libraries there: through
# find_package(ostrane) for all of them and for one component, and through
# pkg-config for each library on its own; checks that the installed
# libraries define what the installed headers declare; and converts the
# packaged sample with the packaged converter and settings.
# SPDX-License-Identifier: LicenseRef-Ostrane
#
#   cmake -DBUILD_DIR=<dir> -DLIBDIR=<rel> -DINCLUDEDIR=<rel> -DDATADIR=<rel> -DMANDIR=<rel>
#         -DLOCALEDIR=<rel> -DCXX=<c++> -DCC=<cc> -DGENERATOR=<gen> -DPKG_CONFIG=<exe>
#         -DDPKG_DEB=<exe> -DREADELF=<exe> -DNM=<exe> -DLINTIAN=<exe> -DFLAGS=<flags>
#         -DVERSION=<x.y.z> -DLIBRARIES=<lib=package|...> -DCATALOGUED=<lib|...>
#         -DPROGRAM=<cfr2volume or empty> -DSTATIC_RUNTIME=<bool> -DMODEL=<packages.cmake>
#         -DMAKE_PACKAGES=<make_packages.cmake> -DHEADER_PYTHON=<python3> -DHEADER_CHECK=<script>
#         -DCLANG_RESOURCE_DIR=<dir> -DHOST_DEFINED=<name=reason|...> -DCONSUMER=<dir>
#         -P check_install.cmake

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
  set(run_error "${err}" PARENT_SCOPE)
endfunction()

# Every file and link below a folder, relative to it, sorted.
function(list_tree out dir)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" pairs "${LIBRARIES}")
string(REPLACE "|" ";" CATALOGUED "${CATALOGUED}")
string(REPLACE "|" ";" HOST_DEFINED "${HOST_DEFINED}")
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

# 2. The Debian packages, as the target "deb" makes them, and what lintian
# says of them: no error and no warning but those overridden, with a
# reason, in the packages. A build for another prefix than /usr puts its
# libraries in /usr/lib of the packages, where the cross-compiling
# pkg-config does not look: that warning is about such a build, not about
# the packages of the build for /usr.
include("${MODEL}")
set(contact "${ZARN_DEB_MAINTAINER}")
if(contact STREQUAL "")
  set(contact "Install Check <install-check@example.org>")
endif()
set(debs "${work}/debs")
run("making the packages" "${CMAKE_COMMAND}" "-DMODEL=${MODEL}" "-DOUT=${debs}" "-DWORK=${work}/deb-work"
    "-DCONTACT=${contact}" -DCOMPRESSION=gzip -P "${MAKE_PACKAGES}")
if(run_error MATCHES "CMake Warning")
  fail("making the packages warns:\n${run_error}")
endif()
file(REMOVE_RECURSE "${work}/deb-work")
set(deb_version "${ZARN_DEB_VERSION}")
file(GLOB deb_files "${debs}/*.deb")
file(GLOB dbgsym_files "${debs}/debug/*.deb")
set(lintian_options --fail-on error,warning)
if(NOT LIBDIR MATCHES "/")
  list(APPEND lintian_options --suppress-tags pkg-config-unavailable-for-cross-compilation)
endif()
execute_process(COMMAND "${LINTIAN}" ${lintian_options} ${deb_files} ${dbgsym_files}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
  fail("lintian (${rc}):\n${out}${err}")
endif()

set(expected_packages libostrane-dev)
foreach(lib IN LISTS libraries)
  list(APPEND expected_packages ${package_of_${lib}})
endforeach()
if(ZARN_DEB_PACKAGES MATCHES "(^|;)libostrane-l10n(;|$)")
  set(l10n libostrane-l10n)
  list(APPEND expected_packages ${l10n})
else()
  set(l10n "")
endif()
if(PROGRAM)
  list(APPEND expected_packages ${PROGRAM})
endif()
list(SORT expected_packages)

set(packages "")
set(packaged "")
set(problems "")
foreach(deb IN LISTS deb_files)
  run("dpkg-deb -f" "${DPKG_DEB}" -f "${deb}" Package Version Depends Recommends)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${run_output}")
  set(package "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Version: ([^\n]+)" _ "${run_output}")
  set(version "${CMAKE_MATCH_1}")
  set(depends "")
  if(run_output MATCHES "\nDepends: ([^\n]+)")
    set(depends "${CMAKE_MATCH_1}")
  endif()
  set(recommends "")
  if(run_output MATCHES "Recommends: ([^\n]+)")
    set(recommends "${CMAKE_MATCH_1}")
  endif()
  list(APPEND packages ${package})
  if(NOT version STREQUAL deb_version OR NOT version MATCHES "^${VERSION}-")
    list(APPEND problems "${package} has version ${version}, not ${VERSION}-<revision>")
  endif()
  string(REPLACE ", " ";" depends "${depends}")
  set(depends_of_${package} "${depends}")
  set(recommends_of_${package} "${recommends}")
  file(MAKE_DIRECTORY "${work}/control")
  run("dpkg-deb -e" "${DPKG_DEB}" -e "${deb}" "${work}/control/${package}")

  run("dpkg-deb -c" "${DPKG_DEB}" -c "${deb}")
  string(REPLACE "\n" ";" lines "${run_output}")
  set(contents "")
  foreach(line IN LISTS lines)
    # One MATCHES a branch: a second one would clear CMAKE_MATCH_1.
    if(line MATCHES "^[-l].* \\./(usr/share/doc/|usr/share/lintian/overrides/)(.+)$")
      list(APPEND doc_of_${package} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
    elseif(line MATCHES "^l.* \\./usr/(.+) -> .*$")
      list(APPEND contents "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^-.* \\./usr/(.+)$")
      list(APPEND contents "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[-l].* \\./(etc/[^ ]+)( -> .*)?$")
      list(APPEND etc_of_${package} "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[-l].* \\./(.+)$")
      list(APPEND problems "${package} holds ${CMAKE_MATCH_1} outside /usr")
    endif()
  endforeach()
  foreach(f "usr/share/doc/${package}/copyright" "usr/share/doc/${package}/changelog.Debian.gz")
    if(NOT f IN_LIST doc_of_${package})
      list(APPEND problems "${package} lacks ${f}")
    endif()
  endforeach()
  # The manual pages are packaged compressed, the catalogues in the system's
  # catalogue folder: as installed they are plain, in bin/nls.
  list(TRANSFORM contents REPLACE "^(${MANDIR}/.+)\\.gz$" "\\1")
  list(TRANSFORM contents REPLACE "^${LOCALEDIR}/" "bin/nls/")
  set(contents_of_${package} "${contents}")
  list(APPEND packaged ${contents})
  run("unpacking ${package}" "${DPKG_DEB}" -x "${deb}" "${work}/root")
endforeach()
list(SORT packages)
if(NOT packages STREQUAL expected_packages)
  fail("packages made: ${packages}\nexpected: ${expected_packages}")
endif()
foreach(deb IN LISTS dbgsym_files)
  run("dpkg-deb -f" "${DPKG_DEB}" -f "${deb}" Package Depends)
  if(NOT run_output MATCHES "Package: ([^\n]+)-dbgsym\nDepends: ([^\n]+)")
    list(APPEND problems "${deb} is no debug symbol package: ${run_output}")
  elseif(NOT CMAKE_MATCH_2 STREQUAL "${CMAKE_MATCH_1} (= ${deb_version})")
    list(APPEND problems "${CMAKE_MATCH_1}-dbgsym depends on ${CMAKE_MATCH_2}")
  endif()
endforeach()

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

# The suite's packages that an ELF file of the package needs.
function(suite_needs out file)
  run("readelf" "${READELF}" -d -W "${file}")
  set(wanted "")
  foreach(other IN LISTS libraries)
    if(run_output MATCHES "\\(NEEDED\\)[^\n]*\\[lib${other}\\.so\\.")
      list(APPEND wanted "${package_of_${other}} (= ${deb_version})")
    endif()
  endforeach()
  set(${out} "${wanted}" PARENT_SCOPE)
endfunction()

# A library's package holds its runtime file (the link name goes with the
# headers), registers it for the ldconfig trigger, and depends on the
# packages of the libraries that its ELF file needs, the suite's and
# outside ones.
foreach(lib IN LISTS libraries)
  set(package ${package_of_${lib}})
  set(files "${contents_of_${package}}")
  list(FILTER files EXCLUDE REGEX "^${LIBDIR}/lib${lib}\\.so\\.[0-9.]+$")
  list(LENGTH contents_of_${package} n)
  if(files OR NOT n EQUAL 2)
    list(APPEND problems "${package} holds ${contents_of_${package}}")
  endif()
  set(triggers "")
  if(EXISTS "${work}/control/${package}/triggers")
    file(READ "${work}/control/${package}/triggers" triggers)
  endif()
  if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
    list(APPEND problems "${package} has no ldconfig trigger")
  endif()
  if(EXISTS "${work}/control/${package}/postinst" OR EXISTS "${work}/control/${package}/postrm")
    list(APPEND problems "${package} has maintainer scripts")
  endif()
  suite_needs(wanted "${stage}${prefix}/${LIBDIR}/lib${lib}.so")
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
  if(l10n AND lib IN_LIST CATALOGUED AND NOT recommends_of_${package} STREQUAL "${l10n} (= ${deb_version})")
    list(APPEND problems "${package}, whose texts are in ${l10n}, recommends ${recommends_of_${package}}")
  endif()
endforeach()
foreach(lib IN LISTS libraries)
  if(NOT "${package_of_${lib}} (= ${deb_version})" IN_LIST depends_of_libostrane-dev)
    list(APPEND problems "libostrane-dev does not depend on ${package_of_${lib}}")
  endif()
endforeach()
if(l10n AND NOT "${contents_of_${l10n}}" MATCHES "^bin/nls/[^;]+/LC_MESSAGES/ostrane-wr-common-\\.mo")
  list(APPEND problems "${l10n} holds ${contents_of_${l10n}}")
endif()
if(PROGRAM)
  foreach(f "bin/${PROGRAM}" "${MANDIR}/man1/${PROGRAM}.1" "${DATADIR}/ostrane/templates/${PROGRAM}.conf")
    if(NOT f IN_LIST contents_of_${PROGRAM})
      list(APPEND problems "${PROGRAM} lacks ${f}")
    endif()
  endforeach()
  set(etc "etc/ostrane/zarnsnb/${PROGRAM}.conf;etc/ostrane/zarnsnb/sites_map.conf;etc/ostrane/zarnsnb_templates")
  list(SORT etc_of_${PROGRAM})
  if(NOT "${etc_of_${PROGRAM}}" STREQUAL etc)
    list(APPEND problems "${PROGRAM} holds ${etc_of_${PROGRAM}} in /etc, not ${etc}")
  endif()
  set(conffiles "")
  if(EXISTS "${work}/control/${PROGRAM}/conffiles")
    file(READ "${work}/control/${PROGRAM}/conffiles" conffiles)
  endif()
  if(NOT conffiles STREQUAL "/etc/ostrane/zarnsnb/${PROGRAM}.conf\n/etc/ostrane/zarnsnb/sites_map.conf\n")
    list(APPEND problems "${PROGRAM}'s conffiles: ${conffiles}")
  endif()
  suite_needs(wanted "${stage}${prefix}/bin/${PROGRAM}")
  set(ours "${depends_of_${PROGRAM}}")
  list(FILTER ours INCLUDE REGEX "\\(= ")
  if(NOT "${ours}" STREQUAL "${wanted}")
    list(APPEND problems "${PROGRAM} depends on ${ours} of the suite, needs ${wanted}")
  endif()
  # The libraries beneath the program: Debian's shared ones, unless the
  # build takes their static archives.
  set(always "libc6" "libnetcdf[0-9]+")
  set(shared_only "liblz4-1" "libprotobuf-lite[0-9]+" "libnetcdf-c\\+\\+4(-[0-9]+)?" "libboost-program-options[0-9.]+")
  if(STATIC_RUNTIME)
    set(absent ${shared_only})
  else()
    list(APPEND always ${shared_only})
    set(absent "")
  endif()
  foreach(dep IN LISTS always)
    if(NOT "${depends_of_${PROGRAM}}" MATCHES "(^|;)${dep} ")
      list(APPEND problems "${PROGRAM} does not depend on ${dep}: ${depends_of_${PROGRAM}}")
    endif()
  endforeach()
  foreach(dep IN LISTS absent)
    if("${depends_of_${PROGRAM}}" MATCHES "(^|;)${dep} ")
      list(APPEND problems "${PROGRAM}, linked with the static archives, depends on ${dep}")
    endif()
  endforeach()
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
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON ${consumer_options})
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
# shared object needs are among its Requires and Requires.private (and the
# Requires of those, which pkg-config follows), and a program built with
# its flags alone links and runs.
set(pc_env ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${libdir}/pkgconfig")
function(pc_requires out module)
  run("pkg-config ${module}" ${pc_env} "${PKG_CONFIG}" ${ARGN} ${module})
  string(REGEX REPLACE "[ \t]*[<>=][^\n]*" "" list "${run_output}")
  string(REPLACE "\n" ";" list "${list}")
  list(REMOVE_ITEM list "")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()
foreach(lib IN LISTS libraries)
  pc_requires(public_of_${lib} ${lib} --print-requires)
endforeach()
set(project "${work}/pkg-config")
file(MAKE_DIRECTORY "${project}")
set(text "cmake_minimum_required(VERSION 3.25)\nproject(pc_consumers CXX)\nset(CMAKE_CXX_STANDARD 20)\n")
set(problems "")
foreach(lib IN LISTS libraries)
  string(MAKE_C_IDENTIFIER "${lib}" id)
  pc_requires(work_list ${lib} --print-requires --print-requires-private)
  set(requires "")
  list(LENGTH work_list left)
  while(left GREATER 0)
    list(POP_FRONT work_list module)
    list(LENGTH work_list left)
    if(NOT module IN_LIST requires)
      list(APPEND requires ${module})
      if(module IN_LIST libraries)
        list(APPEND work_list ${public_of_${module}})
        list(LENGTH work_list left)
      endif()
    endif()
  endwhile()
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

# 4. What the installed headers declare, the installed libraries define:
# read with the compile commands of the consumer of all libraries.
set(so_files "")
foreach(lib IN LISTS libraries)
  list(APPEND so_files "${libdir}/lib${lib}.so")
endforeach()
run("the installed headers' declarations" "${HEADER_PYTHON}" "${HEADER_CHECK}" --include-root "${usr}/${INCLUDEDIR}"
    --nm "${NM}" --resource-dir "${CLANG_RESOURCE_DIR}" --commands "${work}/cmake/compile_commands.json"
    --probe ${all_probes} --library ${so_files} --host-defined ${HOST_DEFINED})
string(STRIP "${run_output}" header_summary)

# 5. The packaged converter converts the packaged sample with the packaged
# settings; with no settings file its message names the templates' folder,
# which the package makes a link to the packaged templates.
if(PROGRAM)
  set(etc "${work}/root/etc/ostrane")
  set(run_dir "${work}/run")
  file(MAKE_DIRECTORY "${run_dir}/log" "${run_dir}/temp" "${run_dir}/config")
  set(run_env ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "ZARN_CONFIG=${etc}/zarnsnb"
              "ZARN_LOG=${run_dir}/log" "ZARN_TEMP=${run_dir}/temp")
  run("the packaged ${PROGRAM} on the packaged sample" ${run_env} "${usr}/bin/${PROGRAM}"
      -i "${usr}/${DATADIR}/ostrane/${PROGRAM}/sample_ppi_volume.nc" -o "${run_dir}/sample.pb")
  file(SIZE "${run_dir}/sample.pb" bytes)
  if(bytes LESS 1000 OR NOT EXISTS "${run_dir}/log/${PROGRAM}.log")
    fail("the packaged ${PROGRAM} wrote ${bytes} bytes and no log")
  endif()
  file(COPY_FILE "${etc}/zarnsnb/sites_map.conf" "${run_dir}/config/sites_map.conf")
  execute_process(COMMAND ${run_env} "ZARN_CONFIG=${run_dir}/config" "${usr}/bin/${PROGRAM}"
                          -i "${usr}/${DATADIR}/ostrane/${PROGRAM}/sample_ppi_volume.nc" -o "${run_dir}/none.pb"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ_SYMLINK "${etc}/zarnsnb_templates" templates)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "try importing ${PROGRAM}\.conf file from /etc/ostrane/zarnsnb_templates
"
     OR NOT templates STREQUAL "/usr/${DATADIR}/ostrane/templates"
     OR NOT EXISTS "${work}/root${templates}/${PROGRAM}.conf")
    fail("without its settings the packaged ${PROGRAM} (${rc}) says:
${out}${err}
"
         "and /etc/ostrane/zarnsnb_templates links to ${templates}")
  endif()
endif()

file(REMOVE_RECURSE "${work}")
list(LENGTH libraries n)
list(LENGTH packages n_packages)
message(STATUS "${n} libraries installed under their prefix, ${n_packages} Debian packages made and "
               "passed by lintian, used through CMake (all, one component) and pkg-config (each alone); "
               "${header_summary}")
