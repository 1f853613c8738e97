// Texture creation from descriptions: plain textures, render targets and staging textures, with
// every view the description's flags ask for, and the render target over an existing resource.
//
// Every path runs under the manager's lock from the lookup to the registration, so two requests
// for one name yield one texture. A failing step drops the half-built object, which was never
// registered or counted: its release deletes it and the statistics do not move.

#include <d3d11.h>

#include "Renderer/DX11Renderer.h"
#include "DriverAPI/DriverAPI.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "RenderAPI/Formats.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11StagingTexture.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureInternalImpl.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureViews.h"

namespace RenderAPI {
namespace {

// Any one of these flags makes the request a render target, so the object is built as a
// DX11RenderTarget. The per-slice, per-mip and resolve flags do not count: on their own they leave
// a plain texture.
constexpr std::uint32_t kTargetFlags =
    TEXTURE_FLAG_COLOR_TARGET | TEXTURE_FLAG_DEPTH_TARGET | TEXTURE_FLAG_DEPTH_TARGET_SAMPLED;
// Both depth kinds get the depth-stencil binding and depth views. They differ in sampling: the
// sampled kind uses a typeless resource, so that depth and shader views can each apply their own
// typed format.
constexpr std::uint32_t kDepthFlags = TEXTURE_FLAG_DEPTH_TARGET | TEXTURE_FLAG_DEPTH_TARGET_SAMPLED;

bool isTarget(const TextureDesc& d) { return (d.flags & kTargetFlags) != 0; }
// Whether creation from `d` makes a render target: a volume is one only with the colour flag
// (Direct3D has no depth-stencil view of a volume).
bool makesRenderTarget(const TextureDesc& d) {
    return d.type == TEXTURE_TYPE_3D ? (d.flags & TEXTURE_FLAG_COLOR_TARGET) != 0 : isTarget(d);
}

// Direct3D usage and CPU access of a description's usage; false for a refused usage.
struct UsageRule {
    // False by default, so the empty rule returned for an unlisted usage reads as a refusal.
    bool accepted = false;
    D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
    UINT cpuAccess = 0;
};

// The number 7 shares the default usage here, although createTexture2D builds a DX11StagingTexture
// for it. The Direct3D staging usage belongs to 6 alone. For example 5 or 9 falls to the default
// case and is refused.
UsageRule usageRule(std::uint32_t usage) {
    switch (usage) {
        case 0: case 1: case 3: case 7: case 8: return {true, D3D11_USAGE_DEFAULT, 0};
        case 2: case 4: return {true, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE};
        case 6: return {true, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE};
        default: return {};
    }
}

// Decides both the shader-resource binding and the shader views, which must agree because Direct3D
// refuses a view without its bind flag. Staging resources may carry no bind flags at all, and a
// pure depth target is never read by shaders.
bool sampled(const TextureDesc& d, const UsageRule& rule) {
    return !(d.flags & TEXTURE_FLAG_DEPTH_TARGET) && rule.usage != D3D11_USAGE_STAGING;
}

// The plain texture starts in the ready state because no load task will fill it later. The caller
// must put the returned pointer into a TexturePtr before its next early return, since nothing else
// holds the object.
DX11Texture* makeObject(const TextureDesc& desc, const char* module, bool target) {
    if (target) return new DX11RenderTarget(desc, module);
    return new DX11Texture(desc, new DX11TextureInternalImpl(TEXTURE_STATE_READY), module);
}

// A description uses 0 to ask for the full mip chain, but a view description needs a real count or
// the "all" marker. So 0 becomes kAllMips, while 5 stays 5.
UINT mipLevelsOrAll(const TextureDesc& d) { return d.mipLevels == 0 ? kAllMips : d.mipLevels; }

// The per-slice shader-resource view of slice i of a 1D or 2D resource.
ID3D11ShaderResourceView* sliceSrv(ID3D11Device* device, const TextureDesc& d, ID3D11Resource* resource,
                                   DXGI_FORMAT resourceFormat, UINT i) {
    D3D11_SHADER_RESOURCE_VIEW_DESC v{};
    // The resource of a sampled depth target is typeless, and a shader view needs a typed format.
    // The depth-read format therefore replaces the resource format in that case.
    v.Format = (d.flags & TEXTURE_FLAG_DEPTH_TARGET_SAMPLED) ? dxgiFormatFromFmt(d.format, FORMAT_VIEW_DEPTH)
                                                             : resourceFormat;
    if (d.type == TEXTURE_TYPE_1D) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1DARRAY;
        // The fields are first mip, mip count, first slice and slice count. With i = 3 and 5 mips
        // the view shows mips 0 to 4 of slice 3 only.
        v.Texture1DArray = {0, mipLevelsOrAll(d), i, 1};
    } else if (d.msaa == render::MSAA_NONE) {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray = {0, mipLevelsOrAll(d), i, 1};
    } else {
        v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY;
        // Multisampled textures have a single mip level, so this view takes only the first slice
        // and the slice count.
        v.Texture2DMSArray = {i, 1};
    }
    ID3D11ShaderResourceView* view = nullptr;
    return SUCCEEDED(device->CreateShaderResourceView(resource, &v, &view)) ? view : nullptr;
}

// Uses the plain typed format even where the resource is typeless, as a depth view must name a
// typed depth format. The view covers mip 0 of slice i alone; a refusal by the device comes back
// as null.
ID3D11DepthStencilView* sliceDsv(ID3D11Device* device, const TextureDesc& d, ID3D11Resource* resource, UINT i) {
    D3D11_DEPTH_STENCIL_VIEW_DESC v{};
    v.Format = dxgiFormatFromFmt(d.format, FORMAT_VIEW_PLAIN);
    if (d.type == TEXTURE_TYPE_1D) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE1DARRAY;
        v.Texture1DArray = {0, i, 1};
    } else if (d.msaa == render::MSAA_NONE) {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray = {0, i, 1};
    } else {
        v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY;
        v.Texture2DMSArray = {i, 1};
    }
    ID3D11DepthStencilView* view = nullptr;
    return SUCCEEDED(device->CreateDepthStencilView(resource, &v, &view)) ? view : nullptr;
}

