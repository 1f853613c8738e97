// Views: each holds an internal reference on its resource (the resource's public count is
// unchanged), a normalised description (NULL descriptions filled in as the runtime does) and
// the subresource range it covers.
#pragma once
#include <d3d11.h>

#include "object.h"
#include "resource.h"

namespace d3d11 {

enum class ViewKind { ShaderResource, RenderTarget, DepthStencil, UnorderedAccess };

// Ranges: firstMip/mipCount are the mips the view covers (one for RTV/DSV/UAV). firstSlice/
// sliceCount are array slices (cube views: faces, six per cube); on 3D resources they are the
// W slices of the view's mip (SRV: all of them, from the most detailed mip's depth).
struct ViewCore {
  ViewKind kind;
  InternalRef<ObjectBase> resource;  // keeps the resource alive
  ID3D11Resource* resourceInterface = nullptr;  // what GetResource returns
  ResourceCore* core = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT firstMip = 0, mipCount = 1;        // SRV: MostDetailedMip/MipLevels; RTV/DSV/UAV: MipSlice, 1
  UINT firstSlice = 0, sliceCount = 1;    // array slices, cube faces (x6) or 3D W slices
  UINT firstElement = 0, elementCount = 0;  // buffer views
  UINT flags = 0;                           // BUFFEREX / UAV / DSV flags
  union Descs {
    D3D11_SHADER_RESOURCE_VIEW_DESC srv;
    D3D11_RENDER_TARGET_VIEW_DESC rtv;
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv;
    D3D11_UNORDERED_ACCESS_VIEW_DESC uav;
  } desc;
};

// Device side provides (view.cpp): creation with validation, and lookup from interfaces.
ViewCore* viewCore(ID3D11View* view);
ObjectBase* viewObject(ID3D11View* view);

}  // namespace d3d11
