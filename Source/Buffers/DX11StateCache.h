#pragma once

// The cache that shares pipeline state objects. Each request converts the host's description to
// the Direct3D one and creates the Direct3D state, unless a live object was made from a
// description identical to it byte for byte (the alignment gaps included): that object is
// returned again, with one more reference, and nothing is created.
//
// The cache keeps, per kind, the live objects in order of creation (non-owning) and an index by
// description bytes, so that a lookup costs one hash of the description whatever the number of
// live states. A state's destruction takes it out of both. Only the rendering thread creates
// and releases state objects; the cache holds no lock.

#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <d3d11.h>

#include "Buffers/DX11States.h"
#include "ko/ptr.h"

namespace RenderAPI {

class DX11Renderer;

class DX11StateCache {
public:
    template <class State>
    using Handle = ko::Ptr<State, ko::DefaultDeleter>;

    DX11StateCache(DX11Renderer* renderer, ID3D11Device* device, ID3D11DeviceContext* context);
    // Clears first: a state that outlives the cache no longer reaches it.
    ~DX11StateCache();
    DX11StateCache(const DX11StateCache&) = delete;
    DX11StateCache& operator=(const DX11StateCache&) = delete;

    // The shared object for `desc`, made on a miss. Empty when Direct3D refuses the description
    // (a level-8 message with the reason; nothing stays in the cache) or there is no device.
    Handle<DX11BlendState> createBlendState(const BlendStateDesc& desc);
    Handle<DX11DepthStencilState> createDepthStencilState(const DepthStencilStateDesc& desc);
    Handle<DX11SamplerState> createSamplerState(const SamplerStateDesc& desc);
    Handle<DX11RasterizerState> createRasterizerState(const RasterizerStateDesc& desc);

    // The live object of one kind made from a description with exactly these bytes, with one
    // more reference; empty when there is none.
    template <class State>
    Handle<State> findState(const typename State::DescType& desc) const;

    // Empties the four lists (rasterizer, sampler, depth-stencil, blend); the state objects are
    // not released. Objects still alive are the host's (it must release them before shutdown):
    // they are logged and let go of the cache, so that their release later touches nothing of it.
    void clear();

    // Called by a state's destruction: takes it out of its kind's list (order kept) and index.
    void forget(DX11BlendState* state);
    void forget(DX11DepthStencilState* state);
    void forget(DX11SamplerState* state);
    void forget(DX11RasterizerState* state);

    DX11Renderer* renderer = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Live objects of each kind in order of creation; not owning.
    std::vector<DX11BlendState*> blendStates;
    std::vector<DX11DepthStencilState*> depthStencilStates;
    std::vector<DX11SamplerState*> samplerStates;
    std::vector<DX11RasterizerState*> rasterizerStates;

private:
    // Hash and equality over every byte of a description, alignment gaps included.
    template <class Desc>
    struct DescBytesHash {
        std::size_t operator()(const Desc* desc) const noexcept {
            return std::hash<std::string_view>()(
                std::string_view(reinterpret_cast<const char*>(static_cast<const void*>(desc)), sizeof(Desc)));
        }
    };
    template <class Desc>
    struct DescBytesEqual {
        bool operator()(const Desc* a, const Desc* b) const noexcept {
            return std::memcmp(static_cast<const void*>(a), static_cast<const void*>(b), sizeof(Desc)) == 0;
        }
    };
    // Keyed by the address of the live object's own copy of its description.
    template <class State>
    using Index = std::unordered_map<const typename State::DescType*, State*, DescBytesHash<typename State::DescType>,
                                     DescBytesEqual<typename State::DescType>>;

    // Each kind's list and index, chosen by the type of the (unused) pointer.
    std::vector<DX11BlendState*>& listOf(const DX11BlendState*) { return blendStates; }
    std::vector<DX11DepthStencilState*>& listOf(const DX11DepthStencilState*) { return depthStencilStates; }
    std::vector<DX11SamplerState*>& listOf(const DX11SamplerState*) { return samplerStates; }
    std::vector<DX11RasterizerState*>& listOf(const DX11RasterizerState*) { return rasterizerStates; }
    Index<DX11BlendState>& indexOf(const DX11BlendState*) { return blendIndex_; }
    Index<DX11DepthStencilState>& indexOf(const DX11DepthStencilState*) { return depthStencilIndex_; }
    Index<DX11SamplerState>& indexOf(const DX11SamplerState*) { return samplerIndex_; }
    Index<DX11RasterizerState>& indexOf(const DX11RasterizerState*) { return rasterizerIndex_; }
    const Index<DX11BlendState>& indexOf(const DX11BlendState*) const { return blendIndex_; }
    const Index<DX11DepthStencilState>& indexOf(const DX11DepthStencilState*) const { return depthStencilIndex_; }
    const Index<DX11SamplerState>& indexOf(const DX11SamplerState*) const { return samplerIndex_; }
    const Index<DX11RasterizerState>& indexOf(const DX11RasterizerState*) const { return rasterizerIndex_; }

    template <class State>
    Handle<State> obtain(const typename State::DescType& desc);
    template <class State>
    void forgetState(State* state);
    template <class State>
    void letGo();

    Index<DX11BlendState> blendIndex_;
    Index<DX11DepthStencilState> depthStencilIndex_;
    Index<DX11SamplerState> samplerIndex_;
    Index<DX11RasterizerState> rasterizerIndex_;
};

template <class State>
DX11StateCache::Handle<State> DX11StateCache::findState(const typename State::DescType& desc) const {
    const Index<State>& index = indexOf(static_cast<const State*>(nullptr));
    const auto found = index.find(&desc);
    return found == index.end() ? Handle<State>() : Handle<State>(found->second);
}

}  // namespace RenderAPI
