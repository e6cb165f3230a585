# The installed form of the suite: the CMake package "ostrane" with one
# component a library, a pkg-config file a library, and the Debian packages
# (one runtime package a library named after its soname, one -dev package,
# one of the message catalogues, one for cfr2volume). zarn_library() records
# what a library links; zarn_finish() calls zarn_install_package() once
# every library is known; the top CMakeLists.txt ends with
# zarn_debian_packages().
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

# The Debian packages, made by the target "deb" (cmake/debian/make_packages.cmake):
# one runtime package a library (lib<name><soversion>), libostrane-dev with
# the headers, the CMake package, the pkg-config files and the schema files,
# libostrane-l10n with the message catalogues, and cfr2volume with its
# settings, templates, sample and manual page. Their Depends come from the
# ELF files (dpkg-shlibdeps), the suite's own libraries included, except
# the -dev package's, which are stated. zarn_debian_packages() writes what
# the packages are into <build>/debian/packages.cmake.
set(ZARN_PACKAGE_CONTACT "" CACHE STRING
    "Maintainer of the Debian packages (\"Name <address>\"); required when the prefix is /usr")
# What a program that uses a library defines for it, by design, as
# "name=reason": no installed library exports it.
set(ZARN_HOST_DEFINED "log_stream_g=the pipe program's logger, which libpipeopts writes its errors to")
# The former default named no maintainer: a build that still has it has none.
if(ZARN_PACKAGE_CONTACT STREQUAL "Ostrane maintainers <ostrane@localhost>")
  set_property(CACHE ZARN_PACKAGE_CONTACT PROPERTY VALUE "")
