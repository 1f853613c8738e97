// The immediate context's bound state. Every bound object is held by an internal reference,
// so an object the application releases while bound stays alive until it is unbound or
// ClearState runs. The context belongs to one thread and takes no lock.
#pragma once
#include <d3d11.h>
#include <d3d11/test_control.h>

#include "object.h"

namespace d3d11 {

struct BoundStage {
  InternalRef<ObjectBase> shader;
  IUnknown* shaderInterface = nullptr;
  InternalRef<ObjectBase> srvObjects[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
  ID3D11ShaderResourceView* srvs[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
  InternalRef<ObjectBase> cbObjects[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
  ID3D11Buffer* cbs[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  InternalRef<ObjectBase> samplerObjects[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
  ID3D11SamplerState* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
};

// Context side owns this (context.h/.cpp); the snapshot of test_control.h is made from it.
struct BoundState {
  BoundStage stages[test::StageCount];
  // input assembler, rasterizer, output merger, UAVs and stream out follow the same pattern:
  // an InternalRef per slot plus the interface pointer that Get* returns (with an AddRef).
};

}  // namespace d3d11
