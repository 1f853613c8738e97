// Draw and compute submission. Not built yet: every call says so in the log and draws or
// dispatches nothing, so a host never takes an empty frame for a drawn one.

#include "Renderer/DX11Renderer.h"
#include "Renderer/Stubs.h"

namespace RenderAPI {

namespace {
constexpr const char* kDrawPath = "draw and compute submission with the shader objects";
}

bool DX11Renderer::bindStream(IShader*, render::ve_handle_s*, IVertexBuffer*, render::stream_handle_s*,
                              render::VERTEXSTREAMINTERPOLATION_ENUM) {
    logNotBuilt("bindStream", kDrawPath);
    return false;
}
bool DX11Renderer::setIndices(IShader*, IIndexBuffer*) {
    logNotBuilt("setIndices", kDrawPath);
    return false;
}
int DX11Renderer::setShader(IShader*, std::uint64_t) {
    logNotBuilt("setShader", kDrawPath);
    return 0;
}
void DX11Renderer::draw(int, IShader*, render::PRIMTYPE_ENUM, int, int, int, const char*) {
    logNotBuilt("draw", kDrawPath);
}
void DX11Renderer::drawInstanced(int, IShader*, render::PRIMTYPE_ENUM, int, int, IBuffer*, int, const char*) {
    logNotBuilt("drawInstanced", kDrawPath);
}
void DX11Renderer::drawInstanced(int, IShader*, render::PRIMTYPE_ENUM, int, int, IStructuredBuffer*, const char*) {
    logNotBuilt("drawInstanced", kDrawPath);
}
void DX11Renderer::compute(IShader*, int, int, int) { logNotBuilt("compute", kDrawPath); }
void DX11Renderer::compute(int, IShader*, int, int, int) { logNotBuilt("compute", kDrawPath); }
void DX11Renderer::computeIndirect(IShader*, IBuffer*, std::uint32_t) { logNotBuilt("computeIndirect", kDrawPath); }
void DX11Renderer::setVertexBuffers(DX11Shader*, DX11ShaderTechnique&, int) {
    logNotBuilt("setVertexBuffers", kDrawPath);
}

}  // namespace RenderAPI
