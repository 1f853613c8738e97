// Binding an effect to its device: the Direct3D objects of every constant buffer, state block,
// sampler and shader the loader described, the Direct3D side of each shader's dependency
// ranges, then the validity of every pass, technique and group from the blocks they use.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "Buffers/DX11BufferManager.h"
#include "Effects/EffectInterfaces.h"
#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"

namespace D3DX11Effects {

namespace {

const char* stageName(EShaderStage stage) {
    static const char* const kNames[ESS_Count] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};
    return stage < ESS_Count ? kNames[stage] : "unknown";
}

template <class T>
void releaseInto(T** pp, T* object) {
    if (*pp != nullptr) (*pp)->Release();
    *pp = object;
}

// Every block a pass uses was created: its state blocks and its shaders.
bool passBlocksValid(const SPassBlock& pass) {
    const auto& s = pass.BackingStore;
    if (s.pBlendBlock != nullptr && !s.pBlendBlock->IsValid) return false;
    if (s.pDepthStencilBlock != nullptr && !s.pDepthStencilBlock->IsValid) return false;
    if (s.pRasterizerBlock != nullptr && !s.pRasterizerBlock->IsValid) return false;
    for (const SShaderBlock* shader : {s.pVertexShaderBlock, s.pPixelShaderBlock, s.pGeometryShaderBlock,
                                       s.pHullShaderBlock, s.pDomainShaderBlock, s.pComputeShaderBlock})
        if (shader != nullptr && !shader->IsValid) return false;
    return true;
}

}  // namespace

HRESULT CEffect::BindToDevice(ID3D11Device* pDevice, LPCSTR srcName) {
    const char* name = srcName != nullptr ? srcName : "(effect)";
    if (pDevice == nullptr) {
        logMessage(kLogChannel, kLogFailure, "effect %s: no device to bind to", name);
        return D3DERR_INVALIDCALL;
    }
    if (m_pDevice != nullptr) {
        logMessage(kLogChannel, kLogFailure, "effect %s: already bound to a device", name);
        return D3DERR_INVALIDCALL;
    }
    m_pDevice = pDevice;
    m_pDevice->AddRef();

    HRESULT hr = CreateConstantBuffers(name);
    if (FAILED(hr)) return hr;

    // State blocks: a block Direct3D refuses stays invalid, and so does every pass using it.
    for (UINT i = 0; i < m_RasterizerBlockCount; ++i) CreateRasterizerObject(&m_pRasterizerBlocks[i]);
    for (UINT i = 0; i < m_DepthStencilBlockCount; ++i) CreateDepthStencilObject(&m_pDepthStencilBlocks[i]);
    for (UINT i = 0; i < m_BlendBlockCount; ++i) CreateBlendObject(&m_pBlendBlocks[i]);
    // A sampler has no validity of its own: one Direct3D refuses ends the binding.
    for (UINT i = 0; i < m_SamplerBlockCount; ++i) {
        hr = CreateSamplerObject(&m_pSamplerBlocks[i]);
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "effect %s: failed to create sampler %u. Reason: %s", name, i,
                       getHResultName(hr));
            return hr;
        }
    }

    // Shaders: one the device refuses only makes its block (and the passes using it) invalid.
    for (UINT i = 0; i < m_ShaderBlockCount; ++i) {
        SShaderBlock& block = m_pShaderBlocks[i];
        hr = CreateShaderObject(&block);
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "effect %s: failed to create %s shader %u. Reason: %s", name,
                       stageName(block.GetShaderType()), i, getHResultName(hr));
            block.IsValid = FALSE;
        }
    }
    for (UINT i = 0; i < m_ShaderBlockCount; ++i) m_pShaderBlocks[i].OnDeviceBind();

    // Every unordered-access element keeps its buffer's hidden counter until a caller sets a count.
    for (UINT i = 0; i < m_UnorderedAccessViewCount; ++i) m_pUnorderedAccessViews[i].InitialCount = UINT(-1);

    // No buffer or view of a caller replaces the effect's own yet.
    for (UINT i = 0; i < m_CBCount; ++i) {
        SMemberDataPointer* saved = m_pCBs[i].pMemberData;
        if (saved == nullptr) continue;
        saved[0].Data.pD3DEffectsManagedConstantBuffer = nullptr;
        saved[1].Data.pD3DEffectsManagedTextureBuffer = nullptr;
    }

    for (UINT g = 0; g < m_GroupCount; ++g) {
        SGroup& group = m_pGroups[g];
        group.InitiallyValid = true;
        for (UINT t = 0; t < group.TechniqueCount; ++t) {
            STechnique& technique = group.pTechniques[t];
            technique.InitiallyValid = true;
            for (UINT p = 0; p < technique.PassCount; ++p) {
                SPassBlock& pass = technique.pPasses[p];
                pass.InitiallyValid = passBlocksValid(pass);
                technique.InitiallyValid &= pass.InitiallyValid;
            }
            group.InitiallyValid &= technique.InitiallyValid;
        }
    }
    return S_OK;
}

