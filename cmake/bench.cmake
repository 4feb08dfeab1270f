# The benchmarks drive the whole program through the test harness and
# compare the terminal output with ncurses doing the same updates.
if(TARGET qph_bench)
  target_sources(qph_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/harness.cpp ${CMAKE_SOURCE_DIR}/tests/support/row_optimum.cpp)
  target_compile_options(qph_bench PRIVATE ${QPH_WARNINGS})
  pkg_check_modules(NCURSESW IMPORTED_TARGET ncursesw)
  if(NCURSESW_FOUND)
    target_link_libraries(qph_bench PRIVATE PkgConfig::NCURSESW)
    target_compile_definitions(qph_bench PRIVATE QPH_HAVE_NCURSES=1)
  endif()
  # Every byte stream of the terminal-bytes benchmark goes through a
  # terminal emulator.
  pkg_check_modules(BENCH_VTERM IMPORTED_TARGET vterm)
  if(BENCH_VTERM_FOUND)
    target_sources(qph_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/term_screen.cpp)
    target_link_libraries(qph_bench PRIVATE PkgConfig::BENCH_VTERM)
    target_compile_definitions(qph_bench PRIVATE QPH_HAVE_VTERM=1)
  endif()
endif()

# Every benchmark once, briefly, so that none breaks unseen: those with an
# iteration count of their own run it, the others stop after a moment. A
# benchmark that gives up (SkipWithError) fails the test as one that aborts.
if(TARGET qph_bench AND BUILD_TESTING)
  add_test(NAME bench.every_benchmark_once COMMAND qph_bench --benchmark_min_time=0.001)
  set_tests_properties(bench.every_benchmark_once PROPERTIES TIMEOUT 300 LABELS "program;slow"
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endif()
