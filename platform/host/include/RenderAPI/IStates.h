// Pipeline state descriptions and the state interfaces of the host.
//
// The descriptions are plain records with natural alignment. The renderer shares one state object
// among identical descriptions and compares them byte for byte, the alignment gaps included, so
// their bytes are kept deterministic here:
//   - the default constructor zero-fills every byte (gaps included), then sets the Direct3D 11
//     default state given below;
//   - copy construction and copy assignment copy every byte, gaps included.
// Fill a description by assigning its fields; to copy one, use copy construction or assignment
// (a raw memset or memcpy needs a cast to void*, as the records are not trivially copyable).
// Enumerated fields hold Direct3D 11 values unchanged, except SamplerStateDesc::filter.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ko/ptr.h"

namespace RenderAPI {

namespace detail {
template <class T>
inline void zeroBytes(T& object) noexcept {
    std::memset(static_cast<void*>(&object), 0, sizeof(T));
}
template <class T>
inline void copyBytes(T& to, const T& from) noexcept {
    if (&to != &from) std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(T));
}
}  // namespace detail

// One stencil face. The function comes first, unlike the Direct3D face record.
// Default: disabled, ALWAYS (8), every operation KEEP (1).
struct StencilFaceDesc {
    std::uint8_t stencilEnable;         // offset 0, then 3 gap bytes
    std::uint32_t stencilFunc;          // 4
    std::uint32_t stencilFailOp;        // 8
    std::uint32_t stencilDepthFailOp;   // 12
    std::uint32_t stencilPassOp;        // 16

    StencilFaceDesc() noexcept { setDefaults(); }
    StencilFaceDesc(const StencilFaceDesc& other) noexcept { detail::copyBytes(*this, other); }
    StencilFaceDesc& operator=(const StencilFaceDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }

private:
    void setDefaults() noexcept {
        detail::zeroBytes(*this);
        stencilFunc = 8;
        stencilFailOp = stencilDepthFailOp = stencilPassOp = 1;
    }
};

// Default: depth test on with LESS (2) and writes, stencil off, both masks 0xFF.
struct DepthStencilStateDesc {
    std::uint8_t depthEnable;       // 0
    std::uint8_t depthWriteEnable;  // 1, then 2 gap bytes; non-zero writes depth
    std::uint32_t depthFunc;        // 4
    StencilFaceDesc frontFace;      // 8
    StencilFaceDesc backFace;       // 28; stencilEnable 0: the front face is used for both
    std::uint8_t stencilReadMask;   // 48
    std::uint8_t stencilWriteMask;  // 49, then 2 gap bytes

    DepthStencilStateDesc() noexcept {
        detail::zeroBytes(*this);
        depthEnable = 1;
        depthWriteEnable = 1;
        depthFunc = 2;
        frontFace = StencilFaceDesc();
        backFace = StencilFaceDesc();
        stencilReadMask = 0xFF;
        stencilWriteMask = 0xFF;
    }
    DepthStencilStateDesc(const DepthStencilStateDesc& other) noexcept { detail::copyBytes(*this, other); }
    DepthStencilStateDesc& operator=(const DepthStencilStateDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }
};

// Blending of one render target. The operation comes before the factors, unlike the Direct3D
// record. Default: off, ONE (2) + ZERO (1) with ADD (1) for colour and alpha, all channels written.
struct RenderTargetBlendDesc {
    std::uint8_t blendEnable;       // 0, then 3 gap bytes
    std::uint32_t blendOp;          // 4
    std::uint32_t srcBlend;         // 8
    std::uint32_t destBlend;        // 12
    std::uint32_t blendOpAlpha;     // 16
    std::uint32_t srcBlendAlpha;    // 20
    std::uint32_t destBlendAlpha;   // 24
    std::uint8_t writeMask;         // 28, then 3 gap bytes; only the low 4 bits count

    RenderTargetBlendDesc() noexcept { setDefaults(); }
    RenderTargetBlendDesc(const RenderTargetBlendDesc& other) noexcept { detail::copyBytes(*this, other); }
    RenderTargetBlendDesc& operator=(const RenderTargetBlendDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }

private:
    void setDefaults() noexcept {
        detail::zeroBytes(*this);
        blendOp = blendOpAlpha = 1;
        srcBlend = srcBlendAlpha = 2;
        destBlend = destBlendAlpha = 1;
        writeMask = 0x0F;
    }
};

// Default: no alpha to coverage, no independent blending, every target at its default.
struct BlendStateDesc {
    std::uint8_t alphaToCoverage;             // 0
    std::uint8_t independentBlend;            // 1, then 2 gap bytes
    RenderTargetBlendDesc renderTarget[8];    // 4, 32 bytes each