namespace {

// The renderer's shared constant buffer of `size` bytes, borrowed (no reference), or null when
// there is no renderer with a buffer manager or the manager could not make one.
ID3D11Buffer* sharedConstantBuffer(UINT size) {
    auto* renderer = static_cast<RenderAPI::DX11Renderer*>(RenderAPI::pRenderApi);
    if (renderer == nullptr || renderer->bufferManager == nullptr) return nullptr;
    return renderer->bufferManager->getDummyConstantBuffer(size);
}

}  // namespace

// An effect owns only the buffers the compiler made for it (names starting with '$', such as
// the one of loose globals) and its texture buffers: each gets a DEFAULT buffer of its size, a
// texture buffer a shader resource read through a view of four 32-bit words per register, and
// each starts out needing an upload of its backing store. Every other constant buffer is the
// renderer's to fill: it starts as the renderer's shared buffer of its size (borrowed, never
// released by the effect), is user-managed and never uploaded, and the host replaces it through
// SetConstantBuffer. A buffer of no bytes has nothing to hold or upload.
HRESULT CEffect::CreateConstantBuffers(const char* name) {
    for (UINT i = 0; i < m_CBCount; ++i) {
        SConstantBuffer& cb = m_pCBs[i];
        releaseInto(&cb.pD3DObject, static_cast<ID3D11Buffer*>(nullptr));
        releaseInto(&cb.TBuffer.pShaderResource, static_cast<ID3D11ShaderResourceView*>(nullptr));
        if (cb.Size == 0) {
            cb.IsDirty = false;
            continue;
        }
        if (!cb.IsTBuffer && !IsEffectOwnedName(cb.pName)) {
            cb.pD3DObject = sharedConstantBuffer(cb.Size);
            if (cb.pD3DObject == nullptr)
                logMessage(kLogChannel, kLogFailure,
                           "effect %s: no shared constant buffer of %u bytes for '%s'; it binds null until one is set",
                           name, cb.Size, cb.pName);
            cb.IsUserManaged = true;
            cb.IsNonUpdatable = true;
            cb.IsDirty = true;
            continue;
        }
        D3D11_BUFFER_DESC desc = {};
        desc.ByteWidth = cb.Size;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = cb.IsTBuffer ? D3D11_BIND_SHADER_RESOURCE : D3D11_BIND_CONSTANT_BUFFER;
        HRESULT hr = m_pDevice->CreateBuffer(&desc, nullptr, &cb.pD3DObject);
        if (FAILED(hr)) {
            logMessage(kLogChannel, kLogFailure, "effect %s: failed to create the buffer of '%s'. Reason: %s", name,
                       cb.pName, getHResultName(hr));
            return hr;
        }
        if (cb.IsTBuffer) {
            D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
            view.Format = DXGI_FORMAT_R32G32B32A32_UINT;
            view.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
            view.Buffer.FirstElement = 0;
            view.Buffer.NumElements = cb.Size / 16;
            hr = m_pDevice->CreateShaderResourceView(cb.pD3DObject, &view, &cb.TBuffer.pShaderResource);
            if (FAILED(hr)) {
                logMessage(kLogChannel, kLogFailure,
                           "effect %s: failed to create the view of texture buffer '%s'. Reason: %s", name, cb.pName,
                           getHResultName(hr));
                return hr;
            }
        }
        cb.IsDirty = true;
    }
    return S_OK;
}

