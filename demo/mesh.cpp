// The demo's mesh: see mesh.h.
#include "mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "RenderAPI/IShaderManager.h"
#include "ko/test_control.h"
#include "platform.h"

namespace demo {

namespace {

// ---- geometry -----------------------------------------------------------------------------------

// One vertex of the mesh's single stream, in the order of its elements (ET_FLOAT3 position,
// ET_FLOAT3 normal, ET_FLOAT2 texture coordinates).
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(Vertex) == 32);

constexpr int kFaces = 6;
constexpr int kVertices = kFaces * 4;
constexpr int kTriangles = kFaces * 2;

struct Vec3 {
    float x, y, z;
};

// A unit cube around the origin, four vertices per face so that each face has its own normal
// and the whole logo. Each face is given by its outward normal n and the directions r (right)
// and u (up) in which it is seen from outside, with r x u = -n: the corners top-left, top-right,
// bottom-right and bottom-left are then clockwise on the screen, Direct3D's front-face winding.
struct Cube {
    std::array<Vertex, kVertices> vertices{};
    std::array<std::uint16_t, kTriangles * 3> indices{};

    Cube() {
        struct Face {
            Vec3 n, r, u;
        };
        static constexpr Face kFaceAxes[kFaces] = {
            {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
            {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
            {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        };
        static constexpr float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int f = 0; f < kFaces; ++f) {
            const Face& a = kFaceAxes[f];
            for (int c = 0; c < 4; ++c) {
                const float s = kCorners[c][0], t = kCorners[c][1];
                Vertex& v = vertices[f * 4 + c];
                v.position[0] = 0.5f * (a.n.x + s * a.r.x + t * a.u.x);
                v.position[1] = 0.5f * (a.n.y + s * a.r.y + t * a.u.y);
                v.position[2] = 0.5f * (a.n.z + s * a.r.z + t * a.u.z);
                v.normal[0] = a.n.x;
                v.normal[1] = a.n.y;
                v.normal[2] = a.n.z;
                v.uv[0] = kUv[c][0];
                v.uv[1] = kUv[c][1];
            }
            static constexpr int kFaceIndices[6] = {0, 1, 2, 0, 2, 3};
            for (int i = 0; i < 6; ++i) indices[f * 6 + i] = static_cast<std::uint16_t>(f * 4 + kFaceIndices[i]);
        }
    }
};

// ---- per-frame constants --------------------------------------------------------------------------

// Row-major 4x4 matrices for row vectors (v * M), as the effect's PerFrame buffer takes them.
struct Matrix {
    float m[4][4]{};

    static Matrix identity() {
        Matrix r;
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
        return r;
    }
    static Matrix rotationX(float a) {
        Matrix r = identity();
        r.m[1][1] = std::cos(a);
        r.m[1][2] = std::sin(a);
        r.m[2][1] = -std::sin(a);
        r.m[2][2] = std::cos(a);
        return r;
    }
    static Matrix rotationY(float a) {
        Matrix r = identity();
        r.m[0][0] = std::cos(a);
        r.m[0][2] = -std::sin(a);
        r.m[2][0] = std::sin(a);
        r.m[2][2] = std::cos(a);
        return r;
    }
    static Matrix translation(float x, float y, float z) {
        Matrix r = identity();
        r.m[3][0] = x;
        r.m[3][1] = y;
        r.m[3][2] = z;
        return r;
    }
    // Left-handed perspective projection to Direct3D's depth range 0 to 1.
    static Matrix perspective(float fovY, float aspect, float nearZ, float farZ) {
        Matrix r;
        const float yScale = 1.0f / std::tan(fovY / 2);
        r.m[0][0] = yScale / aspect;
        r.m[1][1] = yScale;
        r.m[2][2] = farZ / (farZ - nearZ);
        r.m[2][3] = 1.0f;
        r.m[3][2] = -nearZ * farZ / (farZ - nearZ);
        return r;
    }
    Matrix operator*(const Matrix& b) const {
        Matrix r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
};

// The effect's cbuffer PerFrame, member for member (five 16-byte registers after the matrices).
struct PerFrame {
    Matrix worldViewProjection;
    Matrix world;
    float towardsLight[4];
    float lightColour[4];
    float ambient[4];
};
static_assert(sizeof(PerFrame) == 176);

// The cube turns about its vertical axis once in 120 frames and tips slowly, 3.5 units in front
// of the camera; the light comes from the upper left behind the camera.
PerFrame frameConstants(int frame, float aspect) {
    constexpr float kPi = 3.14159265f;
    const float angle = 2 * kPi * static_cast<float>(frame % 120) / 120.0f;
    PerFrame c{};
    c.world = Matrix::rotationY(angle) * Matrix::rotationX(0.5f + angle / 4);
    c.worldViewProjection = c.world * Matrix::translation(0, 0, 3.5f) * Matrix::perspective(kPi / 3, aspect, 0.1f, 100.0f);
    const float towards[3] = {-0.4f, 0.7f, -0.6f};
    const float length = std::sqrt(towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2]);
    for (int i = 0; i < 3; ++i) c.towardsLight[i] = towards[i] / length;
    const float light[4] = {1.0f, 0.95f, 0.85f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.25f, 1.0f};
    std::memcpy(c.lightColour, light, sizeof light);
    std::memcpy(c.ambient, ambient, sizeof ambient);
    return c;
}

// ---- the shader ---------------------------------------------------------------------------------

constexpr int kTargetSize = 256;
const osg::Vec4f kMeshBackground(0.1f, 0.1f, 0.15f, 1.0f);

// What became of a createShader call: the shader (null on failure), the message of a failed
// compilation, and the number of compilations the shader manager started for it.
struct ShaderOutcome {
    RenderAPI::IShader* shader = nullptr;
    std::string failure;
    std::size_t compilations = 0;
};

// The shader manager traces every compilation it starts ("Compile shader: <key>", level 64)
// and compiles only what its shader cache lacks, so the core library's log capture, on for the
// one call, tells a cache hit from a compilation. Error mode 1 makes a failed compilation throw
// its message instead of asking in a message box: the demo then goes on without the mesh.
ShaderOutcome createShader(RenderAPI::IShaderManager& shaders) {
    ShaderOutcome out;
    const std::int32_t savedMode = shaders.getErrorMode();
    shaders.setErrorMode(1);
    ko::test::setLogCapture(true, true);
    ko::test::clearCapturedLogs();
    try {
        out.shader = shaders.createShader(kMeshEffect, kMeshEffect, nullptr, 0);
    } catch (const ko::basic_string<char>& message) {
        out.failure = message;
    }
    out.compilations = ko::test::countCapturedLogs(64, "Compile shader: ");
    ko::test::clearCapturedLogs();
    ko::test::setLogCapture(false);
    shaders.setErrorMode(savedMode);
    return out;
}

// The compiler's first line of complaint (after the renderer's own heading line).
std::string firstReason(const std::string& failure) {
    std::string_view text = failure;
    if (const auto newline = text.find('\n'); newline != std::string_view::npos) text.remove_prefix(newline + 1);
    return std::string(text.substr(0, text.find('\n')));
}

// The resource a view shows (an identity: the reference GetResource adds is given back).
ID3D11Resource* resourceOf(ID3D11View* view) {
    if (!view) return nullptr;
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    if (resource) resource->Release();
    return resource;
}

D3D11_BUFFER_DESC descOf(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    if (buffer) buffer->GetDesc(&desc);
    return desc;
}

}  // namespace

bool MeshScene::create(RenderAPI::IRenderAPI& renderer, const RenderAPI::TexturePtr& logo) {
    const ShaderOutcome made = createShader(renderer.getShaderManager());
    if (!made.shader) {
        if (!made.failure.empty()) {
            std::printf("demo_host: the effect %s does not compile with this system's shader compiler (%s); "
                        "the frames run without the mesh\n",
                        kMeshEffect, firstReason(made.failure).c_str());
        } else {
            std::printf("demo_host: the shader manager made no shader of %s (see the messages above); the frames run "
                        "without the mesh\n",
                        kMeshEffect);
        }
        return false;
    }
    if (made.compilations == 0) {
        std::printf("shader %s: found in the shader cache, nothing compiled\n", kMeshEffect);
    } else {
        std::printf("shader %s: compiled (%zu compilation(s)) and written to the shader cache\n", kMeshEffect,
                    made.compilations);
    }

    RenderAPI::IShader& shader = *made.shader;
    technique_ = shader.getTechniqueHandle(kMeshTechnique);
    position_ = shader.getSemanticHandle("POSITION0");
    normal_ = shader.getSemanticHandle("NORMAL0");
    uv_ = shader.getSemanticHandle("TEXCOORD0");
    perFrameParam_ = shader.getParamHandle("PerFrame");
    logoParam_ = shader.getParamHandle("logo");
    const auto none = reinterpret_cast<render::ve_handle_s*>(~std::uintptr_t(0));
    if (!shader.isValidTechnique(technique_) || position_ == none || normal_ == none || uv_ == none ||
        !perFrameParam_ || !logoParam_) {
        std::printf("demo_host: %s lacks the technique %s, a vertex input or a parameter the demo sets; the frames run "
                    "without the mesh\n",
                    kMeshEffect, kMeshTechnique);
        return false;
    }

    static const Cube cube;
    render::ELEMENTTYPE_ENUM elements[] = {render::ET_FLOAT3, render::ET_FLOAT3, render::ET_FLOAT2};
    vertices_ = renderer.createVertexBuffer(kVertices, elements, 3, render::BU_IMMUTABLE, "demo_host", cube.vertices.data());
    indices_ = renderer.createIndexBuffer(static_cast<int>(cube.indices.size()), 16, render::PRIM_TRIANGLELIST,
                                          render::BU_IMMUTABLE, "demo_host", cube.indices.data());
    // Written whole every frame by the CPU: a dynamic buffer.
    perFrame_ = renderer.createConstantBuffer(sizeof(PerFrame), RenderAPI::BF_CPU_WRITE, "demo_host", nullptr);
    RenderAPI::SamplerStateDesc linearWrap;
    linearWrap.filter = 0;  // with one-fold anisotropy: linear minification, magnification and mip filtering
    linearWrap.addressU = linearWrap.addressV = linearWrap.addressW = 1;  // wrap
    sampler_ = renderer.createSamplerState(linearWrap);
    RenderAPI::TextureDesc targets[] = {
        {"demoMeshColor", kTargetSize, kTargetSize, 1, 1, render::FMT_R8G8B8A8, 0, RenderAPI::TEXTURE_TYPE_2D,
         RenderAPI::TEXTURE_FLAG_COLOR_TARGET, render::MSAA_NONE},
        {"demoMeshDepth", kTargetSize, kTargetSize, 1, 1, render::FMT_D24S8, 0, RenderAPI::TEXTURE_TYPE_2D,
         RenderAPI::TEXTURE_FLAG_DEPTH_TARGET, render::MSAA_NONE},
    };
    target_ = renderer.createFrameBuffer(targets, 2, "demo_host");
    logo_ = logo;
    if (!vertices_ || !indices_ || !perFrame_ || !sampler_ || !target_ || !logo_) {
        std::printf("demo_host: the mesh's buffers, sampler, frame buffer or texture could not be made; the frames run "
                    "without the mesh\n");
        release();
        return false;
    }
    shader_ = made.shader;
    std::printf("mesh: %d vertices, %d triangles, technique %s, drawn into a %dx%d frame buffer\n", kVertices,
                kTriangles, kMeshTechnique, kTargetSize, kTargetSize);
    return true;
}

void MeshScene::draw(RenderAPI::IRenderAPI& renderer, int frame) {
    if (!shader_) return;
    renderer.pushFrameBuffer(target_, 0, 1);
    renderer.clearFrameBuffer(kMeshBackground, 1.0f, 0);
    const PerFrame constants = frameConstants(frame, 1.0f);
    perFrame_->update(&constants, sizeof constants);
    shader_->setParam(perFrameParam_, perFrame_.get());
    shader_->setParam(logoParam_, logo_.get());
    renderer.bindResource(kMeshSamplerSlot, sampler_.get());

    const int passes = shader_->setTechnique(technique_);
    const auto element = [](std::uintptr_t index) { return reinterpret_cast<render::stream_handle_s*>(index); };
    for (int pass = 0; pass < passes; ++pass) {
        // A draw consumes the bindings: each pass binds its streams and indices anew.
        renderer.bindStream(shader_, position_, vertices_.get(), element(0), render::VSI_PER_VERTEX);
        renderer.bindStream(shader_, normal_, vertices_.get(), element(1), render::VSI_PER_VERTEX);
        renderer.bindStream(shader_, uv_, vertices_.get(), element(2), render::VSI_PER_VERTEX);
        renderer.setIndices(shader_, indices_.get());
        renderer.draw(pass, shader_, render::PRIM_TRIANGLELIST, 0, kTriangles, 0, "demo mesh");
    }
    shader_->endTechnique();
    renderer.popFrameBuffer();
}

bool MeshScene::checkLastDraw(RenderAPI::IRenderAPI& renderer) const {
    if (!shader_) return false;
    RecordedDraw draw;
    if (!lastDraw(static_cast<ID3D11DeviceContext*>(renderer.devCtx()), kMeshSamplerSlot, draw)) {
        std::printf("demo_host: the device kept no record of the mesh's draw\n");
        return false;
    }
    const RenderAPI::TexturePtr colour = target_->getColorBuffer(0);
    const RenderAPI::TexturePtr depth = target_->getDepthStencilBuffer();
    const D3D11_BUFFER_DESC vb = descOf(draw.vertexBuffer);
    const D3D11_BUFFER_DESC ib = descOf(draw.indexBuffer);
    const D3D11_BUFFER_DESC cb = descOf(draw.constantBuffer[0]);
    D3D11_SAMPLER_DESC sampler{};
    if (draw.sampler[1]) draw.sampler[1]->GetDesc(&sampler);
    const struct {
        const char* what;
        bool bound;
    } checks[] = {
        {"DrawIndexed(36, 0, 0)",
         std::strcmp(draw.call, "DrawIndexed") == 0 && draw.args[0] == 36 && draw.args[1] == 0 && draw.args[2] == 0},
        {"a triangle list", draw.topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
        {"an input layout", draw.inputLayout != nullptr},
        {"the vertex buffer (24 vertices of 32 bytes) at slot 0",
         draw.vertexBuffer && vb.ByteWidth == sizeof(Vertex) * kVertices && (vb.BindFlags & D3D11_BIND_VERTEX_BUFFER) &&
             draw.vertexStride == sizeof(Vertex)},
        {"the index buffer (36 16-bit indices)",
         draw.indexBuffer && ib.ByteWidth == kTriangles * 3 * 2 && draw.indexFormat == DXGI_FORMAT_R16_UINT},
        {"a vertex and a pixel shader", draw.vertexShader && draw.pixelShader},
        // An effect binds the renderer's shared buffer of the size (a default buffer) until the
        // host sets its own: only the host's is dynamic.
        {"the host's PerFrame buffer (176 bytes, dynamic) at b0 of both stages",
         draw.constantBuffer[0] && draw.constantBuffer[0] == draw.constantBuffer[1] && cb.ByteWidth == sizeof(PerFrame) &&
             cb.Usage == D3D11_USAGE_DYNAMIC && (cb.BindFlags & D3D11_BIND_CONSTANT_BUFFER)},
        {"the logo at t0 of the pixel stage", resourceOf(draw.pixelResource) == logo_->getNativeResource()},
        {"the host's linear wrap sampler at s15 of both stages",
         draw.sampler[1] && draw.sampler[0] == draw.sampler[1] && sampler.Filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR &&
             sampler.AddressU == D3D11_TEXTURE_ADDRESS_WRAP && sampler.AddressV == D3D11_TEXTURE_ADDRESS_WRAP},
        {"the mesh's colour and depth targets",
         colour && depth && resourceOf(draw.renderTarget) == colour->getNativeResource() &&
             resourceOf(draw.depthStencil) == depth->getNativeResource()},
    };
    std::string missing;
    for (const auto& check : checks) {
        std::printf("  last mesh draw: %-72s %s\n", check.what, check.bound ? "yes" : "NO");
        if (!check.bound) missing += missing.empty() ? check.what : std::string(", ") + check.what;
    }
    if (missing.empty()) {
        std::printf("demo_host: the mesh's draw reached the device with everything it needs\n");
        return true;
    }
    std::printf("demo_host: the mesh's draw reached the device without %s\n", missing.c_str());
    return false;
}

bool MeshScene::capture(RenderAPI::IRenderAPI& renderer, const std::filesystem::path& file) const {
    if (!target_) return false;
    RenderAPI::TexturePtr colour = target_->getColorBuffer(0);
    if (!colour) return false;
    std::filesystem::path stem = file;
    stem.replace_extension();
    return renderer.getTextureManager().saveTexture(colour, stem.string().c_str(), 1);
}

void MeshScene::release() {
    shader_ = nullptr;
    vertices_ = RenderAPI::VertexBufferPtr();
    indices_ = RenderAPI::IndexBufferPtr();
    perFrame_ = RenderAPI::ConstantBufferPtr();
    sampler_ = RenderAPI::SamplerStatePtr();
    logo_ = RenderAPI::TexturePtr();
    if (target_) target_->release();
    target_ = nullptr;
}

void DrawTally::add(long long batches, long long polygons, long long switches) {
    if (frames == 0) {
        minBatches = maxBatches = batches;
        minPolygons = maxPolygons = polygons;
        minSwitches = maxSwitches = switches;
    }
    ++frames;
    if (batches > 0 && polygons > 0) ++framesDrawing;
    minBatches = std::min(minBatches, batches);
    maxBatches = std::max(maxBatches, batches);
    minPolygons = std::min(minPolygons, polygons);
    maxPolygons = std::max(maxPolygons, polygons);
    minSwitches = std::min(minSwitches, switches);
    maxSwitches = std::max(maxSwitches, switches);
}

std::string DrawTally::summary() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "draws in %d of %d frame(s): batches %lld-%lld, polygons %lld-%lld, shader switches %lld-%lld per frame",
                  framesDrawing, frames, minBatches, maxBatches, minPolygons, maxPolygons, minSwitches, maxSwitches);
    return text;
}

}  // namespace demo
