#pragma once

// The cache that shares pipeline state objects. Each request converts the host's description to
// the Direct3D one and creates the Direct3D state, unless a live object was made from a
// description identical to it byte for byte (the alignment gaps included): that object is
// returned again, with one more reference, and nothing is created.
//
// The cache keeps, per kind, the live objects in order of creation (non-owning) and an index by
// description bytes, so that a lookup costs one hash of the description whatever the number of
// live states. A state's destruction takes it out of both, at a cost that does not grow with them. Only the rendering thread creates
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

// Live objects in order of creation, not owning. A removal leaves a hole that the next read
// closes (one pass for every removal since the last read, or once the holes are half the list),
// so adding and removing cost the same whatever the number of live objects, and readers see a
// dense list in order of creation.
template <class T>
class CreationOrderList {
public:
    using const_iterator = typename std::vector<T*>::const_iterator;

    void push_back(T* item) {
        positions_[item] = slots_.size();
        slots_.push_back(item);
    }
    // Takes `item` out; the others keep their order. Absent: nothing.
    void erase(const T* item) {
        const auto position = positions_.find(item);
        if (position == positions_.end()) return;
        slots_[position->second] = nullptr;
        positions_.erase(position);
        ++holes_;
        if (holes_ >= 64 && holes_ * 2 >= slots_.size()) close();
    }
    // Frees the storage.
    void release() {
        std::vector<T*>().swap(slots_);
        std::unordered_map<const T*, std::size_t>().swap(positions_);
        holes_ = 0;
    }

    std::size_t size() const { return slots_.size() - holes_; }
    bool empty() const { return size() == 0; }
    T* operator[](std::size_t i) const {
        close();
        return slots_[i];
    }
    const_iterator begin() const {
        close();
        return slots_.begin();
    }
    const_iterator end() const {
        close();
        return slots_.end();
    }

private:
    void close() const {
        if (holes_ == 0) return;
        std::size_t kept = 0;
        for (T* item : slots_) {
            if (!item) continue;
            positions_[item] = kept;
            slots_[kept++] = item;
        }
        slots_.resize(kept);
        holes_ = 0;
    }

    mutable std::vector<T*> slots_;
    mutable std::unordered_map<const T*, std::size_t> positions_;
    mutable std::size_t holes_ = 0;
};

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
    CreationOrderList<DX11BlendState> blendStates;
    CreationOrderList<DX11DepthStencilState> depthStencilStates;
    CreationOrderList<DX11SamplerState> samplerStates;
    CreationOrderList<DX11RasterizerState> rasterizerStates;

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
    CreationOrderList<DX11BlendState>& listOf(const DX11BlendState*) { return blendStates; }
    CreationOrderList<DX11DepthStencilState>& listOf(const DX11DepthStencilState*) { return depthStencilStates; }
    CreationOrderList<DX11SamplerState>& listOf(const DX11SamplerState*) { return samplerStates; }
    CreationOrderList<DX11RasterizerState>& listOf(const DX11RasterizerState*) { return rasterizerStates; }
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