// Has no 1D case because only createTexture2D asks for per-slice colour views. Each view writes
// mip 0 of one slice.
ID3D11RenderTargetView* sliceRtv(ID3D11Device* device, const TextureDesc& d, ID3D11Resource* resource,
                                 DXGI_FORMAT resourceFormat, UINT i) {
    D3D11_RENDER_TARGET_VIEW_DESC v{};
    v.Format = resourceFormat;
    if (d.msaa == render::MSAA_NONE) {
        v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        v.Texture2DArray = {0, i, 1};
    } else {
        v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY;
        v.Texture2DMSArray = {i, 1};
    }
    ID3D11RenderTargetView* view = nullptr;
    return SUCCEEDED(device->CreateRenderTargetView(resource, &v, &view)) ? view : nullptr;
}

// One view spans a single mip across d.depth slices, the opposite cut to the slice views. With mip
// = 2 and a depth of 4 it covers mip 2 of slices 0 to 3.
ID3D11UnorderedAccessView* mipUav(ID3D11Device* device, const TextureDesc& d, ID3D11Resource* resource, UINT mip) {
    D3D11_UNORDERED_ACCESS_VIEW_DESC v{};
    // A description may name a separate format for unordered access, since not every format that
    // can be rendered to or sampled can be bound this way. Without one the texture's own format is
    // used.
    v.Format = dxgiFormatFromFmt(d.uavFormat != render::FMT_UNKNOWN ? d.uavFormat : d.format, FORMAT_VIEW_PLAIN);
    v.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    v.Texture2DArray = {mip, 0, d.depth};
    ID3D11UnorderedAccessView* view = nullptr;
    return SUCCEEDED(device->CreateUnorderedAccessView(resource, &v, &view)) ? view : nullptr;
}

// Per-slice shader-resource views of a render target; false at the first refusal.
bool makeSliceSrvs(ID3D11Device* device, const TextureDesc& d, DX11RenderTarget* target, DXGI_FORMAT format) {
    for (UINT i = 0; i < d.depth; ++i) {
        ID3D11ShaderResourceView* view = sliceSrv(device, d, target->resource, format, i);
        if (!view) return false;
        // Each view is stored as soon as it is made, so none is left in a local variable when a
        // later slice is refused. The index in the vector equals the slice number.
        target->sliceSrvs.push_back(view);
    }
    return true;
}

