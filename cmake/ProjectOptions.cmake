# Shared compile settings: warnings for the project's own code, sanitizers by option.
option(DX11R_WERROR "Treat warnings in the project's own code as errors" OFF)
set(DX11R_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (ASan+UBSan) or 'thread'")

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
    -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(DX11R_WERROR)
  target_compile_options(project_warnings INTERFACE -Werror)
endif()

if(DX11R_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(DX11R_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT DX11R_SANITIZE STREQUAL "")
  message(FATAL_ERROR "DX11R_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Shared libraries resolve every symbol at link time, as a DLL must. clang links its sanitizer
# runtimes into the executable only, where the libraries find them at load time, so the clang
# (fuzz) build leaves the sanitizer symbols of shared libraries open.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR DX11R_SANITIZE STREQUAL "")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:-Wl,--no-undefined>)
endif()

# dx11r_add_test(NAME SOURCES... LIBS...): a GoogleTest executable registered with CTest.
# LABELS tag tests (for example "threaded" for the ThreadSanitizer run).
function(dx11r_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main project_warnings)
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin DISCOVERY_TIMEOUT 60 ${props})
endfunction()