namespace {

// Every state class's creation call has this shape.
template <class Desc, class State>
using CreateStateCall = HRESULT (STDMETHODCALLTYPE ID3D11Device::*)(const Desc*, State**);

// Creates a block's state object from its description in place of its old one and sets the
// block's validity from the result.
template <class Desc, class State>
HRESULT createStateObject(ID3D11Device* device, CreateStateCall<Desc, State> create, const Desc& desc,
                          State** ppObject, BOOL* pValid, const char* what) {
    State* object = nullptr;
    const HRESULT hr = (device->*create)(&desc, &object);
    releaseInto(ppObject, object);
    *pValid = SUCCEEDED(hr);
    if (FAILED(hr))
        logMessage(kLogChannel, kLogFailure, "effect: failed to create a %s state. Reason: %s", what,
                   getHResultName(hr));
    return hr;
}

}  // namespace

// The state objects of a block from its backing store. Blend, depth-stencil and rasterizer
// blocks take the result as their validity, and a refused description leaves no object (which
// binds Direct3D's default state). A sampler keeps its object when a new one is refused.
HRESULT CEffect::CreateBlendObject(SBlendBlock* pBlock) {
    return createStateObject(m_pDevice, &ID3D11Device::CreateBlendState, pBlock->BackingStore, &pBlock->pBlendObject,
                             &pBlock->IsValid, "blend");
}

HRESULT CEffect::CreateDepthStencilObject(SDepthStencilBlock* pBlock) {
    return createStateObject(m_pDevice, &ID3D11Device::CreateDepthStencilState, pBlock->BackingStore,
                             &pBlock->pDSObject, &pBlock->IsValid, "depth-stencil");
}