// Fills sliceViews, the same vector that createTexture2D fills with render-target views for a
// colour target. Code reading it has to know from the description which kind of view it holds.
bool makeSliceDsvs(ID3D11Device* device, const TextureDesc& d, DX11RenderTarget* target) {
    for (UINT i = 0; i < d.depth; ++i) {
        ID3D11DepthStencilView* view = sliceDsv(device, d, target->resource, i);
        if (!view) return false;
        target->sliceViews.push_back(view);
    }
    return true;
}

// The whole-texture shader-resource view (depth-read for a sampled depth target, with the
// stencil-read view where the format has one, whose failure is accepted); false without it.
bool makeMainViews(ID3D11Device* device, const TextureDesc& desc, DX11Texture* texture) {
    if (desc.flags & TEXTURE_FLAG_DEPTH_TARGET_SAMPLED) {
        texture->srv = createTextureSRV(device, desc, texture->resource, kAllMips, kAllMips, FORMAT_VIEW_DEPTH);
        if (dxgiFormatFromFmt(desc.format, FORMAT_VIEW_STENCIL) != DXGI_FORMAT_UNKNOWN) {
            texture->stencilSrv =
                createTextureSRV(device, desc, texture->resource, kAllMips, kAllMips, FORMAT_VIEW_STENCIL);
        }
    } else {
        texture->srv = createTextureSRV(device, desc, texture->resource, kAllMips, kAllMips, FORMAT_VIEW_PLAIN);
    }
    // Only the main view decides the result, so a missing stencil view leaves stencilSrv null and
    // readers of that field must expect it.
    return texture->srv != nullptr;
}

// The depth-stencil views of a depth target: one per slice with flag 0x20, else the whole view.
bool makeDepthViews(ID3D11Device* device, const TextureDesc& desc, DX11RenderTarget* target) {
    // The two forms exclude each other: with per-slice views dsv is not set here, and without them
    // sliceViews gets no depth views.
    if (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE) return makeSliceDsvs(device, desc, target);
    target->dsv = createTextureDSV(device, desc, target->resource);
    return target->dsv != nullptr;
}

// When driverApi is set it takes over resource creation, otherwise the device does it. No initial
// data is passed either way, so the contents are undefined until something writes them.
HRESULT createResource2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& d, ID3D11Texture2D** out) {
    return driverApi ? driverApi->createTexture2D(&d, nullptr, out) : device->CreateTexture2D(&d, nullptr, out);
}

// The one message of a creation whose resource the device (or the vendor layer) refused: the
// texture, its size and the call's answer.
HRESULT logResourceFailure(const TextureDesc& desc, const char* call, HRESULT hr) {
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't create texture '%s' (%ux%ux%u, %u mips, format %s): %s returned %s",
                   desc.name.c_str(), desc.width, desc.height, desc.depth, desc.mipLevels, render::verbose(desc.format),
                   call, getHResultName(hr));
    }
    return hr;
}

}  // namespace

// Takes no lock itself, since each creation path locks on its own. Cubes and 2D arrays have no
// case here and reach createTexture2D through the default.
TexturePtr DX11TextureManager::createTexture(const TextureDesc& desc, const char* module) {
    switch (desc.type) {
        case TEXTURE_TYPE_1D: return createTexture1D(desc, module);
        case TEXTURE_TYPE_3D: return createTexture3D(desc, module);
        default: return createTexture2D(desc, module);
    }
}

TexturePtr DX11TextureManager::findForCreation(const TextureDesc& desc) {
    TexturePtr hit = registry.find(desc.name);
    if (!hit) return {};
    // A frame buffer reads the target views of what it is given: a render target is asked for
    // and a plain texture of that name exists (or the reverse) is refused, not handed out.
    const bool hitIsTarget = dynamic_cast<DX11RenderTarget*>(hit.get()) != nullptr;
    if (hitIsTarget != makesRenderTarget(desc)) {
        logMessage(kLogChannel, kLogFailure, "texture '%s' exists already %s a render target", desc.name.c_str(),
                   hitIsTarget ? "as" : "and is not");
        return TexturePtr();
    }
    return hit;
}

// Must be the last step of a creation, because from here on other requests can find the texture by
// name. The handle is passed through so that the reference held during construction becomes the
// caller's.
TexturePtr DX11TextureManager::finishCreation(DX11Texture* texture, TexturePtr handle) {
    if (registry.add(texture)) {
        if (auto* staging = dynamic_cast<DX11StagingTexture*>(texture)) registry.stagingTextures.insert(staging);
    }
    // The size comes from the object's own description rather than the request, because
    // createTexture2D may have replaced a mip count of 0 with the real one. Without a renderer
    // there are no statistics to pass.
    texture->countMemory(renderer ? &renderer->statistics : nullptr, computeTextureMemorySize(texture->getDesc(), nullptr));
    return handle;
}

