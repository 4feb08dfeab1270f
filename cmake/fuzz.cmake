# libFuzzer targets of tests/fuzz, built by tests/fuzz/run.sh in a build of
# their own with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
option(QPH_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(QPH_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QPH_FUZZ needs clang (CXX=clang++)")
  endif()
  # The program's code is instrumented for coverage; only the targets link
  # the fuzzer's main.
  foreach(layer qph_pc ${QPH_PROGRAM_LAYERS} qph_toolkit qph_host qph_headless qph_terminal qph_door qph_records)
    target_compile_options(${layer} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  foreach(name key_decoder key_script field_editor program line_decoder drop_file probe_reader rlogin_handshake
               record_reader)
    add_executable(fuzz_${name} tests/fuzz/${name}.cpp)
    target_compile_options(fuzz_${name} PRIVATE ${QPH_WARNINGS} -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE qph_frontends)
  endforeach()
endif()
