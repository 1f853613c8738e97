// Texture-array list files as the texture manager reads them: the renderer's own list reader
// (a bounded data state, raw reads of `array`) on arbitrary bytes. The bounds are smaller than
// the defaults so that every input ends well inside libFuzzer's time and memory limits.
#include <cstddef>
#include <cstdint>

#include "Textures/TextureArrayList.h"
#include "ko/log.h"
#include "ko/test_control.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ko_set_max_log_level(0);
  ko::test::setLuaLimits(2'000'000, 64u * 1024u * 1024u);
  ko::test::setLuaTimeLimit(2.0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ko::vector<ko::basic_string<char>> names;
  RenderAPI::readTextureArrayList("fuzz.lua", data, size, names);
  return 0;
}