    BlendStateDesc() noexcept {
        detail::zeroBytes(*this);
        for (RenderTargetBlendDesc& target : renderTarget) target = RenderTargetBlendDesc();
    }
    BlendStateDesc(const BlendStateDesc& other) noexcept { detail::copyBytes(*this, other); }
    BlendStateDesc& operator=(const BlendStateDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }
};

// filter: 0 anisotropic (linear when the clamped anisotropy is 1), 1 linear, 2 linear with point
// mips, 3 point; the comparison variant is used unless comparisonFunc is NEVER (1).
// Default: linear (1), CLAMP (3) on all axes, no bias, anisotropy 1, NEVER, white border, the
// whole LOD range.
struct SamplerStateDesc {
    std::uint32_t filter;          // 0
    std::uint32_t addressU;        // 4
    std::uint32_t addressV;        // 8
    std::uint32_t addressW;        // 12
    float mipLodBias;              // 16
    std::uint32_t maxAnisotropy;   // 20; 0 is taken as 1, above 16 as 16
    std::uint32_t comparisonFunc;  // 24
    float borderColor[4];          // 28
    float minLod;                  // 44
    float maxLod;                  // 48

    SamplerStateDesc() noexcept {
        detail::zeroBytes(*this);
        filter = 1;
        addressU = addressV = addressW = 3;
        maxAnisotropy = 1;
        comparisonFunc = 1;
        for (float& c : borderColor) c = 1.0f;
        minLod = -FLT_MAX;
        maxLod = FLT_MAX;
    }
    SamplerStateDesc(const SamplerStateDesc& other) noexcept { detail::copyBytes(*this, other); }
    SamplerStateDesc& operator=(const SamplerStateDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }
};

// Default: SOLID (3), cull BACK (3), clockwise front faces, no bias, depth clip on, the rest off.
struct RasterizerStateDesc {
    std::uint32_t fillMode;                // 0
    std::uint32_t cullMode;                // 4
    std::uint8_t frontCounterClockwise;    // 8, then 3 gap bytes
    std::int32_t depthBias;                // 12
    float depthBiasClamp;                  // 16
    float slopeScaledDepthBias;            // 20
    std::uint8_t depthClipEnable;          // 24
    std::uint8_t scissorEnable;            // 25
    std::uint8_t multisampleEnable;        // 26
    std::uint8_t antialiasedLineEnable;    // 27

    RasterizerStateDesc() noexcept {
        detail::zeroBytes(*this);
        fillMode = 3;
        cullMode = 3;
        depthClipEnable = 1;
    }
    RasterizerStateDesc(const RasterizerStateDesc& other) noexcept { detail::copyBytes(*this, other); }
    RasterizerStateDesc& operator=(const RasterizerStateDesc& other) noexcept {
        detail::copyBytes(*this, other);
        return *this;
    }
};

static_assert(sizeof(StencilFaceDesc) == 20 && alignof(StencilFaceDesc) == 4);
static_assert(sizeof(DepthStencilStateDesc) == 52);
static_assert(sizeof(RenderTargetBlendDesc) == 32);
static_assert(sizeof(BlendStateDesc) == 260);
static_assert(sizeof(SamplerStateDesc) == 52);
static_assert(sizeof(RasterizerStateDesc) == 28);

// State objects: counted (count 0 at construction), immutable, deleted by their last release.
// Slot 0 is the virtual destructor, slot 1 getDesc.
class IBlendState : public ko::Shared {
public:
    ~IBlendState() override = default;
    /* 1 */ virtual const BlendStateDesc& getDesc() = 0;
};

class IDepthStencilState : public ko::Shared {
public:
    ~IDepthStencilState() override = default;
    /* 1 */ virtual const DepthStencilStateDesc& getDesc() = 0;
};

class ISamplerState : public ko::Shared {
public:
    ~ISamplerState() override = default;
    /* 1 */ virtual const SamplerStateDesc& getDesc() = 0;
};

class IRasterizerState : public ko::Shared {
public:
    ~IRasterizerState() override = default;
    /* 1 */ virtual const RasterizerStateDesc& getDesc() = 0;
};

using BlendStatePtr = ko::Ptr<IBlendState, ko::DefaultDeleter>;
using DepthStencilStatePtr = ko::Ptr<IDepthStencilState, ko::DefaultDeleter>;
using SamplerStatePtr = ko::Ptr<ISamplerState, ko::DefaultDeleter>;
using RasterizerStatePtr = ko::Ptr<IRasterizerState, ko::DefaultDeleter>;

}  // namespace RenderAPI
