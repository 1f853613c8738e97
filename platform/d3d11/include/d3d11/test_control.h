// Test controls of the software Direct3D 11 / DXGI device. Only tests and the demo include this
// header; product code never does. All controls are process-wide (every device, factory and
// swap chain of the module reads them) and thread-safe; resetAll() restores the defaults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <d3d11_4.h>
#include <d3d11sdklayers.h>
#include <dxgi.h>

#ifndef D3D11_API
#define D3D11_API __attribute__((visibility("default")))
#endif

namespace d3d11::test {

// Every call the device can log or fail. X(name) lists them once; CallKind::name is the value.
#define D3D11_TEST_CALL_KINDS(X)                                                                       \
  /* creation and DXGI */                                                                              \
  X(D3D11CreateDevice) X(CreateDXGIFactory) X(CreateDXGIFactory1) X(EnumAdapters) X(EnumAdapters1)     \
  X(EnumOutputs) X(CreateSwapChain) X(MakeWindowAssociation) X(Present) X(ResizeBuffers)              \
  X(SetFullscreenState) X(GetBuffer) X(QueryInterface) X(CheckFeatureSupport)                         \
  X(CheckFormatSupport) X(CheckMultisampleQualityLevels) X(RegisterDeviceRemovedEvent)                \
  X(CreateBuffer) X(CreateTexture1D) X(CreateTexture2D) X(CreateTexture3D)                            \
  X(CreateShaderResourceView) X(CreateUnorderedAccessView) X(CreateRenderTargetView)                  \
  X(CreateDepthStencilView) X(CreateInputLayout) X(CreateVertexShader) X(CreateHullShader)            \
  X(CreateDomainShader) X(CreateGeometryShader) X(CreateGeometryShaderWithStreamOutput)               \
  X(CreatePixelShader) X(CreateComputeShader) X(CreateClassLinkage) X(CreateBlendState)               \
  X(CreateDepthStencilState) X(CreateRasterizerState) X(CreateSamplerState) X(CreateQuery)            \
  X(CreatePredicate) X(CreateCounter) X(CreateDeferredContext)                                        \
  /* immediate context */                                                                              \
  X(IASetInputLayout) X(IASetVertexBuffers) X(IASetIndexBuffer) X(IASetPrimitiveTopology)             \
  X(VSSetShader) X(HSSetShader) X(DSSetShader) X(GSSetShader) X(PSSetShader) X(CSSetShader)            \
  X(VSSetShaderResources) X(HSSetShaderResources) X(DSSetShaderResources) X(GSSetShaderResources)     \
  X(PSSetShaderResources) X(CSSetShaderResources)                                                      \
  X(VSSetConstantBuffers) X(HSSetConstantBuffers) X(DSSetConstantBuffers) X(GSSetConstantBuffers)     \
  X(PSSetConstantBuffers) X(CSSetConstantBuffers)                                                      \
  X(VSSetSamplers) X(HSSetSamplers) X(DSSetSamplers) X(GSSetSamplers) X(PSSetSamplers) X(CSSetSamplers) \
  X(CSSetUnorderedAccessViews) X(RSSetState) X(RSSetViewports) X(RSSetScissorRects)                   \
  X(OMSetRenderTargets) X(OMSetRenderTargetsAndUnorderedAccessViews) X(OMSetBlendState)               \
  X(OMSetDepthStencilState) X(SOSetTargets) X(SetPredication)                                          \
  X(Draw) X(DrawIndexed) X(DrawInstanced) X(DrawIndexedInstanced) X(DrawInstancedIndirect)             \
  X(DrawIndexedInstancedIndirect) X(DrawAuto) X(Dispatch) X(DispatchIndirect)                          \
  X(Map) X(Unmap) X(UpdateSubresource) X(CopyResource) X(CopySubresourceRegion) X(CopyStructureCount)  \
  X(ResolveSubresource) X(GenerateMips) X(ClearRenderTargetView) X(ClearDepthStencilView)              \
  X(ClearUnorderedAccessViewUint) X(ClearUnorderedAccessViewFloat) X(SetResourceMinLOD)                \
  X(Begin) X(End) X(GetData) X(Flush) X(ClearState) X(ExecuteCommandList)                              \
  X(HSGetShader) X(DSGetShader) X(OMGetRenderTargets) X(OtherGet)

enum class CallKind : std::uint16_t {
#define D3D11_TEST_ENUM_(name) name,
  D3D11_TEST_CALL_KINDS(D3D11_TEST_ENUM_)
#undef D3D11_TEST_ENUM_
  Count
};
D3D11_API const char* callKindName(CallKind kind);

// ---- call log --------------------------------------------------------------------------------

// One logged call with its arguments: `objects` holds the interface pointers passed (in
// argument order, arrays expanded, null entries kept), `values` every other argument widened
// to 64 bits (slots, counts, formats, flags, offsets, strides, floats as their bit patterns).
// Pointers are identities only: the log holds no reference.
struct CallRecord {
  CallKind kind;
  std::uint64_t sequence;  // position in the context's log since creation
  std::vector<const void*> objects;
  std::vector<std::uint64_t> values;
  // With setCallLogKeepsData on: the bytes UpdateSubresource wrote (the rows of the box, tight)
  // and, for Unmap after a write map, the bytes of the whole subresource after the write (tight).
  std::vector<std::uint8_t> data;
};

// The bound pipeline when a draw or dispatch was recorded (identities, no references).
struct StageSnapshot {
  const void* shader = nullptr;
  const void* shaderResources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
  const void* constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  const void* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
};
enum Stage : int { VS = 0, HS = 1, DS = 2, GS = 3, PS = 4, CS = 5, StageCount = 6 };

struct PipelineSnapshot {
  StageSnapshot stages[StageCount];
  const void* inputLayout = nullptr;
  const void* vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  const void* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  const void* rasterizerState = nullptr;
  UINT viewportCount = 0;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT scissorCount = 0;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  const void* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  const void* depthStencil = nullptr;
  const void* unorderedAccessViews[D3D11_1_UAV_SLOT_COUNT] = {};        // output merger (graphics)
  const void* computeUnorderedAccessViews[D3D11_1_UAV_SLOT_COUNT] = {};  // compute stage
  const void* blendState = nullptr;
  FLOAT blendFactor[4] = {1, 1, 1, 1};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  const void* depthStencilState = nullptr;
  UINT stencilRef = 0;
  const void* streamOutTargets[D3D11_SO_BUFFER_SLOT_COUNT] = {};
};

struct DrawRecord {
  CallKind kind;          // Draw..DispatchIndirect
  std::uint64_t sequence; // same numbering as the call log
  UINT args[5] = {};      // the call's counts/starts in argument order (BaseVertexLocation as its bits)
  const void* argsBuffer = nullptr;  // indirect calls
  UINT argsOffset = 0;
  // The bound pipeline; draws recorded with no binding change in between share one snapshot.
  std::shared_ptr<const PipelineSnapshot> pipeline;
};

// Logging is on by default. Off: context calls record nothing and allocate nothing.
D3D11_API void setCallLogEnabled(bool enabled);
D3D11_API bool callLogEnabled();  // the process-wide setting
// One device's own setting, which wins over the process-wide one for that device's context.
D3D11_API void setCallLogEnabled(ID3D11Device* device, bool enabled);
// Records a log keeps at most, of calls and of draws each (default 65536); past it the oldest
// records go first. A test that needs every call of a long sequence clears the log before it.
D3D11_API void setCallLogCapacity(std::size_t records);
D3D11_API std::vector<CallRecord> callLog(ID3D11DeviceContext* context);
D3D11_API std::vector<DrawRecord> draws(ID3D11DeviceContext* context);
D3D11_API std::size_t callCount(ID3D11DeviceContext* context, CallKind kind);
D3D11_API void clearCallLog(ID3D11DeviceContext* context);  // clears calls and draws
// The context's current bound state, read without going through Get* (no references added).
D3D11_API PipelineSnapshot currentPipeline(ID3D11DeviceContext* context);

// The call log keeps the bytes of UpdateSubresource and of Unmap after a write map in
// CallRecord::data, for tests that check an upload's content (default off).
D3D11_API void setCallLogKeepsData(bool keep);

// ---- what hardware leaves undefined ------------------------------------------------------------

// Row pitch Map reports for textures: a multiple of `alignment` bytes (0 or 1: the tight pitch,
// the default), as drivers pad rows (256 is typical). Map then hands out a copy with padded rows
// and Unmap after a write map puts the rows back, so lock code that ignores RowPitch fails here
// as it fails on hardware.
D3D11_API void setMapRowPitchAlignment(UINT alignment);
// WRITE_DISCARD hands out memory filled with `pattern` instead of the previous bytes (which the
// runtime never promises); default off.
D3D11_API void setDiscardPoison(bool enabled, std::uint8_t pattern = 0xCD);

// ---- views used after their last release ------------------------------------------------------

// On: a view whose last reference goes is destroyed but its memory is kept (until resetAll), and
// the immediate context's binding calls (SetShaderResources of every stage,
// CSSetUnorderedAccessViews, OMSetRenderTargets, OMSetRenderTargetsAndUnorderedAccessViews) that
// are handed such a view record the use and bind null in its place. Off (the default): a
// released view is freed at once, and handing it on is a use after free. Deferred contexts are
// not watched.
D3D11_API void setReportViewsUsedAfterRelease(bool enabled);
struct ViewUseAfterRelease {
  const void* view;  // the pointer the application held
  CallKind call;
};
// The uses recorded since the control was set (every device), in order.
D3D11_API std::vector<ViewUseAfterRelease> viewsUsedAfterRelease();

// ---- scripted failures -------------------------------------------------------------------------

// The `ordinal`-th call of `kind` from now (1 = the next one) and the `repeat - 1` after it fail
// with `result` (creation calls leave their out pointer null; Present/ResizeBuffers return it).
D3D11_API void failCall(CallKind kind, std::uint32_t ordinal, HRESULT result, std::uint32_t repeat = 1);
// QueryInterface for `iid` on any device object answers `result` (the `ordinal`-th time from now).
D3D11_API void failQueryInterface(REFIID iid, std::uint32_t ordinal = 1, HRESULT result = E_NOINTERFACE,
                                  std::uint32_t repeat = 1);
D3D11_API void clearScriptedFailures();
// Calls of `kind` made so far by every device of the module (logged or not).
D3D11_API std::uint64_t totalCalls(CallKind kind);

// ---- device creation and capabilities ----------------------------------------------------------

// Driver types that D3D11CreateDevice accepts (default: HARDWARE, NULL, REFERENCE, WARP,
// UNKNOWN with an adapter); others answer DXGI_ERROR_UNSUPPORTED.
D3D11_API void setDriverTypeSupported(D3D_DRIVER_TYPE type, bool supported);
// Highest feature level a new device reaches (default D3D_FEATURE_LEVEL_11_0).
D3D11_API void setMaxFeatureLevel(D3D_FEATURE_LEVEL level);
// D3D11_FEATURE_THREADING answers (default: concurrent creates TRUE, command lists FALSE).
D3D11_API void setThreadingSupport(bool concurrentCreates, bool commandLists);
// Quality levels CheckMultisampleQualityLevels reports for a format and sample count; the
// default is 1 for counts 1, 2, 4, 8 on render-target or depth formats and 0 otherwise.
D3D11_API void setMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT levels);
D3D11_API void resetMultisampleQualityLevels();

