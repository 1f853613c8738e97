// Shader containers reach the device from precompiled shader files, which are data. This target
// parses the input as a container; whatever parses must write back to a container that parses
// again to the same reflection data (the writer's output is always well inside the reader's
// bounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <d3d11/shader_container.h>

namespace container = d3d11::container;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  container::ShaderContainer parsed;
  std::string error;
  if (!container::parse(data, size, &parsed, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  const std::vector<std::uint8_t> bytes = container::write(parsed);
  container::ShaderContainer again;
  if (!container::parse(bytes.data(), bytes.size(), &again, &error)) std::abort();
  if (container::write(again) != bytes) std::abort();
  return 0;
}
