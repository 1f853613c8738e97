#include "Textures/TextureViews.h"

namespace RenderAPI {

ID3D11ShaderResourceView* createTextureSRV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource,
                                           std::uint32_t firstMip, std::uint32_t mipCount, FormatView kind) {
    const UINT mostDetailed = firstMip == kAllMips ? 0 : firstMip;
    UINT levels = mipCount;
    if (mipCount == kAllMips) levels = desc.mipLevels == 0 ? kAllMips : desc.mipLevels - mostDetailed;
    const bool msaa = desc.msaa != render::MSAA_NONE;

    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    v.Format = desc.srvFormat != render::FMT_UNKNOWN ? dxgiFormatFromFmt(desc.srvFormat, FORMAT_VIEW_PLAIN)
                                                     : dxgiFormatFromFmt(desc.format, kind);
    switch (desc.type) {
        case TEXTURE_TYPE_1D:
            v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
            v.Texture1D = {mostDetailed, levels};
            break;
        case TEXTURE_TYPE_2D:
            if (desc.depth == 1) {
                v.ViewDimension = msaa ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
                if (!msaa) v.Texture2D = {mostDetailed, levels};
                break;
            }
            [[fallthrough]];
        case TEXTURE_TYPE_2D_ARRAY:
            if (msaa) {
                v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
                v.Texture2DMSArray = {0, desc.depth};
            } else {
                v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
                v.Texture2DArray = {mostDetailed, levels, 0, desc.depth};
            }
            break;
        case TEXTURE_TYPE_CUBE:
            v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            v.TextureCube = {mostDetailed, levels};
            break;
        default:
            v.ViewDimension = D3D11_SRV_DIMENSION_UNKNOWN;
            break;
    }
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(device->CreateShaderResourceView(resource, &v, &view))) return nullptr;
    return view;
}

ID3D11UnorderedAccessView* createTextureUAV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource) {
    const bool msaa = desc.msaa != render::MSAA_NONE;
    D3D11_UNORDERED_ACCESS_VIEW_DESC v{};
    v.Format = dxgiFormatFromFmt(desc.uavFormat != render::FMT_UNKNOWN ? desc.uavFormat : desc.format,
                                 FORMAT_VIEW_PLAIN);
    v.ViewDimension = D3D11_UAV_DIMENSION_UNKNOWN;
    switch (desc.type) {
        case TEXTURE_TYPE_1D:
            v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE1D;
            v.Texture1D = {0};
            break;
        case TEXTURE_TYPE_2D:
            if (msaa) break;
            if (desc.depth <= 1) {
                v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
                v.Texture2D = {0};
            } else {
                v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
                v.Texture2DArray = {0, 0, desc.depth};
            }
            break;
        case TEXTURE_TYPE_3D:
            v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE3D;
            v.Texture3D = {0, 0, desc.depth};
            break;
        case TEXTURE_TYPE_2D_ARRAY:
            if (msaa) break;
            v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
            v.Texture2DArray = {0, 0, desc.depth};
            break;
        default:
            break;
    }
    ID3D11UnorderedAccessView* view = nullptr;
    if (FAILED(device->CreateUnorderedAccessView(resource, &v, &view))) return nullptr;
    return view;
}

ID3D11DepthStencilView* createTextureDSV(ID3D11Device* device, const TextureDesc& desc, ID3D11Resource* resource) {
    const bool msaa = desc.msaa != render::MSAA_NONE;
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = dxgiFormatFromFmt(desc.format, FORMAT_VIEW_PLAIN);
    v.Flags = 0;
    switch (desc.type) {
        case TEXTURE_TYPE_1D:
            v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE1D;
            v.Texture1D = {0};
            break;
        case TEXTURE_TYPE_2D:
            v.ViewDimension = msaa ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
            if (!msaa) v.Texture2D = {0};
            break;
        case TEXTURE_TYPE_2D_ARRAY:
            if (msaa) {
                v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
                v.Texture2DMSArray = {0, desc.depth};
            } else {
                v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
                v.Texture2DArray = {0, 0, desc.depth};
            }
            break;
        default:
            v.ViewDimension = D3D11_DSV_DIMENSION_UNKNOWN;
            break;
    }
    ID3D11DepthStencilView* view = nullptr;
    if (FAILED(device->CreateDepthStencilView(resource, &v, &view))) return nullptr;
    return view;
}

ResourceLayout layoutOf(ID3D11Resource* resource) {
    ResourceLayout l;
    if (!resource) return l;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    switch (dimension) {
        case D3D11_RESOURCE_DIMENSION_TEXTURE1D: {
            D3D11_TEXTURE1D_DESC d{};
            static_cast<ID3D11Texture1D*>(resource)->GetDesc(&d);
            l.width = d.Width;
            l.height = 1;
            l.mipLevels = d.MipLevels;
            l.arraySize = d.ArraySize;
            l.format = d.Format;
            break;
        }
        case D3D11_RESOURCE_DIMENSION_TEXTURE2D: {
            D3D11_TEXTURE2D_DESC d{};
            static_cast<ID3D11Texture2D*>(resource)->GetDesc(&d);
            l.width = d.Width;
            l.height = d.Height;
            l.mipLevels = d.MipLevels;
            l.arraySize = d.ArraySize;
            l.format = d.Format;
            l.sampleCount = d.SampleDesc.Count;
            break;
        }
        case D3D11_RESOURCE_DIMENSION_TEXTURE3D: {
            D3D11_TEXTURE3D_DESC d{};
            static_cast<ID3D11Texture3D*>(resource)->GetDesc(&d);
            l.volume = true;
            l.width = d.Width;
            l.height = d.Height;
            l.depth = d.Depth;
            l.mipLevels = d.MipLevels;
            l.format = d.Format;
            break;
        }
        default:
            return l;
    }
    l.valid = true;
    return l;
}

}  // namespace RenderAPI