TexturePtr DX11TextureManager::createTexture2D(const TextureDesc& desc, const char* module) {
    ko::lock_guard guard(registry.mutex);
    if (registry.contains(desc.name)) return findForCreation(desc);
    if (desc.width == 0 || desc.height == 0) {
        logMessage(kLogChannel, kLogFailure, "Zero size of texture '%s'!", desc.name.c_str());
        return {};
    }
    const UsageRule rule = usageRule(desc.usage);
    if (!rule.accepted) return {};
    const bool target = isTarget(desc);
    const bool isSampled = sampled(desc, rule);

    D3D11_TEXTURE2D_DESC d{};
    d.Width = desc.width;
    d.Height = desc.height;
    d.MipLevels = desc.mipLevels;
    d.ArraySize = desc.type == TEXTURE_TYPE_CUBE ? 6 : desc.depth;
    d.Format = dxgiFormatFromFmt(desc.format, (desc.flags & TEXTURE_FLAG_DEPTH_TARGET_SAMPLED) ? FORMAT_VIEW_TYPELESS
                                                                                                : FORMAT_VIEW_PLAIN);
    if (!getMultisampleDesc(device, desc.format, desc.msaa, &d.SampleDesc)) {
        // The resource gets one sample; the views below keep the multisample dimension and the
        // device refuses the first one that is needed.
        logMessage(kLogChannel, kLogFailure, "texture <%s> do not support %dx MSAA", desc.name.c_str(),
                   static_cast<int>(getMultisampleCount(desc.msaa)));
    }
    d.Usage = rule.usage;
    d.CPUAccessFlags = rule.cpuAccess;
    d.BindFlags = 0;
    if (isSampled) d.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (desc.usage == 8 || (desc.flags & TEXTURE_FLAG_VIEWS_PER_MIP)) d.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    if (desc.flags & kDepthFlags) d.BindFlags |= D3D11_BIND_DEPTH_STENCIL;
    if (desc.flags & TEXTURE_FLAG_COLOR_TARGET) d.BindFlags |= D3D11_BIND_RENDER_TARGET;
    d.MiscFlags = 0;
    if (desc.type == TEXTURE_TYPE_CUBE) d.MiscFlags |= D3D11_RESOURCE_MISC_TEXTURECUBE;
    if (desc.flags & TEXTURE_FLAG_GENERATE_MIPS) d.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;

    DX11Texture* texture = nullptr;
    if (target) {
        texture = new DX11RenderTarget(desc, module);
    } else if (desc.usage == 7) {
        texture = new DX11StagingTexture(desc, d, module);
    } else {
        texture = makeObject(desc, module, false);
    }
    TexturePtr handle(texture);
    texture->manager = this;
    registry.prefetchForAdd(texture, target);
    auto* rt = target ? static_cast<DX11RenderTarget*>(texture) : nullptr;

    ID3D11Texture2D* resource = nullptr;
    if (FAILED(logResourceFailure(desc, "CreateTexture2D", createResource2D(device, d, &resource)))) return {};
    texture->resource = resource;
    if (desc.mipLevels == 0) {
        D3D11_TEXTURE2D_DESC made{};
        resource->GetDesc(&made);
        texture->desc.mipLevels = made.MipLevels;
    }
    const UINT mipCount = texture->desc.mipLevels;

    const bool resolve = target && (desc.flags & TEXTURE_FLAG_RESOLVE_COPY) && desc.msaa != render::MSAA_NONE;
    if (resolve) {
        D3D11_TEXTURE2D_DESC single = d;
        single.SampleDesc = {1, 0};
        if (FAILED(logResourceFailure(desc, "CreateTexture2D (resolve copy)",
                                      createResource2D(device, single, &rt->resolveTexture))))
            return {};
    }

    if (isSampled) {
        if (resolve) {
            TextureDesc singleDesc = desc;
            singleDesc.msaa = render::MSAA_NONE;
            texture->bindSrv = createTextureSRV(device, singleDesc, rt->resolveTexture, kAllMips, kAllMips,
                                                FORMAT_VIEW_PLAIN);
        }
        if (!makeMainViews(device, desc, texture)) return {};
        if (rt && (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE) && !makeSliceSrvs(device, desc, rt, d.Format)) return {};
        if (rt && (desc.flags & TEXTURE_FLAG_VIEWS_PER_MIP)) {
            for (UINT m = 0; m < mipCount; ++m) {
                ID3D11ShaderResourceView* view = createTextureSRV(device, desc, resource, m, 1, FORMAT_VIEW_PLAIN);
                if (!view) return {};
                rt->mipSrvs.push_back(view);
            }
        }
    }
    if (desc.usage == 8) {
        texture->uav = createTextureUAV(device, desc, resource);
        if (!texture->uav) return {};
    }
    if (rt && (desc.flags & kDepthFlags) && !makeDepthViews(device, desc, rt)) return {};
    if (rt && (desc.flags & TEXTURE_FLAG_COLOR_TARGET)) {
        const bool arrayLike = desc.type == TEXTURE_TYPE_2D_ARRAY || desc.type == TEXTURE_TYPE_CUBE;
        if (desc.type == TEXTURE_TYPE_2D || (arrayLike && !(desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE))) {
            if (FAILED(device->CreateRenderTargetView(resource, nullptr, &rt->rtv))) return {};
        } else if (arrayLike) {
            for (UINT i = 0; i < desc.depth; ++i) {
                ID3D11RenderTargetView* view = sliceRtv(device, desc, resource, d.Format, i);
                if (!view) return {};
                rt->sliceViews.push_back(view);
            }
        }
        if (arrayLike && (desc.flags & TEXTURE_FLAG_VIEWS_PER_MIP)) {
            for (UINT m = 0; m < mipCount; ++m) {
                ID3D11UnorderedAccessView* view = mipUav(device, desc, resource, m);
                if (!view) return {};
                rt->mipUavs.push_back(view);
            }
        }
    }
    return finishCreation(texture, std::move(handle));
}

