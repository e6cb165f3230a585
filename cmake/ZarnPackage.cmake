# The installed form of the suite: the CMake package "ostrane" with one
# component a library, a pkg-config file a library, and the Debian packages
# made by CPack (one runtime package a library named after its soname, one
# -dev package, one for cfr2volume). zarn_library() records what a library
# links; zarn_finish() calls zarn_install_package() once every library is
# known; the top CMakeLists.txt ends with zarn_debian_packages().
# SPDX-License-Identifier: LicenseRef-Ostrane

# zarn_outside_dependency(<target> [FIND <args>] [PKG_MODULE "<PREFIX> <module>"]
#                         [PKG <module>] [DEV <debian-package>...])
#
# A dependency from outside the suite that a library links: how a user of
# the installed package finds it (find_dependency arguments, or a
# pkg-config module as "<PREFIX> <module>" giving PkgConfig::<PREFIX>), its
# pkg-config module for the generated .pc files, and the Debian packages
# that the -dev package needs for both. A library linking another outside
# target adds a row; a plain library name (m, dl) needs none.
function(zarn_outside_dependency target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FIND;PKG_MODULE;PKG" "DEV")
  set_property(GLOBAL PROPERTY ZARN_DEP_FIND_${target} "${ARG_FIND}")
  set_property(GLOBAL PROPERTY ZARN_DEP_PKG_MODULE_${target} "${ARG_PKG_MODULE}")
  set_property(GLOBAL PROPERTY ZARN_DEP_PKG_${target} "${ARG_PKG}")
  set_property(GLOBAL PROPERTY ZARN_DEP_DEV_${target} "${ARG_DEV}")
  set_property(GLOBAL PROPERTY ZARN_DEP_KNOWN_${target} TRUE)
endfunction()

zarn_outside_dependency(Boost::headers FIND "Boost 1.74" DEV libboost-dev)
zarn_outside_dependency(spdlog::spdlog FIND spdlog PKG spdlog DEV libspdlog-dev)
zarn_outside_dependency(fmt::fmt FIND fmt PKG fmt DEV libfmt-dev)
zarn_outside_dependency(protobuf::libprotobuf FIND Protobuf PKG protobuf DEV libprotobuf-dev)
zarn_outside_dependency(PkgConfig::POPT PKG_MODULE "POPT popt" PKG popt DEV libpopt-dev pkgconf)
zarn_outside_dependency(PkgConfig::TIRPC PKG_MODULE "TIRPC libtirpc" PKG libtirpc DEV libtirpc-dev pkgconf)
zarn_outside_dependency(X11::X11 FIND X11 PKG x11 DEV libx11-dev)
zarn_outside_dependency(X11::Xmu FIND X11 PKG xmu DEV libxmu-dev)
zarn_outside_dependency(ZLIB::ZLIB FIND ZLIB PKG zlib DEV zlib1g-dev)
zarn_outside_dependency(LAPACK::LAPACK FIND LAPACK PKG lapack DEV liblapack-dev)
zarn_outside_dependency(GIF::GIF FIND GIF PKG libgif DEV libgif-dev)

# The Debian name of a library's runtime package: the soname without ".so",
# underscores as hyphens, a hyphen before the version when the name ends in
# a digit (libqorlog_c.so.10 gives libqorlog-c10).
function(zarn_debian_library_package out lib)
  get_target_property(soversion ${lib} SOVERSION)
  string(TOLOWER "lib${lib}" base)
  string(REPLACE "_" "-" base "${base}")
  if(base MATCHES "[0-9]$")
    string(APPEND base "-")
  endif()
  set(${out} "${base}${soversion}" PARENT_SCOPE)
endfunction()

# What a shared library of the suite links, sorted for its .pc file and its
# package component (in the caller's scope, each a list):
#   zarn_suite_public, zarn_suite_private     the suite's shared libraries
#   zarn_outside_public, zarn_outside_private targets with a row above
#   zarn_plain_private                        other link items, as -l flags
# An internal static or interface library of the build tree is linked into
# the library: what it links counts as linked privately. For a program
# (SUITE_ONLY) only the suite's libraries are sorted out.
function(zarn_sort_link_items lib)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "SUITE_ONLY" "" "")
  get_property(shared GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  if(ARG_SUITE_ONLY)
    set(public "")
    get_target_property(private ${lib} LINK_LIBRARIES)
  else()
    get_target_property(public ${lib} ZARN_PUBLIC_LIBS)
    get_target_property(private ${lib} ZARN_PRIVATE_LIBS)
  endif()
  if(NOT private)
    set(private "")
  endif()
  set(work "")
  foreach(item IN LISTS public)
    list(APPEND work "PUBLIC|${item}")
  endforeach()
  foreach(item IN LISTS private)
    list(APPEND work "PRIVATE|${item}")
  endforeach()
  foreach(kind suite_public suite_private outside_public outside_private plain_private)
    set(${kind} "")
  endforeach()
  set(seen "")
  while(TRUE)
    list(LENGTH work left)
    if(left EQUAL 0)
      break()
    endif()
    list(POP_FRONT work entry)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} scope)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${entry}" ${bar} -1 item)
    string(TOLOWER "${scope}" scope)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item STREQUAL "" OR "${scope}|${item}" IN_LIST seen)
      continue()
    endif()
    if(item MATCHES "\\$<")
      if(ARG_SUITE_ONLY)
        continue()
      endif()
      message(FATAL_ERROR "zarn_library(${lib}): cannot name ${item} for pkg-config")
    endif()
    list(APPEND seen "${scope}|${item}")
    # Imported targets are seen only in the folder that found them: a row
    # is what names one here.
    get_property(known GLOBAL PROPERTY ZARN_DEP_KNOWN_${item})
    if(known)
      if(NOT ARG_SUITE_ONLY)
        list(APPEND outside_${scope} ${item})
      endif()
    elseif(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(item IN_LIST shared)
        list(APPEND suite_${scope} ${item})
      elseif(imported AND NOT ARG_SUITE_ONLY)
        message(FATAL_ERROR "zarn_library(${lib}): the outside dependency ${item} has no row "
                            "(zarn_outside_dependency in cmake/ZarnPackage.cmake)")
      elseif(imported)
        continue()
      else()
        get_target_property(inner ${item} INTERFACE_LINK_LIBRARIES)
        if(inner)
          foreach(x IN LISTS inner)
            list(APPEND work "PRIVATE|${x}")
          endforeach()
        endif()
      endif()
    elseif(ARG_SUITE_ONLY)
      continue()
    elseif(item MATCHES "::")
      message(FATAL_ERROR "zarn_library(${lib}): the outside dependency ${item} has no row "
                          "(zarn_outside_dependency in cmake/ZarnPackage.cmake)")
    elseif(item MATCHES "^-")
      list(APPEND plain_private "${item}")
    elseif(IS_ABSOLUTE "${item}")
      get_filename_component(file "${item}" NAME)
      if(NOT file MATCHES "^lib(.+)\\.(so|a)(\\..*)?$")
        message(FATAL_ERROR "zarn_library(${lib}): cannot name ${item} for pkg-config")
      endif()
      list(APPEND plain_private "-l${CMAKE_MATCH_1}")
    else()
      list(APPEND plain_private "-l${item}")
    endif()
  endwhile()
  list(REMOVE_ITEM suite_private ${lib} ${suite_public})
  list(REMOVE_ITEM outside_private ${outside_public})
  foreach(kind suite_public suite_private outside_public outside_private plain_private)
    list(REMOVE_DUPLICATES ${kind})
    set(zarn_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
endfunction()

# The suite's libraries that a program or library linking <direct> is
# linked with: those, and what each of them links publicly, all the way
# down (as CMake puts them on the link line, and so among the NEEDED).
# Needs the ZARN_SUITE_PUBLIC property of every library (zarn_install_package).
function(zarn_link_closure out)
  set(closure "")
  set(work ${ARGN})
  while(TRUE)
    list(LENGTH work left)
    if(left EQUAL 0)
      break()
    endif()
    list(POP_FRONT work lib)
    if(lib IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${lib})
    get_target_property(public ${lib} ZARN_SUITE_PUBLIC)
    if(public)
      list(APPEND work ${public})
    endif()
  endwhile()
  set(${out} "${closure}" PARENT_SCOPE)
endfunction()

# The pkg-config modules of outside targets (those without one are left
# out: Boost has no .pc file).
function(zarn_pkg_modules out)
  set(modules "")
  foreach(dep IN LISTS ARGN)
    get_property(pkg GLOBAL PROPERTY ZARN_DEP_PKG_${dep})
    if(pkg)
      list(APPEND modules ${pkg})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# The lines that find one outside target in a component file of the
# package; a failure leaves the file with the package not found.
function(zarn_find_lines out dep)
  get_property(find GLOBAL PROPERTY ZARN_DEP_FIND_${dep})
  get_property(module GLOBAL PROPERTY ZARN_DEP_PKG_MODULE_${dep})
  set(text "")
  if(find)
    string(APPEND text "find_dependency(${find})\n")
  endif()
  if(module)
    separate_arguments(module)
    list(POP_FRONT module prefix)
    string(APPEND text
      "if(NOT TARGET PkgConfig::${prefix})\n"
      "  find_dependency(PkgConfig)\n"
      "  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})\n"
      "  if(NOT ${prefix}_FOUND)\n"
      "    set(ostrane_NOT_FOUND_MESSAGE \"pkg-config module ${module} not found\")\n"
      "    set(ostrane_FOUND FALSE)\n"
      "    return()\n"
      "  endif()\n"
      "endif()\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The .pc file, the CMake package with one component file a library, and
# their installation.
function(zarn_install_package)
  set(destination ${CMAKE_INSTALL_LIBDIR}/cmake/ostrane)
  get_property(libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    message(FATAL_ERROR "zarn_install_package: CMAKE_INSTALL_LIBDIR must be relative to the prefix")
  endif()
  file(RELATIVE_PATH ZARN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" ZARN_PC_TO_PREFIX "${ZARN_PC_TO_PREFIX}")
  set(dev_depends "")
  foreach(lib IN LISTS libraries)
    zarn_sort_link_items(${lib})
    set_property(TARGET ${lib} PROPERTY ZARN_SUITE_PUBLIC ${zarn_suite_public})
    set_property(TARGET ${lib} PROPERTY ZARN_SUITE_DIRECT ${zarn_suite_public} ${zarn_suite_private})

    # pkg-config: Requires what users of the headers need too,
    # Requires.private what the library links inside.
    zarn_pkg_modules(outside_public ${zarn_outside_public})
    zarn_pkg_modules(outside_private ${zarn_outside_private})
    list(REMOVE_ITEM outside_private ${outside_public})
    list(JOIN zarn_suite_public " " suite_public)
    list(JOIN zarn_suite_private " " suite_private)
    list(JOIN outside_public " " outside_public)
    list(JOIN outside_private " " outside_private)
    string(STRIP "${suite_public} ${outside_public}" ZARN_PC_REQUIRES)
    string(STRIP "${suite_private} ${outside_private}" ZARN_PC_REQUIRES_PRIVATE)
    list(JOIN zarn_plain_private " " ZARN_PC_LIBS_PRIVATE)
    set(ZARN_PC_NAME ${lib})
    get_target_property(ZARN_PC_DESCRIPTION ${lib} ZARN_DESCRIPTION)
    configure_file(${ZARN_CMAKE_DIR}/templates/library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

    # The component file: the suite's libraries it links first (their
    # imported targets are named in its own), then its outside
    # dependencies, then its targets.
    string(CONCAT text "# zarn::${lib} of the ostrane package, and what it needs.\n"
                       "# SPDX-License-Identifier: LicenseRef-Ostrane\n"
                       "if(TARGET zarn::${lib})\n  return()\nendif()\n")
    foreach(dep IN LISTS zarn_suite_public zarn_suite_private)
      string(APPEND text "include(\"\${CMAKE_CURRENT_LIST_DIR}/ostrane-${dep}.cmake\")\n"
                         "if(NOT TARGET zarn::${dep})\n  return()\nendif()\n")
    endforeach()
    foreach(dep IN LISTS zarn_outside_public)
      zarn_find_lines(lines ${dep})
      string(APPEND text "${lines}")
    endforeach()
    string(APPEND text "include(\"\${CMAKE_CURRENT_LIST_DIR}/ostrane-${lib}-targets.cmake\")\n")
    file(WRITE ${CMAKE_BINARY_DIR}/cmake/ostrane-${lib}.cmake "${text}")
    install(FILES ${CMAKE_BINARY_DIR}/cmake/ostrane-${lib}.cmake DESTINATION ${destination} COMPONENT development)
    install(EXPORT ostrane-${lib}-targets NAMESPACE zarn:: FILE ostrane-${lib}-targets.cmake
            DESTINATION ${destination} COMPONENT development)

    # What the -dev package needs for the headers, pkg-config and CMake.
    foreach(dep IN LISTS zarn_outside_public zarn_outside_private)
      get_property(dev GLOBAL PROPERTY ZARN_DEP_DEV_${dep})
      list(APPEND dev_depends ${dev})
    endforeach()
  endforeach()
  # The runtime packages depend on the packages of every library they are
  # linked with.
  foreach(lib IN LISTS libraries)
    get_target_property(direct ${lib} ZARN_SUITE_DIRECT)
    if(NOT direct)
      set(direct "")
    endif()
    zarn_link_closure(linked ${direct})
    set_property(TARGET ${lib} PROPERTY ZARN_SUITE_DEPENDENCIES ${linked})
  endforeach()
  list(REMOVE_DUPLICATES dev_depends)
  list(SORT dev_depends)
  set_property(GLOBAL PROPERTY ZARN_DEV_DEPENDS ${dev_depends})

  list(JOIN libraries " " ZARN_PACKAGE_COMPONENTS)
  configure_package_config_file(${ZARN_CMAKE_DIR}/templates/ostraneConfig.cmake.in
    ${CMAKE_BINARY_DIR}/cmake/ostraneConfig.cmake INSTALL_DESTINATION ${destination})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/ostraneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/ostraneConfig.cmake ${CMAKE_BINARY_DIR}/cmake/ostraneConfigVersion.cmake
          DESTINATION ${destination} COMPONENT development)
endfunction()

# The Debian packages, made with "cpack -G DEB" in the build folder: one
# runtime package a library (lib<name><soversion>), libostrane-dev with the
# headers, the CMake package, the pkg-config files and the schema files,
# and cfr2volume with its templates, sample, manual page and the message
# catalogues. Dependencies on outside packages come from dpkg-shlibdeps,
# those between the suite's packages are stated (exact version). A macro:
# CPack reads the variables of the top directory.
macro(zarn_debian_packages)
  set(ZARN_PACKAGE_CONTACT "Ostrane maintainers <ostrane@localhost>" CACHE STRING
      "Maintainer of the Debian packages (name and address)")
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME ostrane)
  set(CPACK_PACKAGE_VENDOR "Ostrane")
  set(CPACK_PACKAGE_CONTACT "${ZARN_PACKAGE_CONTACT}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)

  get_property(zarn_pkg_libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  # dpkg-shlibdeps looks for the suite's own libraries in the build tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
  set(CPACK_COMPONENTS_ALL development)
  foreach(zarn_pkg_lib IN LISTS zarn_pkg_libraries)
    string(TOUPPER "${zarn_pkg_lib}" zarn_pkg_up)
    zarn_debian_library_package(zarn_pkg_name ${zarn_pkg_lib})
    get_target_property(zarn_pkg_dir ${zarn_pkg_lib} BINARY_DIR)
    get_target_property(zarn_pkg_text ${zarn_pkg_lib} ZARN_DESCRIPTION)
    get_target_property(zarn_pkg_deps ${zarn_pkg_lib} ZARN_SUITE_DEPENDENCIES)
    if(NOT zarn_pkg_deps)
      set(zarn_pkg_deps "")
    endif()
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${zarn_pkg_dir})
    list(APPEND CPACK_COMPONENTS_ALL ${zarn_pkg_lib})
    set(CPACK_DEBIAN_${zarn_pkg_up}_PACKAGE_NAME ${zarn_pkg_name})
    set(CPACK_DEBIAN_${zarn_pkg_up}_PACKAGE_SECTION libs)
    set(CPACK_COMPONENT_${zarn_pkg_up}_DESCRIPTION "${zarn_pkg_text}\nThe shared library lib${zarn_pkg_lib}.")
    set(CPACK_COMPONENT_${zarn_pkg_up}_DEPENDS ${zarn_pkg_deps})
  endforeach()
  list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)

  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libostrane-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  get_property(zarn_pkg_dev GLOBAL PROPERTY ZARN_DEV_DEPENDS)
  list(JOIN zarn_pkg_dev ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
      "Development files of the ostrane weather-radar site suite\n"
      "Headers, the CMake package (find_package(ostrane)), the pkg-config files\n"
      "and the volume message schema files of the suite's libraries.")
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS ${zarn_pkg_libraries})

  if(TARGET cfr2volume)
    # The program and the message catalogues it binds make one package.
    list(APPEND CPACK_COMPONENTS_ALL cfr2volume nls)
    set(CPACK_COMPONENT_CFR2VOLUME_GROUP cfr2volume)
    set(CPACK_COMPONENT_NLS_GROUP cfr2volume)
    set(CPACK_DEBIAN_CFR2VOLUME_PACKAGE_NAME cfr2volume)
    # The group is the package: its variables are those of the component
    # of the same name.
    set(CPACK_COMPONENT_CFR2VOLUME_DESCRIPTION
        "CfRadial netCDF files to volume input messages\n"
        "cfr2volume converts one CfRadial 1 or 2 file into one serialized Volume\n"
        "message of the ostrane suite; with its setting templates, a sample\n"
        "volume, its manual page and the suite's message catalogues.")
    zarn_sort_link_items(cfr2volume SUITE_ONLY)
    zarn_link_closure(CPACK_COMPONENT_CFR2VOLUME_DEPENDS ${zarn_suite_private})
  endif()
  include(CPack)
endmacro()

# The test of the installed form (cmake/checks/check_install.cmake), built
# with the flags of this build, so that a sanitized build links sanitized
# consumers.
function(zarn_package_checks)
  get_property(libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  find_program(ZARN_PKG_CONFIG pkg-config REQUIRED)
  find_program(ZARN_DPKG_DEB dpkg-deb REQUIRED)
  find_program(ZARN_READELF readelf REQUIRED)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(consumer_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  if(ZARN_SANITIZE)
    string(APPEND consumer_flags " -fsanitize=address,undefined")
  endif()
  set(pairs "")
  foreach(lib IN LISTS libraries)
    zarn_debian_library_package(package ${lib})
    list(APPEND pairs "${lib}=${package}")
  endforeach()
  list(JOIN pairs "|" pairs)
  set(program "")
  if(TARGET cfr2volume)
    set(program cfr2volume)
  endif()
  add_test(NAME Tree:InstallAndBuildConsumer
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
            -DDATADIR=${CMAKE_INSTALL_DATADIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
            -DCXX=${CMAKE_CXX_COMPILER} -DCC=${CMAKE_C_COMPILER} -DGENERATOR=${CMAKE_GENERATOR}
            -DPKG_CONFIG=${ZARN_PKG_CONFIG} -DCPACK=${CMAKE_CPACK_COMMAND} -DDPKG_DEB=${ZARN_DPKG_DEB}
            -DREADELF=${ZARN_READELF} "-DFLAGS=${consumer_flags}" -DVERSION=${PROJECT_VERSION}
            "-DLIBRARIES=${pairs}" -DPROGRAM=${program}
            -DCONSUMER=${ZARN_CMAKE_DIR}/install_consumer
            -P ${ZARN_CMAKE_DIR}/checks/check_install.cmake)
  set_tests_properties(Tree:InstallAndBuildConsumer PROPERTIES TIMEOUT 900)
endfunction()
