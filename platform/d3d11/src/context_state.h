// The immediate context's bound state. Every bound object is held by an internal reference,
// so an object the application releases while bound stays alive until it is unbound or
// ClearState runs. The context belongs to one thread and takes no lock.
#pragma once
#include <d3d11.h>
#include <d3d11/test_control.h>

#include "object.h"
#include "resource.h"
#include "view.h"

namespace d3d11 {

// How a slot takes part in the input-output hazard rule: its resource's count of input or
// output bindings follows what the slot binds.
enum class Binding { Plain, Input, Output };

// The resource an object binds: a buffer or texture itself, or the resource of a view.
inline ResourceCore* boundResource(const ObjectBase* object) {
  if (object == nullptr) return nullptr;
  if (object->kind() == ObjectKind::Resource) return static_cast<ResourceCore*>(object->corePointer());
  if (object->kind() == ObjectKind::View) return static_cast<const ViewCore*>(object->corePointer())->core;
  return nullptr;
}

// One binding point: the interface Get* hands back (with an AddRef), the object it belongs to
// (held by an internal reference) and, for input and output slots, the bound resource. The
// object is found once, when bound, through the module's private identifier (objectOf), so
// the hazard rule and the snapshots read the slot without any lookup.
template <class I, Binding B = Binding::Plain>
class Slot {
 public:
  Slot() = default;
  Slot(const Slot&) = delete;
  // Rebinds to what `other` binds (ClearState assigns a fresh state).
  Slot& operator=(const Slot& other) {
    if (this != &other) bind(other.iface_, other.object_);
    return *this;
  }
  ~Slot() { bind(nullptr, nullptr); }

  I* get() const { return iface_; }
  ObjectBase* object() const { return object_; }
  ResourceCore* resource() const { return resource_; }
  // The view's core when a view is bound (view slots only).
  const ViewCore* view() const {
    return object_ != nullptr && object_->kind() == ObjectKind::View ? static_cast<const ViewCore*>(object_->corePointer())
                                                                      : nullptr;
  }
  explicit operator bool() const { return iface_ != nullptr; }
  // Binds `p` (nullptr unbinds). An interface that is not a device object binds as null.
  void set(I* p) {
    if (p != iface_) set(p, objectOf(p));
  }
  // Binds `p` whose object the caller already found (objectOf(p)).
  void set(I* p, ObjectBase* object) {
    if (p != iface_) bind(object ? p : nullptr, object);
  }
  // Writes the bound interface with one more public reference (nullptr when empty).
  void copyOut(I** out) const {
    if (out == nullptr) return;
    *out = iface_;
    if (iface_) iface_->AddRef();
  }

 private:
  void bind(I* p, ObjectBase* object) {
    if (object) object->internalAddRef();
    if constexpr (B != Binding::Plain) {
      // The old resource's count goes down before its last reference may go.
      if (resource_) --counter(*resource_);
      resource_ = boundResource(object);
      if (resource_) ++counter(*resource_);
    }
    ObjectBase* old = object_;
    iface_ = p;
    object_ = object;
    if (old) old->internalRelease();
  }
  static std::uint32_t& counter(ResourceCore& r) {
    return B == Binding::Input ? r.inputBindings : r.outputBindings;
  }

  I* iface_ = nullptr;
  ObjectBase* object_ = nullptr;
  ResourceCore* resource_ = nullptr;
};

template <class I>
using InputSlot = Slot<I, Binding::Input>;
template <class I>
using OutputSlot = Slot<I, Binding::Output>;

struct BoundStage {
  Slot<IUnknown> shader;  // the stage's shader interface (ID3D11VertexShader* etc.)
  InputSlot<ID3D11ShaderResourceView> srvs[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
  InputSlot<ID3D11Buffer> cbs[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
  Slot<ID3D11SamplerState> samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  UINT srvHighWater = 0;  // one past the highest SRV slot ever bound (bounds hazard scans)
};

// Context side owns this (context.h/.cpp); the snapshot of test_control.h is made from it.
struct BoundState {
  BoundStage stages[test::StageCount];

  // input assembler
  Slot<ID3D11InputLayout> inputLayout;
  InputSlot<ID3D11Buffer> vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  InputSlot<ID3D11Buffer> indexBuffer;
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
  OutputSlot<ID3D11RenderTargetView> renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  OutputSlot<ID3D11DepthStencilView> depthStencil;
  OutputSlot<ID3D11UnorderedAccessView> omUavs[D3D11_1_UAV_SLOT_COUNT];
  Slot<ID3D11BlendState> blendState;
  FLOAT blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
  Slot<ID3D11DepthStencilState> depthStencilState;
  UINT stencilRef = 0;

  // compute UAVs, stream output, predication
  OutputSlot<ID3D11UnorderedAccessView> csUavs[D3D11_1_UAV_SLOT_COUNT];
  OutputSlot<ID3D11Buffer> soTargets[D3D11_SO_BUFFER_SLOT_COUNT];
  UINT soOffsets[D3D11_SO_BUFFER_SLOT_COUNT] = {};
  Slot<ID3D11Predicate> predicate;
  BOOL predicateValue = FALSE;
};

}  // namespace d3d11
