#include "Effects/EffectHeap.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace D3DX11Effects {

namespace {

// Counts one more event against an injected failure; true when this one must fail.
bool injectedFailure(std::uint32_t* countdown) {
    if (*countdown == 0) return false;
    return --*countdown == 0;
}

}  // namespace

SHeapFaults& HeapFaults() {
    static SHeapFaults faults;
    return faults;
}

CEffectHeap::~CEffectHeap() { ::operator delete[](m_pData, std::align_val_t(kAlignment)); }

HRESULT CEffectHeap::ReserveMemory(std::size_t size) {
    if (m_pData != nullptr) return E_FAIL;
    if (size == 0) return S_OK;
    m_pData = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t(kAlignment), std::nothrow));
    if (m_pData == nullptr) return E_OUTOFMEMORY;
    std::memset(m_pData, 0, size);
    m_dwSize = size;
    m_dwOffset = 0;
    return S_OK;
}

HRESULT CEffectHeap::MoveData(void** ppData, std::size_t size) {
    if (injectedFailure(&HeapFaults().FailMove)) return E_OUTOFMEMORY;
    if (size == 0) {
        *ppData = nullptr;
        return S_OK;
    }
    if (*ppData == nullptr) return E_FAIL;
    const std::size_t aligned = AlignedSize(size);
    if (aligned < size || m_dwSize - m_dwOffset < aligned) return E_OUTOFMEMORY;
    std::uint8_t* at = m_pData + m_dwOffset;
    std::memcpy(at, *ppData, size);
    m_dwOffset += aligned;
    *ppData = at;
    return S_OK;
}

HRESULT CEffectHeap::MoveString(char** ppString) {
    if (*ppString == nullptr) return S_OK;
    return MoveArray(ppString, std::strlen(*ppString) + 1);
}

CDataBlockStore::~CDataBlockStore() {
    while (m_pChunks != nullptr) {
        Chunk* next = m_pChunks->pNext;
        ::operator delete[](m_pChunks, std::align_val_t(CEffectHeap::kAlignment));
        m_pChunks = next;
    }
}

void* CDataBlockStore::Allocate(std::size_t size) {
    ++HeapFaults().BulkAllocations;
    if (injectedFailure(&HeapFaults().FailBulkAllocation)) return nullptr;
    const std::size_t header = CEffectHeap::AlignedSize(sizeof(Chunk));
    const std::size_t aligned = CEffectHeap::AlignedSize(size == 0 ? 1 : size);
    if (aligned < size) return nullptr;
    if (m_pChunks == nullptr || m_pChunks->Size - m_pChunks->Used < aligned) {
        constexpr std::size_t kChunkSize = 64 * 1024;
        const std::size_t chunk = aligned > kChunkSize - header ? aligned : kChunkSize - header;
        if (chunk > SIZE_MAX - header) return nullptr;
        void* raw = ::operator new[](header + chunk, std::align_val_t(CEffectHeap::kAlignment), std::nothrow);
        if (raw == nullptr) return nullptr;
        auto* c = static_cast<Chunk*>(raw);
        c->pNext = m_pChunks;
        c->Size = chunk;
        c->Used = 0;
        // A chunk too big for the usual size is put behind the current one, which keeps its room.
        if (m_pChunks != nullptr && chunk > kChunkSize - header) {
            c->pNext = m_pChunks->pNext;
            m_pChunks->pNext = c;
        } else {
            m_pChunks = c;
        }
        std::uint8_t* base = static_cast<std::uint8_t*>(raw) + header;
        std::memset(base, 0, chunk);
        if (c != m_pChunks) {
            c->Used = aligned;
            return base;
        }
    }
    std::uint8_t* at = reinterpret_cast<std::uint8_t*>(m_pChunks) + header + m_pChunks->Used;
    m_pChunks->Used += aligned;
    return at;
}

bool CDataBlockStore::Contains(const void* p) const {
    const std::size_t header = CEffectHeap::AlignedSize(sizeof(Chunk));
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (const Chunk* c = m_pChunks; c != nullptr; c = c->pNext) {
        const auto* base = reinterpret_cast<const std::uint8_t*>(c) + header;
        if (b >= base && b < base + c->Size) return true;
    }
    return false;
}

}  // namespace D3DX11Effects
