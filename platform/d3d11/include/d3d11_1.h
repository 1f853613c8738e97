// Direct3D 11.1 device additions: blend/rasterizer descriptions with logic ops and forced
// sample counts, device context states, ID3D11Device1.
#pragma once
#include "d3d11.h"

// Extends the base device with logic-op blending, forced sample counts and device context states
// while the inherited interfaces stay usable. A caller fills a DESC1 structure, passes it to the
// matching Create method of ID3D11Device1 and reads it back through GetDesc1 on the returned state
// object. The interfaces derive from their predecessors, so new virtual methods land after the
// inherited vtable slots. Declaration order is therefore a binary contract: moving a method makes
// separately built callers jump to the wrong function.
typedef enum D3D11_LOGIC_OP {
  D3D11_LOGIC_OP_CLEAR = 0,
  D3D11_LOGIC_OP_SET = 1,
  D3D11_LOGIC_OP_COPY = 2,
  D3D11_LOGIC_OP_COPY_INVERTED = 3,
  D3D11_LOGIC_OP_NOOP = 4,
  D3D11_LOGIC_OP_INVERT = 5,
  D3D11_LOGIC_OP_AND = 6,
  D3D11_LOGIC_OP_NAND = 7,
  D3D11_LOGIC_OP_OR = 8,
  D3D11_LOGIC_OP_NOR = 9,
  D3D11_LOGIC_OP_XOR = 10,
  D3D11_LOGIC_OP_EQUIV = 11,
  D3D11_LOGIC_OP_AND_REVERSE = 12,
  D3D11_LOGIC_OP_AND_INVERTED = 13,
  D3D11_LOGIC_OP_OR_REVERSE = 14,
  D3D11_LOGIC_OP_OR_INVERTED = 15
} D3D11_LOGIC_OP;

typedef struct D3D11_RENDER_TARGET_BLEND_DESC1 {
  BOOL BlendEnable;
  // Logic operations and blending exclude each other on a target, so setting this together with
  // BlendEnable makes the description invalid.
  BOOL LogicOpEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  D3D11_LOGIC_OP LogicOp;
  // One bit per channel, red 1, green 2, blue 4 and alpha 8: 0xF writes all four, 0x7 leaves alpha
  // untouched.
  UINT8 RenderTargetWriteMask;
} D3D11_RENDER_TARGET_BLEND_DESC1;

typedef struct D3D11_BLEND_DESC1 {
  BOOL AlphaToCoverageEnable;
  // When FALSE, RenderTarget[0] governs all eight targets and entries 1 to 7 are ignored.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC1 RenderTarget[8];
} D3D11_BLEND_DESC1;

typedef struct D3D11_RASTERIZER_DESC1 {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  // Counted in steps of the depth format, not in depth units: with a 24-bit UNORM buffer a bias of
  // 16 adds 16 / 2^24.
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
  // Zero leaves the sample count to the bound targets; a nonzero value overrides it for
  // rasterization.
  UINT ForcedSampleCount;
} D3D11_RASTERIZER_DESC1;

typedef enum D3D11_1_CREATE_DEVICE_CONTEXT_STATE_FLAG {
  D3D11_1_CREATE_DEVICE_CONTEXT_STATE_SINGLETHREADED = 0x1
} D3D11_1_CREATE_DEVICE_CONTEXT_STATE_FLAG;

typedef enum D3D11_COPY_FLAGS { D3D11_COPY_NO_OVERWRITE = 0x1, D3D11_COPY_DISCARD = 0x2 } D3D11_COPY_FLAGS;

struct ID3D11BlendState1 : public ID3D11BlendState {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_BLEND_DESC1* pDesc) = 0;
};
struct ID3D11RasterizerState1 : public ID3D11RasterizerState {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_RASTERIZER_DESC1* pDesc) = 0;
};
// Adds no methods. It is an opaque holder that callers keep and hand back, but has a type of its
// own so that it gets its own IID.
struct ID3DDeviceContextState : public ID3D11DeviceChild {};

