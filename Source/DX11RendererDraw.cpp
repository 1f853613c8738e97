// Draw and compute submission. Not built yet: nothing is drawn or dispatched.

#include "DX11Renderer.h"

namespace RenderAPI {

bool DX11Renderer::bindStream(IShader*, render::ve_handle_s*, IVertexBuffer*, render::stream_handle_s*,
                              render::VERTEXSTREAMINTERPOLATION_ENUM) {
    return false;
}
bool DX11Renderer::setIndices(IShader*, IIndexBuffer*) { return false; }
int DX11Renderer::setShader(IShader*, std::uint64_t) { return 0; }
void DX11Renderer::draw(int, IShader*, render::PRIMTYPE_ENUM, int, int, int, const char*) {}
void DX11Renderer::drawInstanced(int, IShader*, render::PRIMTYPE_ENUM, int, int, IBuffer*, int, const char*) {}
void DX11Renderer::drawInstanced(int, IShader*, render::PRIMTYPE_ENUM, int, int, IStructuredBuffer*, const char*) {}
void DX11Renderer::compute(IShader*, int, int, int) {}
void DX11Renderer::compute(int, IShader*, int, int, int) {}
void DX11Renderer::computeIndirect(IShader*, IBuffer*, std::uint32_t) {}
void DX11Renderer::setVertexBuffers(DX11Shader*, DX11ShaderTechnique&, int) {}

}  // namespace RenderAPI