// ---- device removal ----------------------------------------------------------------------------

// Removes the device: registered removal events are signalled, GetDeviceRemovedReason answers
// `reason`, Present answers DXGI_ERROR_DEVICE_RESET for that reason and DXGI_ERROR_DEVICE_REMOVED
// for any other, creation calls fail with DXGI_ERROR_DEVICE_REMOVED.
D3D11_API void removeDevice(ID3D11Device* device, HRESULT reason = DXGI_ERROR_DEVICE_REMOVED);
D3D11_API std::size_t registeredRemovalEvents(ID3D11Device* device);

// ---- queries -----------------------------------------------------------------------------------

enum class QueryCompletion {
  AfterPolls,  // default: a query is done after `polls` GetData calls following its End
  Manual,      // a query is done only when a test completes it
};
D3D11_API void setQueryCompletion(QueryCompletion mode, std::uint32_t polls = 2);
// A device's own completion policy: it wins over the process-wide one for that device's queries
// (its other query settings start from the process-wide ones). resetAll drops it.
D3D11_API void setQueryCompletion(ID3D11Device* device, QueryCompletion mode, std::uint32_t polls = 2);
D3D11_API void completeAllQueries();
D3D11_API void completeFirstQueries(std::size_t count);  // the oldest `count` pending, in End order
D3D11_API void completeQuery(ID3D11Asynchronous* query);  // one query, in any order
D3D11_API std::size_t pendingQueryCount();
// Timestamp data: ticks per second and the disjoint flag of disjoint queries (default 1e9, FALSE).
D3D11_API void setTimestampFrequency(std::uint64_t frequency, bool disjoint = false);
D3D11_API void setTimestampFrequency(ID3D11Device* device, std::uint64_t frequency, bool disjoint = false);
// Whether GetData was last called with D3D11_ASYNC_GETDATA_DONOTFLUSH on this query.
D3D11_API bool lastGetDataWasDoNotFlush(ID3D11Asynchronous* query);
D3D11_API std::uint64_t flushCount(ID3D11DeviceContext* context);

