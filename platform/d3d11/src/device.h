// The device: ID3D11Device4 and IDXGIDevice1 on one object; ID3D11Debug and ID3D11InfoQueue
// answer QueryInterface only on devices created with D3D11_CREATE_DEVICE_DEBUG. Every method
// may run on any thread (DeviceState::mutex guards the shared maps and counters).
#pragma once
#include <functional>
#include <new>
#include <string>
#include <utility>

#include <d3d11_4.h>
#include <d3d11sdklayers.h>
#include <dxgi.h>

#include "control_state.h"
#include "device_state.h"
#include "object.h"
#include "private_data.h"

namespace d3d11 {

// Declarations are enough for these three because the header only stores and returns pointers to
// them. A .cpp that calls through such a pointer, or converts it to one of its interfaces, needs
// the full class.
class ImmediateContext;
class Adapter;
class DebugLayer;

// ID3D11Device4 and IDXGIDevice1 each bring their own IUnknown base, so one device has two
// interface trees at different addresses. A plain conversion to IUnknown* is ambiguous; go through
// one of the two interfaces first.
class Device final : public Object<ID3D11Device4, ID3D11Device, ID3D11Device1, ID3D11Device2, ID3D11Device3,
                                   IDXGIObject, IDXGIDevice, IDXGIDevice1>,
                     public IDXGIDevice1 {
 public:
  // Construction and init() are separate steps because a constructor can't return a result: the
  // immediate context is made in init(), whose false tells the creator to give the device up.
  // Until then context_ and contextInterface_ start out null.
  Device(Adapter* adapter, D3D_DRIVER_TYPE driverType, UINT flags, D3D_FEATURE_LEVEL level);
  ~Device() override;
  // Makes the immediate context; false when it could not be made.
  bool init();

  const char* typeName() const override { return "ID3D11Device"; }

  // Public because the registry helpers and the device's children work on it directly. Apart from
  // the atomic removedReason and the query policy, which has its own lock, hold state.mutex to
  // touch what other threads may change. It is a plain std::mutex, so code that holds it must not
  // call anything that locks it again.
  DeviceState state;
  // Lends the pointer without adding a reference, so the caller must not Release it.
  // GetImmediateContext is the COM way to get the same context, and there the caller does own a
  // reference.
  ImmediateContext* immediateContext() const { return context_; }
  // Stored next to context_ because ImmediateContext is only declared in this header, so the
  // conversion to its interface can't be done here. No reference is added.
  ID3D11DeviceContext* contextInterface() const { return contextInterface_; }
  // Borrowed as well: the pointer stays good only as long as the device, which holds the internal
  // reference.
  Adapter* adapter() const { return adapter_; }
  D3D_DRIVER_TYPE driverType() const { return driverType_; }
  // Tests one bit, so other flags don't matter: with BGRA support and debug the flags are 0x20 |
  // 0x2 = 0x22, and 0x22 & 0x2 is 2, so true; with 0x20 alone the result is 0, so false.
  bool isDebug() const { return (state.creationFlags & D3D11_CREATE_DEVICE_DEBUG) != 0; }
  // DXGI_ERROR_DEVICE_REMOVED once removed, S_OK before.
  HRESULT removedResult();
  // What CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS) reports; Map follows its
  // MapNoOverwrite* answers.
  static D3D11_FEATURE_DATA_D3D11_OPTIONS d3d11Options();
  // Removal: signals every registered event; GetDeviceRemovedReason answers `reason` from now on.
  void remove(HRESULT reason);
  // Largest resource the runtime accepts, in bytes.
  std::uint64_t maxResourceBytes() const;

  // IUnknown (final overriders for both interface trees)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  // One overrider serves both interface trees, so a reference taken through IDXGIDevice1 and one
  // taken through ID3D11Device4 go to the same function.
  ULONG STDMETHODCALLTYPE AddRef() override;
  // A child with public references holds a public one here too, so the application's own last
  // Release on the device need not bring the count to zero: with one buffer still held by the
  // application, the device keeps one reference until that buffer is released.
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11Device
  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                         ID3D11Buffer** ppBuffer) override;
  // For textures, pInitialData is an array with one entry for each subresource, mips first and
  // then slices: 4 mips and 2 slices need 8 entries, and mip 1 of slice 1 is entry 1 + 1 * 4 = 5.
  HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc,
                                            const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture1D** ppTexture1D) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                            const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture2D** ppTexture2D) override;
  HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* pDesc,
                                            const D3D11_SUBRESOURCE_DATA* pInitialData,
                                            ID3D11Texture3D** ppTexture3D) override;
  // In the view methods a null pDesc asks for a view of the whole resource in the resource's own
  // format.
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                     ID3D11ShaderResourceView** ppSRView) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                      const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                      ID3D11UnorderedAccessView** ppUAView) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                   const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                   ID3D11RenderTargetView** ppRTView) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                   const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                   ID3D11DepthStencilView** ppDepthStencilView) override;
  // The bytecode is that of a shader whose input signature the elements are matched against; the
  // layout is not tied to that one shader object.
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                              const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                              ID3D11InputLayout** ppInputLayout) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11VertexShader** ppVertexShader) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11GeometryShader** ppGeometryShader) override;
  // pBufferStrides has NumStrides entries, one for each output buffer, while pSODeclaration has
  // NumEntries, one for each captured output; the two counts are independent.
  HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(
      const void* pShaderBytecode, SIZE_T BytecodeLength, const D3D11_SO_DECLARATION_ENTRY* pSODeclaration,
      UINT NumEntries, const UINT* pBufferStrides, UINT NumStrides, UINT RasterizedStream,
      ID3D11ClassLinkage* pClassLinkage, ID3D11GeometryShader** ppGeometryShader) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                              ID3D11ClassLinkage* pClassLinkage,
                                              ID3D11PixelShader** ppPixelShader) override;
  HRESULT STDMETHODCALLTYPE CreateHullShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                             ID3D11ClassLinkage* pClassLinkage,
                                             ID3D11HullShader** ppHullShader) override;
  HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                               ID3D11ClassLinkage* pClassLinkage,
                                               ID3D11DomainShader** ppDomainShader) override;
  HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11ComputeShader** ppComputeShader) override;
  HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) override;
  // State objects are de-duplicated through state.stateCache. Its key is a type tag followed by
  // the description bytes, so a blend and a rasterizer description that happen to have equal bytes
  // stay apart. The cache holds plain pointers and owns nothing, which is why handing out a cached
  // object goes through DeviceChild::tryAddRef.
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                             ID3D11BlendState** ppBlendState) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                    ID3D11DepthStencilState** ppDepthStencilState) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                  ID3D11RasterizerState** ppRasterizerState) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                               ID3D11SamplerState** ppSamplerState) override;
  HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) override;
  HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* pPredicateDesc,
                                            ID3D11Predicate** ppPredicate) override;
  HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC* pCounterDesc, ID3D11Counter** ppCounter) override;
  // The four CreateDeferredContext versions differ only in the context interface they hand back.
  HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface,
                                               void** ppResource) override;
  HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) override;
  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                          UINT* pNumQualityLevels) override;
  void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* pCounterInfo) override;
  HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC* pDesc, D3D11_COUNTER_TYPE* pType,
                                         UINT* pActiveCounters, LPSTR szName, UINT* pNameLength, LPSTR szUnits,
                                         UINT* pUnitsLength, LPSTR szDescription, UINT* pDescriptionLength) override;
  // FeatureSupportDataSize is the size in bytes of the structure that belongs to Feature. Some
  // structures are read as well as written: for D3D11_FEATURE_FORMAT_SUPPORT the caller fills in
  // the format and gets the flags back.
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                UINT FeatureSupportDataSize) override;
  // ID3D11Device and IDXGIObject declare the three private data methods with the same signatures,
  // so each single override here fills the slot in both trees.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
  UINT STDMETHODCALLTYPE GetCreationFlags() override;
  // Gives the specific reason, where removedResult() gives the general code: after
  // remove(DXGI_ERROR_DEVICE_HUNG) this answers DXGI_ERROR_DEVICE_HUNG, while removedResult()
  // answers DXGI_ERROR_DEVICE_REMOVED.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  // The caller gets a reference of its own and must Release it; this holds for the numbered
  // versions below too.
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;
  HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT RaiseFlags) override;
  UINT STDMETHODCALLTYPE GetExceptionMode() override;

  // ID3D11Device1
  void STDMETHODCALLTYPE GetImmediateContext1(ID3D11DeviceContext1** ppImmediateContext) override;
  HRESULT STDMETHODCALLTYPE CreateDeferredContext1(UINT ContextFlags, ID3D11DeviceContext1** ppDeferredContext) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D11_BLEND_DESC1* pBlendStateDesc,
                                              ID3D11BlendState1** ppBlendState) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                                   ID3D11RasterizerState1** ppRasterizerState) override;
  HRESULT STDMETHODCALLTYPE CreateDeviceContextState(UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels,
                                                     UINT FeatureLevels, UINT SDKVersion, REFIID EmulatedInterface,
                                                     D3D_FEATURE_LEVEL* pChosenFeatureLevel,
                                                     ID3DDeviceContextState** ppContextState) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE hResource, REFIID returnedInterface,
                                                void** ppResource) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR lpName, DWORD dwDesiredAccess, REFIID returnedInterface,
                                                     void** ppResource) override;
  // ID3D11Device2
  void STDMETHODCALLTYPE GetImmediateContext2(ID3D11DeviceContext2** ppImmediateContext) override;
  HRESULT STDMETHODCALLTYPE CreateDeferredContext2(UINT ContextFlags, ID3D11DeviceContext2** ppDeferredContext) override;
  // pNumSubresourceTilings works in both directions: it brings in the room in the caller's array
  // and takes back the number of entries written.
  void STDMETHODCALLTYPE GetResourceTiling(ID3D11Resource* pTiledResource, UINT* pNumTilesForEntireResource,
                                           D3D11_PACKED_MIP_DESC* pPackedMipDesc,
                                           D3D11_TILE_SHAPE* pStandardTileShapeForNonPackedMips,
                                           UINT* pNumSubresourceTilings, UINT FirstSubresourceTilingToGet,
                                           D3D11_SUBRESOURCE_TILING* pSubresourceTilingsForNonPackedMips) override;
  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels1(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                                           UINT* pNumQualityLevels) override;
  // ID3D11Device3
  HRESULT STDMETHODCALLTYPE CreateTexture2D1(const D3D11_TEXTURE2D_DESC1* pDesc1,
                                             const D3D11_SUBRESOURCE_DATA* pInitialData,
                                             ID3D11Texture2D1** ppTexture2D) override;
  HRESULT STDMETHODCALLTYPE CreateTexture3D1(const D3D11_TEXTURE3D_DESC1* pDesc1,
                                             const D3D11_SUBRESOURCE_DATA* pInitialData,
                                             ID3D11Texture3D1** ppTexture3D) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState2(const D3D11_RASTERIZER_DESC2* pRasterizerDesc,
                                                   ID3D11RasterizerState2** ppRasterizerState) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(ID3D11Resource* pResource,
                                                      const D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1,
                                                      ID3D11ShaderResourceView1** ppSRView1) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView1(ID3D11Resource* pResource,
                                                       const D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1,
                                                       ID3D11UnorderedAccessView1** ppUAView1) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView1(ID3D11Resource* pResource,
                                                    const D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1,
                                                    ID3D11RenderTargetView1** ppRTView1) override;
  HRESULT STDMETHODCALLTYPE CreateQuery1(const D3D11_QUERY_DESC1* pQueryDesc1, ID3D11Query1** ppQuery1) override;
  void STDMETHODCALLTYPE GetImmediateContext3(ID3D11DeviceContext3** ppImmediateContext) override;
  HRESULT STDMETHODCALLTYPE CreateDeferredContext3(UINT ContextFlags, ID3D11DeviceContext3** ppDeferredContext) override;
  // This and ReadFromSubresource return nothing, so a caller gets no result code for a bad
  // argument. A null box means the whole subresource.
  void STDMETHODCALLTYPE WriteToSubresource(ID3D11Resource* pDstResource, UINT DstSubresource, const D3D11_BOX* pDstBox,
                                            const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) override;
  void STDMETHODCALLTYPE ReadFromSubresource(void* pDstData, UINT DstRowPitch, UINT DstDepthPitch,
                                             ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                             const D3D11_BOX* pSrcBox) override;
  // ID3D11Device4
  HRESULT STDMETHODCALLTYPE RegisterDeviceRemovedEvent(HANDLE hEvent, DWORD* pdwCookie) override;
  // Registrations are kept in state.removalEvents by cookie and not by handle, so an event
  // registered twice has two entries, and each is taken out by its own cookie.
  void STDMETHODCALLTYPE UnregisterDeviceRemoved(DWORD dwCookie) override;

  // IDXGIObject / IDXGIDevice / IDXGIDevice1 (private data methods are shared with ID3D11Device)
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
  HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) override;
  HRESULT STDMETHODCALLTYPE CreateSurface(const DXGI_SURFACE_DESC* pDesc, UINT NumSurfaces, DXGI_USAGE Usage,
                                          const DXGI_SHARED_RESOURCE* pSharedResource,
                                          IDXGISurface** ppSurface) override;
  // The two arrays run in parallel: pResidencyStatus needs room for NumResources entries, and
  // entry i answers for ppResources[i].
  HRESULT STDMETHODCALLTYPE QueryResourceResidency(IUnknown* const* ppResources, DXGI_RESIDENCY* pResidencyStatus,
                                                   UINT NumResources) override;
  HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT Priority) override;
  HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* pPriority) override;
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) override;
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) override;

  std::string debugName() const override { return privateData_.debugName(); }

 protected:
  // The result is untyped, so it must already point at the exact interface asked for: the
  // ID3D11Device4 and IDXGIDevice1 parts of one device have different addresses, and the caller
  // can't adjust a void*.
  void* findExtraInterface(REFIID riid) override;
  void destroy() override;

 private:
  Adapter* adapter_ = nullptr;  // held with an internal reference
  D3D_DRIVER_TYPE driverType_;
  ImmediateContext* context_ = nullptr;  // held with an internal reference
  ID3D11DeviceContext* contextInterface_ = nullptr;
  // Null on a device made without the debug flag, so test it before use.
  DebugLayer* debug_ = nullptr;  // debug devices only
  PrivateData privateData_;
  UINT exceptionMode_ = 0;
  INT gpuThreadPriority_ = 0;
  // Starts at 3, the default DXGI documents for frames queued ahead.
  UINT maxFrameLatency_ = 3;
};

