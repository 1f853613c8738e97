// The shader object the host holds: one compiled effect with handles for its vertex semantics,
// parameters and techniques, setters into the effect's variables, the vertex-stream bindings of
// the next draw, technique begin and end with the render-target and tessellation bookkeeping, and
// a text dump. The renderer's draw and compute operations read the technique, pass and stream
// records directly (through IShader::getImpl); the shader manager creates the object and builds
// the input layouts of its pass records.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <unordered_map>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "Effects/d3dx11effect.h"
#include "RenderAPI/IShader.h"
#include "RenderAPI/IShaderManager.h"
#include "ko/string.h"

namespace RenderAPI {

class DX11ShaderManager;

// One counted reference to a COM object (null: none). Copies add a reference, the destructor
// drops one, so a layout shared by a pass's current record and its cache is released once per
// holder and the object goes exactly when the last holder does.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over the caller's reference.
    static ComRef adopt(T* object) {
        ComRef r;
        r.object_ = object;
        return r;
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() {
        if (object_) object_->Release();
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// One vertex element bound to a vertex-shader input, packed in 32 bits:
//   bits 0-8 semantic id (0-319), 9-15 DXGI format, 16-20 input slot, 21-27 byte offset,
//   28-30 zero, 31 per-instance data.
using PackedStreamBinding = std::uint32_t;

namespace stream_bits {
constexpr std::uint32_t kSemanticMask = 0x1FF;
constexpr unsigned kFormatShift = 9;
constexpr std::uint32_t kFormatMask = 0x7F;
constexpr unsigned kSlotShift = 16;
constexpr std::uint32_t kSlotMask = 0x1F;
constexpr unsigned kOffsetShift = 21;
constexpr std::uint32_t kOffsetMask = 0x7F;
constexpr std::uint32_t kPerInstance = 0x80000000u;

constexpr PackedStreamBinding pack(std::uint32_t semanticId, std::uint32_t format, std::uint32_t slot,
                                   std::uint32_t offset, bool perInstance) {
    return (semanticId & kSemanticMask) | ((format & kFormatMask) << kFormatShift) |
           ((slot & kSlotMask) << kSlotShift) | ((offset & kOffsetMask) << kOffsetShift) |
           (perInstance ? kPerInstance : 0u);
}
constexpr std::uint32_t semanticId(PackedStreamBinding b) { return b & kSemanticMask; }
constexpr std::uint32_t format(PackedStreamBinding b) { return (b >> kFormatShift) & kFormatMask; }
constexpr std::uint32_t slot(PackedStreamBinding b) { return (b >> kSlotShift) & kSlotMask; }
constexpr std::uint32_t offset(PackedStreamBinding b) { return (b >> kOffsetShift) & kOffsetMask; }
constexpr bool perInstance(PackedStreamBinding b) { return (b & kPerInstance) != 0; }
}  // namespace stream_bits

// The stream bindings of one draw and the input layout made for them. Two keys are equal when
// their counts and their first `count` bindings are; the layout takes no part.
struct InputLayoutKey {
    static constexpr std::uint32_t kMaxBindings = 32;

    std::uint32_t count = 0;
    PackedStreamBinding bindings[kMaxBindings] = {};
    ComRef<ID3D11InputLayout> layout;

    bool sameBindings(const InputLayoutKey& other) const;
};

// Per pass: the bindings of its last draw with their layout, and every set of bindings a layout
// was made for. `current` shares its layout with one entry of `cache`.
struct DX11ShaderPass {
    InputLayoutKey current;
    ko::vector<InputLayoutKey> cache;
};

struct DX11ShaderTechnique {
    ID3DX11EffectTechnique* technique = nullptr;
    D3DX11_TECHNIQUE_DESC desc = {};
    ko::vector<DX11ShaderPass> passes;  // index = pass number
};

// What a technique left to restore. The two views are captured by unbindDepthTarget(1) with one
// reference each and are held only until the endTechnique that restores them; the hull and domain
// test is made once per technique.
struct TechniqueTargetState {
    ID3D11RenderTargetView* savedRTV = nullptr;  // counted while set
    ID3D11DepthStencilView* savedDSV = nullptr;  // counted while set
    std::uint8_t usesHullDomain = 0;
    std::uint8_t hullDomainChecked = 0;
};

class DX11BaseShader : public IShader {
public:
    ~DX11BaseShader() override = default;
};

class DX11Shader final : public DX11BaseShader {
public:
    static constexpr std::uint32_t kMaxVertexBuffers = 8;  // what a draw binds

    explicit DX11Shader(DX11ShaderManager* manager);
    ~DX11Shader() override;
    DX11Shader(const DX11Shader&) = delete;
    DX11Shader& operator=(const DX11Shader&) = delete;

    // Takes over `effect` (one reference) and reads its valid techniques and the vertex semantics
    // of their passes. Invalid techniques and passes are logged and left out.
    void initFromEffect(ID3DX11Effect* effect);

    // ---- IShader, in slot order -------------------------------------------------------------------
    render::ve_handle_s* getSemanticHandle(const char* semantic) override;
    render::param_handle_s* getParamHandle(const char* name) override;
    std::uint64_t getTechniqueHandle(const char* name) override;
    bool isValidTechnique(std::uint64_t technique) override;
    void reserved5() override {}
    bool unbindDepthTarget(std::int32_t mode) override;
    void endTechnique() override;
    std::int32_t setTechnique(std::uint64_t technique) override;
    IShader* getBaseShader() override { return this; }
    bool reserved10() override { return true; }
    bool reserved11() override { return true; }
    bool reserved12() override { return true; }
    bool reserved13() override { return true; }
    bool reserved14() override { return true; }
    bool reserved15() override { return true; }
    void setParam(render::param_handle_s* param, IVertexBuffer* buffer) override;
    void setParam(render::param_handle_s* param, IIndexBuffer* buffer) override;
    void setParam(render::param_handle_s* param, IBuffer* buffer) override;
    void setParam(render::param_handle_s* param, IStructuredBuffer* buffer) override;
    void setParam(render::param_handle_s* param, IConstantBuffer* buffer) override;
    void setParamSlice(render::param_handle_s* param, ITexture* texture, std::int32_t slice) override;
    void setParam(render::param_handle_s* param, ITexture* texture) override;
    void setParam(render::param_handle_s* param, const render::float4x4& value) override;
    void setParam(render::param_handle_s* param, const render::int2& value) override;
    void setParam(render::param_handle_s* param, const render::float2& value) override;
    void setParam(render::param_handle_s* param, const render::int3& value) override;
    void setParam(render::param_handle_s* param, const render::float3& value) override;
    void setParam(render::param_handle_s* param, const render::int4& value) override;
    void setParam(render::param_handle_s* param, const render::float4& value) override;
    void setParam(render::param_handle_s* param, std::int32_t value) override;
    void setParam(render::param_handle_s* param, float value) override;
    void setParamMip(render::param_handle_s* param, ITexture* texture, std::int32_t mip) override;
    void setParamStencil(render::param_handle_s* param, ITexture* texture) override;
    void setParamSRV(render::param_handle_s* param, ITexture* texture) override;
    void setParamSRV(render::param_handle_s* param, IStructuredBuffer* buffer) override;
    void setParamUAV(render::param_handle_s* param, ITexture* texture) override;
    void setParamUAV(render::param_handle_s* param, IStructuredBuffer* buffer) override;
    void reserved38() override {}
    void reserved39() override {}
    void setParamArray(render::param_handle_s* param, const float* values, std::int32_t count) override;
    void setParamArray(render::param_handle_s* param, const render::float4* values, std::int32_t count) override;
    void reserved42() override {}
    void reserved43() override {}
    void setParamArray(render::param_handle_s* param, const std::int32_t* values, std::int32_t count) override;
    void setParamArray(render::param_handle_s* param, const render::float4x4* values, std::int32_t count) override;
    // A binding the draw could not honour (an element the buffer does not have, a ninth vertex
    // buffer, an offset or format wider than its bits, an input that is no known semantic) is
    // refused with a message and false; a semantic handle the shader does not have binds nothing,
    // and the 33rd binding of a draw is dropped, both silently (true).
    bool bindStream(render::ve_handle_s* semantic, IVertexBuffer* buffer, render::stream_handle_s* element,
                    render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) override;
    // All or nothing: false and no binding added when the bindings would pass 32 or one of them
    // is refused; semantics the shader does not have are left out.
    bool bindStreams(IVertexBuffer* buffer, render::ve_handle_s* const* semantics,
                     render::stream_handle_s* const* elements, std::uint32_t count,
                     render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) override;
    std::uint32_t getNativeId() override;
    void dump(FILE* file) override;
    void* getImpl() override { return this; }

    // ---- fields, in this order (the renderer and the manager read and write them) ----------------
    std::unordered_map<std::uint64_t, TechniqueTargetState> targetStates;
    std::uint64_t currentTechnique = 0;
    DX11ShaderManager* manager;
    ID3DX11Effect* effect = nullptr;  // owned
    ko::basic_string<char> path;
    ko::basic_string<char> key;
    ko::vector<ShaderMacro> macros;
    ko::vector<std::pair<ko::basic_string<char>, DX11ShaderTechnique>> techniques;
    ko::vector<std::uint32_t> semanticIds;  // ~0u for a string outside the known semantics
    InputLayoutKey streams;
    IIndexBuffer* indexBuffer = nullptr;  // not owned
    boost::container::small_vector<IVertexBuffer*, kMaxVertexBuffers> vertexBuffers;  // not owned
    std::uint8_t streamsConsumed = 0;
    std::uint8_t computeDispatched = 0;

private:
    std::uint32_t slotFor(IVertexBuffer* buffer, const char* operation) const;
    // The packed word of one binding: none for a semantic the shader does not read, refused (with
    // a message) for a binding the draw could not honour.
    enum class Packed { Word, None, Refused };
    Packed packBinding(render::ve_handle_s* semantic, IVertexBuffer* buffer, render::stream_handle_s* element,
                       std::uint32_t slot, render::VERTEXSTREAMINTERPOLATION_ENUM interpolation,
                       PackedStreamBinding& out);
    void startBatchIfConsumed();
    void clearBindings();
    // Whether a hull or a domain shader is bound on the immediate context.
    static bool hullOrDomainBound(ID3D11DeviceContext* context);
    static void releaseTargets(TechniqueTargetState& state);
};

}  // namespace RenderAPI
