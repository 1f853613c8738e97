#include "Shaders/DX11Shader.h"

#include <d3dcompiler.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string_view>

#include "Frame/TdrCommands.h"
#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11ConstantBuffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "Shaders/DX11ShaderManager.h"
#include "Textures/DX11RenderTarget.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {

namespace {

constexpr std::uintptr_t kNoSemantic = ~std::uintptr_t(0);
constexpr UINT kKeepCounter = ~0u;  // an unordered-access view's counter stays as it is

DX11Renderer* renderer() { return static_cast<DX11Renderer*>(pRenderApi); }

bool skipsBufferParams() {
    const DX11Renderer* r = renderer();
    return r && (r->debugSkipMask & DEBUG_SKIP_BUFFER_PARAMS) != 0;
}

// Every parameter handle is a variable interface: the typed ones derive from it alone.
ID3DX11EffectVariable* variable(render::param_handle_s* param) {
    return reinterpret_cast<ID3DX11EffectVariable*>(param);
}

// The variable as an unordered-access variable, or null when it is none.
ID3DX11EffectUnorderedAccessViewVariable* uavVariable(ID3DX11EffectVariable* v) {
    ID3DX11EffectUnorderedAccessViewVariable* u = v->AsUnorderedAccessView();
    return u && u->IsValid() ? u : nullptr;
}
ID3DX11EffectShaderResourceVariable* srvVariable(ID3DX11EffectVariable* v) {
    ID3DX11EffectShaderResourceVariable* s = v->AsShaderResource();
    return s && s->IsValid() ? s : nullptr;
}

void setSrv(ID3DX11EffectVariable* v, ID3D11ShaderResourceView* view) {
    if (ID3DX11EffectShaderResourceVariable* s = srvVariable(v)) s->SetResource(view);
}
// The view of an unordered-access variable with the counter value its next bind starts from
// (kKeepCounter: the counter stays).
void bindUav(ID3DX11EffectUnorderedAccessViewVariable* u, ID3D11UnorderedAccessView* view, UINT initialCount) {
    u->SetUnorderedAccessView(view, initialCount);
}

bool isMultisampledTextureVariable(ID3DX11EffectVariable* v) {
    ID3DX11EffectType* type = v->GetType();
    D3DX11_EFFECT_TYPE_DESC desc = {};
    if (!type || FAILED(type->GetDesc(&desc))) return false;
    return desc.Type == D3D_SVT_TEXTURE2DMS || desc.Type == D3D_SVT_TEXTURE2DMSARRAY;
}

DX11Texture* dx11(ITexture* texture) { return static_cast<DX11Texture*>(texture); }

void generateMips(DX11Texture* texture) {
    if (IDX11TextureInternal* internal = texture->getInternal()) internal->generateMips();
}

// The texture view selection: the resolve copy's view when there is one (multisampled variables
// excepted), else the texture's view once its load has ended (failed or ready), else none.
void bindTextureView(ID3DX11EffectVariable* v, DX11Texture* texture) {
    texture->touch();
    generateMips(texture);
    if (texture->bindSrv && !isMultisampledTextureVariable(v)) {
        setSrv(v, texture->bindSrv);
        return;
    }
    const std::uint32_t state = texture->getState();
    setSrv(v, state == 2 || state == 3 ? texture->srv : nullptr);
}

// The initial counter of a structured buffer's view: 0 once after a counter reset, else kept.
UINT takeCounterStart(DX11StructuredBuffer* buffer) {
    const UINT start = buffer->counterResetPending ? 0u : kKeepCounter;
    buffer->counterResetPending = 0;
    return start;
}

bool ignoresCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// The semantic strings ("TEXCOORD1") of the vertex shader's inputs, system values left out.
void addVertexInputs(const BYTE* bytecode, UINT length, const char* technique, UINT pass,
                     std::set<ko::basic_string<char>>& out) {
    ID3D11ShaderReflection* reflection = nullptr;
    if (!bytecode || FAILED(D3DReflect(bytecode, length, IID_ID3D11ShaderReflection,
                                       reinterpret_cast<void**>(&reflection))) ||
        !reflection) {
        logMessage(kLogChannel, kLogFailure, "invalid FX reflection in technique '%s' pass %u, line: %d", technique,
                   pass, 1640);
        return;
    }
    D3D11_SHADER_DESC desc = {};
    if (SUCCEEDED(reflection->GetDesc(&desc))) {
        for (UINT i = 0; i < desc.InputParameters; ++i) {
            D3D11_SIGNATURE_PARAMETER_DESC p = {};
            if (FAILED(reflection->GetInputParameterDesc(i, &p)) || !p.SemanticName) continue;
            if (ignoresCase(p.SemanticName, "SV_VertexId") || ignoresCase(p.SemanticName, "SV_InstanceId")) continue;
            out.insert(ko::basic_string<char>(p.SemanticName) + std::to_string(p.SemanticIndex));
        }
    }
    reflection->Release();
}

}  // namespace

