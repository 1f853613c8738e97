// The immediate context's bound state. Every bound object is held by an internal reference,
// so an object the application releases while bound stays alive until it is unbound or
// ClearState runs. The context belongs to one thread and takes no lock.
#pragma once
#include <d3d11.h>
#include <d3d11/test_control.h>

#include "object.h"

namespace d3d11 {

// One binding point: the interface Get* hands back (with an AddRef) and the internal reference
// that keeps its object alive. The object of an interface is found by a cross-cast, so every
// device object binds the same way.
template <class I>
class Slot {
 public:
  I* get() const { return iface_; }
  explicit operator bool() const { return iface_ != nullptr; }
  // Binds `p` (nullptr unbinds). An interface that is not a device object binds as null.
  void set(I* p) {
    ObjectBase* object = p ? dynamic_cast<ObjectBase*>(static_cast<IUnknown*>(p)) : nullptr;
    ref_.reset(object);
    iface_ = object ? p : nullptr;
  }
  // Writes the bound interface with one more public reference (nullptr when empty).
  void copyOut(I** out) const {
    if (out == nullptr) return;
    *out = iface_;
    if (iface_) iface_->AddRef();
  }

 private:
  I* iface_ = nullptr;
  InternalRef<ObjectBase> ref_;
};

struct BoundStage {
  Slot<IUnknown> shader;  // the stage's shader interface (ID3D11VertexShader* etc.)
  Slot<ID3D11ShaderResourceView> srvs[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
  Slot<ID3D11Buffer> cbs[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
  Slot<ID3D11SamplerState> samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  UINT srvHighWater = 0;  // one past the highest SRV slot ever bound (bounds hazard scans)
};

// Context side owns this (context.h/.cpp); the snapshot of test_control.h is made from it.
struct BoundState {
  BoundStage stages[test::StageCount];

  // input assembler
  Slot<ID3D11InputLayout> inputLayout;
  Slot<ID3D11Buffer> vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  Slot<ID3D11Buffer> indexBuffer;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

  // rasterizer
  Slot<ID3D11RasterizerState> rasterizerState;
  UINT viewportCount = 0;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT scissorCount = 0;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};

  // output merger
  Slot<ID3D11RenderTargetView> renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  Slot<ID3D11DepthStencilView> depthStencil;
  Slot<ID3D11UnorderedAccessView> omUavs[D3D11_1_UAV_SLOT_COUNT];
  Slot<ID3D11BlendState> blendState;
  FLOAT blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  Slot<ID3D11DepthStencilState> depthStencilState;
  UINT stencilRef = 0;

  // compute UAVs, stream output, predication
  Slot<ID3D11UnorderedAccessView> csUavs[D3D11_1_UAV_SLOT_COUNT];
  Slot<ID3D11Buffer> soTargets[D3D11_SO_BUFFER_SLOT_COUNT];
  UINT soOffsets[D3D11_SO_BUFFER_SLOT_COUNT] = {};
  Slot<ID3D11Predicate> predicate;
  BOOL predicateValue = FALSE;
};

}  // namespace d3d11
