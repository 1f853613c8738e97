#include "Buffers/DX11StateCache.h"

#include "Common/Log.h"

namespace RenderAPI {

DX11StateCache::DX11StateCache(DX11Renderer* owner, ID3D11Device* onDevice, ID3D11DeviceContext* onContext)
    : renderer(owner), device(onDevice), context(onContext) {}

DX11StateCache::~DX11StateCache() { clear(); }

DX11StateCache::Handle<DX11BlendState> DX11StateCache::createBlendState(const BlendStateDesc& desc) {
    return obtain<DX11BlendState>(desc);
}

DX11StateCache::Handle<DX11DepthStencilState> DX11StateCache::createDepthStencilState(
    const DepthStencilStateDesc& desc) {
    return obtain<DX11DepthStencilState>(desc);
}

DX11StateCache::Handle<DX11SamplerState> DX11StateCache::createSamplerState(const SamplerStateDesc& desc) {
    return obtain<DX11SamplerState>(desc);
}

DX11StateCache::Handle<DX11RasterizerState> DX11StateCache::createRasterizerState(const RasterizerStateDesc& desc) {
    return obtain<DX11RasterizerState>(desc);
}

template <class State>
DX11StateCache::Handle<State> DX11StateCache::obtain(const typename State::DescType& desc) {
    if (Handle<State> found = findState<State>(desc)) return found;
    if (!device) {
        logMessage(kLogChannel, kLogFailure, "failed to create %s. Reason: no device", State::kKindName);
        return Handle<State>();
    }
    // Registered before its Direct3D state exists; a refusal drops the one reference, and the
    // destruction takes it out again.
    Handle<State> made(new State(this, desc));
    listOf(static_cast<const State*>(nullptr)).push_back(made.get());
    indexOf(static_cast<const State*>(nullptr)).emplace(&made->desc, made.get());
    const HRESULT hr = made->createOn(device);
    if (FAILED(hr) || !made->state) {
        logMessage(kLogChannel, kLogFailure, "failed to create %s. Reason: %s", State::kKindName,
                   getHResultName(FAILED(hr) ? hr : E_FAIL));
        return Handle<State>();
    }
    return made;
}

template <class State>
void DX11StateCache::forgetState(State* state) {
    Index<State>& index = indexOf(static_cast<const State*>(nullptr));
    const auto entry = index.find(&state->desc);
    if (entry != index.end() && entry->second == state) index.erase(entry);
    listOf(static_cast<const State*>(nullptr)).erase(state);
}

void DX11StateCache::forget(DX11BlendState* state) { forgetState(state); }
void DX11StateCache::forget(DX11DepthStencilState* state) { forgetState(state); }
void DX11StateCache::forget(DX11SamplerState* state) { forgetState(state); }
void DX11StateCache::forget(DX11RasterizerState* state) { forgetState(state); }

template <class State>
void DX11StateCache::letGo() {
    CreationOrderList<State>& list = listOf(static_cast<const State*>(nullptr));
    if (!list.empty()) {
        logMessage(kLogChannel, kLogFailure, "state cache cleared with %zu %s(s) still held; release them before shutdown",
                   list.size(), State::kKindName);
    }
    for (State* state : list) state->cache = nullptr;
    list.release();
    Index<State>().swap(indexOf(static_cast<const State*>(nullptr)));
}

void DX11StateCache::clear() {
    letGo<DX11RasterizerState>();
    letGo<DX11SamplerState>();
    letGo<DX11DepthStencilState>();
    letGo<DX11BlendState>();
}

}  // namespace RenderAPI
