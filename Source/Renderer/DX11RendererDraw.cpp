// Draw and compute submission: setShader selects a shader and technique, bindStream and
// setIndices collect the next draw's vertex streams and index buffer in the shader object, and
// each draw or dispatch applies one effect pass and issues one Direct3D call, framed by two
// records of the GPU command ring and the device-removal checks, then counted.

#include "Buffers/DX11Buffer.h"
#include "Buffers/DX11IndexBuffer.h"
#include "Buffers/DX11StructuredBuffer.h"
#include "Buffers/DX11VertexBuffer.h"
#include "Common/Log.h"
#include "Frame/TdrCommands.h"
#include "Renderer/DX11Renderer.h"
#include "Renderer/RendererGlobals.h"
#include "Shaders/DX11Shader.h"
#include "Shaders/DX11ShaderManager.h"

namespace RenderAPI {
namespace {

// Source lines the invalid-pass message names, one per operation (the log's readers know them).
constexpr int kDrawLine = 1812;
constexpr int kDrawIndirectLine = 2148;
constexpr int kDrawStructuredIndirectLine = 2009;
constexpr int kComputeLine = 2296;
constexpr int kComputeIndirectLine = 2359;

// Topology and the vertex (or index) count and start location of `draw`. `set` is false for a
// type that leaves the topology of the previous draw (its count and start are 0).
struct DrawShape {
    bool set = false;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    UINT count = 0;
    UINT start = 0;
};

DrawShape drawShape(int type, int first, int count) {
    const auto n = UINT(count);
    const auto f = UINT(first);
    const bool some = count > 0;
    const UINT startOrZero = first > 0 ? f : 0;
    switch (type) {
    case 1: return {true, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, n, f};
    case 2: return {true, D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2 * n, 2 * f};
    case 3: return {true, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, some ? n + 1 : 0, startOrZero};
    case 4: return {true, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3 * n, 3 * f};
    case 5: return {true, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, some ? n + 2 : 0, startOrZero};
    case 19: return {true, D3D11_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST, n, f};
    case 20: return {true, D3D11_PRIMITIVE_TOPOLOGY_2_CONTROL_POINT_PATCHLIST, some ? 2 * n : 0, first > 0 ? 2 * f : 0};
    case 21: return {true, D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, some ? 3 * n : 0, first > 0 ? 3 * f : 0};
    case 22: return {true, D3D11_PRIMITIVE_TOPOLOGY_4_CONTROL_POINT_PATCHLIST, some ? 4 * n : 0, first > 0 ? 4 * f : 0};
    default: return {};
    }
}

// The topology the indirect draws set: types 1-5 and, for the typed argument buffer, 19 and 22.
void setIndirectTopology(ID3D11DeviceContext* context, int type, bool withPatchLists) {
    const bool listed = (type >= 1 && type <= 5) || (withPatchLists && (type == 19 || type == 22));
    if (listed) context->IASetPrimitiveTopology(drawShape(type, 0, 0).topology);
}

DX11Shader* shaderOf(IShader* shader) { return shader ? static_cast<DX11Shader*>(shader->getImpl()) : nullptr; }

// The index buffer of the next draw on the input assembler; whether there is one.
bool bindIndexBuffer(ID3D11DeviceContext* context, DX11Shader* shader) {
    auto* indices = static_cast<DX11IndexBuffer*>(shader->indexBuffer);
    if (!indices) return false;
    const DXGI_FORMAT format = indices->getIndexSize() == 4 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT;
    context->IASetIndexBuffer(indices->buffer, format, 0);
    return true;
}

// The shader, technique and pass of a draw or dispatch that passed the common start checks.
struct DrawTarget {
    DX11Shader* shader = nullptr;
    DX11ShaderTechnique* technique = nullptr;
    ID3DX11EffectPass* pass = nullptr;
    int passIndex = 0;
};

// The common start of every draw and dispatch: a technique selected, debug bit 16 clear, a shader
// with techniques, the selected handle inside them and a valid pass. A missing shader, a handle
// past the technique list and an invalid pass are logged; the rest are silent.
bool startCall(DX11Renderer& r, int pass, int line, DrawTarget& out) {
    if (r.currentTechnique == 0) return false;
    if ((r.debugSkipMask & DEBUG_SKIP_ALL_DRAWS) != 0) return false;
    if (!r.context) {
        logMessage(kLogChannel, kLogFailure, "draw or dispatch without a device, line:%d", line);
        return false;
    }
    DX11Shader* shader = shaderOf(r.currentShader);
    if (!shader) {
        logMessage(kLogChannel, kLogFailure, "draw or dispatch with technique %llu selected but no shader, line:%d",
                   static_cast<unsigned long long>(r.currentTechnique), line);
        return false;
    }
    if (shader->techniques.empty()) return false;
    if (r.currentTechnique > shader->techniques.size()) {
        logMessage(kLogChannel, kLogFailure, "technique handle %llu past the %u techniques of shader '%s', line:%d",
                   static_cast<unsigned long long>(r.currentTechnique), unsigned(shader->techniques.size()),
                   shader->key.c_str(), line);
        return false;
    }
    DX11ShaderTechnique& technique = shader->techniques[r.currentTechnique - 1].second;
    ID3DX11EffectPass* p = technique.technique && pass >= 0 ? technique.technique->GetPassByIndex(UINT(pass)) : nullptr;
    if (!p || !p->IsValid()) {
        logMessage(kLogChannel, kLogFailure, "invalid technique pass, line:%d", line);
        return false;
    }
    out.shader = shader;
    out.technique = &technique;
    out.pass = p;
    out.passIndex = pass;
    return true;
}

// One Direct3D draw or dispatch between two ring records (call start, then call end), each
// preceded by the removal check, then the retire step. The records refer to the shader's key and
// technique name without copying them: the shader has the ring keep them before they go.
template <class Call>
void recordedCall(const DrawTarget& t, TdrCommandType type, std::initializer_list<TdrCommandArg> args,
                  ID3D11Device* device, ID3D11DeviceContext* context, Call&& call) {
    const TdrStableText name{t.shader->key.c_str()};
    const TdrStableText technique{t.technique->desc.Name ? t.technique->desc.Name : ""};
    checkDeviceRemoved(tdrTimestampsBuffer, deviceRemovedEvent);
    recordTdrCommand(tdrTimestampsBuffer, type, name, args, technique, t.passIndex, true, device, context);
    call();
    checkDeviceRemoved(tdrTimestampsBuffer, deviceRemovedEvent);
    recordTdrCommand(tdrTimestampsBuffer, type, name, args, technique, t.passIndex, false, device, context);
    retireFinishedTdrCommands(tdrTimestampsBuffer, context);
}

}  // namespace

bool DX11Renderer::bindStream(IShader* shader, render::ve_handle_s* semantic, IVertexBuffer* buffer,
                              render::stream_handle_s* element, render::VERTEXSTREAMINTERPOLATION_ENUM interpolation) {
    if (!shader) {
        logMessage(kLogChannel, kLogFailure, "bindStream: no shader");
        return false;
    }
    return shader->bindStream(semantic, buffer, element, interpolation);
}

bool DX11Renderer::setIndices(IShader* shader, IIndexBuffer* indices) {
    DX11Shader* s = shaderOf(shader);
    if (!s) {
        logMessage(kLogChannel, kLogFailure, "setIndices: no shader");
        return false;
    }
    if (s->streamsConsumed) {
        s->vertexBuffers.clear();
        s->streams.count = 0;
        s->streamsConsumed = 0;
    }
    s->indexBuffer = indices;
    return true;
}

int DX11Renderer::setShader(IShader* shader, std::uint64_t technique) {
    currentShader = shader;
    currentTechnique = technique;
    if (technique == 0) return 0;
    DX11Shader* s = shaderOf(shader);
    if (!s) {
        logMessage(kLogChannel, kLogFailure, "setShader: technique %llu of no shader",
                   static_cast<unsigned long long>(technique));
        return 0;
    }
    if (s->techniques.empty()) return 0;
    if (technique > s->techniques.size()) {
        logMessage(kLogChannel, kLogFailure, "setShader: technique handle %llu past the %u techniques of shader '%s'",
                   static_cast<unsigned long long>(technique), unsigned(s->techniques.size()), s->key.c_str());
        return 0;
    }
    return int(s->techniques[technique - 1].second.desc.Passes);
}

void DX11Renderer::setVertexBuffers(DX11Shader* shader, DX11ShaderTechnique& technique, int pass) {
    shader->streamsConsumed = 1;
    if ((debugSkipMask & DEBUG_SKIP_VERTEX_BUFFERS) != 0) return;
    if (shader->vertexBuffers.empty()) {
        context->IASetInputLayout(nullptr);
        return;
    }
    if (shaderManager && shaderManager->getInputLayout(technique, shader->streams, pass) && pass >= 0 &&
        std::size_t(pass) < technique.passes.size()) {
        context->IASetInputLayout(technique.passes[std::size_t(pass)].current.layout.get());
    }
    std::size_t count = shader->vertexBuffers.size();
    if (count > DX11Shader::kMaxVertexBuffers) {
        logMessage(kLogChannel, kLogFailure,
                   "setVertexBuffers: shader '%s' has %u vertex buffers, only the first %u are bound",
                   shader->key.c_str(), unsigned(count), unsigned(DX11Shader::kMaxVertexBuffers));
        count = DX11Shader::kMaxVertexBuffers;
    }
    ID3D11Buffer* buffers[DX11Shader::kMaxVertexBuffers] = {};
    UINT strides[DX11Shader::kMaxVertexBuffers] = {};
    UINT offsets[DX11Shader::kMaxVertexBuffers] = {};
    for (std::size_t i = 0; i < count; ++i) {
        auto* vb = static_cast<DX11VertexBuffer*>(shader->vertexBuffers[i]);
        buffers[i] = vb ? vb->buffer : nullptr;
        strides[i] = vb ? vb->stride : 0;
    }
    context->IASetVertexBuffers(0, UINT(count), buffers, strides, offsets);
}

void DX11Renderer::draw(int pass, IShader*, render::PRIMTYPE_ENUM type, int first, int count, int instances,
                        const char*) {
    if (currentTechnique == 0 || count == 0) return;
    if (count < 0 || first < 0 || instances < 0) {
        logMessage(kLogChannel, kLogFailure, "draw: negative count %d, first %d or instances %d, nothing drawn", count,
                   first, instances);
        return;
    }
    DrawTarget t;
    if (!startCall(*this, pass, kDrawLine, t)) return;
    setVertexBuffers(t.shader, *t.technique, pass);
    const DrawShape shape = drawShape(int(type), first, count);
    if (shape.set) context->IASetPrimitiveTopology(shape.topology);
    if ((debugSkipMask & DEBUG_SKIP_APPLY) != 0) return;
    t.pass->Apply(0, context, drawApplyFlags);
    const bool indexed = bindIndexBuffer(context, t.shader);
    if ((debugSkipMask & DEBUG_SKIP_DRAW_CALLS) == 0) {
        const UINT c = shape.count;
        const UINT s = shape.start;
        const auto n = UINT(instances);
        if (instances == 0 && indexed) {
            recordedCall(t, TdrCommandType::DrawIndexed, {tdrValue(c), tdrValue(s), tdrValue(0)}, device, context, [&] { context->DrawIndexed(c, s, 0); });
        } else if (instances == 0) {
            recordedCall(t, TdrCommandType::Draw, {tdrValue(c), tdrValue(s)}, device, context, [&] { context->Draw(c, s); });
        } else if (indexed) {
            recordedCall(t, TdrCommandType::DrawIndexedInstanced, {tdrValue(c), tdrValue(n), tdrValue(s), tdrValue(0), tdrValue(0)}, device, context, [&] { context->DrawIndexedInstanced(c, n, s, 0, 0); });
        } else {
            recordedCall(t, TdrCommandType::DrawInstanced, {tdrValue(c), tdrValue(n), tdrValue(s), tdrValue(0)}, device, context, [&] { context->DrawInstanced(c, n, s, 0); });
        }
    }
    statistics.countDraw(instances != 0 ? std::int64_t(count) * instances : std::int64_t(count));
}

void DX11Renderer::drawInstanced(int pass, IShader*, render::PRIMTYPE_ENUM type, int, int count, IBuffer* args,
                                 int offset, const char*) {
    auto* arguments = static_cast<DX11Buffer*>(args);
    if (!arguments || offset < 0) {
        logMessage(kLogChannel, kLogFailure, "drawInstanced: %s, nothing drawn",
                   arguments ? "negative argument offset" : "no argument buffer");
        return;
    }
    const UINT byteOffset = 4 * UINT(offset);
    if (pass < 0) {
        // The argument buffer alone says what to draw: no shader work, records or statistics.
        if (!context) {
            logMessage(kLogChannel, kLogFailure, "drawInstanced: no device, nothing drawn");
        } else if ((debugSkipMask & DEBUG_SKIP_DRAW_CALLS) == 0) {
            context->DrawIndexedInstancedIndirect(arguments->buffer, byteOffset);
        }
        return;
    }
    drawIndirect({pass, count, int(type), true, kDrawIndirectLine, arguments->buffer, byteOffset, arguments,
                  arguments->getSize(), byteOffset});
}

void DX11Renderer::drawInstanced(int pass, IShader*, render::PRIMTYPE_ENUM type, int, int count,
                                 IStructuredBuffer* args, const char*) {
    auto* arguments = static_cast<DX11StructuredBuffer*>(args);
    if (!arguments) {
        logMessage(kLogChannel, kLogFailure, "drawInstanced: no argument buffer, nothing drawn");
        return;
    }
    if (pass < 0) {
        if (!context) {
            logMessage(kLogChannel, kLogFailure, "drawInstanced: no device, nothing drawn");
            return;
        }
        context->DrawIndexedInstancedIndirect(arguments->buffer, 0);
        return;
    }
    drawIndirect({pass, count, int(type), false, kDrawStructuredIndirectLine, arguments->buffer, 0, arguments,
                  arguments->getSize(), arguments->getStride()});
}

void DX11Renderer::drawIndirect(const IndirectDraw& d) {
    if (currentTechnique == 0 || d.count == 0) return;
    if (d.count < 0) {
        logMessage(kLogChannel, kLogFailure, "drawInstanced: negative count %d, nothing drawn", d.count);
        return;
    }
    DrawTarget t;
    if (!startCall(*this, d.pass, d.line, t)) return;
    setVertexBuffers(t.shader, *t.technique, d.pass);
    setIndirectTopology(context, d.type, d.patchLists);
    if ((debugSkipMask & DEBUG_SKIP_APPLY) != 0) return;
    t.pass->Apply(0, context, drawApplyFlags);
    const bool indexed = bindIndexBuffer(context, t.shader);
    if ((debugSkipMask & DEBUG_SKIP_DRAW_CALLS) == 0) {
        const std::initializer_list<TdrCommandArg> recorded = {tdrPointer(d.argumentObject), tdrValue(d.argumentSize),
                                                               tdrValue(d.thirdRecorded)};
        if (indexed) {
            recordedCall(t, TdrCommandType::DrawIndexedInstancedIndirect, recorded, device, context,
                         [&] { context->DrawIndexedInstancedIndirect(d.buffer, d.byteOffset); });
        } else {
            recordedCall(t, TdrCommandType::DrawInstancedIndirect, recorded, device, context,
                         [&] { context->DrawInstancedIndirect(d.buffer, d.byteOffset); });
        }
    }
    statistics.countDraw(0);  // the argument buffer holds the counts: no polygons
}

void DX11Renderer::compute(IShader* shader, int x, int y, int z) { compute(0, shader, x, y, z); }

void DX11Renderer::compute(int pass, IShader*, int x, int y, int z) {
    DrawTarget t;
    if (!startCall(*this, pass, kComputeLine, t)) return;
    if ((debugSkipMask & DEBUG_SKIP_APPLY) != 0) return;
    t.pass->Apply(0, context, computeApplyFlags);
    if ((debugSkipMask & DEBUG_SKIP_DISPATCH) == 0) {
        recordedCall(t, TdrCommandType::Dispatch, {tdrValue(x), tdrValue(y), tdrValue(z)}, device, context, [&] { context->Dispatch(UINT(x), UINT(y), UINT(z)); });
    }
    t.shader->streamsConsumed = 1;
    t.shader->computeDispatched = 1;
    statistics.countDispatch();
}

void DX11Renderer::computeIndirect(IShader*, IBuffer* args, std::uint32_t offset) {
    auto* arguments = static_cast<DX11Buffer*>(args);
    if (!arguments) {
        logMessage(kLogChannel, kLogFailure, "computeIndirect: no argument buffer, nothing dispatched");
        return;
    }
    DrawTarget t;
    if (!startCall(*this, 0, kComputeIndirectLine, t)) return;
    t.pass->Apply(0, context, computeApplyFlags);
    if ((debugSkipMask & DEBUG_SKIP_DISPATCH) == 0) {
        recordedCall(t, TdrCommandType::DispatchIndirect, {tdrPointer(arguments), tdrValue(arguments->getSize()),
                                                                  tdrValue(arguments->getElementSize()), tdrValue(offset)}, device, context, [&] { context->DispatchIndirect(arguments->buffer, offset); });
    }
    t.shader->streamsConsumed = 1;
    t.shader->computeDispatched = 1;
    statistics.countDispatch();
}

}  // namespace RenderAPI
