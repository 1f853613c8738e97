// The effect loader: reads an fx_5_0 effect binary (Source/Effects/README.md) through a
// bounds-checked reader into the loader's bulk heap (EffectLoadFx50.cpp), builds each shader
// block's dependency ranges from the shader's reflection, then moves everything into the
// effect's two heaps and fixes every pointer. The bulk heap goes with the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Effects/EffectData.h"

namespace D3DX11Effects {

// Where a state assignment's field lives in its block's backing store, and how it is stored.
struct SFieldPlace {
    void* pDest;
    EScalarType Type;
    UINT Size;        // bytes per component
    UINT Components;  // 4 for BorderColor
};
bool FieldPlace(EBlockType block, UINT field, UINT index, void* pStore, SFieldPlace* out);

// The fx_5_0 binary: a 96-byte header, the unstructured block that records reach only through
// offsets, then the structured block read strictly in sequence. Every read is checked: a
// structured read past the end of the buffer, an offset outside the unstructured block or a
// string without its NUL inside it is an answer (false), never a read past the buffer.
class CFx50Reader {
public:
    static constexpr UINT kHeaderSize = 96;
    void Open(const BYTE* pData, std::size_t size, UINT cbUnstructured) {
        m_pData = pData;
        m_Size = size;
        m_cbUnstructured = cbUnstructured;
        m_Position = kHeaderSize + std::size_t(cbUnstructured);
    }
    // The next `count` u32 of the structured block.
    bool Read(UINT* p, std::size_t count);
    std::size_t Remaining() const { return m_Size - m_Position; }
    std::size_t Position() const { return m_Position; }
    // `size` bytes at unstructured offset `offset`.
    bool Get(UINT offset, UINT size, const BYTE** pp) const;
    bool GetU32(UINT offset, UINT* p) const;
    // Offset 0 gives null; any other must start a string that ends inside the block.
    bool String(UINT offset, const char** pp) const;

private:
    const BYTE* m_pData = nullptr;
    std::size_t m_Size = 0;
    UINT m_cbUnstructured = 0;
    std::size_t m_Position = 0;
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

    HRESULT BuildShaderBlock(SShaderBlock* pBlock);
    HRESULT GrabShaderData(SShaderBlock* pBlock);
    // Fills the constant-buffer reference table from the shader blocks' constant-buffer ranges
    // as they stand (after the pool filter; again after the ranges moved).
    void BuildCBReferences();
    HRESULT ConvertRangesToBindings(SShaderBlock* pBlock, std::vector<SRange>* pCBRanges,
                                    std::vector<SRange>* pSamplerRanges, std::vector<SRange>* pResourceRanges,
                                    std::vector<SRange>* pUAVRanges, std::vector<SConstantBuffer*>* pTBuffers);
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

    // Reading the binary (EffectLoadFx50.cpp).
    HRESULT LoadFx50(const BYTE* pData, std::size_t size);
    HRESULT Fx50Counts();
    HRESULT Fx50Type(UINT offset, SType** ppType, UINT depth = 0);
    HRESULT Fx50Annotations(UINT* pCount, SAnnotation** ppAnnotations);
    HRESULT Fx50CBs();
    HRESULT Fx50NumericVariable(SConstantBuffer* pCB, SGlobalVariable* pVar);
    HRESULT Fx50Unpack(const SType* pType, BYTE* pDest, const BYTE* pSource, UINT size, UINT* pUsed);
    HRESULT Fx50ObjectVariables();
    HRESULT Fx50InterfaceVariables();
    HRESULT Fx50Groups();
    HRESULT Fx50Assignments(SBaseBlock* pBlock, void* pStore, const char* owner);
    HRESULT Fx50Shader(EShaderStage stage, UINT oShader, const UINT* pSODecls, UINT cSODecls, UINT rasterizedStream,
                       UINT cBindings, UINT oBindings, bool isInline, SShaderBlock** ppBlock);
    HRESULT Fx50Shader5(EShaderStage stage, UINT offset, bool isInline, SShaderBlock** ppBlock);
    HRESULT Fx50FinalChecks();
    SGlobalVariable* Fx50Find(const char* name) const;
    HRESULT NotImplemented(const char* format, ...);

    CFx50Reader m_Fx;
    UINT m_Header[24] = {};
    std::map<UINT, SType*> m_TypesRead;       // type records by offset
    std::map<UINT, bool> m_TypesInProgress;    // struct types being read (a cycle is refused)
    std::map<const SType*, UINT> m_FileObjectType;  // the binary's object type of each object type
    UINT m_TypeCapacity = 0, m_AnnotationCapacity = 0, m_PassCapacity = 0;
    UINT m_VariablesLoaded = 0;
    UINT m_ShadersUsed = 0, m_InlineShadersUsed = 0;
    UINT m_BlendUsed = 0, m_DepthStencilUsed = 0, m_RasterizerUsed = 0, m_SamplerUsed = 0;
    UINT m_ResourcesUsed = 0, m_UAVsUsed = 0, m_RTVsUsed = 0, m_DSVsUsed = 0, m_InterfacesUsed = 0;
    UINT m_ClassInstancesUsed = 0;

    CEffect* m_pEffect = nullptr;
    CDataBlockStore m_BulkHeap;

    UINT m_NumericCount = 0;  // numeric variables come first in m_pVariables
    UINT m_ObjectCount = 0;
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