TexturePtr DX11TextureManager::createTexture1D(const TextureDesc& desc, const char* module) {
    ko::lock_guard guard(registry.mutex);
    if (registry.contains(desc.name)) return findForCreation(desc);
    if (desc.width == 0) {
        logMessage(kLogChannel, kLogFailure, "Zero size of texture '%s'!", desc.name.c_str());
        return {};
    }
    const UsageRule rule = usageRule(desc.usage);
    if (!rule.accepted || desc.usage == 7) return {};
    const bool target = isTarget(desc);
    const bool isSampled = sampled(desc, rule);

    D3D11_TEXTURE1D_DESC d{};
    d.Width = desc.width;
    d.MipLevels = desc.mipLevels;
    d.ArraySize = desc.depth;
    d.Format = dxgiFormatFromFmt(desc.format, (desc.flags & TEXTURE_FLAG_DEPTH_TARGET_SAMPLED) ? FORMAT_VIEW_TYPELESS
                                                                                                : FORMAT_VIEW_PLAIN);
    d.Usage = rule.usage;
    d.CPUAccessFlags = rule.cpuAccess;
    if (isSampled) d.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (desc.usage == 8) d.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    if (desc.flags & kDepthFlags) d.BindFlags |= D3D11_BIND_DEPTH_STENCIL;
    if (desc.flags & TEXTURE_FLAG_COLOR_TARGET) d.BindFlags |= D3D11_BIND_RENDER_TARGET;
    if (desc.flags & TEXTURE_FLAG_GENERATE_MIPS) d.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;

    DX11Texture* texture = makeObject(desc, module, target);
    TexturePtr handle(texture);
    texture->manager = this;
    registry.prefetchForAdd(texture, target);
    auto* rt = target ? static_cast<DX11RenderTarget*>(texture) : nullptr;

    ID3D11Texture1D* resource = nullptr;
    const HRESULT hr = driverApi ? driverApi->createTexture1D(&d, nullptr, &resource)
                                 : device->CreateTexture1D(&d, nullptr, &resource);
    if (FAILED(logResourceFailure(desc, "CreateTexture1D", hr))) return {};
    texture->resource = resource;

    if (isSampled) {
        if (!makeMainViews(device, desc, texture)) return {};
        if (rt && (desc.flags & TEXTURE_FLAG_VIEWS_PER_SLICE) && !makeSliceSrvs(device, desc, rt, d.Format)) return {};
    }
    if (desc.usage == 8) {
        texture->uav = createTextureUAV(device, desc, resource);
        if (!texture->uav) return {};
    }
    if (rt && (desc.flags & kDepthFlags) && !makeDepthViews(device, desc, rt)) return {};
    if (rt && (desc.flags & TEXTURE_FLAG_COLOR_TARGET)) {
        if (FAILED(device->CreateRenderTargetView(resource, nullptr, &rt->rtv))) return {};
    }
    return finishCreation(texture, std::move(handle));
}

