// Clears, texture copies and render-target lookup. Not built yet: nothing is cleared or found.

#include "DX11Renderer.h"

namespace RenderAPI {

bool DX11Renderer::copyTexture(ITexture*, int, const osg::Vec4i*, ITexture*, int, const osg::Vec4i*) {
    return false;
}
TexturePtr DX11Renderer::getRenderTarget(const char*) { return TexturePtr(); }
bool DX11Renderer::isRenderTargetExists(const char*) { return false; }
TexturePtr DX11Renderer::getRenderTargetInternal(const char*) { return TexturePtr(); }
void DX11Renderer::clearFrameBuffer(const osg::Vec4f&, float, std::uint32_t) {}
void DX11Renderer::clearColor(const osg::Vec4f*, int) {}
void DX11Renderer::clearDepth(float) {}
void DX11Renderer::clearStencil(std::uint32_t) {}
bool DX11Renderer::clearUAV(ITexture*, const osg::Vec4ui&) { return false; }
bool DX11Renderer::clearUAV(ITexture*, const osg::Vec4f&) { return false; }

}  // namespace RenderAPI