// A rasterizer block holds one state per variant; it is valid only when all eight were made (a
// refused variant stays null and binds the default state).
HRESULT CEffect::CreateRasterizerObject(SRasterizerBlock* pBlock) {
    HRESULT result = S_OK;
    BOOL allValid = TRUE;
    for (UINT v = 0; v < kRasterVariantCount; ++v) {
        BOOL valid = FALSE;
        const HRESULT hr = createStateObject(m_pDevice, &ID3D11Device::CreateRasterizerState,
                                             RasterizerVariantDesc(pBlock->BackingStore, v),
                                             &pBlock->pRasterizerObject[v], &valid, "rasterizer");
        allValid &= valid;
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    pBlock->IsValid = allValid;
    return result;
}

HRESULT CEffect::CreateSamplerObject(SSamplerBlock* pBlock) {
    ID3D11SamplerState* object = nullptr;
    const HRESULT hr = m_pDevice->CreateSamplerState(&pBlock->BackingStore.SamplerDesc, &object);
    if (FAILED(hr)) return hr;
    releaseInto(&pBlock->pD3DObject, object);
    return S_OK;
}

namespace {

// Every stage's creation call has this shape.
template <class Shader>
using CreateShaderCall = HRESULT (STDMETHODCALLTYPE ID3D11Device::*)(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                                      Shader**);

template <class Shader>
HRESULT createShader(ID3D11Device* device, CreateShaderCall<Shader> create, const SShaderBlockReflectionData* code,
                     ID3D11ClassLinkage* linkage, ID3D11DeviceChild** out) {
    Shader* shader = nullptr;
    const HRESULT hr = (device->*create)(code->pBytecode, code->BytecodeLength, linkage, &shader);
    *out = shader;
    return hr;
}

}  // namespace

namespace {

// One stream's stream-output declaration: entries separated by ';', each
// "[slot :] Semantic[Index][.mask]" with spaces around the parts; slot 0-3 (default 0); the mask a
// run of "xyzw" or "rgba" (default all four); "$SKIP" leaves a gap. Semantic names are kept in
// `names` (stable until the creation call). False (with the reason) when an entry does not parse.
bool parseStreamOutDecl(const char* decl, UINT stream, std::vector<D3D11_SO_DECLARATION_ENTRY>* entries,
                        std::vector<std::string>* names, std::string* why) {
    const std::string text(decl);
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(';', begin);
        if (end == std::string::npos) end = text.size();
        std::string entry = text.substr(begin, end - begin);
        begin = end + 1;
        auto trim = [](std::string s) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
            return s;
        };
        entry = trim(entry);
        if (entry.empty()) {
            if (end == text.size()) break;
            continue;
        }
        D3D11_SO_DECLARATION_ENTRY e{};
        e.Stream = stream;
        const std::size_t colon = entry.find(':');
        if (colon != std::string::npos) {
            const std::string slot = trim(entry.substr(0, colon));
            if (slot.empty() || slot.size() > 3 || slot.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(slot) >= D3D11_SO_BUFFER_SLOT_COUNT) {
                *why = "output slot '" + slot + "'";
                return false;
            }
            e.OutputSlot = BYTE(std::stoul(slot));
            entry = trim(entry.substr(colon + 1));
        }
        std::string mask;
        const std::size_t dot = entry.find('.');
        if (dot != std::string::npos) {
            mask = trim(entry.substr(dot + 1));
            entry = trim(entry.substr(0, dot));
        }
        std::size_t digits = entry.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(entry[digits - 1]))) --digits;
        if (digits == 0 || entry.size() - digits > 4) {
            *why = "semantic '" + entry + "'";
            return false;
        }
        e.SemanticIndex = digits < entry.size() ? UINT(std::stoul(entry.substr(digits))) : 0;
        entry.resize(digits);
        e.StartComponent = 0;
        e.ComponentCount = 4;
        if (!mask.empty()) {
            const char* sets[] = {"xyzw", "rgba"};
            bool ok = false;
            for (const char* set : sets) {
                const char* at = std::strstr(set, mask.c_str());
                if (at != nullptr && mask.size() <= 4) {
                    e.StartComponent = BYTE(at - set);
                    e.ComponentCount = BYTE(mask.size());
                    ok = true;
                    break;
                }
            }
            if (!ok) {
                *why = "mask '" + mask + "'";
                return false;
            }
        }
        const bool skip = entry == "$SKIP" || entry == "$skip";
        if (skip) e.SemanticIndex = 0;
        names->push_back(skip ? std::string() : entry);
        entries->push_back(e);
        if (end == text.size()) break;
    }
    return true;
}

}  // namespace

// A geometry shader with stream output: its declarations parsed (a declaration that does not
// parse fails the binding), buffer strides from what each slot receives.
HRESULT CEffect::CreateStreamOutShader(SShaderBlock* pBlock, ID3D11DeviceChild** ppObject) {
    const SShaderBlockReflectionData* code = pBlock->pReflectionData;
    std::vector<D3D11_SO_DECLARATION_ENTRY> entries;
    std::vector<std::string> names;
    names.reserve(D3D11_SO_STREAM_COUNT * D3D11_SO_OUTPUT_COMPONENT_COUNT);
    const UINT streams = m_pDevice->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0 ? D3D11_SO_STREAM_COUNT : 1;
    for (UINT s = 0; s < D3D11_SO_STREAM_COUNT; ++s) {
        if (code->pStreamOutDecls[s] == nullptr) continue;
        std::string why;
        if (s >= streams || !parseStreamOutDecl(code->pStreamOutDecls[s], s, &entries, &names, &why)) {
            logMessage(kLogChannel, kLogFailure, "effect: stream-output declaration '%s' of stream %u does not parse (%s)",
                       code->pStreamOutDecls[s], s, s >= streams ? "stream not available" : why.c_str());
            return E_FAIL;
        }
        if (names.size() > D3D11_SO_STREAM_COUNT * D3D11_SO_OUTPUT_COMPONENT_COUNT) return E_FAIL;
    }
    UINT strides[D3D11_SO_BUFFER_SLOT_COUNT] = {};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].SemanticName = names[i].empty() ? nullptr : names[i].c_str();
        strides[entries[i].OutputSlot] += 4 * entries[i].ComponentCount;
    }
    ID3D11GeometryShader* shader = nullptr;
    const HRESULT hr = m_pDevice->CreateGeometryShaderWithStreamOutput(
        code->pBytecode, code->BytecodeLength, entries.data(), UINT(entries.size()), strides, D3D11_SO_BUFFER_SLOT_COUNT,
        code->RasterizedStream, m_pDevice->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_0 ? m_pClassLinkage : nullptr,
        &shader);
    *ppObject = shader;
    return hr;
}

