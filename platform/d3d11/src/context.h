// The immediate context: bound state, call log, byte operations on resources and queries.
// It belongs to one thread (the application's rendering thread) and takes no lock of its own.
//
// Lifetime: the device owns the context through one internal reference (given by
// createImmediateContext) and drops it with internalRelease() after clearState() when the
// device goes. While the application holds public references to the context, the context holds
// one public reference on the device (as every device child does), so the device's last
// Release comes after the context's.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <d3d11.h>

#include "call_log.h"
#include "context_state.h"
#include "object.h"
#include "private_data.h"

namespace d3d11 {

class Device;
struct ResourceCore;
struct ViewCore;

class ImmediateContext final : public Object<ID3D11DeviceContext, ID3D11DeviceChild> {
 public:
  explicit ImmediateContext(Device& device);
  ~ImmediateContext() override;

  const char* typeName() const override { return "ID3D11DeviceContext"; }

  // Unbinds everything without logging (device shutdown).
  void clearState();
  CallLog& log() { return log_; }
  std::uint64_t flushCount() const { return flushes_; }
  // The bound pipeline as identities (no references), as test::currentPipeline reports it.
  void snapshot(test::PipelineSnapshot& out) const;

  // IUnknown: public references pin the device (see above).
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11DeviceChild
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;

  // Per-stage methods (six stages, same shapes).
#define D3D11_CTX_STAGE_METHODS_(S, T)                                                                             \
  void STDMETHODCALLTYPE S##SetShaderResources(UINT StartSlot, UINT NumViews,                                    \
                                               ID3D11ShaderResourceView* const* ppViews) override;                 \
  void STDMETHODCALLTYPE S##SetShader(T* pShader, ID3D11ClassInstance* const* ppClassInstances,                   \
                                      UINT NumClassInstances) override;                                            \
  void STDMETHODCALLTYPE S##SetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers)  \
      override;                                                                                                    \
  void STDMETHODCALLTYPE S##SetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppBuffers)   \
      override;                                                                                                    \
  void STDMETHODCALLTYPE S##GetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView** ppViews) \
      override;                                                                                                    \
  void STDMETHODCALLTYPE S##GetShader(T** ppShader, ID3D11ClassInstance** ppClassInstances,                       \
                                      UINT* pNumClassInstances) override;                                          \
  void STDMETHODCALLTYPE S##GetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers)        \
      override;                                                                                                    \
  void STDMETHODCALLTYPE S##GetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppBuffers) override;
  D3D11_CTX_STAGE_METHODS_(VS, ID3D11VertexShader)
  D3D11_CTX_STAGE_METHODS_(HS, ID3D11HullShader)
  D3D11_CTX_STAGE_METHODS_(DS, ID3D11DomainShader)
  D3D11_CTX_STAGE_METHODS_(GS, ID3D11GeometryShader)
  D3D11_CTX_STAGE_METHODS_(PS, ID3D11PixelShader)
  D3D11_CTX_STAGE_METHODS_(CS, ID3D11ComputeShader)