bool InputLayoutKey::sameBindings(const InputLayoutKey& other) const {
    return count == other.count && std::memcmp(bindings, other.bindings, count * sizeof(PackedStreamBinding)) == 0;
}

DX11Shader::DX11Shader(DX11ShaderManager* manager) : targetStates(8), manager(manager) {
    targetStates.max_load_factor(1.0f);
}

DX11Shader::~DX11Shader() {
    // Ring records of this shader's draws refer to its key and technique names.
    tdrTimestampsBuffer.keepTexts();
    for (auto& entry : targetStates) releaseTargets(entry.second);
    techniques.clear();  // the input layouts go before the effect
    if (effect) effect->Release();
}

void DX11Shader::initFromEffect(ID3DX11Effect* newEffect) {
    if (effect && effect != newEffect) {
        tdrTimestampsBuffer.keepTexts();  // ring records refer to the old effect's technique names
        effect->Release();
    }
    effect = newEffect;
    techniques.clear();
    semanticIds.clear();
    if (!effect) return;
    D3DX11_EFFECT_DESC effectDesc = {};
    effect->GetDesc(&effectDesc);
    techniques.reserve(effectDesc.Techniques);

    std::set<ko::basic_string<char>> semantics;  // ascending byte order
    for (UINT t = 0; t < effectDesc.Techniques; ++t) {
        ID3DX11EffectTechnique* technique = effect->GetTechniqueByIndex(t);
        if (!technique || !technique->IsValid()) {
            logMessage(kLogChannel, kLogFailure, "invalid technique '%u', line: %d", t, 1597);
            continue;
        }
        DX11ShaderTechnique record;
        record.technique = technique;
        technique->GetDesc(&record.desc);
        record.passes.resize(record.desc.Passes);
        const char* name = record.desc.Name ? record.desc.Name : "";
        for (UINT p = 0; p < record.desc.Passes; ++p) {
            ID3DX11EffectPass* pass = technique->GetPassByIndex(p);
            if (!pass || !pass->IsValid()) {
                logMessage(kLogChannel, kLogFailure, "invalid pass %u in technique '%s', line: %d", p, name, 1616);
                continue;
            }
            D3DX11_PASS_SHADER_DESC vs = {};
            if (FAILED(pass->GetVertexShaderDesc(&vs)) || !vs.pShaderVariable) {
                logMessage(kLogChannel, kLogFailure, "null vertex shader in technique '%s' pass %u, line: %d", name, p,
                           1624);
                continue;
            }
            D3DX11_EFFECT_SHADER_DESC shaderDesc = {};
            vs.pShaderVariable->GetShaderDesc(vs.ShaderIndex, &shaderDesc);
            if (vs.pShaderVariable->IsValid())
                addVertexInputs(shaderDesc.pBytecode, shaderDesc.BytecodeLength, name, p, semantics);
        }
        techniques.emplace_back(name, std::move(record));
    }

    semanticIds.reserve(semantics.size());
    for (const auto& s : semantics) semanticIds.push_back(std::uint32_t(manager->getSemanticId(s.c_str())));
}

