// The frame loop: beginFrame, endFrame and flush, and the GPU count of alternate-frame rendering.
// Not built yet: no frame is presented.

#include "DX11Renderer.h"
#include "RendererGlobals.h"

namespace RenderAPI {

void DX11Renderer::flush() {}
void DX11Renderer::beginFrame() {}
bool DX11Renderer::endFrame() { return false; }
int DX11Renderer::getCoreIdx() const { return coreIdx; }
int DX11Renderer::getCoreCount() const { return coreCount; }
void DX11Renderer::interframeResourceSync(bool) {}

}  // namespace RenderAPI