// The shader object of a block through its stage's creation call. A stage's null shader has
// no bytecode and no object.
HRESULT CEffect::CreateShaderObject(SShaderBlock* pBlock) {
    const SShaderBlockReflectionData* code = pBlock->pReflectionData;
    if (code == nullptr) return S_OK;
    bool streamsOut = false;
    for (const char* decl : code->pStreamOutDecls) streamsOut |= decl != nullptr;
    if (pBlock->GetShaderType() == ESS_Geometry && streamsOut) {
        ID3D11DeviceChild* object = nullptr;
        const HRESULT hr = CreateStreamOutShader(pBlock, &object);
        releaseInto(&pBlock->pD3DObject, object);
        return hr;
    }
    // A rasterized stream of none means nothing without stream output.
    if (pBlock->GetShaderType() == ESS_Geometry && code->RasterizedStream == D3D11_SO_NO_RASTERIZED_STREAM) return E_FAIL;
    HRESULT hr = E_FAIL;
    ID3D11DeviceChild* object = nullptr;
    ID3D11Device* d = m_pDevice;
    switch (pBlock->GetShaderType()) {
    case ESS_Vertex: hr = createShader(d, &ID3D11Device::CreateVertexShader, code, m_pClassLinkage, &object); break;
    case ESS_Hull: hr = createShader(d, &ID3D11Device::CreateHullShader, code, m_pClassLinkage, &object); break;
    case ESS_Domain: hr = createShader(d, &ID3D11Device::CreateDomainShader, code, m_pClassLinkage, &object); break;
    case ESS_Geometry: hr = createShader(d, &ID3D11Device::CreateGeometryShader, code, m_pClassLinkage, &object); break;
    case ESS_Pixel: hr = createShader(d, &ID3D11Device::CreatePixelShader, code, m_pClassLinkage, &object); break;
    case ESS_Compute: hr = createShader(d, &ID3D11Device::CreateComputeShader, code, m_pClassLinkage, &object); break;
    case ESS_Count: break;
    }
    releaseInto(&pBlock->pD3DObject, object);
    return hr;
}

// The Direct3D side of the ranges that binding fixes: each constant buffer's buffer (null when
// no shared buffer could be had: it binds null until the host sets one) and each sampler's
// object. Views are taken from their variables each time the block is applied.
void SShaderBlock::OnDeviceBind() {
    for (UINT r = 0; r < CBDepCount; ++r) {
        SShaderCBDependency& dep = pCBDeps[r];
        for (UINT j = 0; j < dep.Count; ++j) dep.ppD3DObjects[j] = dep.ppFXPointers[j]->pD3DObject;
    }
    for (UINT r = 0; r < SampDepCount; ++r) {
        SShaderSamplerDependency& dep = pSampDeps[r];
        for (UINT j = 0; j < dep.Count; ++j) dep.ppD3DObjects[j] = dep.ppFXPointers[j]->pD3DObject;
    }
}

}  // namespace D3DX11Effects