#undef D3D11_CTX_STAGE_METHODS_

  // Draws and dispatches (recorded, not rasterised)
  void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) override;
  void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
  void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                              INT BaseVertexLocation, UINT StartInstanceLocation) override;
  void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                                       UINT StartInstanceLocation) override;
  void STDMETHODCALLTYPE DrawAuto() override;
  void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) override;
  void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) override;
  void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY, UINT ThreadGroupCountZ) override;
  void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) override;

  // Map / Unmap (context_map.cpp)
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                                D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;

  // Input assembler
  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers,
                                            const UINT* pStrides, const UINT* pOffsets) override;
  void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
  void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** ppInputLayout) override;
  void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                            UINT* pStrides, UINT* pOffsets) override;
  void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) override;
  void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) override;

  // Queries and predication (context_query.cpp)
  void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* pAsync) override;
  void STDMETHODCALLTYPE End(ID3D11Asynchronous* pAsync) override;
  HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize, UINT GetDataFlags) override;
  void STDMETHODCALLTYPE SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue) override;
  void STDMETHODCALLTYPE GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue) override;

  // Output merger
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                            ID3D11DepthStencilView* pDepthStencilView) override;
  void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(
      UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
      UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
      const UINT* pUAVInitialCounts) override;
  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                         UINT SampleMask) override;
  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState, UINT StencilRef) override;
  void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                            ID3D11DepthStencilView** ppDepthStencilView) override;
  void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(
      UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
      UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews) override;
  void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                         UINT* pSampleMask) override;
  void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                UINT* pStencilRef) override;

  // Stream output
  void STDMETHODCALLTYPE SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets, const UINT* pOffsets) override;
  void STDMETHODCALLTYPE SOGetTargets(UINT NumBuffers, ID3D11Buffer** ppSOTargets) override;

  // Rasterizer
  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override;
  void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) override;
  void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** ppRasterizerState) override;
  void STDMETHODCALLTYPE RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) override;
  void STDMETHODCALLTYPE RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects) override;

  // Compute UAVs
  void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                   ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                   const UINT* pUAVInitialCounts) override;
  void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                   ID3D11UnorderedAccessView** ppUnorderedAccessViews) override;

  // Copies and updates (context_copy.cpp)
  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                               UINT DstZ, ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                               const D3D11_BOX* pSrcBox) override;
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) override;
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                           const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) override;
  void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                            ID3D11UnorderedAccessView* pSrcView) override;
  void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                            ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                            DXGI_FORMAT Format) override;

  // Clears (context_clear.cpp)
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                               const FLOAT ColorRGBA[4]) override;
  void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                      const UINT Values[4]) override;
  void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                       const FLOAT Values[4]) override;
  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                                               UINT8 Stencil) override;

  // Mips and LOD (context_mips.cpp)
  void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) override;
  void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) override;
  FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource* pResource) override;

  // Command lists (immediate context only: none are made)
  void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) override;
  HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL RestoreDeferredContextState,
                                              ID3D11CommandList** ppCommandList) override;

  void STDMETHODCALLTYPE ClearState() override;
  void STDMETHODCALLTYPE Flush() override;
  D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override;
  UINT STDMETHODCALLTYPE GetContextFlags() override;

 private:
  // Generic per-stage bodies.
  void setShader(int stage, test::CallKind kind, IUnknown* shader, ID3D11ClassInstance* const* instances, UINT count);
  void getShader(int stage, IUnknown** out, ID3D11ClassInstance** instances, UINT* count);
  void setShaderResources(int stage, test::CallKind kind, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
  void getShaderResources(int stage, UINT start, UINT count, ID3D11ShaderResourceView** views);
  void setSamplers(int stage, test::CallKind kind, UINT start, UINT count, ID3D11SamplerState* const* samplers);
  void getSamplers(int stage, UINT start, UINT count, ID3D11SamplerState** samplers);
  void setConstantBuffers(int stage, test::CallKind kind, UINT start, UINT count, ID3D11Buffer* const* buffers);
  void getConstantBuffers(int stage, UINT start, UINT count, ID3D11Buffer** buffers);
  void otherGet();

  // Read-after-write hazards, kept simple: a resource bound as an output (render target,
  // depth-stencil unless read-only, UAV, stream-output target) is unbound from every input slot
  // (shader resources of all stages; vertex, index and constant buffers) over an overlapping
  // subresource range, and an input bound while its resource is an output binds as null.
  // Each resource counts its input and output bindings (context_state.h), so a check only
  // looks at the slots when the resource is bound on the other side at all.
  bool boundAsOutput(const ViewCore* input) const;
  void unbindInputsOverlapping(const ViewCore* output);
  void unbindBufferInputs(const ResourceCore* buffer);  // every input slot, shader resources too
  void setInputBuffer(InputSlot<ID3D11Buffer>& slot, ID3D11Buffer* buffer);
  // `kind` names the call for the report of views used after their last release.
  void setRenderTargetsAndDepth(test::CallKind kind, UINT count, ID3D11RenderTargetView* const* views,
                                ID3D11DepthStencilView* depth);
  void setUavs(test::CallKind kind, OutputSlot<ID3D11UnorderedAccessView>* slots, UINT start, UINT count,
               ID3D11UnorderedAccessView* const* views, const UINT* initialCounts);

  void recordDraw(test::CallKind kind, const UINT* args, unsigned argCount, ID3D11Buffer* argsBuffer, UINT argsOffset);
  bool readIndirectArgs(ID3D11Buffer* buffer, UINT offset, unsigned count, UINT* args) const;
  UINT uavSlotCount() const;
  HRESULT removedResult() const;

  // A texture map handed out through a copy with padded rows (test::setMapRowPitchAlignment).
  struct PaddedMap {
    ResourceCore* core = nullptr;
    UINT subresource = 0;
    UINT rowPitch = 0, depthPitch = 0;
    std::vector<std::uint8_t> bytes;
  };
  // fn(row of the copy, row of the store, bytes) for every row of the subresource.
  template <class Fn>
  void forEachRow(PaddedMap& map, const format::SubresourceLayout& layout, Fn&& fn);
  void forgetPaddedMap(const ResourceCore* core, UINT subresource);

  Device* device_;
  ID3D11Device* deviceInterface_;
  BoundState state_;
  CallLog log_;
  std::shared_ptr<const test::PipelineSnapshot> drawPipeline_;  // the last draw record's pipeline
  std::vector<PaddedMap> paddedMaps_;
  PrivateData privateData_;
  std::uint64_t flushes_ = 0;
  std::uint64_t drawsIssued_ = 0;     // draws since creation (occlusion counts)
  std::uint64_t lastTimestamp_ = 0;   // timestamps increase strictly
};

// Makes the device's immediate context. The context comes back with one internal reference
// (the device's) and no public one; nullptr when it could not be made.
ImmediateContext* createImmediateContext(Device& device);

}  // namespace d3d11