render::ve_handle_s* DX11Shader::getSemanticHandle(const char* semantic) {
    const std::int32_t id = manager->getSemanticId(semantic);
    if (id < 0) return reinterpret_cast<render::ve_handle_s*>(kNoSemantic);
    for (std::size_t i = 0; i < semanticIds.size(); ++i)
        if (semanticIds[i] == std::uint32_t(id)) return reinterpret_cast<render::ve_handle_s*>(i + 1);
    logMessage(kLogChannel, kLogFailure, "semantic '%s' is not declared in shader '%s'", semantic, path.c_str());
    return reinterpret_cast<render::ve_handle_s*>(kNoSemantic);
}

render::param_handle_s* DX11Shader::getParamHandle(const char* name) {
    if (!effect || !name) return nullptr;
    ID3DX11EffectVariable* v = effect->GetVariableByName(name);
    if (!v || !v->IsValid()) v = effect->GetConstantBufferByName(name);
    if (!v || !v->IsValid()) return nullptr;
    ID3DX11EffectType* type = v->GetType();
    D3DX11_EFFECT_TYPE_DESC desc = {};
    if (!type || FAILED(type->GetDesc(&desc))) return reinterpret_cast<render::param_handle_s*>(v);
    ID3DX11EffectVariable* typed = v;
    switch (desc.Class) {
    case D3D_SVC_SCALAR: typed = v->AsScalar(); break;
    case D3D_SVC_VECTOR: typed = v->AsVector(); break;
    case D3D_SVC_MATRIX_ROWS:
    case D3D_SVC_MATRIX_COLUMNS: typed = v->AsMatrix(); break;
    case D3D_SVC_OBJECT:
        if (desc.Type == D3D_SVT_CBUFFER) typed = v->AsConstantBuffer();
        break;
    default: break;
    }
    if (!typed || !typed->IsValid()) return nullptr;
    return reinterpret_cast<render::param_handle_s*>(typed);
}

std::uint64_t DX11Shader::getTechniqueHandle(const char* name) {
    if (!name) return 0;
    for (std::size_t i = 0; i < techniques.size(); ++i)
        if (techniques[i].first == name) return i + 1;
    return 0;
}

bool DX11Shader::isValidTechnique(std::uint64_t technique) {
    return technique >= 1 && technique <= techniques.size();
}

void DX11Shader::releaseTargets(TechniqueTargetState& state) {
    if (state.savedRTV) state.savedRTV->Release();
    if (state.savedDSV) state.savedDSV->Release();
    state.savedRTV = nullptr;
    state.savedDSV = nullptr;
}

bool DX11Shader::hullOrDomainBound(ID3D11DeviceContext* context) {
    ID3D11HullShader* hs = nullptr;
    ID3D11DomainShader* ds = nullptr;
    context->HSGetShader(&hs, nullptr, nullptr);
    context->DSGetShader(&ds, nullptr, nullptr);
    const bool bound = hs || ds;
    if (hs) hs->Release();
    if (ds) ds->Release();
    return bound;
}

// The targets bound now are captured with their references and the depth target taken off; the
// endTechnique of this use puts them back. A second call before that end keeps the first capture
// (the depth target is already off).
bool DX11Shader::unbindDepthTarget(std::int32_t mode) {
    DX11Renderer* r = renderer();
    if (mode != 1 || currentTechnique == 0 || !r || !r->context) return true;
    TechniqueTargetState& state = targetStates[currentTechnique];
    if (!state.savedRTV && !state.savedDSV)
        r->context->OMGetRenderTargets(1, &state.savedRTV, &state.savedDSV);
    ID3D11RenderTargetView* rtv = state.savedRTV;
    r->context->OMSetRenderTargets(1, &rtv, nullptr);
    return true;
}

