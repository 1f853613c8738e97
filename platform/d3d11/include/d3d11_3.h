// Direct3D 11.3 device additions: texture layouts, plane slices in views, context types of
// queries, conservative rasterisation, ID3D11Device3.
#pragma once
#include "d3d11_2.h"

// Adds texture layouts, plane selection in views, conservative rasterization and context types for
// queries. Each extended description goes through a Create method of ID3D11Device3, and the object
// returned gives it back through its newest GetDesc method. The objects derive from the older
// interfaces, so code that knows just those can still use them. Two further methods copy texels
// between plain memory and a subresource.
typedef enum D3D11_TEXTURE_LAYOUT {
  D3D11_TEXTURE_LAYOUT_UNDEFINED = 0,
  D3D11_TEXTURE_LAYOUT_ROW_MAJOR = 1,
  D3D11_TEXTURE_LAYOUT_64K_STANDARD_SWIZZLE = 2
} D3D11_TEXTURE_LAYOUT;

// The field order follows D3D11_TEXTURE2D_DESC with TextureLayout appended, so 44 bytes become 48.
// Keep additions at the end if the common prefix is to stay aligned.
typedef struct D3D11_TEXTURE2D_DESC1 {
  UINT Width;
  UINT Height;
  // Zero asks for the full chain down to 1x1: a 256x64 texture gets 9 levels, since 256 halves
  // eight times.
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  D3D11_TEXTURE_LAYOUT TextureLayout;
} D3D11_TEXTURE2D_DESC1;

// Has neither ArraySize nor SampleDesc, because volume textures cannot be arrays or multisampled.
typedef struct D3D11_TEXTURE3D_DESC1 {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  D3D11_TEXTURE_LAYOUT TextureLayout;
} D3D11_TEXTURE3D_DESC1;

typedef enum D3D11_CONSERVATIVE_RASTERIZATION_MODE {
  D3D11_CONSERVATIVE_RASTERIZATION_MODE_OFF = 0,
  D3D11_CONSERVATIVE_RASTERIZATION_MODE_ON = 1
} D3D11_CONSERVATIVE_RASTERIZATION_MODE;

// Repeats D3D11_RASTERIZER_DESC1 field for field and appends ConservativeRaster. A change to the
// shared part has to be made in both structures.
typedef struct D3D11_RASTERIZER_DESC2 {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
  UINT ForcedSampleCount;
  D3D11_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
} D3D11_RASTERIZER_DESC2;

typedef struct D3D11_TEX2D_SRV1 {
  UINT MostDetailedMip;
  // A value of -1 (all bits set) takes every level from MostDetailedMip down: with 9 levels and
  // MostDetailedMip 2, the view holds 7.
  UINT MipLevels;
  // Picks the plane of a planar format. With NV12, plane 0 is luma and plane 1 is chroma; formats
  // with a single plane use 0.
  UINT PlaneSlice;
} D3D11_TEX2D_SRV1;

typedef struct D3D11_TEX2D_ARRAY_SRV1 {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  // A count of slices, not the last index: FirstArraySlice 4 with ArraySize 2 covers slices 4 and
  // 5.
  UINT ArraySize;
  UINT PlaneSlice;
} D3D11_TEX2D_ARRAY_SRV1;

typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC1 {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  // ViewDimension is the tag that says which member is valid; filling a different one makes the
  // driver side read unrelated numbers. The union is anonymous, so callers write desc.Texture2D
  // directly. Just the two plain 2D members use the types with PlaneSlice; the others keep their
  // base layouts.
  union {
    D3D11_BUFFER_SRV Buffer;
    D3D11_TEX1D_SRV Texture1D;
    D3D11_TEX1D_ARRAY_SRV Texture1DArray;
    D3D11_TEX2D_SRV1 Texture2D;
    D3D11_TEX2D_ARRAY_SRV1 Texture2DArray;
    D3D11_TEX2DMS_SRV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
    D3D11_TEX3D_SRV Texture3D;
    D3D11_TEXCUBE_SRV TextureCube;
    D3D11_TEXCUBE_ARRAY_SRV TextureCubeArray;
    D3D11_BUFFEREX_SRV BufferEx;
  };
} D3D11_SHADER_RESOURCE_VIEW_DESC1;

typedef struct D3D11_TEX2D_RTV1 {
  // A render target view exposes one mip level, so this is a single index and not a range as in
  // the shader resource views.
  UINT MipSlice;
  UINT PlaneSlice;
} D3D11_TEX2D_RTV1;

