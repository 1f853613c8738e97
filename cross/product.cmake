# The product for Windows: the renderer DLL with the libraries it imports, built from the same
# sources as on Linux, and the demo host that drives it. Lua 5.1 and yajl 2 come from their Debian
# source packages (scripts/setup.sh fetches them into .cache/windows-deps) and are linked
# statically into the core library, which exports them as the Linux build's shared libraries do.
set(WINDOWS_DEPS ${REPO}/.cache/windows-deps CACHE PATH "Lua 5.1 and yajl 2 sources")
if(NOT EXISTS ${WINDOWS_DEPS}/lua5.1/src/lua.h OR NOT EXISTS ${WINDOWS_DEPS}/yajl/src/yajl_gen.c)
  message(FATAL_ERROR "Lua and yajl sources missing in ${WINDOWS_DEPS}: run scripts/setup.sh")
endif()
set(DEPS_INCLUDE ${CMAKE_BINARY_DIR}/windows-deps/include)
file(MAKE_DIRECTORY ${DEPS_INCLUDE}/lua5.1 ${DEPS_INCLUDE}/yajl)

# Lua 5.1: the library without the stand-alone interpreter and compiler.
file(GLOB LUA_SOURCES ${WINDOWS_DEPS}/lua5.1/src/*.c)
list(FILTER LUA_SOURCES EXCLUDE REGEX "/(lua|luac|print)\\.c$")
foreach(header lua.h luaconf.h lualib.h lauxlib.h)
  configure_file(${WINDOWS_DEPS}/lua5.1/src/${header} ${DEPS_INCLUDE}/lua5.1/${header} COPYONLY)
endforeach()
configure_file(${WINDOWS_DEPS}/lua5.1/etc/lua.hpp ${DEPS_INCLUDE}/lua5.1/lua.hpp COPYONLY)
add_library(lua51 STATIC ${LUA_SOURCES})
set_target_properties(lua51 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
target_include_directories(lua51 PUBLIC ${DEPS_INCLUDE} ${DEPS_INCLUDE}/lua5.1)

# yajl 2: its public headers under yajl/, the version header made from its template.
file(GLOB YAJL_SOURCES ${WINDOWS_DEPS}/yajl/src/*.c)
file(GLOB YAJL_HEADERS ${WINDOWS_DEPS}/yajl/src/api/*.h)
foreach(header ${YAJL_HEADERS})
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${DEPS_INCLUDE}/yajl/${name} COPYONLY)
endforeach()
set(YAJL_MAJOR 2)
set(YAJL_MINOR 1)
set(YAJL_MICRO 0)
configure_file(${WINDOWS_DEPS}/yajl/src/api/yajl_version.h.cmake ${DEPS_INCLUDE}/yajl/yajl_version.h)
add_library(yajl STATIC ${YAJL_SOURCES})
target_include_directories(yajl PUBLIC ${DEPS_INCLUDE} PRIVATE ${WINDOWS_DEPS}/yajl/src)

set(PRODUCT_WARNINGS -Wall -Wno-unknown-pragmas)

# The engine's core library: kocore.dll.
file(GLOB KOCORE_SOURCES CONFIGURE_DEPENDS ${REPO}/platform/kocore/src/*.cpp)
add_library(kocore SHARED ${KOCORE_SOURCES})
set_target_properties(kocore PROPERTIES PREFIX "")
target_include_directories(kocore PUBLIC ${REPO}/platform/kocore/include)
target_link_libraries(kocore PUBLIC lua51 yajl PRIVATE bcrypt ntdll)
target_compile_options(kocore PRIVATE ${PRODUCT_WARNINGS})
# Every symbol, Lua's and yajl's included: callers use luaL_loadbuffer and yajl_gen_* directly,
# and there must be one copy of Lua in the process (its states compare static objects by address).
target_link_options(kocore PRIVATE -Wl,--export-all-symbols)

# The host renderer library: host.dll.
file(GLOB HOST_SOURCES CONFIGURE_DEPENDS ${REPO}/platform/host/src/*.cpp)
add_library(host SHARED ${HOST_SOURCES})
set_target_properties(host PROPERTIES PREFIX "")
target_include_directories(host PUBLIC ${REPO}/platform/host/include)
target_compile_definitions(host PRIVATE RENDERAPI_HOST_BUILD)
target_link_libraries(host PUBLIC kocore)
# OpenSceneGraph's vector headers and Boost's, from Debian's packages (header-only).
target_include_directories(host SYSTEM PUBLIC ${DEP_INCLUDE})
target_compile_options(host PRIVATE ${PRODUCT_WARNINGS})
target_link_options(host PRIVATE -Wl,--export-all-symbols)

# The HRESULT-text tables: dxerr.dll.
add_library(dxerr SHARED ${REPO}/platform/dxerr/src/dxerr.cpp)
set_target_properties(dxerr PROPERTIES PREFIX "")
target_include_directories(dxerr PUBLIC ${REPO}/platform/dxerr/include)
target_compile_options(dxerr PRIVATE ${PRODUCT_WARNINGS})
target_link_options(dxerr PRIVATE -Wl,--export-all-symbols)

# The image library: its DDS, TGA and BMP code, and the system's imaging component for PNG and
# JPEG (the libpng and libjpeg readers are the Linux build's).
file(GLOB DIRECTXTEX_SOURCES CONFIGURE_DEPENDS ${REPO}/platform/directxtex/src/*.cpp)
list(FILTER DIRECTXTEX_SOURCES EXCLUDE REGEX "/(png|jpeg)\\.cpp$")
# Its pixel blocks come from the large-block source, built in (heap blocks on Windows).
add_library(directxtex STATIC ${DIRECTXTEX_SOURCES} ${REPO}/platform/largeblocks/src/largeblocks.cpp)
target_include_directories(directxtex PRIVATE ${REPO}/platform/directxtex/src ${REPO}/platform/largeblocks/include)
# The library's own header, searched after the system's, so the toolchain's imaging-codec header
# (wincodec.h) wins; the Windows subset's UTF-8 helper for wide file names likewise.
target_compile_options(directxtex PUBLIC "SHELL:-idirafter ${REPO}/platform/directxtex/include"
                                  PRIVATE "SHELL:-idirafter ${REPO}/platform/win32/include")
target_link_libraries(directxtex PUBLIC d3d11 windowscodecs ole32 uuid)
target_compile_options(directxtex PRIVATE ${PRODUCT_WARNINGS})

# The video-memory library, loaded by the renderer at run time: vevorud_uzo.dll.
add_library(vevorud_uzo SHARED ${REPO}/platform/videomemory/src/videomemory_windows.cpp)
target_link_libraries(vevorud_uzo PRIVATE dxgi)
target_compile_options(vevorud_uzo PRIVATE ${PRODUCT_WARNINGS})
set_target_properties(vevorud_uzo PROPERTIES PREFIX "")

# The renderer: dx11renderer.dll, exporting createRenderer and RenderAPI::DX11Renderer.
add_library(dx11renderer SHARED $<TARGET_OBJECTS:dx11renderer_windows_compile>)
target_link_libraries(dx11renderer PRIVATE kocore host dxerr directxtex d3d11 dxgi d3dcompiler dxguid uuid ole32)
set_target_properties(dx11renderer PROPERTIES PREFIX "")

# The demo host: loads dx11renderer.dll at run time from its own folder.
add_executable(demo_host ${REPO}/demo/main.cpp ${REPO}/demo/mesh.cpp ${REPO}/demo/platform_windows.cpp)
target_include_directories(demo_host PRIVATE ${REPO}/demo)
target_link_libraries(demo_host PRIVATE kocore host directxtex d3d11 dxgi)
target_compile_options(demo_host PRIVATE ${PRODUCT_WARNINGS})
add_dependencies(demo_host dx11renderer vevorud_uzo)
add_custom_command(TARGET demo_host POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${REPO}/demo/demo_config.lua $<TARGET_FILE_DIR:demo_host>/demo_config.lua
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${REPO}/demo/data $<TARGET_FILE_DIR:demo_host>/data
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${REPO}/demo/data/shaders $<TARGET_FILE_DIR:demo_host>/vazov/shaders/demo)

# The product's modules share one C++ runtime: its DLLs go beside the executables.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "the toolchain has no ${runtime}")
  endif()
  file(COPY ${path} DESTINATION ${CMAKE_BINARY_DIR}/bin)
endforeach()

# The product's sources see Lua's and yajl's headers from the same sources as the libraries.
target_link_libraries(dx11renderer_windows_compile PRIVATE lua51 yajl)

# The core library's own tests, run under Wine by scripts/windows-demo.sh: the file system's
# confinement rules on Windows handles among them.
file(GLOB KOCORE_TEST_SOURCES CONFIGURE_DEPENDS ${REPO}/tests/kocore/*_test.cpp)
add_executable(kocore_tests ${KOCORE_TEST_SOURCES})
target_include_directories(kocore_tests PRIVATE ${REPO}/tests/kocore)
target_link_libraries(kocore_tests PRIVATE gtest gtest_main kocore)
target_compile_options(kocore_tests PRIVATE ${PRODUCT_WARNINGS})
