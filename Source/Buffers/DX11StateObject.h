#pragma once

// The part every pipeline state object shares: the cache that registered it, a copy of the host
// description it was made from (all its bytes) and the Direct3D state it owns. State objects are
// immutable: the cache fills them once, then only getDesc and the fields are read.

#include "RenderAPI/IStates.h"

namespace RenderAPI {

class DX11StateCache;

template <class Interface, class Desc, class Native>
class DX11StateObject : public Interface {
public:
    using DescType = Desc;
    using NativeType = Native;

    DX11StateObject() = default;
    DX11StateObject(DX11StateCache* owner, const Desc& description) : cache(owner), desc(description) {}
    DX11StateObject(const DX11StateObject&) = delete;
    DX11StateObject& operator=(const DX11StateObject&) = delete;

    const Desc& getDesc() override { return desc; }

    // The cache that registered the object; null when it was made outside a cache or the cache
    // has been cleared since. Its destruction then touches no cache.
    DX11StateCache* cache = nullptr;
    Desc desc;
    Native* state = nullptr;  // owned
};

}  // namespace RenderAPI
