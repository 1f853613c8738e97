// Direct3D 11.2 device additions: tiled-resource queries, ID3D11Device2.
#pragma once
#include "d3d11_1.h"

// Describes how a tiled resource is divided into tiles and adds the device methods that report it.
// GetResourceTiling fills these structures: the tile shape, one tiling record per standard mip,
// and a single record for the packed mips that share tiles. Tile indices count from the start of
// the whole resource, so records can be compared directly.
typedef struct D3D11_PACKED_MIP_DESC {
  UINT8 NumStandardMips;
  UINT8 NumPackedMips;
  UINT NumTilesForPackedMips;
  UINT StartTileIndexInOverallResource;
} D3D11_PACKED_MIP_DESC;

typedef struct D3D11_TILE_SHAPE {
  UINT WidthInTexels;
  UINT HeightInTexels;
  UINT DepthInTexels;
} D3D11_TILE_SHAPE;

typedef struct D3D11_SUBRESOURCE_TILING {
  UINT WidthInTiles;
  // Height and depth are 16 bits while width is 32, which packs the record as 4 + 2 + 2 + 4 = 12
  // bytes. Widening either one breaks arrays shared with callers.
  UINT16 HeightInTiles;
  UINT16 DepthInTiles;
  UINT StartTileIndexInOverallResource;
} D3D11_SUBRESOURCE_TILING;

typedef enum D3D11_CHECK_MULTISAMPLE_QUALITY_LEVELS_FLAG {
  D3D11_CHECK_MULTISAMPLE_QUALITY_LEVELS_TILED_RESOURCE = 0x1
} D3D11_CHECK_MULTISAMPLE_QUALITY_LEVELS_FLAG;

struct ID3D11DeviceContext2;  // not implemented by this device

struct ID3D11Device2 : public ID3D11Device1 {
  virtual void STDMETHODCALLTYPE GetImmediateContext2(ID3D11DeviceContext2** ppImmediateContext) = 0;
  STDMETHOD(CreateDeferredContext2)(UINT ContextFlags, ID3D11DeviceContext2** ppDeferredContext) PURE;
  // pNumSubresourceTilings works both ways: the array's capacity goes in, the number of records
  // written comes out. Starting at FirstSubresourceTilingToGet = 2 puts subresource 2 in element
  // 0.
  virtual void STDMETHODCALLTYPE GetResourceTiling(ID3D11Resource* pTiledResource, UINT* pNumTilesForEntireResource,
                                                   D3D11_PACKED_MIP_DESC* pPackedMipDesc,
                                                   D3D11_TILE_SHAPE* pStandardTileShapeForNonPackedMips,
                                                   UINT* pNumSubresourceTilings, UINT FirstSubresourceTilingToGet,
                                                   D3D11_SUBRESOURCE_TILING* pSubresourceTilingsForNonPackedMips) = 0;
  STDMETHOD(CheckMultisampleQualityLevels1)(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                            UINT* pNumQualityLevels) PURE;
};

__CRT_UUID_DECL(ID3D11DeviceContext2, 0x420d5b32, 0xb90c, 0x4da4, 0xbe, 0xf0, 0x35, 0x9f, 0x6a, 0x24, 0xa8, 0x3a)
DEFINE_GUID(IID_ID3D11DeviceContext2, 0x420d5b32, 0xb90c, 0x4da4, 0xbe, 0xf0, 0x35, 0x9f, 0x6a, 0x24, 0xa8, 0x3a);
__CRT_UUID_DECL(ID3D11Device2, 0x9d06dffa, 0xd1e5, 0x4d07, 0x83, 0xa8, 0x1b, 0xb1, 0x23, 0xf2, 0xf8, 0x41)
DEFINE_GUID(IID_ID3D11Device2, 0x9d06dffa, 0xd1e5, 0x4d07, 0x83, 0xa8, 0x1b, 0xb1, 0x23, 0xf2, 0xf8, 0x41);
