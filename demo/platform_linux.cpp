// The demo host on the project's software device and Windows subset.
#if !defined(_WIN32)

#include <cstdio>
#include <vector>

#include <d3d11/test_control.h>
#include <ko/test_control.h>
#include <win32/test_control.h>

#include "platform.h"

namespace demo {

std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The folder is the file system's base directory (relative real paths and the write directory)
// and the working directory, from which the compiler opens effect files.
bool useFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::current_path(folder, error);
    return !error && ko::test::setVfsBaseDir(folder.string().c_str());
}

HWND createWindow(int width, int height) { return win32::test::createWindow(width, height); }
void destroyWindow(HWND window) { win32::test::destroyWindow(window); }
void pumpMessages() {}

bool canScriptDevice() { return true; }
void setCallLog(bool enabled) { d3d11::test::setCallLogEnabled(enabled); }
void removeDevice(ID3D11Device* device) { d3d11::test::removeDevice(device); }

namespace {

// The snapshot keeps identities as const void*; the objects are of the slot's own type.
template <class T>
T* as(const void* object) {
    return static_cast<T*>(const_cast<void*>(object));
}

}  // namespace

bool lastDraw(ID3D11DeviceContext* context, UINT samplerSlot, RecordedDraw& out) {
    const std::vector<d3d11::test::DrawRecord> recorded = d3d11::test::draws(context);
    if (recorded.empty() || !recorded.back().pipeline || samplerSlot >= D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT)
        return false;
    const d3d11::test::DrawRecord& draw = recorded.back();
    const d3d11::test::PipelineSnapshot& p = *draw.pipeline;
    const d3d11::test::StageSnapshot& vs = p.stages[d3d11::test::VS];
    const d3d11::test::StageSnapshot& ps = p.stages[d3d11::test::PS];
    out.call = d3d11::test::callKindName(draw.kind);
    for (int i = 0; i < 5; ++i) out.args[i] = draw.args[i];
    out.topology = p.topology;
    out.inputLayout = as<ID3D11InputLayout>(p.inputLayout);
    out.vertexBuffer = as<ID3D11Buffer>(p.vertexBuffers[0]);
    out.vertexStride = p.strides[0];
    out.indexBuffer = as<ID3D11Buffer>(p.indexBuffer);
    out.indexFormat = p.indexFormat;
    out.vertexShader = vs.shader != nullptr;
    out.pixelShader = ps.shader != nullptr;
    out.constantBuffer[0] = as<ID3D11Buffer>(vs.constantBuffers[0]);
    out.constantBuffer[1] = as<ID3D11Buffer>(ps.constantBuffers[0]);
    out.pixelResource = as<ID3D11ShaderResourceView>(ps.shaderResources[0]);
    out.sampler[0] = as<ID3D11SamplerState>(vs.samplers[samplerSlot]);
    out.sampler[1] = as<ID3D11SamplerState>(ps.samplers[samplerSlot]);
    out.renderTarget = as<ID3D11RenderTargetView>(p.renderTargets[0]);
    out.depthStencil = as<ID3D11DepthStencilView>(p.depthStencil);
    return true;
}

std::size_t liveDeviceObjects() { return d3d11::test::liveObjects().size(); }
void printLiveDeviceObjects() { std::printf("%s", d3d11::test::liveObjectReport().c_str()); }
const char* liveObjectsNote() { return ""; }

}  // namespace demo

#endif  // !_WIN32