// The 11.1 context interface is not implemented by this device; it is named for the device
// methods that mention it (QueryInterface for it answers E_NOINTERFACE).
struct ID3D11DeviceContext1;

struct ID3D11Device1 : public ID3D11Device {
  // Returns void, so the out pointer is the sole channel for a result.
  virtual void STDMETHODCALLTYPE GetImmediateContext1(ID3D11DeviceContext1** ppImmediateContext) = 0;
  STDMETHOD(CreateDeferredContext1)(UINT ContextFlags, ID3D11DeviceContext1** ppDeferredContext) PURE;
  STDMETHOD(CreateBlendState1)(const D3D11_BLEND_DESC1* pBlendStateDesc, ID3D11BlendState1** ppBlendState) PURE;
  STDMETHOD(CreateRasterizerState1)(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                    ID3D11RasterizerState1** ppRasterizerState) PURE;
  // pFeatureLevels is an array of FeatureLevels entries in order of preference; the level actually
  // picked comes back in pChosenFeatureLevel.
  STDMETHOD(CreateDeviceContextState)(UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                      UINT SDKVersion, REFIID EmulatedInterface,
                                      D3D_FEATURE_LEVEL* pChosenFeatureLevel,
                                      ID3DDeviceContextState** ppContextState) PURE;
  STDMETHOD(OpenSharedResource1)(HANDLE hResource, REFIID returnedInterface, void** ppResource) PURE;
  STDMETHOD(OpenSharedResourceByName)(LPCWSTR lpName, DWORD dwDesiredAccess, REFIID returnedInterface,
                                      void** ppResource) PURE;
};

// Each identity is written twice: __CRT_UUID_DECL ties it to the type for __uuidof, DEFINE_GUID
// makes the IID_ constant. The digits must agree, or QueryInterface would see two different
// interfaces.
__CRT_UUID_DECL(ID3D11BlendState1, 0xcc86fabe, 0xda55, 0x401d, 0x85, 0xe7, 0xe3, 0xc9, 0xde, 0x28, 0x77, 0xe9)
DEFINE_GUID(IID_ID3D11BlendState1, 0xcc86fabe, 0xda55, 0x401d, 0x85, 0xe7, 0xe3, 0xc9, 0xde, 0x28, 0x77, 0xe9);
__CRT_UUID_DECL(ID3D11RasterizerState1, 0x1217d7a6, 0x5039, 0x418c, 0xb0, 0x42, 0x9c, 0xbe, 0x25, 0x6a, 0xfd, 0x6e)
DEFINE_GUID(IID_ID3D11RasterizerState1, 0x1217d7a6, 0x5039, 0x418c, 0xb0, 0x42, 0x9c, 0xbe, 0x25, 0x6a, 0xfd, 0x6e);
__CRT_UUID_DECL(ID3DDeviceContextState, 0x5c1e0d8a, 0x7c23, 0x48f9, 0x8c, 0x59, 0xa9, 0x29, 0x58, 0xce, 0xff, 0x11)
DEFINE_GUID(IID_ID3DDeviceContextState, 0x5c1e0d8a, 0x7c23, 0x48f9, 0x8c, 0x59, 0xa9, 0x29, 0x58, 0xce, 0xff, 0x11);
// A forward declaration is enough here, because the GUID is attached to the type's name and needs
// no members.
__CRT_UUID_DECL(ID3D11DeviceContext1, 0xbb2c6faa, 0xb5fb, 0x4082, 0x8e, 0x6b, 0x38, 0x8b, 0x8c, 0xfa, 0x90, 0xe1)
DEFINE_GUID(IID_ID3D11DeviceContext1, 0xbb2c6faa, 0xb5fb, 0x4082, 0x8e, 0x6b, 0x38, 0x8b, 0x8c, 0xfa, 0x90, 0xe1);
__CRT_UUID_DECL(ID3D11Device1, 0xa04bfb29, 0x08ef, 0x43d6, 0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86)
DEFINE_GUID(IID_ID3D11Device1, 0xa04bfb29, 0x08ef, 0x43d6, 0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86);