void DX11Shader::clearBindings() {
    streams.count = 0;
    indexBuffer = nullptr;
    vertexBuffers.clear();
    streamsConsumed = 0;
}

void DX11Shader::endTechnique() {
    clearBindings();
    DX11Renderer* r = renderer();
    if (r && (r->debugSkipMask & (DEBUG_SKIP_TECHNIQUE_RESTORE | DEBUG_SKIP_ALL_DRAWS)) != 0) return;
    if (currentTechnique != 0 && r && r->context) {
        ID3D11DeviceContext* context = r->context;
        auto it = targetStates.find(currentTechnique);
        if (it == targetStates.end()) {
            TechniqueTargetState fresh;
            fresh.usesHullDomain = hullOrDomainBound(context);
            fresh.hullDomainChecked = 1;
            it = targetStates.emplace(currentTechnique, fresh).first;
        } else {
            TechniqueTargetState& state = it->second;
            if (state.savedRTV || state.savedDSV) {
                r->resetSlots(ST_ALL);
                ID3D11RenderTargetView* rtv = state.savedRTV;
                context->OMSetRenderTargets(1, &rtv, state.savedDSV);
                releaseTargets(state);
            }
            if (!state.hullDomainChecked) {
                if (hullOrDomainBound(context)) state.usesHullDomain = 1;
                state.hullDomainChecked = 1;
            }
        }
        if (it->second.usesHullDomain) {
            context->HSSetShader(nullptr, nullptr, 0);
            context->DSSetShader(nullptr, nullptr, 0);
        }
        if (computeDispatched) {
            r->resetSlotsSRV(ST_COMPUTE);
            computeDispatched = 0;
        }
    }
    currentTechnique = 0;
}

std::int32_t DX11Shader::setTechnique(std::uint64_t technique) {
    currentTechnique = technique;
    if (!pRenderApi) {
        logMessage(kLogChannel, kLogFailure, "DX11Shader::setTechnique: no renderer");
        return 0;
    }
    return pRenderApi->setShader(this, technique);
}

// ---- setters --------------------------------------------------------------------------------------

void DX11Shader::setParam(render::param_handle_s* param, IVertexBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    setSrv(variable(param), static_cast<DX11VertexBuffer*>(buffer)->rawSRV);
}

void DX11Shader::setParam(render::param_handle_s* param, IIndexBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    setSrv(variable(param), static_cast<DX11IndexBuffer*>(buffer)->srv);
}

void DX11Shader::setParam(render::param_handle_s* param, IBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    auto* b = static_cast<DX11Buffer*>(buffer);
    ID3DX11EffectVariable* v = variable(param);
    if (ID3DX11EffectShaderResourceVariable* s = srvVariable(v))
        s->SetResource(b->srv);
    else if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(v))
        bindUav(u, b->uav, kKeepCounter);
}

void DX11Shader::setParam(render::param_handle_s* param, IStructuredBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    auto* b = static_cast<DX11StructuredBuffer*>(buffer);
    ID3DX11EffectVariable* v = variable(param);
    if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(v)) {
        bindUav(u, b->uav, takeCounterStart(b));
        return;
    }
    if (buffer->isCounterResetPending())
        logMessage(kLogChannel, kLogFailure, "call set param with resseted buffer");
    setSrv(v, b->srv);
}

void DX11Shader::setParam(render::param_handle_s* param, IConstantBuffer* buffer) {
    if (!param) return;
    ID3DX11EffectConstantBuffer* cb = variable(param)->AsConstantBuffer();
    if (!cb || !cb->IsValid()) return;
    cb->SetConstantBuffer(buffer ? static_cast<DX11ConstantBuffer*>(buffer)->buffer : nullptr);
}

