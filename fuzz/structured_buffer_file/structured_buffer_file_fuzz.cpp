// Structured-buffer files come from the game's data folders. This target hands the input to
// the buffer manager as the bytes of such a file, on the software device, under three flag
// sets (plain with views, dynamic, immutable), and then writes, maps and releases what it got.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <d3d11.h>

#include <d3d11/test_control.h>

#include "Buffers/DX11BufferManager.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Renderer/DX11Renderer.h"
#include "ko/log.h"

namespace {

RenderAPI::DX11BufferManager* manager = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Refused files are expected inputs; keep their messages off the console so runs stay fast.
  ko_set_max_log_level(0);
  // The device's call log would keep every call of the run.
  d3d11::test::setCallLogEnabled(false);
  // One device and one renderer object for the whole run; the renderer carries only the device,
  // its context and the statistics the manager counts in (it is never started or shut down).
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                               nullptr, &context))) {
    return 1;
  }
  auto* renderer = new RenderAPI::DX11Renderer();
  renderer->device = device;
  renderer->context = context;
  manager = new RenderAPI::DX11BufferManager(renderer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!manager) return 0;
  const int flagSets[] = {RenderAPI::BF_SRV | RenderAPI::BF_UAV, RenderAPI::BF_DYNAMIC | RenderAPI::BF_SRV,
                          RenderAPI::BF_IMMUTABLE};
  const ko::basic_string<char> key = "/textures/fuzz.sb";
  for (int flags : flagSets) {
    RenderAPI::StructuredBufferPtr buffer = manager->createStructuredBufferFromFile(key, data, size, flags, "fuzz");
    if (!buffer) continue;
    // Whatever the header said, the buffer's sizes are the file's.
    if (static_cast<std::size_t>(buffer->getSize()) + 8 != size) __builtin_trap();
    const std::vector<std::uint8_t> zeros(buffer->getSize() / 2 + 1, 0);
    buffer->update(buffer->getSize() / 2, zeros.data(), static_cast<std::uint32_t>(zeros.size()));
    buffer->update(0, data + 8, buffer->getSize());
    if (buffer->map(1)) buffer->unmap();
  }
  return 0;
}