// Base of every object the device makes: ID3D11DeviceChild (GetDevice adds a reference to the
// device), private data, and the live-object registry (the object leaves it before it is
// deleted). Two references on the device:
//   - a public one while the child has public references (taken when its public count goes
//     from 0 to 1, dropped when it goes back to 0), so the device's last Release comes after
//     its children's, as the application sees it;
//   - an internal one for the child's whole life, so a child kept alive only by a binding can
//     still leave the device's registry when it dies.
template <class Primary, class... Also>
class DeviceChild : public Object<Primary, Also...> {
 public:
  // Created with one public reference, which holds one on the device.
  explicit DeviceChild(Device& device) : device_(&device), deviceRef_(&device) { device_->AddRef(); }

  // A count of 1 means the child had no public references and was alive only through internal
  // ones. Say a buffer is bound and then released by the application: its count is 0 and its
  // device reference is gone. When a getter hands it out again the count becomes 1 and the device
  // reference is taken back. The constructor takes the first one itself, as a new child starts at
  // 1 without passing through here.
  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = this->publicAddRef();
    if (count == 1) device_->AddRef();
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    Device* device = device_;  // the child may be gone once its counts reach zero
    const ULONG count = this->publicRelease();
    // Comes after publicRelease because that call may run destroy(), which still uses the device.
    // This Release may in turn end the device, so only the local count is used afterwards.
    if (count == 0) device->Release();
    return count;
  }
  // A public reference for a registry that hands out objects it does not own (the state
  // cache); false when the object is already being destroyed.
  bool tryAddRef() {
    // A zero means destruction has begun and the caller must make a new object instead. A 1 means
    // an object held only by bindings is public again, so the device reference is taken just as in
    // AddRef. The count lives inside the object, so the caller must keep the object from being
    // deleted during this call, for example by a lock its removal also needs.
    const ULONG count = this->tryPublicAddRef();
    if (count == 1) device_->AddRef();
    return count != 0;
  }

  // The reference added here belongs to the caller, who must Release it. A null ppDevice is
  // ignored, as the method has no way to report an error.
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override {
    if (ppDevice == nullptr) return;
    device_->AddRef();
    *ppDevice = static_cast<ID3D11Device*>(static_cast<ID3D11Device4*>(device_));
  }
  // The three private data methods and debugName() share one store, so a debug name set by the
  // application is what debugName() finds.
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override {
    return privateData_.get(guid, pDataSize, pData);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override {
    return privateData_.set(guid, DataSize, pData);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override {
    return privateData_.setInterface(guid, pData);
  }

  // No reference is added; the result is good for as long as the child is, because deviceRef_
  // holds the device.
  Device& device() const { return *device_; }
  std::string debugName() const override { return privateData_.debugName(); }

 protected:
  // Leaving the registry comes first, or a walk over the live objects could reach freed memory.
  // The device is still there at that point, as deviceRef_ lets go only during the delete. An
  // override must do its own work before calling this, since the object is gone on return, and the
  // object must have come from new, as in makeChild.
  void destroy() override {
    unregisterObject(*device_, this);
    delete this;
  }

 private:
  // Plain pointer for the public AddRef and Release calls, which are counted apart from the
  // internal reference in deviceRef_.
  Device* device_;
  // Declared before privateData_, so it is destroyed after it: the device is still alive while the
  // private data is torn down.
  InternalRef<ObjectBase> deviceRef_;  // a child keeps its device alive
  PrivateData privateData_;
};

// Makes a child and enters it in the live-object registry once it is fully constructed.
template <class T, class... Args>
T* makeChild(Device& device, Args&&... args) {
  // The new object already has its one public reference, and that passes to the caller, so no
  // AddRef follows. T's constructor must take the Device first.
  T* object = new T(device, std::forward<Args>(args)...);
  // Registering from the base constructor would be too early: another thread walking the list
  // could call typeName() or debugName() on an object whose derived part does not exist yet.
  registerObject(device, object);
  return object;
}

// The end of a Create*: a new child in *out, or E_OUTOFMEMORY when it cannot be made.
template <class T, class I, class... Args>
HRESULT createChild(Device& device, I** out, Args&&... args) {
  // *out is written only when makeChild succeeds, so a caller that promises null on failure must
  // clear it beforehand. out itself is not checked and must not be null. Only std::bad_alloc is
  // caught; a different exception passes through.
  try {
    *out = makeChild<T>(device, std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    // Turned into a result code because an exception must not cross a COM method into the
    // application.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Module-wide list of devices (control.cpp), for the live-object report of every device.
void registerDevice(Device* device);
void unregisterDevice(Device* device);
// visit must not create or destroy a device: that would change the list, and need its lock, in the
// middle of the walk.
void visitDevices(const std::function<void(Device&)>& visit);  // under the list's lock

// The device's answer to the creation rules every Create* shares: scripted failure first, then
// removal (DXGI_ERROR_DEVICE_REMOVED). S_OK lets the creation go on.
HRESULT beginCreate(Device& device, test::CallKind kind);

}  // namespace d3d11
