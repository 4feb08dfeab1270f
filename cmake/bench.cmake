# The benchmarks drive the whole program through the test harness and
# compare the terminal output with ncurses doing the same updates.
if(TARGET qph_bench)
  target_sources(qph_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/harness.cpp)
  target_compile_options(qph_bench PRIVATE ${QPH_WARNINGS})
  pkg_check_modules(NCURSESW IMPORTED_TARGET ncursesw)
  if(NCURSESW_FOUND)
    target_link_libraries(qph_bench PRIVATE PkgConfig::NCURSESW)
    target_compile_definitions(qph_bench PRIVATE QPH_HAVE_NCURSES=1)
  endif()
endif()
