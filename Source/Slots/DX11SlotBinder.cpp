// The slot binder's pools and its binds on all six shader stages.

#include "Slots/DX11SlotBinder.h"

#include "Renderer/DX11Renderer.h"
#include "Common/Log.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/IDX11TextureInternal.h"

namespace RenderAPI {

namespace {

// The six stages' context methods of one kind, in the binder's order: vertex, hull, domain,
// geometry, pixel, compute.
template <class Item>
using StageSetter = void (STDMETHODCALLTYPE ID3D11DeviceContext::*)(UINT, UINT, Item* const*);

template <class Item>
void bindOnAllStages(ID3D11DeviceContext* context, const StageSetter<Item> (&setters)[6], const char* kind,
                     std::uint32_t slotCount, std::uint32_t slot, Item* const* item) {
    if (!context || !item) {
        logMessage(kLogChannel, kLogFailure, "DX11SlotBinder: %s at slot %u without a %s", kind, slot,
                   context ? "value" : "device context");
        return;
    }
    if (slot >= slotCount) {
        logMessage(kLogChannel, kLogFailure, "DX11SlotBinder: %s slot %u is outside the %u slots; nothing bound",
                   kind, slot, slotCount);
        return;
    }
    for (const StageSetter<Item> setter : setters) (context->*setter)(slot, 1, item);
}

constexpr StageSetter<ID3D11ShaderResourceView> kShaderResourceSetters[6] = {
    &ID3D11DeviceContext::VSSetShaderResources, &ID3D11DeviceContext::HSSetShaderResources,
    &ID3D11DeviceContext::DSSetShaderResources, &ID3D11DeviceContext::GSSetShaderResources,
    &ID3D11DeviceContext::PSSetShaderResources, &ID3D11DeviceContext::CSSetShaderResources,
};
constexpr StageSetter<ID3D11Buffer> kConstantBufferSetters[6] = {
    &ID3D11DeviceContext::VSSetConstantBuffers, &ID3D11DeviceContext::HSSetConstantBuffers,
    &ID3D11DeviceContext::DSSetConstantBuffers, &ID3D11DeviceContext::GSSetConstantBuffers,
    &ID3D11DeviceContext::PSSetConstantBuffers, &ID3D11DeviceContext::CSSetConstantBuffers,
};
constexpr StageSetter<ID3D11SamplerState> kSamplerSetters[6] = {
    &ID3D11DeviceContext::VSSetSamplers, &ID3D11DeviceContext::HSSetSamplers, &ID3D11DeviceContext::DSSetSamplers,
    &ID3D11DeviceContext::GSSetSamplers, &ID3D11DeviceContext::PSSetSamplers, &ID3D11DeviceContext::CSSetSamplers,
};

bool inRange(int size, std::uint32_t slots) { return size >= 0 && static_cast<std::uint32_t>(size) <= slots; }

}  // namespace

DX11SlotBinder::DX11SlotBinder(ID3D11Device* device_, ID3D11DeviceContext* context_)
    : device(device_), context(context_) {}

void DX11SlotBinder::setup(int common, int constantBuffer, int sampler) {
    // A size beyond its slots would put a pool's first slot below 0 and have the resets walk
    // slots that do not exist.
    if (!inRange(common, kShaderResourceSlots) || !inRange(constantBuffer, kConstantBufferSlots) ||
        !inRange(sampler, kSamplerSlots)) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11SlotBinder::setup(): pool sizes %d, %d, %d refused (0-%u, 0-%u and 0-%u); the pools stay "
                   "as they were",
                   common, constantBuffer, sampler, kShaderResourceSlots, kConstantBufferSlots, kSamplerSlots);
        return;
    }
    commonPoolSize = static_cast<std::uint32_t>(common);
    commonPoolFirst = kShaderResourceSlots - commonPoolSize;
    cbPoolSize = static_cast<std::uint32_t>(constantBuffer);
    cbPoolFirst = kConstantBufferSlots - cbPoolSize;
    samplerPoolSize = static_cast<std::uint32_t>(sampler);
    samplerPoolFirst = kSamplerSlots - samplerPoolSize;
    logMessage(kLogChannel, kLogTrace, "commonPool: %d-%d, cbPool: %d-%d, samplerPool: %d-%d",
               static_cast<int>(commonPoolFirst), static_cast<int>(kShaderResourceSlots),
               static_cast<int>(cbPoolFirst), static_cast<int>(kConstantBufferSlots),
               static_cast<int>(samplerPoolFirst), static_cast<int>(kSamplerSlots));
}

