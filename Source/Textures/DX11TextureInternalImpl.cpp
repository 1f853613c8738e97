#include "Textures/DX11TextureInternalImpl.h"

#include <algorithm>

#include <d3d11.h>

#include "Renderer/DX11Renderer.h"
#include "Common/Formats.h"
#include "Common/Log.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureViews.h"

namespace RenderAPI {
namespace {

std::uint32_t mipExtent(std::uint32_t size, std::uint32_t mip) { return std::max<std::uint32_t>(1, size >> mip); }

// Bytes of one 4x4 block of a block-compressed format; 0 for other formats.
std::uint32_t blockBytes(render::FMT_ENUM format) {
    switch (dxgiFormatFromFmt(format, FORMAT_VIEW_PLAIN)) {
        case DXGI_FORMAT_BC1_UNORM: case DXGI_FORMAT_BC1_UNORM_SRGB: case DXGI_FORMAT_BC1_TYPELESS:
        case DXGI_FORMAT_BC4_UNORM: case DXGI_FORMAT_BC4_SNORM: case DXGI_FORMAT_BC4_TYPELESS:
            return 8;
        case DXGI_FORMAT_BC2_UNORM: case DXGI_FORMAT_BC2_UNORM_SRGB: case DXGI_FORMAT_BC2_TYPELESS:
        case DXGI_FORMAT_BC3_UNORM: case DXGI_FORMAT_BC3_UNORM_SRGB: case DXGI_FORMAT_BC3_TYPELESS:
        case DXGI_FORMAT_BC5_UNORM: case DXGI_FORMAT_BC5_SNORM: case DXGI_FORMAT_BC5_TYPELESS:
        case DXGI_FORMAT_BC6H_UF16: case DXGI_FORMAT_BC6H_SF16: case DXGI_FORMAT_BC6H_TYPELESS:
        case DXGI_FORMAT_BC7_UNORM: case DXGI_FORMAT_BC7_UNORM_SRGB: case DXGI_FORMAT_BC7_TYPELESS:
            return 16;
        default:
            return 0;
    }
}

bool isShadowUsage(std::uint32_t usage) { return usage == 1 || usage == 3; }
bool isDiscardUsage(std::uint32_t usage) { return usage == 2 || usage == 4 || usage == 7; }

}  // namespace

bool DX11TextureInternalImpl::getClearValue(osg::Vec4f& out) {
    out = clearValue;
    return true;
}

TextureSize DX11TextureInternalImpl::getSize() {
    if (!owner) return TextureSize{};
    return TextureSize{static_cast<std::uint16_t>(owner->desc.width), static_cast<std::uint16_t>(owner->desc.height),
                       static_cast<std::uint16_t>(owner->desc.depth)};
}

void DX11TextureInternalImpl::generateMips() {
    if (mipsValid || !owner || !(owner->desc.flags & TEXTURE_FLAG_GENERATE_MIPS)) return;
    if (!owner->manager || !owner->srv) return;
    owner->manager->context->GenerateMips(owner->srv);
    mipsValid = 1;
}

bool DX11TextureInternalImpl::lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
                                   std::uint32_t* rowPitch, std::uint32_t* depthPitch) {
    if (data) *data = nullptr;
    const char* name = owner ? owner->desc.name.c_str() : "";
    auto refuse = [&](const char* why) {
        logMessage(kLogChannel, kLogFailure, "lock of texture '%s' refused: %s", name, why);
        return false;
    };
    if (!owner || !owner->manager) return refuse("the texture has no manager");
    if (!data) return refuse("no data pointer");
    if (state != TEXTURE_STATE_READY) return refuse("the texture shows a fallback");
    if (refusesLock) return refuse("the texture is built in and takes no CPU writes");
    if (openLock_ != LockKind::None) return refuse("the texture is locked already");
    const ResourceLayout layout = layoutOf(owner->resource);
    if (!layout.valid) return refuse("the texture has no resource");
    if (mip >= layout.mipLevels) return refuse("no such mip level");
    const std::uint32_t mipWidth = mipExtent(layout.width, mip);
    const std::uint32_t mipHeight = mipExtent(layout.height, mip);
    const std::uint32_t slices = layout.volume ? mipExtent(layout.depth, mip) : layout.arraySize;
    if (slice >= slices) return refuse(layout.volume ? "the slice lies past the volume's depth" : "no such slice");

    const std::uint32_t usage = owner->desc.usage;
    ID3D11DeviceContext* context = owner->manager->context;
    owner->manager->renderer->statistics.add(render::TEXTURE_LOCK_COUNT, 1);

    if (isShadowUsage(usage)) {
        const osg::Vec4i r = rect ? *rect
                                  : osg::Vec4i(0, 0, static_cast<int>(mipWidth), static_cast<int>(mipHeight));
        if (r[0] < 0 || r[1] < 0 || r[2] <= r[0] || r[3] <= r[1] || static_cast<std::uint32_t>(r[2]) > mipWidth ||
            static_cast<std::uint32_t>(r[3]) > mipHeight) {
            return refuse("the rectangle lies outside the mip level");
        }
        const std::uint32_t columns = static_cast<std::uint32_t>(r[2] - r[0]);
        const std::uint32_t rows = static_cast<std::uint32_t>(r[3] - r[1]);
        std::uint32_t pitch = 0;
        std::uint32_t pitchRows = rows;
        if (const std::uint32_t block = blockBytes(owner->desc.format)) {
            // Block-compressed data goes in rows of 4x4 blocks.
            pitch = (columns + 3) / 4 * block;
            pitchRows = (rows + 3) / 4;
        } else {
            const int elementBytes = getFormatSize(owner->desc.format);
            if (elementBytes <= 0) return refuse("the format has no byte size");
            pitch = columns * static_cast<std::uint32_t>(elementBytes);
        }
        shadow.resize(std::size_t(pitch) * pitchRows);
        lockRect = r;
        lockedSlice = slice;
        lockedMip = mip;
        lockedDepthSlice_ = layout.volume ? slice : 0;
        lockedSubresource_ = layout.volume ? mip : D3D11CalcSubresource(mip, slice, layout.mipLevels);
        shadowRowPitch_ = pitch;
        *data = shadow.data();
        if (rowPitch) *rowPitch = pitch;
        openLock_ = LockKind::Shadow;
        return true;
    }

    const D3D11_MAP mapType = isDiscardUsage(usage) ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_READ_WRITE;
    // A volume maps its whole mip and the data starts at the requested depth slice.
    const std::uint32_t subresource = layout.volume ? mip : D3D11CalcSubresource(mip, slice, layout.mipLevels);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(owner->resource, subresource, mapType, 0, &mapped);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "lock of texture '%s' failed. Reason: %s", name, getHResultName(hr));
        return false;
    }
    std::uint8_t* bytes = static_cast<std::uint8_t*>(mapped.pData);
    if (layout.volume) bytes += std::size_t(slice) * mapped.DepthPitch;
    *data = bytes;
    if (rowPitch) *rowPitch = mapped.RowPitch;
    if (depthPitch) *depthPitch = mapped.DepthPitch;
    lockedSlice = slice;
    lockedMip = mip;
    lockedSubresource_ = subresource;
    openLock_ = LockKind::Map;
    return true;
}

bool DX11TextureInternalImpl::unlock() {
    const char* name = owner ? owner->desc.name.c_str() : "";
    if (!owner || !owner->manager) {
        logMessage(kLogChannel, kLogFailure, "unlock of texture '%s' refused: the texture has no manager", name);
        return false;
    }
    if (openLock_ == LockKind::None) {
        logMessage(kLogChannel, kLogFailure, "unlock of texture '%s' refused: the texture is not locked", name);
        return false;
    }
    ID3D11DeviceContext* context = owner->manager->context;
    if (openLock_ == LockKind::Shadow) {
        const D3D11_BOX box{static_cast<UINT>(lockRect[0]), static_cast<UINT>(lockRect[1]), lockedDepthSlice_,
                            static_cast<UINT>(lockRect[2]), static_cast<UINT>(lockRect[3]), lockedDepthSlice_ + 1};
        context->UpdateSubresource(owner->resource, lockedSubresource_, &box, shadow.data(), shadowRowPitch_, 0);
    } else {
        context->Unmap(owner->resource, lockedSubresource_);
    }
    openLock_ = LockKind::None;
    mipsValid = 0;
    return true;
}

}  // namespace RenderAPI