TexturePtr DX11TextureManager::createTexture3D(const TextureDesc& desc, const char* module) {
    if (desc.type != TEXTURE_TYPE_3D || (desc.flags & TEXTURE_FLAG_DEPTH_TARGET)) return {};
    ko::lock_guard guard(registry.mutex);
    if (registry.contains(desc.name)) return findForCreation(desc);
    const bool target = makesRenderTarget(desc);
    DX11Texture* texture = makeObject(desc, module, target);
    TexturePtr handle(texture);
    texture->manager = this;
    registry.prefetchForAdd(texture, target);
    const UsageRule rule = usageRule(desc.usage);
    if (!rule.accepted || desc.usage == 7) return {};

    D3D11_TEXTURE3D_DESC d{};
    d.Width = desc.width;
    d.Height = desc.height;
    d.Depth = desc.depth;
    d.MipLevels = desc.mipLevels;
    d.Format = dxgiFormatFromFmt(desc.format, FORMAT_VIEW_PLAIN);
    d.Usage = rule.usage;
    d.CPUAccessFlags = rule.cpuAccess;
    if (target) d.BindFlags |= D3D11_BIND_RENDER_TARGET;
    if (rule.usage != D3D11_USAGE_STAGING) d.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    if (desc.usage == 8) d.BindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    if (desc.flags & TEXTURE_FLAG_GENERATE_MIPS) d.MiscFlags |= D3D11_RESOURCE_MISC_GENERATE_MIPS;

    ID3D11Texture3D* resource = nullptr;
    const HRESULT hr = driverApi ? driverApi->createTexture3D(&d, nullptr, &resource)
                                 : device->CreateTexture3D(&d, nullptr, &resource);
    if (FAILED(logResourceFailure(desc, "CreateTexture3D", hr))) return {};
    texture->resource = resource;
    if (rule.usage != D3D11_USAGE_STAGING && FAILED(device->CreateShaderResourceView(resource, nullptr, &texture->srv))) {
        return {};
    }
    if (desc.usage == 8) {
        texture->uav = createTextureUAV(device, desc, resource);
        if (!texture->uav) return {};
    }
    if (target && FAILED(device->CreateRenderTargetView(resource, nullptr, &static_cast<DX11RenderTarget*>(texture)->rtv))) {
        return {};
    }
    return finishCreation(texture, std::move(handle));
}

TexturePtr DX11TextureManager::createRenderTargetFromResource(const TextureDesc& desc, ID3D11Resource* resource) {
    ko::lock_guard guard(registry.mutex);
    // An existing target is returned without comparing its resource with the one passed in. To
    // wrap a new back buffer under the same name, the old target must have left the registry
    // first. The description's flags are not consulted, since this path makes nothing but render
    // targets.
    if (TexturePtr hit = registry.find(desc.name)) {
        if (dynamic_cast<DX11RenderTarget*>(hit.get())) return hit;
        logMessage(kLogChannel, kLogFailure, "texture '%s' exists already and is not a render target",
                   desc.name.c_str());
        return {};
    }
    if (!resource) return {};
    ID3D11RenderTargetView* rtv = nullptr;
    if (FAILED(device->CreateRenderTargetView(resource, nullptr, &rtv))) return {};
    ID3D11ShaderResourceView* srv = nullptr;
    // The resource must allow shader reads as well as rendering, or the whole request fails. No
    // object owns the first view yet, so it is released by hand.
    if (FAILED(device->CreateShaderResourceView(resource, nullptr, &srv))) {
        rtv->Release();
        return {};
    }
    auto* target = new DX11RenderTarget(desc, resource, srv, rtv);
    TexturePtr handle(target);
    target->manager = this;
    // Gives back the references from the two create calls, so the target must hold its own for the
    // views to outlive this function. The caller's reference to the resource is not released here.
    srv->Release();
    rtv->Release();
    return finishCreation(target, std::move(handle));
}

}  // namespace RenderAPI