void DX11SlotBinder::bindShaderResource(ID3D11DeviceContext* context_, std::uint32_t slot, const void*,
                                        ID3D11ShaderResourceView* const* view) {
    if (slot < kShaderResourceSlots && context_ && view) handOver(slot, nullptr);
    bindOnAllStages(context_, kShaderResourceSetters, "shader resource", kShaderResourceSlots, slot, view);
}

void DX11SlotBinder::bindConstantBuffer(ID3D11DeviceContext* context_, std::uint32_t slot, const void*,
                                        ID3D11Buffer* const* buffer) {
    bindOnAllStages(context_, kConstantBufferSetters, "constant buffer", kConstantBufferSlots, slot, buffer);
}

void DX11SlotBinder::bindSampler(ID3D11DeviceContext* context_, std::uint32_t slot, const void*,
                                 ID3D11SamplerState* const* sampler) {
    bindOnAllStages(context_, kSamplerSetters, "sampler", kSamplerSlots, slot, sampler);
}

void DX11SlotBinder::bindTexture(std::uint32_t slot, ITexture* host) {
    if (!host) return;
    if (slot >= kShaderResourceSlots) {
        logMessage(kLogChannel, kLogFailure, "DX11SlotBinder::bindTexture(): slot %u is outside the %u slots", slot,
                   kShaderResourceSlots);
        return;
    }
    DX11Texture* const texture = static_cast<DX11Texture*>(host);
    texture->touch();
    // The slot it held before is no longer named by its boundSlot, so it is no longer its own.
    forgetTexture(texture);
    // Only a texture that tells this binder when it is destroyed (through its manager) is
    // remembered; the others cannot be reloaded into their slot either.
    const DX11TextureManager* const manager = texture->manager;
    const bool reportsItsEnd = manager && manager->renderer && manager->renderer->slotBinder == this;
    handOver(slot, reportsItsEnd ? texture : nullptr);
    texture->boundSlot = static_cast<std::int32_t>(slot);
    texture->getInternal()->generateMips();
    texture->waitLoaded();
    ID3D11ShaderResourceView* view = texture->bindSrv;
    if (!view) {
        const std::uint32_t state = texture->getState();
        if (state == TEXTURE_STATE_FAILED || state == TEXTURE_STATE_READY) view = texture->srv;
    }
    bindOnAllStages(context, kShaderResourceSetters, "shader resource", kShaderResourceSlots, slot, &view);
}

void DX11SlotBinder::unbindShaderResource(std::uint32_t slot) {
    ID3D11ShaderResourceView* const none = nullptr;
    bindShaderResource(context, slot, nullptr, &none);
}

void DX11SlotBinder::forgetTexture(const DX11Texture* texture) {
    const std::int32_t slot = texture->boundSlot;
    if (slot >= 0 && static_cast<std::uint32_t>(slot) < kShaderResourceSlots && slotTextures_[slot] == texture) {
        slotTextures_[slot] = nullptr;
    }
}

void DX11SlotBinder::handOver(std::uint32_t slot, DX11Texture* next) {
    DX11Texture*& holder = slotTextures_[slot];
    if (holder && holder != next) holder->boundSlot = -1;
    holder = next;
}

}  // namespace RenderAPI