endif()
set(ZARN_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages' version")

# The synopsis of a package from a DESCRIPTION (at most 80 characters, or
# what stands before its first ": "), and the rest as a sentence of the
# extended description.
function(zarn_debian_synopsis out_synopsis out_rest owner description)
  if(description MATCHES ";")
    message(FATAL_ERROR "${owner}: the DESCRIPTION of a Debian package cannot hold \";\"")
  endif()
  set(synopsis "${description}")
  set(rest "")
  string(LENGTH "${description}" n)
  string(FIND "${description}" ": " colon)
  if(n GREATER 80 AND colon GREATER 0)
    string(SUBSTRING "${description}" 0 ${colon} synopsis)
    math(EXPR colon "${colon} + 2")
    string(SUBSTRING "${description}" ${colon} -1 rest)
    string(SUBSTRING "${rest}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${rest}" 1 -1 rest)
    set(rest "${first}${rest}.")
  endif()
  string(LENGTH "${synopsis}" n)
  if(n GREATER 80)
    message(FATAL_ERROR "${owner}: a Debian synopsis holds at most 80 characters: shorten the "
                        "DESCRIPTION, or put the first 80 before a \": \"")
  endif()
  set(${out_synopsis} "${synopsis}" PARENT_SCOPE)
  set(${out_rest} "${rest}" PARENT_SCOPE)
endfunction()

# One variable of the package model, in zarn_model of the caller: a list,
# or for _SYNOPSIS and _TEXT the arguments joined into one text.
function(zarn_debian_model_set name)
  if(name MATCHES "_(SYNOPSIS|TEXT)$")
    string(CONCAT value ${ARGN})
  else()
    list(JOIN ARGN ";" value)
  endif()
  set(zarn_model "${zarn_model}set(ZARN_DEB_${name} [==[${value}]==])\n" PARENT_SCOPE)
endfunction()

function(zarn_debian_packages)
  # A build for the prefix /usr is one for the packages (plain installs go
  # to /usr/local or to a prefix of their own): it names their maintainer.
  string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
  if(prefix STREQUAL "/usr" AND ZARN_PACKAGE_CONTACT STREQUAL "")
    message(FATAL_ERROR "ZARN_PACKAGE_CONTACT is required for a build with the prefix /usr, which makes "
                        "the Debian packages: -DZARN_PACKAGE_CONTACT=\"Name <address>\" names their maintainer")
  endif()
  if(NOT ZARN_PACKAGE_CONTACT STREQUAL "" AND NOT ZARN_PACKAGE_CONTACT MATCHES "^[^<>@]+ <[^<> @]+@[^<> @]+>$")
    message(FATAL_ERROR "ZARN_PACKAGE_CONTACT \"${ZARN_PACKAGE_CONTACT}\" is not \"Name <address>\"")
  endif()
  if(NOT ZARN_DEBIAN_REVISION MATCHES "^[A-Za-z0-9.+~]+$")
    message(FATAL_ERROR "ZARN_DEBIAN_REVISION \"${ZARN_DEBIAN_REVISION}\" is no Debian revision")
  endif()
  set(version "${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION}")
  foreach(tool dpkg-deb dpkg-shlibdeps objcopy strip readelf gzip)
    string(TOUPPER "${tool}" var)
    string(REPLACE "-" "_" var "${var}")
    find_program(ZARN_${var} ${tool})
  endforeach()

  set(zarn_model "# What the Debian packages of this build are (written by zarn_debian_packages).\n")
  zarn_debian_model_set(BUILD_DIR "${CMAKE_BINARY_DIR}")
  zarn_debian_model_set(SOURCE_DIR "${ZARN_CMAKE_DIR}/debian")
  zarn_debian_model_set(VERSION "${version}")
  zarn_debian_model_set(UPSTREAM "${PROJECT_VERSION}")
  zarn_debian_model_set(MAINTAINER "${ZARN_PACKAGE_CONTACT}")
  set(host_names "")
  foreach(entry IN LISTS ZARN_HOST_DEFINED)
    string(REGEX REPLACE "=.*$" "" name "${entry}")
    list(APPEND host_names ${name})
  endforeach()
  zarn_debian_model_set(HOST_DEFINED ${host_names})
  # The sanitizers' runtime is the program's: the libraries leave its
  # symbols open.
  zarn_debian_model_set(SANITIZED ${ZARN_SANITIZE})
  foreach(tool DPKG_DEB DPKG_SHLIBDEPS OBJCOPY STRIP READELF GZIP)
    if(ZARN_${tool})
      zarn_debian_model_set(${tool} "${ZARN_${tool}}")
    else()
      zarn_debian_model_set(${tool} "")
    endif()
  endforeach()

  get_property(libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  get_property(nls_folders GLOBAL PROPERTY ZARN_NLS_FOLDERS)
  get_property(languages GLOBAL PROPERTY ZARN_NLS_LANGUAGES)
  set(packages "")
  set(runtime "")
  set(l10n "")
  if(languages)
    set(l10n libostrane-l10n)
  endif()
  foreach(lib IN LISTS libraries)
    zarn_debian_library_package(package ${lib})
    list(APPEND packages ${package})
    list(APPEND runtime "${package} (= ${version})")
    get_target_property(text ${lib} ZARN_DESCRIPTION)
    get_target_property(soversion ${lib} SOVERSION)
    get_target_property(folder ${lib} SOURCE_DIR)
    zarn_debian_synopsis(synopsis rest "zarn_library(${lib})" "${text}")
    zarn_debian_model_set(${package}_COMPONENTS ${lib})
    zarn_debian_model_set(${package}_SECTION libs)
    zarn_debian_model_set(${package}_SYNOPSIS "${synopsis}")
    zarn_debian_model_set(${package}_TEXT
      "${rest}\n\nThis package holds the shared library lib${lib}.so.${soversion} of the ostrane "
      "weather-radar site suite.")
    zarn_debian_model_set(${package}_SHLIBS "lib${lib} ${soversion}")
    # The texts of the library's messages.
    if(l10n AND folder IN_LIST nls_folders)
      zarn_debian_model_set(${package}_RECOMMENDS "${l10n} (= ${version})")
    endif()
  endforeach()

  list(APPEND packages libostrane-dev)
  get_property(dev GLOBAL PROPERTY ZARN_DEV_DEPENDS)
  zarn_debian_model_set(libostrane-dev_COMPONENTS development)
  zarn_debian_model_set(libostrane-dev_SECTION libdevel)
  zarn_debian_model_set(libostrane-dev_SYNOPSIS "Development files of the ostrane weather-radar site suite")
  zarn_debian_model_set(libostrane-dev_TEXT
    "Headers, the CMake package (find_package(ostrane)), the pkg-config files and the "
    "volume message schema files of the suite's libraries.")
  zarn_debian_model_set(libostrane-dev_DEPENDS ${runtime} ${dev})

  # The catalogue holds the texts of several libraries and keeps its name
  # from one soname to the next: a package of its own.
  if(l10n)
    list(APPEND packages ${l10n})
    list(JOIN languages ", " language_list)
    zarn_debian_model_set(${l10n}_COMPONENTS nls)
    zarn_debian_model_set(${l10n}_ARCH all)
    zarn_debian_model_set(${l10n}_SECTION localization)
    zarn_debian_model_set(${l10n}_SYNOPSIS "Message catalogues of the ostrane weather-radar site suite")
    zarn_debian_model_set(${l10n}_TEXT
      "The translated message texts of the suite's libraries (${language_list}), in the text "
      "domain ${ZARN_TEXT_DOMAIN} of the system's catalogue folder.")
  endif()

  if(TARGET cfr2volume)
    # The settings as the program looks for them by default (ZARN_CONFIG),
    # the templates where its message points to them, and the group whose
    # members may write its state (ZARN_TEMP) and log (ZARN_LOG) folders,
    # which the maintainer scripts make and remove.
    set(templates usr/${CMAKE_INSTALL_DATADIR}/ostrane/templates)
    list(APPEND packages cfr2volume)
    zarn_debian_model_set(cfr2volume_COMPONENTS cfr2volume)
    zarn_debian_model_set(cfr2volume_SECTION science)
    zarn_debian_model_set(cfr2volume_SYNOPSIS "CfRadial netCDF files to volume input messages")
    zarn_debian_model_set(cfr2volume_TEXT
      "cfr2volume converts one CfRadial 1 or 2 file into one serialized Volume message of the "
      "ostrane suite.\n\n"
      "Its settings are in /etc/ostrane/zarnsnb, their templates in /${templates} (also seen as "
      "/etc/ostrane/zarnsnb_templates). It keeps its volume state in /var/spool/ostrane-io/temp and "
      "its log in /var/log/zarnsnb, which the members of the group ostrane may write. With a sample "
      "volume and the manual page.")
    zarn_debian_model_set(cfr2volume_COPIES
      "etc/ostrane/zarnsnb/sites_map.conf|${templates}/sites_map.conf"
      "etc/ostrane/zarnsnb/cfr2volume.conf|${templates}/cfr2volume.conf")
    zarn_debian_model_set(cfr2volume_LINKS "etc/ostrane/zarnsnb_templates|/${templates}")
    zarn_debian_model_set(cfr2volume_SCRIPTS
      "${ZARN_CMAKE_DIR}/debian/cfr2volume.postinst" "${ZARN_CMAKE_DIR}/debian/cfr2volume.postrm")
    zarn_debian_model_set(cfr2volume_DEPENDS adduser acl)
  endif()
  zarn_debian_model_set(PACKAGES ${packages})
  file(WRITE ${CMAKE_BINARY_DIR}/debian/packages.cmake "${zarn_model}")

  # zarn-installed builds what the install takes (and no test), deb
  # makes the packages of it.
  get_property(installed GLOBAL PROPERTY ZARN_INSTALLED_TARGETS)
  add_custom_target(zarn-installed)
  add_dependencies(zarn-installed ${libraries} ${installed})
  add_custom_target(deb
    COMMAND ${CMAKE_COMMAND} -DMODEL=${CMAKE_BINARY_DIR}/debian/packages.cmake -DOUT=${CMAKE_BINARY_DIR}
            -P ${ZARN_CMAKE_DIR}/debian/make_packages.cmake
    COMMENT "Making the Debian packages"
    USES_TERMINAL VERBATIM)
  add_dependencies(deb zarn-installed)
endfunction()

# The test of the installed form (cmake/checks/check_install.cmake), built
# with the flags of this build, so that a sanitized build links sanitized
# consumers.
function(zarn_package_checks)
  get_property(libraries GLOBAL PROPERTY ZARN_SHARED_LIBRARIES)
  get_property(nls_folders GLOBAL PROPERTY ZARN_NLS_FOLDERS)
  find_program(ZARN_PKG_CONFIG pkg-config REQUIRED)
  find_program(ZARN_DPKG_DEB dpkg-deb REQUIRED)
  find_program(ZARN_READELF readelf REQUIRED)
  find_program(ZARN_NM nm REQUIRED)
  find_program(ZARN_LINTIAN lintian REQUIRED)
  # libclang reads the installed headers: Debian's Python and its binding.
  find_program(ZARN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  find_program(ZARN_CLANG NAMES clang-14 clang REQUIRED)
  execute_process(COMMAND ${ZARN_CLANG} -print-resource-dir OUTPUT_VARIABLE resource_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(consumer_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
  if(ZARN_SANITIZE)
    string(APPEND consumer_flags " -fsanitize=address,undefined")
  endif()
  set(pairs "")
  set(catalogued "")
  foreach(lib IN LISTS libraries)
    zarn_debian_library_package(package ${lib})
    list(APPEND pairs "${lib}=${package}")
    get_target_property(folder ${lib} SOURCE_DIR)
    if(folder IN_LIST nls_folders)
      list(APPEND catalogued ${lib})
    endif()
  endforeach()
  list(JOIN pairs "|" pairs)
  list(JOIN catalogued "|" catalogued)
  set(program "")
  if(TARGET cfr2volume)
    set(program cfr2volume)
  endif()
  list(JOIN ZARN_HOST_DEFINED "|" host_defined)
  add_test(NAME Tree:InstallAndBuildConsumer
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
            -DDATADIR=${CMAKE_INSTALL_DATADIR} -DMANDIR=${CMAKE_INSTALL_MANDIR}
            -DLOCALEDIR=${CMAKE_INSTALL_LOCALEDIR}
            -DCXX=${CMAKE_CXX_COMPILER} -DCC=${CMAKE_C_COMPILER} -DGENERATOR=${CMAKE_GENERATOR}
            -DPKG_CONFIG=${ZARN_PKG_CONFIG} -DDPKG_DEB=${ZARN_DPKG_DEB} -DREADELF=${ZARN_READELF}
            -DNM=${ZARN_NM} -DLINTIAN=${ZARN_LINTIAN} "-DFLAGS=${consumer_flags}" -DVERSION=${PROJECT_VERSION}
            "-DLIBRARIES=${pairs}" "-DCATALOGUED=${catalogued}" -DPROGRAM=${program}
            -DSTATIC_RUNTIME=${DRAVEL_STATIC_RUNTIME}
            -DMODEL=${CMAKE_BINARY_DIR}/debian/packages.cmake
            -DMAKE_PACKAGES=${ZARN_CMAKE_DIR}/debian/make_packages.cmake
            -DHEADER_PYTHON=${ZARN_SYSTEM_PYTHON} -DHEADER_CHECK=${ZARN_CMAKE_DIR}/checks/check_header_symbols.py
            -DCLANG_RESOURCE_DIR=${resource_dir} "-DHOST_DEFINED=${host_defined}"
            -DCONSUMER=${ZARN_CMAKE_DIR}/install_consumer
            -P ${ZARN_CMAKE_DIR}/checks/check_install.cmake)
  set_tests_properties(Tree:InstallAndBuildConsumer PROPERTIES TIMEOUT 1200)
endfunction()
