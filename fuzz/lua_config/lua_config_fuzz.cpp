// Configuration files are Lua text run in a data state and then read key by key. This target
// runs the input as a configuration chunk and reads it the way the renderer's start-up and the
// texture paths do: dotted keys of every value type, nested tables entered and walked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ko/log.h"
#include "ko/lua_config.h"
#include "ko/string.h"

namespace {

const char* const kKeys[] = {
    "dx11renderer.coreCount", "dx11renderer.debugMode", "dx11renderer.post_process_mode",
    "dx11renderer.computeGroupSize", "options.graphics.adapter_name", "demo.width",
    "a", "a.b", "a.b.c", "a..b", ".", "", "options.graphics.VFSTexturePaths.1",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Failures to load are expected inputs; keep them off the console so runs stay fast.
  ko_set_max_log_level(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Lua::Config cfg;
  if (!cfg.loadString(text.c_str(), "fuzz")) return 0;
  for (const char* key : kKeys) {
    bool b = false;
    int i = 0;
    double d = 0;
    ko::basic_string<char> s;
    cfg.get(key);
    cfg.pop(&b);
    cfg.get(key);
    cfg.pop(&i);
    cfg.get(key);
    cfg.pop(&d);
    cfg.get(key);
    cfg.pop(&s);
    if (cfg.open(key)) {
      ko::basic_string<char> item;
      int n = 0;
      while (cfg.iterate_pop(item)) {
        if (++n == 1000) {
          cfg.close();
          break;
        }
      }
    }
  }
  return 0;
}