typedef struct D3D11_TEX2D_ARRAY_RTV1 {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
  UINT PlaneSlice;
} D3D11_TEX2D_ARRAY_RTV1;

typedef struct D3D11_RENDER_TARGET_VIEW_DESC1 {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  // Same tagging rule as the shader resource view, but with no cube members: cube faces are
  // rendered through Texture2DArray, six slices per cube.
  union {
    D3D11_BUFFER_RTV Buffer;
    D3D11_TEX1D_RTV Texture1D;
    D3D11_TEX1D_ARRAY_RTV Texture1DArray;
    D3D11_TEX2D_RTV1 Texture2D;
    D3D11_TEX2D_ARRAY_RTV1 Texture2DArray;
    D3D11_TEX2DMS_RTV Texture2DMS;
    D3D11_TEX2DMS_ARRAY_RTV Texture2DMSArray;
    D3D11_TEX3D_RTV Texture3D;
  };
} D3D11_RENDER_TARGET_VIEW_DESC1;

typedef struct D3D11_TEX2D_UAV1 {
  UINT MipSlice;
  UINT PlaneSlice;
} D3D11_TEX2D_UAV1;

typedef struct D3D11_TEX2D_ARRAY_UAV1 {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
  UINT PlaneSlice;
} D3D11_TEX2D_ARRAY_UAV1;

typedef struct D3D11_UNORDERED_ACCESS_VIEW_DESC1 {
  DXGI_FORMAT Format;
  D3D11_UAV_DIMENSION ViewDimension;
  // There are no multisampled members here, unlike the other two views, and ViewDimension again
  // selects the valid one.
  union {
    D3D11_BUFFER_UAV Buffer;
    D3D11_TEX1D_UAV Texture1D;
    D3D11_TEX1D_ARRAY_UAV Texture1DArray;
    D3D11_TEX2D_UAV1 Texture2D;
    D3D11_TEX2D_ARRAY_UAV1 Texture2DArray;
    D3D11_TEX3D_UAV Texture3D;
  };
} D3D11_UNORDERED_ACCESS_VIEW_DESC1;

typedef enum D3D11_CONTEXT_TYPE {
  D3D11_CONTEXT_TYPE_ALL = 0,
  D3D11_CONTEXT_TYPE_3D = 1,
  D3D11_CONTEXT_TYPE_COMPUTE = 2,
  D3D11_CONTEXT_TYPE_COPY = 3,
  D3D11_CONTEXT_TYPE_VIDEO = 4
} D3D11_CONTEXT_TYPE;

typedef struct D3D11_QUERY_DESC1 {
  D3D11_QUERY Query;
  UINT MiscFlags;
  D3D11_CONTEXT_TYPE ContextType;
} D3D11_QUERY_DESC1;

struct ID3D11Texture2D1 : public ID3D11Texture2D {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE2D_DESC1* pDesc) = 0;
};
struct ID3D11Texture3D1 : public ID3D11Texture3D {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE3D_DESC1* pDesc) = 0;
};
// Third in a chain, so one object answers GetDesc, GetDesc1 and GetDesc2, each later description
// showing more of the state.
struct ID3D11RasterizerState2 : public ID3D11RasterizerState1 {
  virtual void STDMETHODCALLTYPE GetDesc2(D3D11_RASTERIZER_DESC2* pDesc) = 0;
};
struct ID3D11ShaderResourceView1 : public ID3D11ShaderResourceView {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1) = 0;
};
struct ID3D11RenderTargetView1 : public ID3D11RenderTargetView {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1) = 0;
};
struct ID3D11UnorderedAccessView1 : public ID3D11UnorderedAccessView {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1) = 0;
};
struct ID3D11Query1 : public ID3D11Query {
  virtual void STDMETHODCALLTYPE GetDesc1(D3D11_QUERY_DESC1* pDesc1) = 0;
};

struct ID3D11DeviceContext3;  // not implemented by this device

