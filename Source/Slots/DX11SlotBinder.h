// The slot binder: the top slots of each kind (shader resources, constant buffers, samplers) are
// reserved for the resources the host binds once for every stage and every effect. The effect
// loader leaves those slots alone and the slot resets never null the reserved constant buffers.
#pragma once

#include <cstdint>

#include <d3d11.h>

namespace RenderAPI {

class DX11Texture;
class ITexture;

class DX11SlotBinder {
public:
    static constexpr std::uint32_t kShaderResourceSlots = D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT;   // 128
    static constexpr std::uint32_t kConstantBufferSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;  // 14
    static constexpr std::uint32_t kSamplerSlots = D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT;  // 16

    DX11SlotBinder(ID3D11Device* device, ID3D11DeviceContext* context);

    // Reserves the top `common` shader-resource slots, the top `constantBuffer` constant-buffer
    // slots and the top `sampler` sampler slots, and logs the pools. Sizes outside 0-128, 0-14
    // and 0-16 are refused with a message and leave every pool as it was. What is bound stays.
    void setup(int common, int constantBuffer, int sampler);

    // Bind one item at `slot` on the six stages, in the order vertex, hull, domain, geometry,
    // pixel, compute. `object` is the host object the item belongs to (not used). A slot beyond
    // the kind's slot count is refused with a message. A shader resource bound here takes the
    // slot from the texture bound there before, whose `boundSlot` becomes -1.
    void bindShaderResource(ID3D11DeviceContext* context, std::uint32_t slot, const void* object,
                            ID3D11ShaderResourceView* const* view);
    void bindConstantBuffer(ID3D11DeviceContext* context, std::uint32_t slot, const void* object,
                            ID3D11Buffer* const* buffer);
    void bindSampler(ID3D11DeviceContext* context, std::uint32_t slot, const void* object,
                     ID3D11SamplerState* const* sampler);

    // Binds the texture's view at `slot` on the six stages once its load has finished: touches
    // it, records the slot, generates its mipmaps when they are due and waits for the load. The
    // view is the resolve copy's when there is one, else the texture's own when it is failed
    // (the fallback image) or ready, else null. A null texture does nothing.
    //
    // The binder remembers which texture holds each slot, so that a texture's `boundSlot` names
    // a slot that still holds it: another texture or view bound at that slot, or an unbind,
    // sets it to -1 (a reload rebinds at `boundSlot`, and must not overwrite what took the slot
    // since). A texture bound at a second slot leaves the first one to whatever binds there.
    void bindTexture(std::uint32_t slot, ITexture* texture);
    // A null shader-resource view at `slot` on the six stages.
    void unbindShaderResource(std::uint32_t slot);
    // A texture being destroyed leaves the slot it holds, so that nothing later writes to it.
    void forgetTexture(const DX11Texture* texture);

    // ---- fields, in this order -------------------------------------------------------------------
    ID3D11Device* device = nullptr;          // not owned
    ID3D11DeviceContext* context = nullptr;  // the immediate context; not owned
    std::uint32_t commonPoolSize = 0;
    std::uint32_t commonPoolFirst = kShaderResourceSlots;
    std::uint32_t cbPoolSize = 0;
    std::uint32_t cbPoolFirst = kConstantBufferSlots;
    std::uint32_t samplerPoolSize = 0;
    std::uint32_t samplerPoolFirst = kSamplerSlots;

private:
    // The slot's texture leaves it (its `boundSlot` becomes -1); `next` holds it from now on.
    void handOver(std::uint32_t slot, DX11Texture* next);

    // The texture holding each shader-resource slot, not owned: exactly the textures whose
    // `boundSlot` names that slot. A texture leaves its entry when it is destroyed.
    DX11Texture* slotTextures_[kShaderResourceSlots] = {};
};

}  // namespace RenderAPI
