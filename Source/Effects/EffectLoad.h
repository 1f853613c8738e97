// The effect loader: reads an effect binary (platform/d3dcompiler/EFFECT_BINARY.md) through a
// bounds-checked reader into the loader's bulk heap, builds each shader block's dependency
// ranges from the shader's reflection, then moves everything into the effect's two heaps and
// fixes every pointer. The bulk heap goes with the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Effects/EffectData.h"

namespace D3DX11Effects {

// Reads records, strings and data of an effect binary; every access is checked against the
// bytes handed in, and a failed check is an answer (false), never a read past the buffer.
class CEffectReader {
public:
    // Checks the header and the section table. E_FAIL (with a log line) when they do not fit.
    HRESULT Open(const void* pData, std::size_t size);

    // Records of a section (0 when the section is missing).
    UINT Count(UINT tag) const;
    // `fieldCount` u32 fields of record `index` of a record section.
    bool Record(UINT tag, UINT recordSize, UINT index, UINT* pFields, UINT fieldCount) const;
    // A string reference: kNone gives null; otherwise the string must end inside the strings.
    bool String(UINT ref, const char** ppString) const;
    // A {offset, size} run of the data section; size 0 gives null.
    bool Data(UINT offset, UINT size, const BYTE** ppData) const;
    const BYTE* Begin() const { return m_pData; }
    std::size_t Size() const { return m_Size; }

private:
    struct Section {
        UINT Tag;
        UINT Offset;
        UINT Size;
    };
    const Section* Find(UINT tag) const;

    const BYTE* m_pData = nullptr;
    std::size_t m_Size = 0;
    std::vector<Section> m_Sections;
};

class CEffectLoader {
public:
    CEffectLoader() = default;
    CEffectLoader(const CEffectLoader&) = delete;
    CEffectLoader& operator=(const CEffectLoader&) = delete;

    HRESULT LoadEffect(CEffect* pEffect, const void* pEffectBuffer, UINT cbEffectBuffer);

private:
    // The range of one kind of dependency while a shader block is gathered.
    struct SRange {
        UINT StartIndex;
        std::vector<void*> FXPointers;
        UINT End() const { return StartIndex + UINT(FXPointers.size()); }
    };
    struct SRelocation {
        const BYTE* pOld;
        BYTE* pNew;
        std::size_t Size;
    };

    HRESULT LoadTypes();
    HRESULT LoadAnnotations();
    HRESULT LoadCBs();
    HRESULT LoadNumericVariables();
    HRESULT LoadObjectVariables();
    HRESULT LoadStateBlocks();
    HRESULT LoadAssignments(SBaseBlock* pBlock, UINT first, UINT count, void* pBackingStore);
    HRESULT LoadShaderBlocks();
    HRESULT BuildShaderBlock(SShaderBlock* pBlock);
    HRESULT GrabShaderData(SShaderBlock* pBlock);
    HRESULT ConvertRangesToBindings(SShaderBlock* pBlock, std::vector<SRange>* pCBRanges,
                                    std::vector<SRange>* pSamplerRanges, std::vector<SRange>* pResourceRanges,
                                    std::vector<SRange>* pUAVRanges, std::vector<SConstantBuffer*>* pTBuffers);
    HRESULT LoadGroups();
    HRESULT AnnotationRun(UINT first, UINT count, SAnnotation** ppAnnotations, UINT* pCount);

    // The relocation: a sizing walk, then the same walk moving every array, then the fix-ups.
    HRESULT InitializeReflectionDataAndMoveStrings();
    HRESULT ReallocateReflectionData();
    HRESULT ReallocateEffectData(bool cloning);
    HRESULT ReallocateShaderBlocks();
    HRESULT WalkStrings();
    HRESULT WalkReflectionData();
    HRESULT WalkEffectData();
    HRESULT WalkShaderBlocks();
    void FixPointers();
    HRESULT VerifyCounts();

    template <class T>
    HRESULT Move(CEffectHeap& heap, T*& p, std::size_t count);
    HRESULT MoveString(char*& p);
    template <class T>
    void Fix(T*& p) const;
    void FixData(UDataPointer* p) const { Fix(p->pGeneric); }

    HRESULT Fail(const char* format, ...);

    CEffect* m_pEffect = nullptr;
    CEffectReader m_Reader;
    CDataBlockStore m_BulkHeap;

    UINT m_NumericCount = 0;  // numeric variables come first in m_pVariables
    UINT m_ObjectCount = 0;
    UINT m_ObjectElementBudget = 0;
    std::vector<UINT> m_BlockPosition;  // BLCK record -> position in its kind's array
    std::vector<UINT> m_BlockOwned;     // BLCK record -> owned by a variable (1) or not (0)
    UINT m_StringsUsed = 0;
    UINT m_MemberDataUsed = 0;

    // Relocation state.
    bool m_Sizing = false;
    CEffectHeap* m_pSizingHeap = nullptr;
    std::size_t m_EffectSize = 0;
    std::size_t m_ReflectionSize = 0;
    std::vector<SRelocation> m_Relocations;
};

}  // namespace D3DX11Effects
