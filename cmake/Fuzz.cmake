# Fuzz targets for every parser of outside input.
#
# dx11r_add_fuzzer(NAME <name> SOURCES <files> [LIBS <libs>] SEEDS <dir>) builds fuzz_<name>
# from sources that define LLVMFuzzerTestOneInput (and, optionally, LLVMFuzzerInitialize).
#
# - With DX11R_FUZZ (the `fuzz` preset, clang) the target is a libFuzzer binary, and CTest runs
#   it briefly (label `fuzz`): the seeds first, then DX11R_FUZZ_SECONDS of mutation into a
#   scratch corpus under the build tree. scripts/fuzz.sh runs one for long.
# - In the gcc builds the same sources link with a replay driver (fuzz/replay_main.cpp), and
#   CTest feeds every seed through it (label `fuzz`), so the sanitizer suite keeps each seed as
#   a regression input.
option(DX11R_FUZZ "Build libFuzzer targets (needs clang)" OFF)
set(DX11R_FUZZ_SECONDS 10 CACHE STRING "Seconds of mutation each fuzz target gets in CTest")

if(DX11R_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DX11R_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  # Coverage instrumentation for everything the fuzzers link, not only the target itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(dx11r_add_fuzzer)
  # EXTRA_SEEDS: further seed folders read where they are (the shared corpus of real files beside
  # the clone, never copied in); a missing one is left out.
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS;EXTRA_SEEDS" ${ARGN})
  if(NOT F_NAME OR NOT F_SOURCES OR NOT F_SEEDS)
    message(FATAL_ERROR "dx11r_add_fuzzer needs NAME, SOURCES and SEEDS")
  endif()
  get_filename_component(seeds "${F_SEEDS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(extra IN LISTS F_EXTRA_SEEDS)
    if(IS_DIRECTORY "${extra}")
      list(APPEND seeds "${extra}")
    endif()
  endforeach()
  set(target fuzz_${F_NAME})
  if(DX11R_FUZZ)
    add_executable(${target} ${F_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    file(MAKE_DIRECTORY ${corpus})
    set(test fuzz.${F_NAME})
    add_test(NAME ${test}
             COMMAND ${target} -max_total_time=${DX11R_FUZZ_SECONDS} -timeout=10
                     -rss_limit_mb=2048 -print_final_stats=1
                     -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/${F_NAME}-
                     ${corpus} ${seeds})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  else()
    add_executable(${target} ${F_SOURCES} ${DX11R_FUZZ_REPLAY_MAIN})
    set(test fuzz_seeds.${F_NAME})
    add_test(NAME ${test} COMMAND ${target} ${seeds})
  endif()
  target_link_libraries(${target} PRIVATE ${F_LIBS} project_warnings)
  set_tests_properties(${test} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
