// The setters of variables and constant buffers. A numeric setter writes the variable's place
// in its constant buffer's backing store (converting to the variable's scalar type), marks the
// buffer for upload and stamps the variable with the effect's clock, so that dependent state
// fields are recomputed at the next application. View setters store the view without a
// reference (the texture or buffer that owns it keeps it alive); state-object setters hold a
// reference on what they are given and release the one it replaces.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Effects/EffectInterfaces.h"
#include "Common/Log.h"

namespace D3DX11Effects {

namespace {

// Gives the log messages a printable string in all cases: a null variable and a variable whose
// name is null both yield the placeholder, since a null pointer must not reach "%s".
const char* nameOf(const SVariable* v) { return v != nullptr && v->pName != nullptr ? v->pName : "(invalid)"; }

// A view writes `v`, the variable itself or one of its elements or members (with their own type
// and data), and marks the global variable `g` it belongs to. Annotations and anonymous shaders
// have no global and are read-only; the invalid variable has nothing to write.
SGlobalVariable* writable(SVariable* v, SGlobalVariable* g, const char* what) {
    // The null global stands for two cases here. An annotation or anonymous shader still has a
    // variable to name, so it is logged; the invalid variable has none and is refused silently.
    // Callers turn the null result into E_FAIL before they look at `v`.
    if (g == nullptr) {
        if (v != nullptr) logMessage(kLogChannel, kLogFailure, "%s: annotation '%s' is read-only", what, v->pName);
        return nullptr;
    }
    return g;
}

// The stamp goes on the global even when an element or member was written, so a change to one
// array element counts as a change to the whole variable. The buffer is marked only where the
// global has one. Call it after the write has succeeded: a refused setter must leave both marks
// alone.
void markChanged(SGlobalVariable* g, CEffect* e) {
    if (g->pCB != nullptr) g->pCB->IsDirty = true;
    g->LastModifiedTime = e->m_LocalTimer;
}

// The sum is taken in 64 bits because two UINTs could wrap: offset 0xFFFFFFFF with count 1 would
// become 0 and pass. An element count of 0 means the variable is no array and is treated as one
// element, so offset 0 with count 1 passes and offset 1 with count 1 fails. An empty range that
// starts exactly at the end passes too.
bool inRange(UINT offset, UINT count, UINT elements) { return UINT64(offset) + count <= std::max<UINT>(1, elements); }

// Writes elements [offset, offset + count) of a numeric variable, element `el` taking its
// components from elementData(el, perElement): rows x columns in row order, or for matrices
// 4 x 4 row by row (column by column when `transposed`). Nothing is written unless every element
// lies inside the variable and has its data, so a refused call changes nothing.
template <class T, class ElementData>
HRESULT writeElements(CEffect* e, SVariable* v, SGlobalVariable* g, ENumericLayout layout, ElementData elementData,
                      UINT offset, UINT count, bool fourByFour, bool transposed, const char* what) {
    // This comes before the first use of `v`, because the invalid variable has no type to read.
    g = writable(v, g, what);
    if (g == nullptr) return E_FAIL;
    const SType* t = v->pType;
    // The layout must match exactly, so a scalar setter refuses a vector. The scalar type is not
    // compared: a float setter on an integer variable is accepted, and the conversion below takes
    // care of the difference.
    if (t->VarType != EVT_Numeric || t->NumericType.NumericLayout != layout) {
        logMessage(kLogChannel, kLogFailure, "%s: variable '%s' is not of that kind", what, nameOf(v));
        return E_FAIL;
    }
    const UINT rows = t->NumericType.Rows, columns = t->NumericType.Columns;
    // The number of values the caller supplies for one element. Matrix callers hand over 16 floats
    // even when the variable is smaller, so a 3 x 3 matrix still advances by 16, while a 1 x 3
    // vector advances by 3.
    const UINT perElement = fourByFour ? 16 : rows * columns;
    bool fits = inRange(offset, count, t->Elements);
    // The range is tested first, and the loop stops at the first missing element, so elementData
    // is not asked about elements beyond a refused range. With an array of pointers this finds a
    // null entry in the middle before anything has been written. A count of 0 skips the loop, so
    // null data is then accepted.
    for (UINT el = 0; fits && el < count; ++el) fits = elementData(el, perElement) != nullptr;
    if (!fits) {
        logMessage(kLogChannel, kLogFailure, "%s: variable '%s': no data, or elements %u to %u lie past its %u",
                   what, nameOf(v), offset, offset + count, std::max<UINT>(1, t->Elements));
        return E_INVALIDARG;
    }
    // `el` counts through the caller's data from 0, and `offset` is added only on the destination
    // side: with offset 2 and count 3, the caller's elements 0 to 2 land in the variable's
    // elements 2 to 4.
    for (UINT el = 0; el < count; ++el) {
        const T* in = elementData(el, perElement);
        for (UINT r = 0; r < rows; ++r) {
            for (UINT c = 0; c < columns; ++c) {
                // The caller's matrix has a stride of 4 whatever the variable's size, so a smaller
                // variable takes the upper left corner. For row 1, column 2 the plain index is 1 *
                // 4 + 2 = 6 and the transposed one 2 * 4 + 1 = 9. Other layouts are packed tightly
                // and use the variable's own column count as stride.
                const T* source = fourByFour ? &in[transposed ? c * 4 + r : r * 4 + c] : &in[r * columns + c];
                UINT bits = 0;
                // A bool may be smaller than four bytes, so copying four would read past it; it is
                // widened to 1 or 0 instead. Float and int keep their bit pattern, and
                // ConvertScalar is told through ScalarTypeOf how to read it.
                if constexpr (std::is_same_v<T, bool>) bits = *source ? 1u : 0u;
                else std::memcpy(&bits, source, 4);
                // Components are placed one at a time because HLSL packing starts each array
                // element on a new 16-byte register, so the caller's tight data cannot be copied
                // as one block. The offset counts from `v`'s own data, which for a view of an
                // element or member is already that part.
                ConvertScalar(v->Data.pNumeric + NumericComponentOffset(t, offset + el, r, c), t->NumericType.ScalarType, 4,
                              reinterpret_cast<const BYTE*>(&bits), ScalarTypeOf<T>());
            }
        }
    }
    // Reached only after the checks have passed and the values are in place. A call with count 0
    // also gets here and marks the variable although no value was written.
    markChanged(g, e);
    return S_OK;
}

// The elements' data one after another from `in`.
template <class T>
HRESULT writeNumeric(CEffect* e, SVariable* v, SGlobalVariable* g, ENumericLayout layout, const T* in, UINT offset,
                     UINT count, bool fourByFour, bool transposed, const char* what) {
    // Null is passed on as null for any element, rather than as null plus an offset, so that the
    // check in writeElements can see it. The index is widened before the multiplication; for
    // matrices, element 3 starts at in + 48.
    return writeElements<T>(
        e, v, g, layout, [in](UINT el, UINT perElement) { return in != nullptr ? in + std::size_t(el) * perElement : nullptr; },
        offset, count, fourByFour, transposed, what);
}

// Elements [offset, offset + count) of a view variable take `in`, stored without a reference:
// nothing is added to the new view nor released from the old one.
template <class Element, class Object>
HRESULT writeObjects(SVariable* v, SGlobalVariable* g, bool kindMatches, Object* Element::*member, Object* const* in,
                     UINT offset, UINT count, const char* what) {
    g = writable(v, g, what);
    if (g == nullptr) return E_FAIL;
    if (!kindMatches) {
        logMessage(kLogChannel, kLogFailure, "%s: variable '%s' is not of that kind", what, nameOf(v));
        return E_FAIL;
    }
    if ((in == nullptr && count > 0) || !inRange(offset, count, v->pType->Elements)) {
        logMessage(kLogChannel, kLogFailure, "%s: variable '%s': no views, or elements %u to %u lie past its %u",
                   what, nameOf(v), offset, offset + count, std::max<UINT>(1, v->pType->Elements));
        return E_INVALIDARG;
    }
    Element* elements = static_cast<Element*>(v->Data.pGeneric);
    for (UINT i = 0; i < count; ++i) elements[offset + i].*member = in[i];
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Numeric variables

HRESULT STDMETHODCALLTYPE CEffectVariable::SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) {
    // Raw bytes are stored without conversion, so the caller must supply them in the variable's
    // scalar type and in the buffer's packed layout, padding included.
    SGlobalVariable* g = writable(m_pVariable, m_pGlobal, "ID3DX11EffectVariable::SetRawValue");
    if (g == nullptr) return E_FAIL;
    const SType* t = m_pVariable->pType;
    // Object variables hold blocks rather than numbers, and a global without a constant buffer has
    // no backing store to copy into.
    if (t->VarType == EVT_Object || g->pCB == nullptr) {
        logMessage(kLogChannel, kLogFailure, "ID3DX11EffectVariable::SetRawValue: variable '%s' has no bytes",
                   nameOf(m_pVariable));
        return E_FAIL;
    }
    // The 64-bit sum keeps a large offset from wrapping. For a 16-byte variable, offset 8 with
    // count 8 fits exactly, while offset 12 with count 8 gives 20 and is refused. Null data is
    // refused here even for a count of 0, unlike in the typed setters.
    if (pData == nullptr || UINT64(ByteOffset) + ByteCount > t->TotalSize) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectVariable::SetRawValue: variable '%s': bytes %u to %u lie past its %u",
                   nameOf(m_pVariable), ByteOffset, ByteOffset + ByteCount, t->TotalSize);
        return E_INVALIDARG;
    }
    // The offset counts from the variable's own first byte, not from the start of the constant
    // buffer.
    std::memcpy(m_pVariable->Data.pNumeric + ByteOffset, pData, ByteCount);
    markChanged(g, m_pEffect);
    return S_OK;
}

