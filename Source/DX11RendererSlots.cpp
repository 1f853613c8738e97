// Shader-resource slot tracking and the slot binder. Not built yet: nothing is bound or unbound.

#include "DX11Renderer.h"

namespace RenderAPI {

void DX11Renderer::setupSlotBinder(int, int, int) {}
void DX11Renderer::bindResource(std::uint32_t, const ISamplerState*) {}
void DX11Renderer::bindResource(std::uint32_t, ITexture*) {}
void DX11Renderer::bindResource(std::uint32_t, const IConstantBuffer*) {}
void DX11Renderer::bindResource(std::uint32_t, const IStructuredBuffer*) {}
void DX11Renderer::unbindResource(std::uint32_t, render::RESOURCE_TYPE_ENUM) {}
void DX11Renderer::setShaderResources(enShaderType, ShaderResourceSetter, UINT, UINT,
                                      ID3D11ShaderResourceView* const*) {}
void DX11Renderer::setCSUnorderedAccessViews(UINT, UINT, ID3D11UnorderedAccessView* const*, const UINT*) {}
void DX11Renderer::resetSlots(enShaderType) {}
void DX11Renderer::resetSlotsSRV(enShaderType) {}
void DX11Renderer::setOMRenderTargetsAndUnorderedAccessViews(UINT, ID3D11RenderTargetView* const*,
                                                             ID3D11DepthStencilView*, UINT, UINT,
                                                             ID3D11UnorderedAccessView* const*, const UINT*) {}
UINT DX11Renderer::getShaderResourcesCount(enShaderType stage) {
    return stage < static_cast<enShaderType>(kStageCount) ? boundCount[stage] : 0;
}

}  // namespace RenderAPI
