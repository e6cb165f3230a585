# The cfr2volume program on the CfRadial readers, its shipped templates, the
# sample volume, the end-to-end tests and the conversion benchmark.
find_package(Boost 1.74 REQUIRED COMPONENTS program_options)
find_program(NCCOPY_EXECUTABLE nccopy REQUIRED)
find_package(Protobuf REQUIRED)

add_executable(cfr2volume
  src/main.cpp
  src/cfrnc2pb_volmsg.cpp)
target_link_libraries(cfr2volume PRIVATE
  cfradial_assembly cfradial_readers proddata volmsg qorlog dravel_common Boost::program_options zarn::common)
install(TARGETS cfr2volume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cfr2volume)
# Read-only examples that a site copies into its ZARN_CONFIG: data.
install(FILES templates/sites_map.conf templates/cfr2volume.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrane/templates COMPONENT cfr2volume)

# The manual page, with the suite's version; its test reads it with groff's
# warnings on.
configure_file(man/cfr2volume.1.in ${CMAKE_CURRENT_BINARY_DIR}/man/cfr2volume.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/cfr2volume.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT cfr2volume)

# The shipped sample: a small multi-moment PPI volume written by the
# project's own generator.
add_executable(cfr_make_volume sample/make_volume.cpp)
target_link_libraries(cfr_make_volume PRIVATE PkgConfig::NETCDF)
set(CFR_SAMPLE ${CMAKE_CURRENT_BINARY_DIR}/sample/sample_ppi_volume.nc)
add_custom_command(
  OUTPUT ${CFR_SAMPLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/sample
  COMMAND cfr_make_volume --sample ${CFR_SAMPLE}
  DEPENDS cfr_make_volume
  COMMENT "Writing the sample CfRadial volume"
  VERBATIM)
add_custom_target(cfr_sample ALL DEPENDS ${CFR_SAMPLE})
install(FILES ${CFR_SAMPLE} DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrane/cfr2volume COMPONENT cfr2volume)

# Summary of a written Volume: decoded from the bytes with the generated
# classes and liblz4 only (used by scripts/demo).
add_executable(cfr_volume_summary sample/volume_summary.cpp)
target_link_libraries(cfr_volume_summary PRIVATE volmsg PkgConfig::LZ4)

# The program with the link seam of tests/commit_seam.cpp, for the tests
# that stop a run at a chosen point of writing its files; never installed.
if(ZARN_BUILD_TESTS)
  add_executable(cfr2volume_seamed
    src/main.cpp
    src/cfrnc2pb_volmsg.cpp
    tests/commit_seam.cpp)
  target_link_libraries(cfr2volume_seamed PRIVATE
    cfradial_assembly cfradial_readers proddata volmsg qorlog dravel_common Boost::program_options zarn::common
    ${CMAKE_DL_LIBS})
  # Named as the program, which takes its file names from its own name.
  set_target_properties(cfr2volume_seamed PROPERTIES
    OUTPUT_NAME cfr2volume RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/seamed)
endif()

zarn_tests(cfr2volume NAME cfr2volume_run_tests
  SOURCES
    tests/run_fixture.cpp
    tests/run_cli_test.cpp
    tests/run_volume_test.cpp
    tests/run_state_test.cpp
    tests/run_decode_test.cpp
    tests/run_cases_test.cpp
    tests/run_commit_test.cpp
  LIBS PkgConfig::NETCDF PkgConfig::LZ4
  DEFINITIONS
    "CFR2VOLUME=\"$<TARGET_FILE:cfr2volume>\""
    "CFR2VOLUME_SEAMED=\"$<TARGET_FILE:cfr2volume_seamed>\""
    "CFR_SAMPLE=\"${CFR_SAMPLE}\""
    "CFR_TEMPLATES=\"${CMAKE_CURRENT_SOURCE_DIR}/templates\""
    "CFR_REAL_DATA=\"${ZARN_SHARED_DATA}/cfradial\""
    "VOLMSG_SCHEMA_DIR=\"${VOLMSG_SCHEMA_DIR}\""
    "PROTOC=\"${Protobuf_PROTOC_EXECUTABLE}\""
    "NCGEN=\"${NCGEN_EXECUTABLE}\"")
if(TARGET cfr2volume_run_tests)
  add_dependencies(cfr2volume_run_tests cfr_sample cfr2volume_seamed)
endif()

if(ZARN_BUILD_TESTS)
  find_program(CFR_GROFF groff REQUIRED)
  add_test(NAME cfr2volume:ManPage
    COMMAND ${CMAKE_COMMAND} -DGROFF=${CFR_GROFF} -DPAGE=${CMAKE_CURRENT_BINARY_DIR}/man/cfr2volume.1
            -DPROGRAM=$<TARGET_FILE:cfr2volume> -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_man_page.cmake)
endif()

# Damaged copies of the real files (a fixed seed): each run ends cleanly.
if(ZARN_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME cfr2volume:CorruptCopies
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/corrupt_copies_test.py
      $<TARGET_FILE:cfr2volume> $<TARGET_FILE:cfr_volume_summary> ${NCCOPY_EXECUTABLE}
      ${CMAKE_CURRENT_SOURCE_DIR}/templates ${ZARN_SHARED_DATA}/cfradial 200)
  set_tests_properties(cfr2volume:CorruptCopies PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

zarn_benchmarks(cfr2volume NAME convert_bench
  SOURCES bench/convert_bench.cpp
  LIBS PkgConfig::NETCDF
  DEFINITIONS
    "CFR2VOLUME=\"$<TARGET_FILE:cfr2volume>\""
    "CFR_MAKE_VOLUME=\"$<TARGET_FILE:cfr_make_volume>\""
    "NCCOPY=\"${NCCOPY_EXECUTABLE}\""
    "CFR_TEMPLATES=\"${CMAKE_CURRENT_SOURCE_DIR}/templates\"")
if(TARGET convert_bench)
  add_dependencies(convert_bench cfr_make_volume)
endif()
