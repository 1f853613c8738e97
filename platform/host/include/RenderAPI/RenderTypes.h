// Enumerations, bit sets and opaque handles shared by the host and the renderer.
#pragma once

#include <cstdint>

namespace render {

// Capabilities asked through IRenderAPI::getCapability. The numbers are the contract; the names
// say what the answer is used for.
enum CAPABILITY_ENUM : int {
    CAP_INSTANCING = 1,
    CAP_MULTIPLE_RENDER_TARGETS = 2,
    CAP_VERTEX_SHADER_MODEL = 3,
    CAP_PIXEL_SHADER_MODEL = 4,
    CAP_MAX_TEXTURE_SIZE = 5,
    CAP_TESSELLATION = 6,
    CAP_GPU_QUERY_VALUE = 7,
    CAP_GPU_QUERY_FLAG = 8,
    CAP_GPU_COUNT = 9,
    CAP_COMPUTE_GROUP_SIZE = 10,
    CAP_CONCURRENT_CREATES = 11,
};

// Vertex element types of IRenderAPI::createVertexBuffer (size and Direct3D format in comments).
enum ELEMENTTYPE_ENUM : int {
    ET_HALF2 = 0,     // 4 bytes, R16G16_FLOAT
    ET_HALF4 = 1,     // 8 bytes, R16G16B16A16_FLOAT
    ET_FLOAT1 = 2,    // 4 bytes, R32_FLOAT
    ET_FLOAT2 = 3,    // 8 bytes, R32G32_FLOAT
    ET_FLOAT3 = 4,    // 12 bytes, R32G32B32_FLOAT
    ET_FLOAT4 = 5,    // 16 bytes, R32G32B32A32_FLOAT
    ET_INT1 = 6,      // 4 bytes, R32_SINT
    ET_INT2 = 7,      // 8 bytes, R32G32_SINT
    ET_INT3 = 8,      // 12 bytes, R32G32B32_SINT
    ET_INT4 = 9,      // 16 bytes, R32G32B32A32_SINT
    ET_UINT1 = 10,    // 4 bytes, R32_UINT
    ET_UINT2 = 11,    // 8 bytes, R32G32_UINT
    ET_UINT3 = 12,    // 12 bytes, R32G32B32_UINT
    ET_UINT4 = 13,    // 16 bytes, R32G32B32A32_UINT
    ET_UBYTE4N = 14,  // 4 bytes, R8G8B8A8_UNORM
};

// Usage of vertex and index buffers.
enum BUFFERUSAGE_ENUM : std::uint32_t {
    BU_IMMUTABLE = 1,        // contents given at creation, no CPU copy
    BU_DEFAULT = 2,          // CPU copy, uploaded on unlock
    BU_SHADER_RESOURCE = 4,  // as BU_DEFAULT, plus a shader-resource view (raw for vertex buffers)
    BU_STREAM_OUTPUT = 256,  // vertex buffer that stream output writes into
};

// Primitive types of draws and index buffers.
enum PRIMTYPE_ENUM : int {
    PRIM_UNDEFINED = 0,
    PRIM_POINTLIST = 1,
    PRIM_LINELIST = 2,
    PRIM_LINESTRIP = 3,
    PRIM_TRIANGLELIST = 4,
    PRIM_TRIANGLESTRIP = 5,
    PRIM_PATCHLIST_1 = 19,
    PRIM_PATCHLIST_2 = 20,
    PRIM_PATCHLIST_3 = 21,
    PRIM_PATCHLIST_4 = 22,
};

// Kinds of resource of IRenderAPI::unbindResource.
enum RESOURCE_TYPE_ENUM : int {
    RESOURCE_CONSTANT_BUFFER = 0,
    RESOURCE_SHADER_RESOURCE = 1,
    RESOURCE_SAMPLER = 2,
};

// How a vertex stream advances: per vertex or per instance.
enum VERTEXSTREAMINTERPOLATION_ENUM : int {
    VSI_PER_VERTEX = 0,
    VSI_PER_INSTANCE = 1,
};

// Opaque handles handed out by a shader. Never dereferenced: the pointer value is the handle.
// A semantic handle is a 1-based index (all ones: none), a stream handle the index of a vertex
// element (0 to 31), a parameter handle the shader's own variable object (null: none).
struct ve_handle_s;
struct stream_handle_s;
struct param_handle_s;

}  // namespace render

namespace RenderAPI {

// Kinds of resource-creation dumps; the renderer switches all of them on together.
enum enDumpTypes : std::uint32_t {
    DUMP_TEXTURES = 0x1,
    DUMP_BUFFERS = 0x2,
    DUMP_SHADERS = 0x4,
    DUMP_STATES = 0x8,
    DUMP_ALL = 0xFFFFFFFFu,
};

// Bits of the int flags of the constant, structured and typed buffer creators (low 8 bits read).
enum enBufferFlags : std::uint32_t {
    BF_IMMUTABLE = 0x01,      // contents fixed at creation (constant and typed buffers: first update)
    BF_DYNAMIC = 0x02,        // dynamic usage, CPU write
    BF_SRV = 0x04,            // shader-resource view
    BF_UAV = 0x08,            // unordered-access view
    BF_CPU_READ = 0x10,       // staging buffer the CPU reads
    BF_CPU_WRITE = 0x20,      // staging buffer the CPU writes; constant buffers: dynamic
    BF_APPEND = 0x40,         // unordered access with a hidden append counter
    BF_DRAW_INDIRECT = 0x80,  // may hold indirect draw or dispatch arguments
};

// Shader stages of the renderer's slot tracking and slot resets.
enum enShaderType : std::uint32_t {
    ST_VERTEX = 0,
    ST_GEOMETRY = 1,
    ST_HULL = 2,
    ST_DOMAIN = 3,
    ST_PIXEL = 4,
    ST_COMPUTE = 5,
    ST_COMPUTE_UAV = 6,  // compute unordered-access views
    ST_OUTPUT_UAV = 7,   // output-merger unordered-access views
    ST_ALL = 8,          // every stage (resets only)
};

}  // namespace RenderAPI
