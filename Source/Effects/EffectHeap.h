// The effect's heaps. CEffectHeap is one contiguous block, reserved once at its final size;
// MoveData copies an array into it and repoints the caller's pointer, so after the loader's
// relocation every array of an effect lies in its heap. CDataBlockStore is the loader's bulk
// heap: zeroed chunks handed out while the binary is read, freed with the loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace D3DX11Effects {

class CEffectHeap {
public:
    CEffectHeap() = default;
    CEffectHeap(const CEffectHeap&) = delete;
    CEffectHeap& operator=(const CEffectHeap&) = delete;
    ~CEffectHeap();

    // Allocates the block (zeroed). Only once; E_OUTOFMEMORY when it cannot be had.
    HRESULT ReserveMemory(std::size_t size);

    // Copies `size` bytes from *ppData to the next aligned place of the block and points
    // *ppData there. A null *ppData with size 0 stays null. E_OUTOFMEMORY when the block has
    // no room left (the reserved size was computed too small), E_FAIL for a null source.
    HRESULT MoveData(void** ppData, std::size_t size);
    template <class T>
    HRESULT MoveArray(T** ppArray, std::size_t count) {
        void* p = *ppArray;
        HRESULT hr = MoveData(&p, count * sizeof(T));
        if (SUCCEEDED(hr)) *ppArray = static_cast<T*>(p);
        return hr;
    }
    // Copies a NUL-terminated string (null stays null).
    HRESULT MoveString(char** ppString);

    bool IsInHeap(const void* p) const {
        const auto* b = static_cast<const std::uint8_t*>(p);
        return m_pData != nullptr && b >= m_pData && b < m_pData + m_dwSize;
    }
    std::size_t GetSize() const { return m_dwSize; }
    std::size_t GetUsed() const { return m_dwOffset; }

    // Bytes an array of `size` bytes takes in the heap with its alignment padding; the loader
    // sums these to reserve the heap.
    static std::size_t AlignedSize(std::size_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }
    static constexpr std::size_t kAlignment = 16;

private:
    std::uint8_t* m_pData = nullptr;
    std::size_t m_dwSize = 0;
    std::size_t m_dwOffset = 0;
};

class CDataBlockStore {
public:
    CDataBlockStore() = default;
    CDataBlockStore(const CDataBlockStore&) = delete;
    CDataBlockStore& operator=(const CDataBlockStore&) = delete;
    ~CDataBlockStore();

    // Zeroed memory, 16-byte aligned, valid until the store is destroyed; null when an
    // allocation fails (or `size` would overflow).
    void* Allocate(std::size_t size);
    template <class T>
    T* AllocateArray(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) return nullptr;
        return static_cast<T*>(Allocate(count * sizeof(T)));
    }
    bool Contains(const void* p) const;

private:
    struct Chunk {
        Chunk* pNext;
        std::size_t Size;
        std::size_t Used;
    };
    Chunk* m_pChunks = nullptr;
};

// Failure injection for the allocations and moves of loading: the n-th bulk allocation or
// effect-heap move from now (1 = the next) fails, 0 = none. Counts are process-wide; loads run
// on the rendering thread.
struct SHeapFaults {
    std::uint32_t FailBulkAllocation = 0;
    std::uint32_t FailMove = 0;
    std::uint32_t BulkAllocations = 0;  // bulk allocations asked for so far (tests read it)
};
SHeapFaults& HeapFaults();

}  // namespace D3DX11Effects
