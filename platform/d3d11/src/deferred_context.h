// Deferred contexts and command lists. A deferred context records: every call becomes a command
// (a closure that makes the same call on the context that runs it), and state calls also update
// the deferred context's own copy of the pipeline, which its Get* calls read. FinishCommandList
// moves the commands into an ID3D11CommandList; ExecuteCommandList on the immediate context runs
// them from the default state and clears the state after (or restores what was bound before).
//
// What a command holds (interfaces, bytes of UpdateSubresource and of deferred maps) it keeps
// alive through internal references until the command list goes, as the runtime does.
#pragma once
#include <d3d11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "object.h"

namespace d3d11 {

class Device;

// An interface a command or a saved pipeline holds: the interface and an internal reference on
// its object. Interfaces of other modules are held as null (they bind as null here anyway).
template <class I>
struct Held {
  I* p = nullptr;
  InternalRef<ObjectBase> ref;
  Held() = default;
  explicit Held(I* i) {
    ObjectBase* o = i ? objectOf(i) : nullptr;
    if (o) {
      p = i;
      ref.reset(o);
    }
  }
  // Takes over an interface a getter returned (with its public reference).
  static Held adopt(I* i) {
    Held h(i);
    if (i) i->Release();
    return h;
  }
};

// Everything a context binds, held as above (no hazard counting): what a deferred context's Get*
// calls read, and what ExecuteCommandList saves and restores around a command list.
struct PipelineState {
  struct Stage {
    Held<IUnknown> shader;
    Held<ID3D11ShaderResourceView> srvs[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
    Held<ID3D11Buffer> cbs[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    Held<ID3D11SamplerState> samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  } stages[6];
  Held<ID3D11InputLayout> inputLayout;
  Held<ID3D11Buffer> vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  Held<ID3D11Buffer> indexBuffer;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  Held<ID3D11RasterizerState> rasterizerState;
  UINT viewportCount = 0;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT scissorCount = 0;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  Held<ID3D11RenderTargetView> renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  Held<ID3D11DepthStencilView> depthStencil;
  Held<ID3D11UnorderedAccessView> omUavs[D3D11_PS_CS_UAV_REGISTER_COUNT];
  Held<ID3D11BlendState> blendState;
  FLOAT blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  Held<ID3D11DepthStencilState> depthStencilState;
  UINT stencilRef = 0;
  Held<ID3D11UnorderedAccessView> csUavs[D3D11_PS_CS_UAV_REGISTER_COUNT];
  Held<ID3D11Buffer> soTargets[D3D11_SO_BUFFER_SLOT_COUNT];
  Held<ID3D11Predicate> predicate;
  BOOL predicateValue = FALSE;

  // What `context` binds, read through its Get* calls.
  void capture(ID3D11DeviceContext* context);
  // Binds all of it on `context` through its Set* calls.
  void apply(ID3D11DeviceContext* context) const;
};

using Command = std::function<void(ID3D11DeviceContext*)>;

// An ID3D11CommandList's commands (shared: a list may run any number of times).
struct CommandListCore {
  std::vector<Command> commands;
  Device* device = nullptr;
};

CommandListCore* commandListCore(ID3D11CommandList* list);

// Makes a deferred context of `device` (public count 1, one reference on the device).
HRESULT createDeferredContext(Device& device, ID3D11DeviceContext** out);

}  // namespace d3d11