// ---- DXGI: machine, swap chains ----------------------------------------------------------------

struct OutputConfig {
  std::u16string deviceName = u"\\\\.\\DISPLAY1";
  RECT desktop = {0, 0, 1920, 1080};
};
struct AdapterConfig {
  std::u16string description = u"Software Direct3D 11 Adapter";
  UINT vendorId = 0x1414, deviceId = 0x008c, subSysId = 0, revision = 0;
  SIZE_T dedicatedVideoMemory = SIZE_T(1) << 30;
  SIZE_T dedicatedSystemMemory = 0;
  SIZE_T sharedSystemMemory = SIZE_T(1) << 31;
  LUID luid = {1, 0};
  UINT flags = 0;  // DXGI_ADAPTER_FLAG
  std::vector<OutputConfig> outputs = {OutputConfig{}};
};
// Adapters that factories created from now on enumerate (default: one AdapterConfig{}).
D3D11_API void setAdapters(const std::vector<AdapterConfig>& adapters);
D3D11_API std::vector<AdapterConfig> adapters();

// Results the next Present calls return, in order; when the queue is empty Present answers S_OK
// (or the removal reason of a removed device).
D3D11_API void queuePresentResults(const std::vector<HRESULT>& results);
struct SwapChainInfo {
  std::uint64_t presentCount = 0;
  UINT lastSyncInterval = 0;
  UINT lastPresentFlags = 0;
  std::uint64_t resizeCount = 0;  // successful ResizeBuffers
  BOOL fullscreen = FALSE;
  const void* fullscreenOutput = nullptr;
  DXGI_SWAP_CHAIN_DESC desc = {};
};
D3D11_API SwapChainInfo swapChainInfo(IDXGISwapChain* swapChain);
struct WindowAssociation {
  HWND window = nullptr;
  UINT flags = 0;
};
D3D11_API WindowAssociation windowAssociation(IDXGIFactory* factory);