void DX11Shader::setParamSlice(render::param_handle_s* param, ITexture* texture, std::int32_t slice) {
    if (!param || !texture) return;
    generateMips(dx11(texture));
    auto* target = dynamic_cast<DX11RenderTarget*>(dx11(texture));
    if (!target || slice < 0 || std::size_t(slice) >= target->sliceSrvs.size()) return;
    setSrv(variable(param), target->sliceSrvs[std::size_t(slice)]);
}

void DX11Shader::setParam(render::param_handle_s* param, ITexture* texture) {
    if (!param || !texture) return;
    ID3DX11EffectVariable* v = variable(param);
    if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(v))
        bindUav(u, dx11(texture)->uav, kKeepCounter);
    else
        bindTextureView(v, dx11(texture));
}

// The value setters reach the typed interface through the variable's own As* call, so a handle
// of another class makes the setter fail harmlessly instead of calling into the wrong interface.
void DX11Shader::setParam(render::param_handle_s* param, const render::float4x4& value) {
    if (param) variable(param)->AsMatrix()->SetMatrix(&value.m[0][0]);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::int2& value) {
    if (param) variable(param)->AsVector()->SetIntVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::float2& value) {
    if (param) variable(param)->AsVector()->SetFloatVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::int3& value) {
    if (param) variable(param)->AsVector()->SetIntVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::float3& value) {
    if (param) variable(param)->AsVector()->SetFloatVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::int4& value) {
    if (param) variable(param)->AsVector()->SetIntVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, const render::float4& value) {
    if (param) variable(param)->AsVector()->SetFloatVector(value.v);
}
void DX11Shader::setParam(render::param_handle_s* param, std::int32_t value) {
    if (param) variable(param)->AsScalar()->SetInt(value);
}
void DX11Shader::setParam(render::param_handle_s* param, float value) {
    if (param) variable(param)->AsScalar()->SetFloat(value);
}

void DX11Shader::setParamMip(render::param_handle_s* param, ITexture* texture, std::int32_t mip) {
    if (!param || !texture) return;
    auto* target = dynamic_cast<DX11RenderTarget*>(dx11(texture));
    if (!target || mip < 0) return;
    const auto m = std::size_t(mip);
    ID3DX11EffectVariable* v = variable(param);
    if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(v)) {
        if (m < target->mipUavs.size()) bindUav(u, target->mipUavs[m], kKeepCounter);
    } else if (m < target->mipSrvs.size()) {
        setSrv(v, target->mipSrvs[m]);
    }
}

void DX11Shader::setParamStencil(render::param_handle_s* param, ITexture* texture) {
    if (!param || !texture) return;
    dx11(texture)->touch();
    setSrv(variable(param), dx11(texture)->stencilSrv);
}

void DX11Shader::setParamSRV(render::param_handle_s* param, ITexture* texture) {
    if (!param || !texture) return;
    bindTextureView(variable(param), dx11(texture));
}

void DX11Shader::setParamSRV(render::param_handle_s* param, IStructuredBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    if (buffer->isCounterResetPending())
        logMessage(kLogChannel, kLogFailure, "call setParam() with reseted buffer");
    setSrv(variable(param), static_cast<DX11StructuredBuffer*>(buffer)->srv);
}

void DX11Shader::setParamUAV(render::param_handle_s* param, ITexture* texture) {
    if (!param || !texture) return;
    if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(variable(param)))
        bindUav(u, dx11(texture)->uav, kKeepCounter);
}

void DX11Shader::setParamUAV(render::param_handle_s* param, IStructuredBuffer* buffer) {
    if (!param || !buffer || skipsBufferParams()) return;
    auto* b = static_cast<DX11StructuredBuffer*>(buffer);
    if (ID3DX11EffectUnorderedAccessViewVariable* u = uavVariable(variable(param)))
        bindUav(u, b->uav, takeCounterStart(b));
}