struct ID3D11Device3 : public ID3D11Device2 {
  // pInitialData is an array with one entry per subresource, mips varying fastest. For 3 mips and
  // 2 slices that is 6 entries, and mip 2 of slice 1 sits at 2 + 1 * 3 = 5.
  STDMETHOD(CreateTexture2D1)(const D3D11_TEXTURE2D_DESC1* pDesc1, const D3D11_SUBRESOURCE_DATA* pInitialData,
                              ID3D11Texture2D1** ppTexture2D) PURE;
  STDMETHOD(CreateTexture3D1)(const D3D11_TEXTURE3D_DESC1* pDesc1, const D3D11_SUBRESOURCE_DATA* pInitialData,
                              ID3D11Texture3D1** ppTexture3D) PURE;
  STDMETHOD(CreateRasterizerState2)(const D3D11_RASTERIZER_DESC2* pRasterizerDesc,
                                    ID3D11RasterizerState2** ppRasterizerState) PURE;
  // A null pDesc1 asks for a view of the whole resource in its own format, which cannot work for a
  // typeless texture.
  STDMETHOD(CreateShaderResourceView1)(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1,
                                       ID3D11ShaderResourceView1** ppSRView1) PURE;
  STDMETHOD(CreateUnorderedAccessView1)(ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1,
                                        ID3D11UnorderedAccessView1** ppUAView1) PURE;
  STDMETHOD(CreateRenderTargetView1)(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1,
                                     ID3D11RenderTargetView1** ppRTView1) PURE;
  STDMETHOD(CreateQuery1)(const D3D11_QUERY_DESC1* pQueryDesc1, ID3D11Query1** ppQuery1) PURE;
  virtual void STDMETHODCALLTYPE GetImmediateContext3(ID3D11DeviceContext3** ppImmediateContext) = 0;
  STDMETHOD(CreateDeferredContext3)(UINT ContextFlags, ID3D11DeviceContext3** ppDeferredContext) PURE;
  // Copies from memory into the resource. The pitches are byte distances between source rows and
  // source depth slices, and a null box means the whole subresource. The void return gives the
  // caller no error to test.
  virtual void STDMETHODCALLTYPE WriteToSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                    const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                                    UINT SrcDepthPitch) = 0;
  // The mirror of WriteToSubresource: the destination still comes first, but here it is the memory
  // pointer, and the pitches describe that memory.
  virtual void STDMETHODCALLTYPE ReadFromSubresource(void* pDstData, UINT DstRowPitch, UINT DstDepthPitch,
                                                     ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                     const D3D11_BOX* pSrcBox) = 0;
};

// Produces both GUID forms from one set of digits so they cannot drift apart. IID_##name pastes
// the constant's name, and the closing semicolon is part of the macro, which is why the uses below
// have none.
#define D3D11_3_IID_(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)     \
  DEFINE_GUID(IID_##name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);
// The order of these entries does not matter, but each type must already be declared, if only by a
// forward declaration as for ID3D11DeviceContext3.
D3D11_3_IID_(ID3D11Texture2D1, 0x51218251, 0x1e33, 0x4617, 0x9c, 0xcb, 0x4d, 0x3a, 0x43, 0x67, 0xe7, 0xbb)
D3D11_3_IID_(ID3D11Texture3D1, 0x0c711683, 0x2853, 0x4846, 0x9b, 0xb0, 0xf3, 0xe6, 0x06, 0x39, 0xe4, 0x6a)
D3D11_3_IID_(ID3D11RasterizerState2, 0x6fbd02fb, 0x209f, 0x46c4, 0xb0, 0x59, 0x2e, 0xd1, 0x55, 0x86, 0xa6, 0xac)
D3D11_3_IID_(ID3D11ShaderResourceView1, 0x91308b87, 0x9040, 0x411d, 0x8c, 0x67, 0xc3, 0x92, 0x53, 0xce, 0x38, 0x02)
D3D11_3_IID_(ID3D11RenderTargetView1, 0xffbe2e23, 0xf011, 0x418a, 0xac, 0x56, 0x5c, 0xee, 0xd7, 0xc5, 0xb9, 0x4b)
D3D11_3_IID_(ID3D11UnorderedAccessView1, 0x7b3b6153, 0xa886, 0x4544, 0xab, 0x37, 0x65, 0x37, 0xc8, 0x50, 0x04, 0x03)
D3D11_3_IID_(ID3D11Query1, 0x631b4766, 0x36dc, 0x461d, 0x8d, 0xb6, 0xc4, 0x7e, 0x13, 0xe6, 0x09, 0x16)
D3D11_3_IID_(ID3D11DeviceContext3, 0xb4e3c01d, 0xe79e, 0x4637, 0x91, 0xb2, 0x51, 0x0e, 0x9f, 0x4c, 0x9b, 0x8f)
D3D11_3_IID_(ID3D11Device3, 0xa05c8c37, 0xd2c6, 0x4732, 0xb3, 0xa0, 0x9c, 0xe0, 0xb0, 0xdc, 0x9a, 0xe6)
#undef D3D11_3_IID_