// ---- debug layer -------------------------------------------------------------------------------

// Message ids the device's info queue holds in its storage deny list (debug devices only).
D3D11_API std::vector<UINT> storageDenyList(ID3D11Device* device);

// ---- live objects and memory -------------------------------------------------------------------

struct LiveObject {
  const void* object;      // identity of the primary interface
  std::string type;        // interface name, e.g. "ID3D11Texture2D"
  ULONG publicRefs;        // AddRef/Release count
  ULONG internalRefs;      // held by views, bindings, swap chains and the device itself
  std::string debugName;   // WKPDID_D3DDebugObjectName, if set
};
// Objects still alive on `device` (nullptr: on every device, plus factories and adapters).
D3D11_API std::vector<LiveObject> liveObjects(ID3D11Device* device = nullptr);
D3D11_API std::string liveObjectReport(ID3D11Device* device = nullptr);  // what ReportLiveDeviceObjects prints
// Public reference count of a device object without changing it (0 for unknown pointers).
D3D11_API ULONG refCount(IUnknown* object);
// Bytes of resource storage alive on the device (nullptr: all devices).
D3D11_API std::uint64_t videoMemoryInUse(ID3D11Device* device = nullptr);

// Restores every control to its default and clears logs, scripts, queues and counters.
D3D11_API void resetAll();

}  // namespace d3d11::test