void DX11Shader::setParamArray(render::param_handle_s* param, const float* values, std::int32_t count) {
    if (param && values && count > 0) variable(param)->AsScalar()->SetFloatArray(values, 0, UINT(count));
}
void DX11Shader::setParamArray(render::param_handle_s* param, const render::float4* values, std::int32_t count) {
    if (param && values && count > 0)
        variable(param)->AsVector()->SetFloatVectorArray(values[0].v, 0, UINT(count));
}
void DX11Shader::setParamArray(render::param_handle_s* param, const std::int32_t* values, std::int32_t count) {
    if (param && values && count > 0) variable(param)->AsScalar()->SetIntArray(values, 0, UINT(count));
}
void DX11Shader::setParamArray(render::param_handle_s* param, const render::float4x4* values, std::int32_t count) {
    if (param && values && count > 0)
        variable(param)->AsMatrix()->SetMatrixArray(&values[0].m[0][0], 0, UINT(count));
}

// ---- stream bindings --------------------------------------------------------------------------------

void DX11Shader::startBatchIfConsumed() {
    if (streamsConsumed) clearBindings();
}

DX11Shader::Packed DX11Shader::packBinding(render::ve_handle_s* semantic, IVertexBuffer* buffer,
                                           render::stream_handle_s* element, std::uint32_t slot,
                                           render::VERTEXSTREAMINTERPOLATION_ENUM interpolation,
                                           PackedStreamBinding& out) {
    // A semantic the shader does not read (the handle of an unknown or undeclared one) binds nothing.
    const auto handle = reinterpret_cast<std::uintptr_t>(semantic);
    if (handle == 0 || handle > semanticIds.size()) return Packed::None;
    const std::uint32_t id = semanticIds[handle - 1];
    if (id >= DX11ShaderManager::kSemanticCount) {
        logMessage(kLogChannel, kLogFailure, "bindStream: shader '%s' reads a vertex input that is no known semantic",
                   path.c_str());
        return Packed::Refused;
    }
    const auto* vb = static_cast<const DX11VertexBuffer*>(buffer);
    const auto index = reinterpret_cast<std::uintptr_t>(element);
    if (index >= vb->elementCount) {
        logMessage(kLogChannel, kLogFailure,
                   "bindStream: the vertex buffer has %u elements, element %llu asked (shader '%s')", vb->elementCount,
                   static_cast<unsigned long long>(index), path.c_str());
        return Packed::Refused;
    }
    const std::uint32_t format = vb->elementFormats[index];
    const std::uint32_t offset = vb->elementOffsets[index];
    if (format > stream_bits::kFormatMask || offset > stream_bits::kOffsetMask) {
        logMessage(kLogChannel, kLogFailure,
                   "bindStream: element %llu (format %u, offset %u) does not fit an input layout key (shader '%s')",
                   static_cast<unsigned long long>(index), format, offset, path.c_str());
        return Packed::Refused;
    }
    out = stream_bits::pack(id, format, slot, offset, interpolation == render::VSI_PER_INSTANCE);
    return Packed::Word;
}

// The input slot of `buffer` for a new binding, or kMaxVertexBuffers (with a message) when it
// would be a ninth vertex buffer of the draw.
std::uint32_t DX11Shader::slotFor(IVertexBuffer* buffer, const char* operation) const {
    for (std::size_t i = 0; i < vertexBuffers.size(); ++i)
        if (vertexBuffers[i] == buffer) return std::uint32_t(i);
    if (vertexBuffers.size() < kMaxVertexBuffers) return std::uint32_t(vertexBuffers.size());
    logMessage(kLogChannel, kLogFailure, "%s: a draw binds at most %u vertex buffers (shader '%s')", operation,
               kMaxVertexBuffers, path.c_str());
    return kMaxVertexBuffers;
}

