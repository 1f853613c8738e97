// The shader interface of the host: one compiled effect with its techniques, parameters and
// vertex-stream bindings.
#pragma once

#include <cstdint>
#include <cstdio>

#include "RenderAPI/IBuffers.h"
#include "RenderAPI/ITexture.h"
#include "RenderAPI/RenderTypes.h"

namespace render {

// Value types of the shader parameter setters, laid out as the effect variables they fill
// (matrices row by row, 16 floats).
struct int2 { std::int32_t v[2]; };
struct int3 { std::int32_t v[3]; };
struct int4 { std::int32_t v[4]; };
struct float2 { float v[2]; };
struct float3 { float v[3]; };
struct float4 { float v[4]; };
struct float4x4 { float m[4][4]; };

static_assert(sizeof(float4x4) == 64 && sizeof(float4) == 16 && sizeof(int3) == 12);

}  // namespace render

namespace RenderAPI {

// 51 virtual operations in a fixed slot order (slot 0 is the destructor). The shader manager owns
// every shader; the host never deletes one. Technique handles are 1-based (0: none).
class IShader {
public:
    /* 0 */ virtual ~IShader() = default;
    /* 1 */ virtual render::ve_handle_s* getSemanticHandle(const char* semantic) = 0;
    /* 2 */ virtual render::param_handle_s* getParamHandle(const char* name) = 0;
    /* 3 */ virtual std::uint64_t getTechniqueHandle(const char* name) = 0;
    /* 4 */ virtual bool isValidTechnique(std::uint64_t technique) = 0;
    /* 5 */ virtual void reserved5() = 0;
    /* 6 */ virtual bool unbindDepthTarget(std::int32_t mode) = 0;
    /* 7 */ virtual void endTechnique() = 0;
    // Selects the technique and returns its pass count.
    /* 8 */ virtual std::int32_t setTechnique(std::uint64_t technique) = 0;
    /* 9 */ virtual IShader* getBaseShader() = 0;
    /* 10 */ virtual bool reserved10() = 0;
    /* 11 */ virtual bool reserved11() = 0;
    /* 12 */ virtual bool reserved12() = 0;
    /* 13 */ virtual bool reserved13() = 0;
    /* 14 */ virtual bool reserved14() = 0;
    /* 15 */ virtual bool reserved15() = 0;

    // Setters: a null parameter handle makes every setter do nothing.
    /* 16 */ virtual void setParam(render::param_handle_s* param, IVertexBuffer* buffer) = 0;
    /* 17 */ virtual void setParam(render::param_handle_s* param, IIndexBuffer* buffer) = 0;
    /* 18 */ virtual void setParam(render::param_handle_s* param, IBuffer* buffer) = 0;
    /* 19 */ virtual void setParam(render::param_handle_s* param, IStructuredBuffer* buffer) = 0;
    /* 20 */ virtual void setParam(render::param_handle_s* param, IConstantBuffer* buffer) = 0;
    /* 21 */ virtual void setParamSlice(render::param_handle_s* param, ITexture* texture, std::int32_t slice) = 0;
    /* 22 */ virtual void setParam(render::param_handle_s* param, ITexture* texture) = 0;
    /* 23 */ virtual void setParam(render::param_handle_s* param, const render::float4x4& value) = 0;
    /* 24 */ virtual void setParam(render::param_handle_s* param, const render::int2& value) = 0;
    /* 25 */ virtual void setParam(render::param_handle_s* param, const render::float2& value) = 0;
    /* 26 */ virtual void setParam(render::param_handle_s* param, const render::int3& value) = 0;
    /* 27 */ virtual void setParam(render::param_handle_s* param, const render::float3& value) = 0;
    /* 28 */ virtual void setParam(render::param_handle_s* param, const render::int4& value) = 0;
    /* 29 */ virtual void setParam(render::param_handle_s* param, const render::float4& value) = 0;
    /* 30 */ virtual void setParam(render::param_handle_s* param, std::int32_t value) = 0;
    /* 31 */ virtual void setParam(render::param_handle_s* param, float value) = 0;
    /* 32 */ virtual void setParamMip(render::param_handle_s* param, ITexture* texture, std::int32_t mip) = 0;
    /* 33 */ virtual void setParamStencil(render::param_handle_s* param, ITexture* texture) = 0;
    /* 34 */ virtual void setParamSRV(render::param_handle_s* param, ITexture* texture) = 0;
    /* 35 */ virtual void setParamSRV(render::param_handle_s* param, IStructuredBuffer* buffer) = 0;
    /* 36 */ virtual void setParamUAV(render::param_handle_s* param, ITexture* texture) = 0;
    /* 37 */ virtual void setParamUAV(render::param_handle_s* param, IStructuredBuffer* buffer) = 0;
    /* 38 */ virtual void reserved38() = 0;
    /* 39 */ virtual void reserved39() = 0;
    /* 40 */ virtual void setParamArray(render::param_handle_s* param, const float* values, std::int32_t count) = 0;
    /* 41 */ virtual void setParamArray(render::param_handle_s* param, const render::float4* values,
                                        std::int32_t count) = 0;
    /* 42 */ virtual void reserved42() = 0;
    /* 43 */ virtual void reserved43() = 0;
    /* 44 */ virtual void setParamArray(render::param_handle_s* param, const std::int32_t* values,
                                        std::int32_t count) = 0;
    /* 45 */ virtual void setParamArray(render::param_handle_s* param, const render::float4x4* values,
                                        std::int32_t count) = 0;

    // Vertex streams for the next draw: the semantic handle from getSemanticHandle, the element
    // index of the vertex buffer as stream handle; VSI_PER_INSTANCE marks per-instance data.
    /* 46 */ virtual bool bindStream(render::ve_handle_s* semantic, IVertexBuffer* buffer,
                                     render::stream_handle_s* element,
                                     render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) = 0;
    /* 47 */ virtual bool bindStreams(IVertexBuffer* buffer, render::ve_handle_s* const* semantics,
                                      render::stream_handle_s* const* elements, std::uint32_t count,
                                      render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) = 0;
    /* 48 */ virtual std::uint32_t getNativeId() = 0;
    /* 49 */ virtual void dump(FILE* file) = 0;
    // The implementation object behind the interface (the renderer reads its records).
    /* 50 */ virtual void* getImpl() = 0;
};

}  // namespace RenderAPI