// Defines four setters for one C++ type: a scalar, a scalar array, a vector and a vector array.
// The single forms are the array forms with offset 0 and count 1; the scalar one passes the
// address of its parameter as an array of one. Array offsets and counts are in elements, so for a
// three-component vector, count 2 reads six values from pData.
#define DX11R_SCALAR_SETTERS(Name, T)                                                                              \
    HRESULT STDMETHODCALLTYPE CEffectVariable::Set##Name(const T Value) {                                         \
        return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Scalar, &Value, 0, 1, false, false,           \
                            "ID3DX11EffectScalarVariable::Set" #Name);                                           \
    }                                                                                                              \
    HRESULT STDMETHODCALLTYPE CEffectVariable::Set##Name##Array(const T* pData, UINT Offset, UINT Count) {       \
        return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Scalar, pData, Offset, Count, false, false,   \
                            "ID3DX11EffectScalarVariable::Set" #Name "Array");                                   \
    }                                                                                                              \
    HRESULT STDMETHODCALLTYPE CEffectVariable::Set##Name##Vector(const T* pData) {                                \
        return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Vector, pData, 0, 1, false, false,            \
                            "ID3DX11EffectVectorVariable::Set" #Name "Vector");                                  \
    }                                                                                                              \
    HRESULT STDMETHODCALLTYPE CEffectVariable::Set##Name##VectorArray(const T* pData, UINT Offset, UINT Count) { \
        return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Vector, pData, Offset, Count, false, false,   \
                            "ID3DX11EffectVectorVariable::Set" #Name "VectorArray");                             \
    }
