# Helpers shared by the suite's folders.

# zarn_shared_library(<target> SOVERSION <n> SOURCES ... [PUBLIC_INCLUDE <dir>])
# A shared library with the suite's version numbers, installed with its
# public headers (the contents of its include/ folder).
function(zarn_shared_library target)
  cmake_parse_arguments(ARG "" "SOVERSION" "SOURCES" ${ARGN})
  if(NOT ARG_SOVERSION)
    set(ARG_SOVERSION 10)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    VERSION ${ARG_SOVERSION}.1.0
    SOVERSION ${ARG_SOVERSION})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  endif()
  install(TARGETS ${target}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# zarn_gtest(<target> SOURCES ... LIBS ... [ENV VAR=value])
# One GoogleTest executable, each case registered with CTest. gtest_discover_tests
# flattens a list of variables, so ENV takes one; pass further values as
# compile definitions.
function(zarn_gtest target)
  if(NOT ZARN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props "")
  list(LENGTH ARG_ENV env_count)
  if(env_count GREATER 1)
    message(FATAL_ERROR "zarn_gtest(${target}): ENV takes one variable")
  endif()
  if(ARG_ENV)
    set(props PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${props})
endfunction()

# zarn_benchmark(<target> SOURCES ... LIBS ...)
function(zarn_benchmark target)
  if(NOT ZARN_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
