// The demo's mesh: a textured, lit cube drawn every frame through an effect the shader manager
// compiles from data/shaders (or loads from its shader cache), into a frame buffer of its own.
//
// The host owns everything the draw needs: the vertex and index buffers, a constant buffer it
// updates every frame, the logo texture, a sampler state in the renderer's sampler pool and the
// frame buffer. The screen is never drawn into, so the back-buffer picture holds only the clear
// colour and the logo whatever the device rasterises (the software device rasterises nothing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "RenderAPI/IRenderAPI.h"

namespace demo {

// The effect the demo draws with: a file below the shader folder "vazov/shaders/" of the
// demo's folder, where the build puts data/shaders as "demo/".
inline constexpr char kMeshEffect[] = "demo/mesh.fx";
inline constexpr char kMeshTechnique[] = "TexturedLit";
// The top sampler slot, reserved for the host by "dx11renderer.samplerPoolSize" = 1.
inline constexpr std::uint32_t kMeshSamplerSlot = 15;

class MeshScene {
public:
    // Makes the shader and the mesh's resources, printing how the shader came about (compiled,
    // or found in the shader cache with nothing compiled). False, with one line saying why, when
    // there is no mesh to draw (the frames then run without it).
    bool create(RenderAPI::IRenderAPI& renderer, const RenderAPI::TexturePtr& logo);

    // Draws the mesh for `frame` into its frame buffer; nothing without a mesh.
    void draw(RenderAPI::IRenderAPI& renderer, int frame);

    // Checks the device's record of the last draw (the software device's call log, demo::lastDraw)
    // against the mesh's resources and prints what reached the draw; false when something the
    // mesh needs was not bound or the device keeps no record.
    bool checkLastDraw(RenderAPI::IRenderAPI& renderer) const;

    // Writes the mesh's frame buffer as a PNG picture; false when there is none.
    bool capture(RenderAPI::IRenderAPI& renderer, const std::filesystem::path& file) const;

    // Lets go of everything the scene holds (before the renderer shuts down).
    void release();

    bool ready() const { return shader_ != nullptr; }

private:
    RenderAPI::IShader* shader_ = nullptr;  // owned by the shader manager
    std::uint64_t technique_ = 0;
    render::ve_handle_s* position_ = nullptr;
    render::ve_handle_s* normal_ = nullptr;
    render::ve_handle_s* uv_ = nullptr;
    render::param_handle_s* perFrameParam_ = nullptr;
    render::param_handle_s* logoParam_ = nullptr;
    RenderAPI::VertexBufferPtr vertices_;
    RenderAPI::IndexBufferPtr indices_;
    RenderAPI::ConstantBufferPtr perFrame_;
    RenderAPI::SamplerStatePtr sampler_;
    RenderAPI::TexturePtr logo_;
    RenderAPI::IFrameBuffer* target_ = nullptr;  // ours; ended with release()
};

// Per-frame counters of the draw work, gathered over the run: how many frames drew anything and
// the smallest and largest batch, polygon and shader-switch counts of a frame.
struct DrawTally {
    int frames = 0;
    int framesDrawing = 0;  // frames with at least one batch and one polygon
    long long minBatches = 0, maxBatches = 0;
    long long minPolygons = 0, maxPolygons = 0;
    long long minSwitches = 0, maxSwitches = 0;

    void add(long long batches, long long polygons, long long switches);
    std::string summary() const;
};

}  // namespace demo