bool DX11Shader::bindStream(render::ve_handle_s* semantic, IVertexBuffer* buffer, render::stream_handle_s* element,
                            render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) {
    startBatchIfConsumed();
    if (streams.count >= InputLayoutKey::kMaxBindings) return true;  // the 33rd is dropped
    if (!buffer) {
        logMessage(kLogChannel, kLogFailure, "bindStream: no vertex buffer (shader '%s')", path.c_str());
        return false;
    }
    // The slot is only taken once the binding is accepted, so a refused one adds no buffer.
    const std::uint32_t slot = slotFor(buffer, "bindStream");
    if (slot >= kMaxVertexBuffers) return false;
    PackedStreamBinding word = 0;
    switch (packBinding(semantic, buffer, element, slot, interpolation, word)) {
    case Packed::None: return true;
    case Packed::Refused: return false;
    case Packed::Word: break;
    }
    if (slot == vertexBuffers.size()) vertexBuffers.push_back(buffer);
    streams.bindings[streams.count++] = word;
    return true;
}

bool DX11Shader::bindStreams(IVertexBuffer* buffer, render::ve_handle_s* const* semantics,
                             render::stream_handle_s* const* elements, std::uint32_t count,
                             render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) {
    startBatchIfConsumed();
    if (count == 0) return true;
    if (std::uint64_t(streams.count) + count > InputLayoutKey::kMaxBindings) return false;
    if (!buffer || !semantics || !elements) {
        logMessage(kLogChannel, kLogFailure, "bindStreams: no vertex buffer or no handles (shader '%s')", path.c_str());
        return false;
    }
    const std::uint32_t slot = slotFor(buffer, "bindStreams");
    if (slot >= kMaxVertexBuffers) return false;
    PackedStreamBinding words[InputLayoutKey::kMaxBindings];
    std::uint32_t added = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Packed packed = packBinding(semantics[i], buffer, elements[i], slot, interpolation, words[added]);
        if (packed == Packed::Refused) return false;
        if (packed == Packed::Word) ++added;
    }
    if (added == 0) return true;
    if (slot == vertexBuffers.size()) vertexBuffers.push_back(buffer);
    std::memcpy(streams.bindings + streams.count, words, added * sizeof(PackedStreamBinding));
    streams.count += added;
    return true;
}

std::uint32_t DX11Shader::getNativeId() {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(effect));
}

void DX11Shader::dump(FILE* file) {
    char line[256];
    formatToBuffer(line, sizeof(line), "shader=%s\n", key.c_str());
    if (file) std::fprintf(file, "%s", line);
    if (!effect) return;

    ko::basic_string<char> text;
    D3DX11_EFFECT_DESC desc = {};
    effect->GetDesc(&desc);
    for (UINT g = 0; g < desc.Groups; ++g) {
        ID3DX11EffectGroup* group = effect->GetGroupByIndex(g);
        D3DX11_GROUP_DESC groupDesc = {};
        if (group) group->GetDesc(&groupDesc);
        ko::appendf(text, "  Group: %s\n", groupDesc.Name ? groupDesc.Name : "NULL");
        for (UINT t = 0; t < groupDesc.Techniques; ++t) {
            ID3DX11EffectTechnique* technique = group->GetTechniqueByIndex(t);
            D3DX11_TECHNIQUE_DESC techniqueDesc = {};
            if (technique) technique->GetDesc(&techniqueDesc);
            if (techniqueDesc.Name)
                ko::appendf(text, "    Technique: %s (OFF)\n", techniqueDesc.Name);
            else
                text += "    Technique: NULL\n";
            for (UINT p = 0; p < techniqueDesc.Passes; ++p) {
                ID3DX11EffectPass* pass = technique->GetPassByIndex(p);
                D3DX11_PASS_DESC passDesc = {};
                if (pass) pass->GetDesc(&passDesc);
                ko::appendf(text, "      Pass: %s\n", passDesc.Name ? passDesc.Name : "NULL");
            }
            ko::appendf(text, "      Total passes: %d\n", int(techniqueDesc.Passes));
        }
        ko::appendf(text, "    Total techniques: %d\n", int(groupDesc.Techniques));
    }
    ko::appendf(text, "  Total groups: %d\n", int(desc.Groups));
    if (file) std::fprintf(file, "%s", text.c_str());
}

}  // namespace RenderAPI
