# The one shape of every library of the suite: zarn_library() and its
# companions zarn_tests(), zarn_benchmarks(), zarn_fuzzers() and
# zarn_catalogue(); zarn_finish() at the end of the top CMakeLists.txt adds
# what spans all libraries (the message catalogues, the CMake package, the
# install, symbol and formatting checks). The installed form (CMake package,
# pkg-config files, Debian packages) is in ZarnPackage.cmake.
# CONTRIBUTING.md shows their use.
# SPDX-License-Identifier: LicenseRef-Ostrane

include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/ZarnPackage.cmake)

set(ZARN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
# The build tree's root/ is laid out as an installation (ZARN_ROOT): the
# catalogues are built into root/bin/nls/<lang>/LC_MESSAGES/.
set(ZARN_BUILD_ROOT ${CMAKE_BINARY_DIR}/root)
set(ZARN_TEXT_DOMAIN "ostrane-wr-common-")

# Namespaces that are not ours, as the Itanium ABI mangles them (std's
# abbreviations, then length and name). A shared library keeps none of their
# symbols exported: its linker version script makes them local.
set(ZARN_FOREIGN_NAMESPACES
  St Sa Sb Ss Si So Sd 5boost 4mpl_ 9__gnu_cxx 6google 4absl 3fmt 6spdlog 6netCDF)
# What may stand before the namespace: plain and nested names, const members,
# local statics, typeinfo, typeinfo names, vtables, VTTs, guard variables,
# thread-local wrappers.
set(ZARN_MANGLED_PREFIXES
  _Z _ZN _ZNK _ZZN _ZZNK _ZTI _ZTIN _ZTS _ZTSN _ZTV _ZTVN _ZTT _ZTTN _ZGVN _ZGVZN _ZGVZNK _ZTHN _ZTWN)

# zarn_library(<name> [STATIC_INTERNAL] [DEFAULT_VISIBILITY] [INTERNAL_TWIN]
#              [SOVERSION <n>] [EXPORT_PREFIX <P>] [DESCRIPTION <text>]
#              SOURCES <file>... [HEADERS <file>...]
#              [PUBLIC_LIBS <lib>...] [PRIVATE_LIBS <lib>...]
#              [FOREIGN_EXPORTS <pattern>...] [TEST_SEAMS <name>...]
#              [PARTS <object-library>...] [INTERNAL_LIBS <lib>...])
#
# A shared library lib<name>.so.<n> (n defaults to 10), also known as
# zarn::<name>: hidden visibility for C and C++ with inlines hidden, src/ as
# private include folder, include/ (or the HEADERS given) installed under
# include/ostrane/<name>/ where the installed include path points, exported
# in the package "ostrane" as its component <name>, described by a
# generated <name>.pc and shipped in the Debian package lib<name><n>.
# EXPORT_PREFIX P generates the header p_export.h (lower case) with P_API,
# P_NOEXCEPT, P_BEGIN_DECLS and P_END_DECLS. Symbols of foreign namespaces
# are kept local; FOREIGN_EXPORTS lists the mangled-name patterns that must
# stay exported although they are (the library's own functions declared in
# a Boost namespace, explicit specializations of a Protocol Buffers
# template). DEFAULT_VISIBILITY is for generated code that carries no
# export marker.
#
# INTERNAL_TWIN also makes <name>_internal, the one way for a library's own
# tests, fuzz targets and benchmarks to reach what the shared library keeps
# hidden (internal functions and headers, and test seams that must not
# ship): a static library of the very objects of lib<name>.so (nothing is
# compiled twice), with src/ as public include folder and the library's
# compile definitions. They name it as their subject,
# zarn_tests(<name>_internal ...), zarn_fuzzers(<name>_internal ...),
# zarn_benchmarks(<name>_internal ...); what else they need comes through
# the options of those calls, never by changing their targets afterwards.
# Nothing else links it, it is never installed, and a program that links it
# must not load lib<name>.so too (that would give it two copies of the
# library's state) unless the twin's entries are meant to take the place of
# the shared library's (the plug-in loader in the antenna tests).
# TEST_SEAMS names the functions (qualified, as c++filt shows them) that
# only tests call: they are declared in src/ without the export marker, and
# the tree's symbol check fails if the shared library exports one.
#
# PARTS names OBJECT libraries, made beside the call from some of the
# library's sources with their own links, whose objects are part of the
# library: a program that needs only a part links the part and loads
# neither the library nor what the rest of it links. A part is compiled
# with the library's settings (visibility, src/, include/, the export
# header) and gives its users include/ and the export header; it must not
# be linked together with the library.
#
# INTERNAL_LIBS: the twin links these instead of PUBLIC_LIBS and
# PRIVATE_LIBS, for tests that put stand-ins of their own in the place of
# libraries the shared one links (the objects stay the same; the stand-ins
# resolve what they leave open).
#
# STATIC_INTERNAL makes a static library of the build tree instead: linked
# privately, never installed; include/ is its public include folder. With
# INTERNAL_TWIN its <name>_internal is the same library with src/ as public
# include folder too, for the tests, benchmarks and fuzz targets of what it
# keeps under src/.
function(zarn_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "STATIC_INTERNAL;DEFAULT_VISIBILITY;INTERNAL_TWIN"
    "SOVERSION;EXPORT_PREFIX;DESCRIPTION"
    "SOURCES;HEADERS;PUBLIC_LIBS;PRIVATE_LIBS;FOREIGN_EXPORTS;TEST_SEAMS;PARTS;INTERNAL_LIBS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zarn_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "zarn_library(${name}): SOURCES missing")
  endif()
  set(src ${CMAKE_CURRENT_SOURCE_DIR})

  if(ARG_STATIC_INTERNAL)
    add_library(${name} STATIC ${ARG_SOURCES})
  else()
    add_library(${name} SHARED ${ARG_SOURCES})
  endif()
  add_library(zarn::${name} ALIAS ${name})
  if(NOT ARG_DEFAULT_VISIBILITY)
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
  endif()
  set_target_properties(${name} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
  if(EXISTS ${src}/src)
    target_include_directories(${name} PRIVATE ${src}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  foreach(part IN LISTS ARG_PARTS)
    get_target_property(part_type ${part} TYPE)
    if(NOT part_type STREQUAL "OBJECT_LIBRARY")
      message(FATAL_ERROR "zarn_library(${name}): the part ${part} is no OBJECT library")
    endif()
    # Linked directly, an object library's objects go into the library.
    target_link_libraries(${name} PRIVATE ${part})
    set_target_properties(${part} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
    if(NOT ARG_DEFAULT_VISIBILITY)
      set_target_properties(${part} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
    endif()
    if(EXISTS ${src}/src)
      target_include_directories(${part} PRIVATE ${src}/src)
    endif()
    if(EXISTS ${src}/include)
      target_include_directories(${part} PUBLIC ${src}/include)
    endif()
  endforeach()
  # The place of the library's folder in ZARN_FOLDERS (0: common and
  # test_support, before them all), for the check of the build order.
  if(NOT ZARN_FOLDER_INDEX)
    set(ZARN_FOLDER_INDEX 0)
  endif()
  set_target_properties(${name} PROPERTIES ZARN_FOLDER_INDEX ${ZARN_FOLDER_INDEX}
    ZARN_LINKS "${ARG_PUBLIC_LIBS};${ARG_PRIVATE_LIBS}")
  set_property(GLOBAL APPEND PROPERTY ZARN_LIBRARIES ${name})

  if(ARG_STATIC_INTERNAL)
    if(EXISTS ${src}/include)
      target_include_directories(${name} PUBLIC ${src}/include)
    endif()
    if(ARG_INTERNAL_TWIN)
      add_library(${name}_internal INTERFACE)
      target_include_directories(${name}_internal INTERFACE ${src}/src)
      target_link_libraries(${name}_internal INTERFACE ${name})
    endif()
    return()
  endif()

  set(installed_include ${CMAKE_INSTALL_INCLUDEDIR}/ostrane/${name})
  if(NOT ARG_SOVERSION)
    set(ARG_SOVERSION 10)
  endif()
  set_target_properties(${name} PROPERTIES
    VERSION ${ARG_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
    SOVERSION ${ARG_SOVERSION}
    EXPORT_NAME ${name})

  # Public headers: the include/ folder as it stands, or the files given.
  if(EXISTS ${src}/include)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${src}/include>)
  endif()
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${installed_include} COMPONENT development)
  elseif(EXISTS ${src}/include)
    install(DIRECTORY ${src}/include/ DESTINATION ${installed_include} COMPONENT development)
  endif()
  if(ARG_EXPORT_PREFIX)
    string(TOLOWER ${ARG_EXPORT_PREFIX} prefix_lower)
    set(export_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_export)
    set(ZARN_EXPORT_LIBRARY ${name})
    set(ZARN_EXPORT_PREFIX ${ARG_EXPORT_PREFIX})
    configure_file(${ZARN_CMAKE_DIR}/templates/export.h.in ${export_dir}/${prefix_lower}_export.h @ONLY)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${export_dir}>)
    foreach(part IN LISTS ARG_PARTS)
      target_include_directories(${part} PUBLIC ${export_dir})
    endforeach()
    install(FILES ${export_dir}/${prefix_lower}_export.h DESTINATION ${installed_include} COMPONENT development)
  endif()
  # Installed, both "message_codes.h" and <ostrane/vuveded-zarn/message_codes.h> work.
  target_include_directories(${name} INTERFACE
    $<INSTALL_INTERFACE:${installed_include}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  # Foreign symbols stay inside the library.
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(globs "")
  foreach(ns IN LISTS ZARN_FOREIGN_NAMESPACES)
    foreach(p IN LISTS ZARN_MANGLED_PREFIXES)
      string(APPEND globs "    ${p}${ns}*;\n")
    endforeach()
  endforeach()
  set(text "{\n")
  if(ARG_FOREIGN_EXPORTS)
    string(APPEND text "  global:\n")
    foreach(p IN LISTS ARG_FOREIGN_EXPORTS)
      string(APPEND text "    ${p};\n")
    endforeach()
  endif()
  string(APPEND text "  local:\n${globs}};\n")
  file(WRITE ${map} "${text}")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})

  # The runtime files make the library's package, the link name goes with
  # the headers; the .pc file and the package component are written by
  # zarn_finish, once every library is known.
  install(TARGETS ${name} EXPORT ostrane-${name}-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${name} NAMELINK_COMPONENT development
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${name})
  set_property(GLOBAL APPEND PROPERTY ZARN_SHARED_LIBRARIES ${name})
  set_property(TARGET ${name} PROPERTY ZARN_FOREIGN_EXPORTS "${ARG_FOREIGN_EXPORTS}")
  set_property(TARGET ${name} PROPERTY ZARN_TEST_SEAMS "${ARG_TEST_SEAMS}")
  set_property(TARGET ${name} PROPERTY ZARN_PUBLIC_LIBS "${ARG_PUBLIC_LIBS}")
  set_property(TARGET ${name} PROPERTY ZARN_PRIVATE_LIBS "${ARG_PRIVATE_LIBS}")
  set_property(TARGET ${name} PROPERTY ZARN_PARTS "${ARG_PARTS}")
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${name} of the ostrane suite")
  endif()
  set_property(TARGET ${name} PROPERTY ZARN_DESCRIPTION "${ARG_DESCRIPTION}")

  if(ARG_INTERNAL_TWIN)
    add_library(${name}_internal STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}>)
    set_target_properties(${name}_internal PROPERTIES LINKER_LANGUAGE CXX ZARN_TWIN_OF ${name})
    target_include_directories(${name}_internal PUBLIC $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_internal PUBLIC $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    if(ARG_INTERNAL_LIBS)
      target_link_libraries(${name}_internal PUBLIC ${ARG_INTERNAL_LIBS} ${ARG_PARTS})
    else()
      target_link_libraries(${name}_internal PUBLIC ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS} ${ARG_PARTS})
    endif()
  endif()
endfunction()

# An executable about a subject (<subject>_<suffix>, or `name`): linked with
# the subject when it is a library, built after it when it is a program.
# Sets `out` to the executable's name.
function(zarn_subject_executable out subject name suffix sources definitions)
  set(exe ${subject}_${suffix})
  if(name)
    set(exe ${name})
  endif()
  add_executable(${exe} ${sources})
  target_compile_definitions(${exe} PRIVATE ${definitions})
  # Test and benchmark code is compiled far more often than it runs, and its
  # GoogleTest templates are the bulk of the build: in Debug it is not
  # optimised (the libraries it drives keep the build type's flags).
  target_compile_options(${exe} PRIVATE $<$<CONFIG:Debug>:-O0>)
  # Coverage is for what the fuzz targets reach, not for the code that
  # drives the libraries.
  if(ZARN_FUZZ)
    target_compile_options(${exe} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  get_target_property(subject_type ${subject} TYPE)
  if(subject_type STREQUAL "EXECUTABLE")
    add_dependencies(${exe} ${subject})
  else()
    target_link_libraries(${exe} PRIVATE ${subject})
  endif()
  set(${out} ${exe} PARENT_SCOPE)
endfunction()

# zarn_tests(<subject> [NAME <exe>] SOURCES <file>... [LIBS <lib>...]
#            [DEFINITIONS <def>...] [DEPENDS <target>...] [HEADER_CHECK <file.c>]
#            [SERIAL <Suite>...])
#
# One GoogleTest executable for a library or program (default name
# <subject>_tests), linked with the subject when it is a library, the test
# support library and GoogleTest; it is built after the subject and the
# catalogues. Each test suite of the executable is one CTest entry
# "<exe>:<Suite>", so that suites run in parallel while every case does not
# pay for a process of its own; a suite whose cases all skip is reported as
# skipped (zarn::test_main). Paths reach the tests as DEFINITIONS; DEPENDS
# names the targets they run or read without linking them (programs, plug-ins,
# the shared library beside its internal twin), built before the tests.
# HEADER_CHECK: a C file including every public C header, compiled as strict
# C11 (-pedantic -Werror), linked with the library and run. SERIAL: suites
# that CTest runs alone (RUN_SERIAL), for those that load the whole machine.
function(zarn_tests subject)
  if(NOT ZARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;HEADER_CHECK" "SOURCES;LIBS;DEFINITIONS;DEPENDS;SERIAL")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zarn_tests(${subject}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  zarn_subject_executable(exe ${subject} "${ARG_NAME}" tests "${ARG_SOURCES}" "${ARG_DEFINITIONS}")
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} zarn::test_support zarn::test_main GTest::gmock GTest::gtest)
  if(ARG_DEPENDS)
    add_dependencies(${exe} ${ARG_DEPENDS})
  endif()
  # Clang reads GoogleTest and GoogleMock precompiled in a third of the time
  # it takes to parse them in every test file (GCC's precompiled headers
  # saved nothing).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${exe} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h$<ANGLE-R>>"
      "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h$<ANGLE-R>>")
  endif()
  add_dependencies(${exe} zarn-nls)

  # The suites are listed once the executable is built, as
  # gtest_discover_tests lists the cases.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    BYPRODUCTS ${suites}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DNAME=${exe} -DOUT=${suites}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} "-DSERIAL=${ARG_SERIAL}"
            -P ${ZARN_CMAKE_DIR}/checks/gtest_suites.cmake
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\nelse()\n"
    "  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})

  if(ARG_HEADER_CHECK)
    get_target_property(subject_type ${subject} TYPE)
    if(subject_type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "zarn_tests(${subject}): HEADER_CHECK needs a library")
    endif()
    # The headers are checked against the shared library, also when the
    # tests link its internal twin.
    get_target_property(library ${subject} ZARN_TWIN_OF)
    if(NOT library)
      set(library ${subject})
    endif()
    add_executable(${library}_header_check ${ARG_HEADER_CHECK})
    set_target_properties(${library}_header_check PROPERTIES
      C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_compile_options(${library}_header_check PRIVATE -pedantic -Werror)
    # Over a library built with Clang's sanitizers a C program needs their
    # C++ runtime too (the vptr checks), which the C++ driver links.
    if(ZARN_SANITIZE AND CMAKE_C_COMPILER_ID STREQUAL "Clang")
      set_target_properties(${library}_header_check PROPERTIES LINKER_LANGUAGE CXX)
    endif()
    target_link_libraries(${library}_header_check PRIVATE ${library})
    add_test(NAME ${library}:HeaderCheck COMMAND ${library}_header_check)
  endif()
endfunction()

# zarn_benchmarks(<subject> [NAME <exe>] SOURCES <file>... [LIBS <lib>...]
#                 [DEFINITIONS <def>...])
#
# One Google Benchmark executable (default <subject>_bench) with the
# library's main; built with everything, never run as a test.
function(zarn_benchmarks subject)
  if(NOT ZARN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME" "SOURCES;LIBS;DEFINITIONS")
  zarn_subject_executable(exe ${subject} "${ARG_NAME}" bench "${ARG_SOURCES}" "${ARG_DEFINITIONS}")
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# The sanitizer settings of libFuzzer runs, as scripts/fuzz sets them: an
# allocation above 1 GiB fails as under a production memory limit, and only
# the leaks of netCDF-C and HDF5 are suppressed.
set(ZARN_FUZZ_ENVIRONMENT
  "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:max_allocation_size_mb=1024"
  "LSAN_OPTIONS=suppressions=${ZARN_CMAKE_DIR}/fuzz/lsan_suppressions.txt:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# zarn_fuzzers(<subject> SOURCES <fuzz/x_fuzz.cpp>... [LIBS <lib>...])
#
# One fuzz target an entry LLVMFuzzerTestOneInput, named after its file.
# With ZARN_FUZZ (Clang) it is a libFuzzer program, listed with its seeds
# (fuzz/corpus/<target>/) and its dictionary (fuzz/<target>.dict, used
# when there is one) in <build>/fuzz_targets.txt for scripts/fuzz; otherwise it
# is linked with a driver that feeds it files. Either way, with the tests,
# the test <target>:Seeds runs it over its seeds, in a TMPDIR of its own
# that must be empty afterwards. Every target links
# zarn::fuzz_scratch: the files it writes go into
# zarn::test::fuzz_scratch_dir(), which is gone when the run ends.
function(zarn_fuzzers subject)
  if(NOT ZARN_BUILD_TESTS AND NOT ZARN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${subject} ${ARG_LIBS} zarn::fuzz_scratch)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${target})
    # The seeds' run has a TMPDIR of its own and fails if it leaves anything.
    set(tmp ${CMAKE_CURRENT_BINARY_DIR}/${target}_tmp)
    set(seeds_script ${ZARN_CMAKE_DIR}/fuzz/run_seeds.cmake)
    if(NOT EXISTS ${corpus})
      message(FATAL_ERROR "zarn_fuzzers(${subject}): no seeds in ${corpus}")
    endif()
    if(ZARN_FUZZ)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set(dict ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${target}.dict)
      set_property(GLOBAL APPEND PROPERTY ZARN_FUZZ_TARGETS
        "${target} $<TARGET_FILE:${target}> ${corpus} ${dict}")
      if(ZARN_BUILD_TESTS)
        # libFuzzer runs each file named once (a directory it would fuzz),
        # with the options and sanitizer settings of scripts/fuzz.
        file(GLOB seeds LIST_DIRECTORIES false CONFIGURE_DEPENDS ${corpus}/*)
        if(NOT seeds)
          # Given no file, libFuzzer would fuzz without end.
          message(FATAL_ERROR "zarn_fuzzers(${subject}): no seeds in ${corpus}")
        endif()
        add_test(NAME ${target}:Seeds
          COMMAND ${CMAKE_COMMAND} -DTMP=${tmp} -P ${seeds_script}
                  $<TARGET_FILE:${target}> -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=4096 ${seeds})
        set_tests_properties(${target}:Seeds PROPERTIES ENVIRONMENT "${ZARN_FUZZ_ENVIRONMENT}")
      endif()
    else()
      target_link_libraries(${target} PRIVATE zarn::fuzz_driver)
      add_test(NAME ${target}:Seeds
        COMMAND ${CMAKE_COMMAND} -DTMP=${tmp} -P ${seeds_script} $<TARGET_FILE:${target}> ${corpus})
    endif()
  endforeach()
endfunction()

# zarn_catalogue(<library> [LANGUAGES <lang>...] [TABLE <file.def>])
#
# The library's nls/<lang>.po (every one in nls/ by default) join the common
# text domain: zarn_finish merges the files of a language with msgcat and
# builds them with msgfmt --check-format. With TABLE, a test checks that the
# message ids of each .po are exactly the translatable texts of the
# library's message table.
function(zarn_catalogue library)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TABLE" "LANGUAGES")
  set(po_files "")
  if(ARG_LANGUAGES)
    foreach(lang IN LISTS ARG_LANGUAGES)
      list(APPEND po_files ${CMAKE_CURRENT_SOURCE_DIR}/nls/${lang}.po)
    endforeach()
  else()
    file(GLOB po_files ${CMAKE_CURRENT_SOURCE_DIR}/nls/*.po)
  endif()
  foreach(po IN LISTS po_files)
    if(NOT EXISTS ${po})
      message(FATAL_ERROR "zarn_catalogue(${library}): ${po} missing")
    endif()
    get_filename_component(lang ${po} NAME_WE)
    set_property(GLOBAL APPEND PROPERTY ZARN_NLS_LANGUAGES ${lang})
    set_property(GLOBAL APPEND PROPERTY ZARN_NLS_${lang} ${po})
  endforeach()
  # Every library of the folder holds these texts (a second build of the
  # same sources too).
  set_property(GLOBAL APPEND PROPERTY ZARN_NLS_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_TABLE AND ZARN_BUILD_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME ${library}:CatalogueMatchesTable
      COMMAND Python3::Interpreter ${ZARN_CMAKE_DIR}/checks/check_catalogue.py
              ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_TABLE} ${po_files})
  endif()
endfunction()

# ZARN_ONLY: the libraries of the folders that the selection leaves out, read
# from their CMakeLists.txt files (the top CMakeLists.txt calls this before
# it adds the folders), so that a selected folder that needs one stops the
# configure with both folders named, instead of failing to compile.
function(zarn_note_left_out_folders)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE list_files ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    foreach(list_file IN LISTS list_files)
      file(STRINGS ${list_file} lines REGEX "^[ \t]*(zarn_library|add_library)\\(")
      foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(zarn_library|add_library)\\([ \t]*([A-Za-z0-9_.+-]+)")
          set_property(GLOBAL PROPERTY ZARN_LEFT_OUT_${CMAKE_MATCH_2} ${folder})
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# The message of a selected folder that needs a library of a left-out one.
function(zarn_left_out_error folder name other)
  message(FATAL_ERROR "ZARN_ONLY leaves out ${other}, which ${folder} needs (it links ${name}): "
                      "add ${other} to ZARN_ONLY")
endfunction()

# zarn_require(<target>...): the targets of other folders that this folder
# reads at configure time (their properties), before zarn_finish checks
# the links.
function(zarn_require)
  file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      get_property(other GLOBAL PROPERTY ZARN_LEFT_OUT_${target})
      if(other)
        zarn_left_out_error(${here} ${target} ${other})
      endif()
      message(FATAL_ERROR "${here} needs the target ${target}, which no folder makes")
    endif()
  endforeach()
endfunction()

# Every target of the selected folders, and every target they link in turn,
# links no library of a folder that ZARN_ONLY leaves out.
function(zarn_check_left_out_links)
  if(NOT ZARN_ONLY)
    return()
  endif()
  set(work "")
  set(dirs "")
  foreach(folder IN LISTS ZARN_FOLDERS)
    list(APPEND dirs "${folder}|${CMAKE_SOURCE_DIR}/${folder}")
  endforeach()
  while(dirs)
    list(POP_FRONT dirs entry)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      list(APPEND work "${folder}|${target}")
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
      list(APPEND dirs "${folder}|${sub}")
    endforeach()
  endwhile()
  set(seen "")
  while(work)
    list(POP_FRONT work entry)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    foreach(item IN LISTS items)
      # Names inside generator expressions count too.
      string(REGEX MATCHALL "[A-Za-z0-9_.+:-]+" names "${item}")
      foreach(name IN LISTS names)
        string(REGEX REPLACE "^zarn::" "" name "${name}")
        if(TARGET ${name})
          get_target_property(aliased ${name} ALIASED_TARGET)
          if(aliased)
            set(name ${aliased})
          endif()
          list(APPEND work "${folder}|${name}")
        else()
          get_property(other GLOBAL PROPERTY ZARN_LEFT_OUT_${name})
          if(other)
            zarn_left_out_error(${folder} ${name} ${other})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()

# Called once at the end of the top CMakeLists.txt.
function(zarn_finish)
  zarn_check_left_out_links()
  zarn_check_folder_order()
  if(ZARN_FUZZ)
    # One line a target: name, program, seeds, dictionary (when it exists).
    get_property(targets GLOBAL PROPERTY ZARN_FUZZ_TARGETS)
    list(JOIN targets "\n" lines)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${lines}\n")
  endif()
  zarn_build_catalogues()
  zarn_install_package()
  if(ZARN_BUILD_TESTS)
    zarn_tree_checks()
  endif()
endfunction()

# ZARN_FOLDERS is in build order: no library links one of a later folder.
function(zarn_check_folder_order)
  get_property(libraries GLOBAL PROPERTY ZARN_LIBRARIES)
  foreach(lib IN LISTS libraries)
    get_target_property(at ${lib} ZARN_FOLDER_INDEX)
    get_target_property(links ${lib} ZARN_LINKS)
    foreach(dep IN LISTS links)
      if(NOT TARGET ${dep})
        continue()
      endif()
      get_target_property(aliased ${dep} ALIASED_TARGET)
      if(aliased)
        set(dep ${aliased})
      endif()
      get_target_property(dep_at ${dep} ZARN_FOLDER_INDEX)
      if(dep_at AND dep_at GREATER at)
        get_target_property(folder ${lib} SOURCE_DIR)
        get_target_property(dep_folder ${dep} SOURCE_DIR)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
        file(RELATIVE_PATH dep_folder ${CMAKE_SOURCE_DIR} ${dep_folder})
        message(FATAL_ERROR "${lib} links ${dep}: ${dep_folder} must come before ${folder} in ZARN_FOLDERS")
      endif()
    endforeach()
  endforeach()
endfunction()

function(zarn_build_catalogues)
  find_program(ZARN_MSGCAT msgcat REQUIRED)
  find_program(ZARN_MSGFMT msgfmt REQUIRED)
  get_property(languages GLOBAL PROPERTY ZARN_NLS_LANGUAGES)
  list(REMOVE_DUPLICATES languages)
  set(mo_files "")
  foreach(lang IN LISTS languages)
    get_property(po_files GLOBAL PROPERTY ZARN_NLS_${lang})
    set(merged ${CMAKE_BINARY_DIR}/nls/${lang}.po)
    set(mo_dir ${ZARN_BUILD_ROOT}/bin/nls/${lang}/LC_MESSAGES)
    set(mo ${mo_dir}/${ZARN_TEXT_DOMAIN}.mo)
    add_custom_command(OUTPUT ${mo}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${mo_dir} ${CMAKE_BINARY_DIR}/nls
      COMMAND ${ZARN_MSGCAT} --use-first -o ${merged} ${po_files}
      COMMAND ${ZARN_MSGFMT} --check-format -o ${mo} ${merged}
      DEPENDS ${po_files}
      COMMENT "Message catalogue ${lang}"
      VERBATIM)
    list(APPEND mo_files ${mo})
    # Where the libraries find the catalogue once installed: in bin/nls of
    # ZARN_ROOT when it is set; without it in the system's catalogue folder,
    # which is the Debian place of a /usr install. The prefix is known only
    # when the install runs.
    install(CODE "
      string(REGEX REPLACE \"/+$\" \"\" zarn_prefix \"\${CMAKE_INSTALL_PREFIX}\")
      if(zarn_prefix STREQUAL \"/usr\")
        set(zarn_nls_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LOCALEDIR}\")
      else()
        set(zarn_nls_dir \"\${CMAKE_INSTALL_PREFIX}/bin/nls\")
      endif()
      file(INSTALL DESTINATION \"\${zarn_nls_dir}/${lang}/LC_MESSAGES\" TYPE FILE FILES \"${mo}\")"
      COMPONENT nls)
  endforeach()
  add_custom_target(zarn-nls ALL DEPENDS ${mo_files})
  set_property(GLOBAL APPEND PROPERTY ZARN_INSTALLED_TARGETS zarn-nls)
endfunction()

# The install, symbol and formatting checks of the whole tree.
function(zarn_tree_checks)
  get_property(libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  find_program(ZARN_NM nm REQUIRED)
  find_program(ZARN_CXXFILT c++filt)
  find_program(ZARN_PKG_CONFIG pkg-config REQUIRED)
  find_program(ZARN_CLANG_FORMAT NAMES clang-format clang-format-14 REQUIRED)

  # One line a library: name|file|mangled patterns it may export|test
  # seams it must not export.
  set(lines "")
  foreach(lib IN LISTS libraries)
    get_target_property(allowed ${lib} ZARN_FOREIGN_EXPORTS)
    get_target_property(seams ${lib} ZARN_TEST_SEAMS)
    if(NOT allowed)
      set(allowed "")
    endif()
    if(NOT seams)
      set(seams "")
    endif()
    list(JOIN allowed "," allowed)
    list(JOIN seams "," seams)
    string(APPEND lines "${lib}|$<TARGET_FILE:${lib}>|${allowed}|${seams}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/checks/libraries.txt CONTENT "${lines}")
  list(JOIN ZARN_FOREIGN_NAMESPACES "|" namespaces)
  list(JOIN ZARN_MANGLED_PREFIXES "|" prefixes)
  add_test(NAME Tree:ExportsNoForeignSymbols
    COMMAND ${CMAKE_COMMAND} -DNM=${ZARN_NM} -DCXXFILT=${ZARN_CXXFILT}
            -DLIST=${CMAKE_BINARY_DIR}/checks/libraries.txt
            "-DNAMESPACES=${namespaces}" "-DPREFIXES=${prefixes}"
            -P ${ZARN_CMAKE_DIR}/checks/check_symbols.cmake)

  zarn_package_checks()
  add_test(NAME Tree:ConfigureChecks
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DCXX=${CMAKE_CXX_COMPILER}
            -DCC=${CMAKE_C_COMPILER} -DGENERATOR=${CMAKE_GENERATOR} -P ${ZARN_CMAKE_DIR}/checks/check_configure.cmake)

  add_test(NAME Tree:Formatting
    COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${ZARN_CLANG_FORMAT} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${ZARN_CMAKE_DIR}/checks/check_format.cmake)
endfunction()
