// The setters of variables and constant buffers.
#include "Effects/EffectInterfaces.h"
#include "Stubs.h"

namespace D3DX11Effects {

// Marked stubs: every setter logs that it is not built and changes nothing.

HRESULT STDMETHODCALLTYPE CEffectVariable::SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) {
    logNotBuilt("ID3DX11EffectVariable::SetRawValue", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetFloat(const float Value) {
    logNotBuilt("ID3DX11EffectVariable::SetFloat", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetFloatArray(const float* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetFloatArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetInt(const int Value) {
    logNotBuilt("ID3DX11EffectVariable::SetInt", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetIntArray(const int* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetIntArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBool(const bool Value) {
    logNotBuilt("ID3DX11EffectVariable::SetBool", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBoolArray(const bool* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetBoolArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBoolVector(const bool* pData) {
    logNotBuilt("ID3DX11EffectVariable::SetBoolVector", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetIntVector(const int* pData) {
    logNotBuilt("ID3DX11EffectVariable::SetIntVector", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetFloatVector(const float* pData) {
    logNotBuilt("ID3DX11EffectVariable::SetFloatVector", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBoolVectorArray(const bool* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetBoolVectorArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetIntVectorArray(const int* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetIntVectorArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetFloatVectorArray(const float* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetFloatVectorArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrix(const float* pData) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrix", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixArray(const float* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrixArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixPointerArray(const float** ppData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrixPointerArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTranspose(const float* pData) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrixTranspose", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTransposeArray(const float* pData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrixTransposeArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTransposePointerArray(const float** ppData, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetMatrixTransposePointerArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetClassInstance(ID3DX11EffectClassInstanceVariable* pEffectClassInstance) {
    logNotBuilt("ID3DX11EffectVariable::SetClassInstance", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetResource(ID3D11ShaderResourceView* pResource) {
    logNotBuilt("ID3DX11EffectVariable::SetResource", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetResourceArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetUnorderedAccessView(ID3D11UnorderedAccessView* pResource) {
    logNotBuilt("ID3DX11EffectVariable::SetUnorderedAccessView", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetUnorderedAccessViewArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetRenderTarget(ID3D11RenderTargetView* pResource) {
    logNotBuilt("ID3DX11EffectVariable::SetRenderTarget", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetRenderTargetArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencil(ID3D11DepthStencilView* pResource) {
    logNotBuilt("ID3DX11EffectVariable::SetDepthStencil", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset, UINT Count) {
    logNotBuilt("ID3DX11EffectVariable::SetDepthStencilArray", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBlendState(UINT Index, ID3D11BlendState* pState) {
    logNotBuilt("ID3DX11EffectVariable::SetBlendState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetBlendState(UINT Index) {
    logNotBuilt("ID3DX11EffectVariable::UndoSetBlendState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencilState(UINT Index, ID3D11DepthStencilState* pState) {
    logNotBuilt("ID3DX11EffectVariable::SetDepthStencilState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetDepthStencilState(UINT Index) {
    logNotBuilt("ID3DX11EffectVariable::UndoSetDepthStencilState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetRasterizerState(UINT Index, ID3D11RasterizerState* pState) {
    logNotBuilt("ID3DX11EffectVariable::SetRasterizerState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetRasterizerState(UINT Index) {
    logNotBuilt("ID3DX11EffectVariable::UndoSetRasterizerState", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::SetSampler(UINT Index, ID3D11SamplerState* pSampler) {
    logNotBuilt("ID3DX11EffectVariable::SetSampler", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetSampler(UINT Index) {
    logNotBuilt("ID3DX11EffectVariable::UndoSetSampler", "variable setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) {
    logNotBuilt("ID3DX11EffectConstantBuffer::SetRawValue", "constant-buffer setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetConstantBuffer(ID3D11Buffer* pConstantBuffer) {
    logNotBuilt("ID3DX11EffectConstantBuffer::SetConstantBuffer", "constant-buffer setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::UndoSetConstantBuffer() {
    logNotBuilt("ID3DX11EffectConstantBuffer::UndoSetConstantBuffer", "constant-buffer setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetTextureBuffer(ID3D11ShaderResourceView* pTextureBuffer) {
    logNotBuilt("ID3DX11EffectConstantBuffer::SetTextureBuffer", "constant-buffer setters");
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::UndoSetTextureBuffer() {
    logNotBuilt("ID3DX11EffectConstantBuffer::UndoSetTextureBuffer", "constant-buffer setters");
    return E_NOTIMPL;
}

}  // namespace D3DX11Effects
