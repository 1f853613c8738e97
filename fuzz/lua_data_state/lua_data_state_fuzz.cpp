// Texture-array list files are Lua chunks from data files, run in a data state of their own and
// then read as a table of names. This target loads the input with the data-state loader (which
// refuses precompiled chunks), runs it under the state's bounds and reads the global `array` as
// the texture manager does. The bounds are smaller than the defaults so that every input ends
// well inside libFuzzer's time and memory limits.
#include <cstddef>
#include <cstdint>

#include <lua5.1/lua.hpp>

#include "ko/log.h"
#include "ko/lua_config.h"
#include "ko/string.h"
#include "ko/test_control.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ko_set_max_log_level(0);
  ko::test::setLuaLimits(2'000'000, 64u * 1024u * 1024u);
  ko::test::setLuaTimeLimit(2.0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = KO_lua_open("DX11TextureManager::loadTextureArray");
  if (!L) return 0;
  if (KO_lua_loadbuffer(L, reinterpret_cast<const char*>(data), size, "list") == 0 && KO_lua_pcall(L, 0, 0, 0) == 0) {
    Lua::Config cfg(L);
    if (cfg.open("array")) {
      ko::basic_string<char> name;
      int names = 0;
      while (cfg.iterate_pop(name)) {
        if (++names == 4096) {
          cfg.close();
          break;
        }
      }
    }
  }
  lua_settop(L, 0);
  KO_lua_close(L);
  return 0;
}