// T is the type of the caller's data, not of the variable: all three families work on a numeric
// variable of matching layout, whatever its scalar type.
DX11R_SCALAR_SETTERS(Float, float)
DX11R_SCALAR_SETTERS(Int, int)
DX11R_SCALAR_SETTERS(Bool, bool)
#undef DX11R_SCALAR_SETTERS

HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrix(const float* pData) {
    // pData must point to 16 floats, row by row, even if the variable has fewer rows or columns;
    // the surplus is ignored.
    return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, pData, 0, 1, true, false,
                        "ID3DX11EffectMatrixVariable::SetMatrix");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixArray(const float* pData, UINT Offset, UINT Count) {
    // Offset and Count are in matrices: Count 2 takes 32 floats from pData, and the first 16 go to
    // element Offset.
    return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, pData, Offset, Count, true, false,
                        "ID3DX11EffectMatrixVariable::SetMatrixArray");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTranspose(const float* pData) {
    // The last flag swaps the index on the caller's side only. How the matrix lies in the buffer
    // still follows from the variable's type.
    return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, pData, 0, 1, true, true,
                        "ID3DX11EffectMatrixVariable::SetMatrixTranspose");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTransposeArray(const float* pData, UINT Offset, UINT Count) {
    // Each matrix is transposed within its own 16 floats: row 0, column 3 of the second one comes
    // from pData[16 + 3 * 4 + 0], which is pData[28].
    return writeNumeric(m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, pData, Offset, Count, true, true,
                        "ID3DX11EffectMatrixVariable::SetMatrixTransposeArray");
}

