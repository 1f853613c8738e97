// Frame buffers, the frame-buffer stack, viewports, scissors and stream output. Not built yet:
// the stack stays empty and nothing is bound.

#include "DX11Renderer.h"

namespace RenderAPI {

osg::Vec2i DX11Renderer::getTargetDims() { return osg::Vec2i(0, 0); }
osg::Vec2i DX11Renderer::getViewportDims() { return osg::Vec2i(0, 0); }
osg::Vec2i DX11Renderer::getViewportPos() { return osg::Vec2i(0, 0); }
IFrameBuffer* DX11Renderer::createFrameBuffer(const ko::vector<TexturePtr>&, TexturePtr) { return nullptr; }
IFrameBuffer* DX11Renderer::createFrameBuffer(TextureDesc*, int, const char*) { return nullptr; }
bool DX11Renderer::pushFrameBuffer(IFrameBuffer*, int, int) { return false; }
bool DX11Renderer::popFrameBuffer() { return false; }
bool DX11Renderer::pushStreamOutput(IVertexBuffer*) { return false; }
bool DX11Renderer::popStreamOutput() { return false; }
IFrameBuffer* DX11Renderer::getCurrentFrameBuffer() { return nullptr; }
TexturePtr DX11Renderer::getCurrentColorBuffer(int) { return TexturePtr(); }
TexturePtr DX11Renderer::getCurrentDepthStencilBuffer() { return TexturePtr(); }
void DX11Renderer::pushScissor(int, int, int, int) {}
void DX11Renderer::popScissor() {}
void DX11Renderer::pushViewport(int, int, int, int, float, float) {}
void DX11Renderer::popViewport() {}
void DX11Renderer::forceWireFrame(bool) {}
void DX11Renderer::forceFlipPrimitiveWinding(bool) {}
void DX11Renderer::setFrameBuffer(DX11FrameBuffer*, int, int) {}
void DX11Renderer::bakeFrameBuffer(DX11FrameBuffer*) {}

}  // namespace RenderAPI