// One matrix per pointer, each as SetMatrix takes it.
HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixPointerArray(const float** ppData, UINT Offset, UINT Count) {
    // The lambda ignores the element size since each matrix has its own pointer. ppData[0] belongs
    // to element Offset, not to element 0, and one null pointer among the Count refuses the whole
    // call.
    return writeElements<float>(
        m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, [ppData](UINT el, UINT) { return ppData ? ppData[el] : nullptr; },
        Offset, Count, true, false, "ID3DX11EffectMatrixVariable::SetMatrixPointerArray");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetMatrixTransposePointerArray(const float** ppData, UINT Offset,
                                                                          UINT Count) {
    // The same lookup as in SetMatrixPointerArray, with rows and columns swapped when the 16
    // floats are read.
    return writeElements<float>(
        m_pEffect, m_pVariable, m_pGlobal, ENL_Matrix, [ppData](UINT el, UINT) { return ppData ? ppData[el] : nullptr; },
        Offset, Count, true, true, "ID3DX11EffectMatrixVariable::SetMatrixTransposePointerArray");
}

// Effects carry no interface variables, so no class instance can be set.
HRESULT STDMETHODCALLTYPE CEffectVariable::SetClassInstance(ID3DX11EffectClassInstanceVariable* pEffectClassInstance) {
    // The call fails either way; the message is limited to valid variables, which have a name
    // worth reporting. The argument is not looked at.
    if (IsValid())
        logMessage(kLogChannel, kLogFailure, "ID3DX11EffectInterfaceVariable::SetClassInstance: '%s' is no interface",
                   nameOf(m_pVariable));
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// Views

HRESULT STDMETHODCALLTYPE CEffectVariable::SetResource(ID3D11ShaderResourceView* pResource) {
    return SetResourceArray(&pResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetResourceArray(ID3D11ShaderResourceView** ppResources, UINT Offset,
                                                            UINT Count) {
    return writeObjects(m_pVariable, m_pGlobal, Type() != nullptr && Type()->IsShaderResource(),
                        &SShaderResource::pShaderResource, ppResources, Offset, Count,
                        "ID3DX11EffectShaderResourceVariable::SetResourceArray");
}
// The view and the hidden-counter value its compute applications hand on, until the next call.
HRESULT STDMETHODCALLTYPE CEffectVariable::SetUnorderedAccessView(ID3D11UnorderedAccessView* pResource,
                                                                  UINT InitialCount) {
    const HRESULT hr = SetUnorderedAccessViewArray(&pResource, 0, 1);
    if (SUCCEEDED(hr)) m_pVariable->Data.pUnorderedAccessView[0].InitialCount = InitialCount;
    return hr;
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetUnorderedAccessViewArray(ID3D11UnorderedAccessView** ppResources,
                                                                       UINT Offset, UINT Count) {
    return writeObjects(m_pVariable, m_pGlobal, Type() != nullptr && Type()->IsUnorderedAccessView(),
                        &SUnorderedAccessView::pUnorderedAccessView, ppResources, Offset, Count,
                        "ID3DX11EffectUnorderedAccessViewVariable::SetUnorderedAccessViewArray");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetRenderTarget(ID3D11RenderTargetView* pResource) {
    return SetRenderTargetArray(&pResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetRenderTargetArray(ID3D11RenderTargetView** ppResources, UINT Offset,
                                                                UINT Count) {
    return writeObjects(m_pVariable, m_pGlobal, Type() != nullptr && Type()->IsRenderTargetView(),
                        &SRenderTargetView::pRenderTargetView, ppResources, Offset, Count,
                        "ID3DX11EffectRenderTargetViewVariable::SetRenderTargetArray");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencil(ID3D11DepthStencilView* pResource) {
    return SetDepthStencilArray(&pResource, 0, 1);
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencilArray(ID3D11DepthStencilView** ppResources, UINT Offset,
                                                                UINT Count) {
    return writeObjects(m_pVariable, m_pGlobal, Type() != nullptr && Type()->IsDepthStencilView(),
                        &SDepthStencilView::pDepthStencilView, ppResources, Offset, Count,
                        "ID3DX11EffectDepthStencilViewVariable::SetDepthStencilArray");
}

// ---------------------------------------------------------------------------------------------
// State objects: a caller's object replaces element `Index` of a state variable until undone;
// the effect's own object is saved meanwhile, and the block is not re-created from its
// assignments while the caller's object is in place.

namespace {

// Where a state variable's element keeps the effect's own object while a caller's replaces it.
ID3D11BlendState*& savedObject(SMemberDataPointer& m, ID3D11BlendState*) { return m.Data.pD3DEffectsManagedBlendState; }
// The unnamed second parameter is never read; its type selects the overload. That lets the set and
// undo templates below be written once for all four state kinds. The result is a reference to the
// slot, so callers can both fill and clear it.
ID3D11DepthStencilState*& savedObject(SMemberDataPointer& m, ID3D11DepthStencilState*) {
    return m.Data.pD3DEffectsManagedDepthStencilState;
}
ID3D11RasterizerState*& savedObject(SMemberDataPointer& m, ID3D11RasterizerState*) {
    return m.Data.pD3DEffectsManagedRasterizerState;
}
ID3D11SamplerState*& savedObject(SMemberDataPointer& m, ID3D11SamplerState*) {
    return m.Data.pD3DEffectsManagedSamplerState;
}

// Element `index` of a writable state variable of `kind`, with its saved-object slot; null
// (logged) when there is none.
template <class Block>
Block* stateElement(SVariable* v, SGlobalVariable* g, EObjectType kind, UINT index, SMemberDataPointer** keep,
                    const char* what) {
    g = writable(v, g, what);
    if (g == nullptr) return nullptr;
    // A variable that is no array has an element count of 0 and accepts index 0 alone. Without
    // member data there would be nowhere to keep the effect's own object, so such a variable is
    // refused as well.
    if (!v->pType->IsObjectType(kind) || index >= std::max<UINT>(1, v->pType->Elements) || g->pMemberData == nullptr) {
        logMessage(kLogChannel, kLogFailure, "%s: variable '%s' has no state element %u", what, nameOf(v), index);
        return nullptr;
    }
    // An element's view starts at its own block; the saved objects are the whole variable's.
    Block* block = &static_cast<Block*>(v->Data.pGeneric)[index];
    *keep = &g->pMemberData[block - static_cast<Block*>(g->Data.pGeneric)];
    // The slot index comes from the block's distance to the start of the global variable: for a
    // view of element 2 with index 0, the block lies 2 past the start and `keep` points to
    // pMemberData[2]. Using `index` directly would pick slot 0 and overwrite another element's
    // saved object. `keep` is set on success only.
    return block;
}

// The object of a block that a state variable's setter replaces: a blend, depth-stencil or
// sampler block's one object, a rasterizer block's entry 0 (the effect's own state; the other
// variants stay the effect's).
ID3D11BlendState*& stateSlot(SBlendBlock* b) { return b->pBlendObject; }
ID3D11DepthStencilState*& stateSlot(SDepthStencilBlock* b) { return b->pDSObject; }
ID3D11RasterizerState*& stateSlot(SRasterizerBlock* b) { return b->pRasterizerObject[0]; }
ID3D11SamplerState*& stateSlot(SSamplerBlock* b) { return b->pD3DObject; }

template <class Block, class Object>
HRESULT setStateObject(SVariable* v, SGlobalVariable* g, EObjectType kind, UINT index, Object* object,
                       const char* what) {
    SMemberDataPointer* keep = nullptr;
    Block* block = stateElement<Block>(v, g, kind, index, &keep, what);
    if (block == nullptr) return E_FAIL;
    Object*& slot = stateSlot(block);
    if (object != nullptr) object->AddRef();
    if (block->IsUserManaged) {
        if (slot != nullptr) slot->Release();
    } else {
        savedObject(*keep, object) = slot;
        block->IsUserManaged = TRUE;
    }
    slot = object;
    return S_OK;
}

template <class Block, class Object>
HRESULT undoStateObject(SVariable* v, SGlobalVariable* g, EObjectType kind, UINT index, const char* what) {
    SMemberDataPointer* keep = nullptr;
    Block* block = stateElement<Block>(v, g, kind, index, &keep, what);
    if (block == nullptr) return E_FAIL;
    if (!block->IsUserManaged) return S_OK;
    Object*& slot = stateSlot(block);
    if (slot != nullptr) slot->Release();
    Object*& saved = savedObject(*keep, static_cast<Object*>(nullptr));
    slot = saved;
    saved = nullptr;
    block->IsUserManaged = FALSE;
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE CEffectVariable::SetBlendState(UINT Index, ID3D11BlendState* pState) {
    return setStateObject<SBlendBlock>(m_pVariable, m_pGlobal, EOT_Blend, Index, pState,
                          "ID3DX11EffectBlendVariable::SetBlendState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetBlendState(UINT Index) {
    return undoStateObject<SBlendBlock, ID3D11BlendState>(m_pVariable, m_pGlobal, EOT_Blend, Index,
                           "ID3DX11EffectBlendVariable::UndoSetBlendState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetDepthStencilState(UINT Index, ID3D11DepthStencilState* pState) {
    return setStateObject<SDepthStencilBlock>(m_pVariable, m_pGlobal, EOT_DepthStencil, Index, pState,
                          "ID3DX11EffectDepthStencilVariable::SetDepthStencilState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetDepthStencilState(UINT Index) {
    return undoStateObject<SDepthStencilBlock, ID3D11DepthStencilState>(m_pVariable, m_pGlobal, EOT_DepthStencil, Index,
                           "ID3DX11EffectDepthStencilVariable::UndoSetDepthStencilState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetRasterizerState(UINT Index, ID3D11RasterizerState* pState) {
    return setStateObject<SRasterizerBlock>(m_pVariable, m_pGlobal, EOT_Rasterizer, Index, pState,
                          "ID3DX11EffectRasterizerVariable::SetRasterizerState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetRasterizerState(UINT Index) {
    return undoStateObject<SRasterizerBlock, ID3D11RasterizerState>(m_pVariable, m_pGlobal, EOT_Rasterizer, Index,
                           "ID3DX11EffectRasterizerVariable::UndoSetRasterizerState");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::SetSampler(UINT Index, ID3D11SamplerState* pSampler) {
    return setStateObject<SSamplerBlock>(m_pVariable, m_pGlobal, EOT_Sampler, Index, pSampler,
                          "ID3DX11EffectSamplerVariable::SetSampler");
}
HRESULT STDMETHODCALLTYPE CEffectVariable::UndoSetSampler(UINT Index) {
    return undoStateObject<SSamplerBlock, ID3D11SamplerState>(m_pVariable, m_pGlobal, EOT_Sampler, Index,
                           "ID3DX11EffectSamplerVariable::UndoSetSampler");
}

// ---------------------------------------------------------------------------------------------
// Constant buffers

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetRawValue(const void* pData, UINT ByteOffset, UINT ByteCount) {
    // The invalid constant buffer fails without a message, as it has no name to report.
    if (m_pCB == nullptr) return E_FAIL;
    // The limit is the size of the whole buffer, so one call may span several variables. The sum
    // is widened to 64 bits for the same reason as in inRange.
    if (pData == nullptr || UINT64(ByteOffset) + ByteCount > m_pCB->Size) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectConstantBuffer::SetRawValue: '%s': bytes %u to %u lie past its %u", m_pCB->pName,
                   ByteOffset, ByteOffset + ByteCount, m_pCB->Size);
        return E_INVALIDARG;
    }
    // Only the backing store in memory changes here; the dirty flag set next is what asks for the
    // upload to the Direct3D buffer.
    std::memcpy(m_pCB->pBackingStore + ByteOffset, pData, ByteCount);
    m_pCB->IsDirty = true;
    return S_OK;
}

// Every shader block that binds this buffer binds `buffer` from now on: one pass over the
// effect's constant-buffer reference table.
void CEffectConstantBuffer::ReplaceReferences(ID3D11Buffer* buffer) {
    for (UINT k = 0; k < m_pEffect->m_CBReferenceCount; ++k)
        if (m_pEffect->m_pCBReferences[k].pCB == m_pCB) *m_pEffect->m_pCBReferences[k].ppD3DObject = buffer;
}

// A caller's buffer, stored without a reference, replaces this constant buffer in every shader
// block that binds it. A '$' buffer keeps the effect's own buffer aside the first time (in member
// data, released when the effect goes) and is the caller's from then on: user-managed and never
// uploaded. A buffer already saved is refused before anything is redirected, so a refused call
// changes nothing.
HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetConstantBuffer(ID3D11Buffer* pConstantBuffer) {
    if (m_pCB == nullptr) return E_FAIL;
    if (m_pCB->IsTBuffer) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectConstantBuffer::SetConstantBuffer: '%s' is a texture buffer", m_pCB->pName);
        return D3DERR_INVALIDCALL;
    }
    if (!m_pCB->IsUserManaged) {
        ID3D11Buffer*& saved = m_pCB->pMemberData[0].Data.pD3DEffectsManagedConstantBuffer;
        if (saved != nullptr) {
            logMessage(kLogChannel, kLogFailure,
                       "ID3DX11EffectConstantBuffer::SetConstantBuffer: '%s' already keeps a saved buffer",
                       m_pCB->pName);
            return E_FAIL;
        }
        saved = m_pCB->pD3DObject;
        m_pCB->IsUserManaged = true;
        m_pCB->IsNonUpdatable = true;
    }
    m_pCB->pD3DObject = pConstantBuffer;
    ReplaceReferences(pConstantBuffer);
    return S_OK;
}

// Puts back the effect's own buffer of a '$' buffer that a caller's replaced (nothing is
// released: the caller's buffer was never referenced); the next application uploads the backing
// store to it. A buffer with nothing saved (every buffer the renderer fills) stays as it is.
HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::UndoSetConstantBuffer() {
    if (m_pCB == nullptr) return E_FAIL;
    if (m_pCB->IsTBuffer) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectConstantBuffer::UndoSetConstantBuffer: '%s' is a texture buffer", m_pCB->pName);
        return D3DERR_INVALIDCALL;
    }
    ID3D11Buffer*& saved = m_pCB->pMemberData[0].Data.pD3DEffectsManagedConstantBuffer;
    if (!m_pCB->IsUserManaged || saved == nullptr) return S_OK;
    m_pCB->pD3DObject = saved;
    saved = nullptr;
    m_pCB->IsUserManaged = false;
    m_pCB->IsNonUpdatable = false;
    ReplaceReferences(m_pCB->pD3DObject);
    m_pCB->IsDirty = true;
    return S_OK;
}

// A texture buffer's view is taken from the buffer each time a shader block is applied, so a
// caller's view needs no walk over the blocks.
HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::SetTextureBuffer(ID3D11ShaderResourceView* pTextureBuffer) {
    if (m_pCB == nullptr) return E_FAIL;
    if (!m_pCB->IsTBuffer) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectConstantBuffer::SetTextureBuffer: '%s' is not a texture buffer", m_pCB->pName);
        return D3DERR_INVALIDCALL;
    }
    // As with constant buffers, the new reference precedes the release. Null is accepted and
    // leaves the buffer without a view until the next set or undo.
    if (pTextureBuffer != nullptr) pTextureBuffer->AddRef();
    if (m_pCB->IsUserManaged) {
        if (m_pCB->TBuffer.pShaderResource != nullptr) m_pCB->TBuffer.pShaderResource->Release();
    } else {
        // The effect's view moves to slot 1 together with its reference. The underlying buffer in
        // pD3DObject is not exchanged; only the view changes.
        m_pCB->pMemberData[1].Data.pD3DEffectsManagedTextureBuffer = m_pCB->TBuffer.pShaderResource;
        m_pCB->IsUserManaged = true;
    }
    m_pCB->TBuffer.pShaderResource = pTextureBuffer;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEffectConstantBuffer::UndoSetTextureBuffer() {
    if (m_pCB == nullptr) return E_FAIL;
    if (!m_pCB->IsTBuffer) {
        logMessage(kLogChannel, kLogFailure,
                   "ID3DX11EffectConstantBuffer::UndoSetTextureBuffer: '%s' is not a texture buffer", m_pCB->pName);
        return D3DERR_INVALIDCALL;
    }
    // Guards the slot as in UndoSetConstantBuffer: without a preceding set, it would replace the
    // effect's view with an empty one.
    if (!m_pCB->IsUserManaged) return S_OK;
    if (m_pCB->TBuffer.pShaderResource != nullptr) m_pCB->TBuffer.pShaderResource->Release();
    ID3D11ShaderResourceView*& saved = m_pCB->pMemberData[1].Data.pD3DEffectsManagedTextureBuffer;
    m_pCB->TBuffer.pShaderResource = saved;
    // Cleared so that the view has one owner again; ReleaseDeviceObjects goes through the member
    // data as well as the buffers.
    saved = nullptr;
    m_pCB->IsUserManaged = false;
    return S_OK;
}

}  // namespace D3DX11Effects
