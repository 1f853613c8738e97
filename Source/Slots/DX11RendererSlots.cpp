// Shader-resource slot tracking: per stage, the views bound and the number of slots covered, so
// that a new set of views rebinds only from the first slot that changes and nulls the slots a
// previous pass used beyond the new count, in the same call. The unordered-access views of the
// compute stage and the output merger follow the same count rule. The host's bindResource and
// unbindResource go to the slot binder, which owns the reserved top slots.

#include <algorithm>

#include <d3d11.h>

#include "Buffers/DX11Buffers.h"
#include "Buffers/DX11States.h"
#include "Renderer/DX11Renderer.h"
#include "Slots/DX11SlotBinder.h"
#include "Common/Log.h"

namespace RenderAPI {

namespace {

constexpr UINT kConstantBufferSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
// The most unordered-access slots any device has (feature level 11_1 and above).
constexpr UINT kUavSlots = D3D11_1_UAV_SLOT_COUNT;

// The context method that binds shader-resource views, per shader stage 0-5.
constexpr DX11Renderer::ShaderResourceSetter kStageSetters[] = {
    &ID3D11DeviceContext::VSSetShaderResources, &ID3D11DeviceContext::GSSetShaderResources,
    &ID3D11DeviceContext::HSSetShaderResources, &ID3D11DeviceContext::DSSetShaderResources,
    &ID3D11DeviceContext::PSSetShaderResources, &ID3D11DeviceContext::CSSetShaderResources,
};
constexpr UINT kShaderStages = sizeof(kStageSetters) / sizeof(kStageSetters[0]);

// The order in which the resets visit the shader stages, and null the constant buffers.
constexpr enShaderType kResetOrder[] = {ST_COMPUTE, ST_VERTEX, ST_PIXEL, ST_GEOMETRY, ST_HULL, ST_DOMAIN};
static_assert(kResetOrder[0] == ST_COMPUTE && kResetOrder[1] == ST_VERTEX && kResetOrder[2] == ST_PIXEL &&
                  kResetOrder[3] == ST_GEOMETRY && kResetOrder[4] == ST_HULL && kResetOrder[5] == ST_DOMAIN,
              "nullConstantBuffers calls the stages in this order");

// Null buffers for every constant-buffer slot, made once: a reset runs at every frame-buffer change.
constexpr ID3D11Buffer* kNoConstantBuffers[kConstantBufferSlots] = {};

// Nulls constant-buffer slots 0 to count - 1 on every stage, in kResetOrder's order. Six direct
// calls rather than one call site through a table of member pointers: each site always reaches
// the same method, which the processor predicts, where a shared site taking six targets in turn
// it often does not.
void nullConstantBuffers(ID3D11DeviceContext* context, UINT count) {
    context->CSSetConstantBuffers(0, count, kNoConstantBuffers);
    context->VSSetConstantBuffers(0, count, kNoConstantBuffers);
    context->PSSetConstantBuffers(0, count, kNoConstantBuffers);
    context->GSSetConstantBuffers(0, count, kNoConstantBuffers);
    context->HSSetConstantBuffers(0, count, kNoConstantBuffers);
    context->DSSetConstantBuffers(0, count, kNoConstantBuffers);
}

// The unordered-access arguments of a count-rule call: the caller's first `count` entries, then
// null views and initial counts of -1 (keep the hidden counter) up to `total`. Callers may size
// their arrays by their own count; this never reads past it.
struct PaddedUavs {
    ID3D11UnorderedAccessView* views[kUavSlots] = {};
    UINT initialCounts[kUavSlots];
    const UINT* counts = nullptr;

    PaddedUavs(UINT count, UINT total, ID3D11UnorderedAccessView* const* callerViews, const UINT* callerCounts) {
        if (callerViews) std::copy(callerViews, callerViews + count, views);
        if (callerCounts) {
            std::copy(callerCounts, callerCounts + count, initialCounts);
            std::fill(initialCounts + count, initialCounts + total, UINT(-1));
            counts = initialCounts;
        }
    }
};

// The unordered-access slots of the device: 64 from feature level 11_1, 8 below. The context
// drops a whole call that reaches past them (the output merger's render targets with it), so a
// count the tracking kept beyond them would make every later reset a dropped call too.
UINT uavSlotCount(ID3D11Device* device) {
    return device && device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_11_1 ? kUavSlots
                                                                         : UINT(D3D11_PS_CS_UAV_REGISTER_COUNT);
}

// Clamps a caller's count of unordered-access views to the device's slots, with a message. A
// start slot past the slots is refused: false, with a message.
bool checkedUavCount(const char* where, UINT slots, UINT startSlot, UINT& count) {
    if (startSlot >= slots) {
        logMessage(kLogChannel, kLogFailure, "%s: start slot %u lies past the %u unordered-access slots; refused",
                   where, startSlot, slots);
        return false;
    }
    if (count <= slots - startSlot) return true;
    logMessage(kLogChannel, kLogFailure, "%s: %u unordered-access views from slot %u exceed the %u slots; "
               "only those that fit are bound", where, count, startSlot, slots);
    count = slots - startSlot;
    return true;
}

// The bound end after a call that bound `count` views from `startSlot` and nulled the slots up
// to `coveredEnd`: views of earlier calls below the start slot or past the covered end stay.
UINT nextUavBoundEnd(UINT previousEnd, UINT startSlot, UINT count, UINT coveredEnd) {
    const UINT end = count > 0 ? startSlot + count : 0;
    const bool earlierViewsStay = previousEnd > coveredEnd || (startSlot > 0 && previousEnd > 0);
    return earlierViewsStay ? std::max(end, previousEnd) : end;
}

}  // namespace

void DX11Renderer::applyShaderResources(enShaderType stage, ShaderResourceSetter setter, UINT count,
                                        ID3D11ShaderResourceView* const* views) {
    ID3D11ShaderResourceView** cache = boundSRV[stage];
    const UINT total = std::max(count, boundCount[stage]);
    UINT first = 0;
    for (UINT i = 0; i < total; ++i) {
        ID3D11ShaderResourceView* const view = (i < count && views) ? views[i] : nullptr;
        if (i == first && i < count && cache[i] == view) first = i + 1;
        cache[i] = view;
    }
    boundCount[stage] = count;
    if (total > first) (context->*setter)(first, total - first, cache + first);
}

void DX11Renderer::setShaderResources(enShaderType stage, ShaderResourceSetter setter, UINT /*startSlot*/, UINT count,
                                      ID3D11ShaderResourceView* const* views) {
    // The views are those of slots 0 to count - 1: the tracking describes slots from 0, so the
    // start slot the context method would take is not used.
    if (stage >= kShaderStages || !setter) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setShaderResources(): stage %u is not a shader stage",
                   static_cast<unsigned>(stage));
        return;
    }
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setShaderResources() called without a device");
        return;
    }
    if (count > static_cast<UINT>(kTrackedSlots)) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::setShaderResources(): %u views on stage %u exceed the %d slots; "
                   "the views beyond slot %d are not bound", count, static_cast<unsigned>(stage), kTrackedSlots,
                   kTrackedSlots - 1);
        count = kTrackedSlots;
    }
    if (count > 0 && !views) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setShaderResources(): %u views given without an array",
                   count);
        return;
    }
    applyShaderResources(stage, setter, count, views);
}

void DX11Renderer::setCSUnorderedAccessViews(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                             const UINT* initialCounts) {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setCSUnorderedAccessViews() called without a device");
        return;
    }
    const UINT slots = uavSlotCount(device);
    if (!checkedUavCount("DX11Renderer::setCSUnorderedAccessViews()", slots, startSlot, count)) return;
    if (count > 0 && !views) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::setCSUnorderedAccessViews(): %u views given without an array", count);
        return;
    }
    const UINT total = std::min(std::max(count, boundCount[ST_COMPUTE_UAV]), slots - startSlot);
    boundCount[ST_COMPUTE_UAV] = count;
    const UINT previousEnd = uavBoundEnd[0];
    uavBoundEnd[0] = nextUavBoundEnd(previousEnd, startSlot, count, startSlot + total);
    uavBoundStart[0] = previousEnd > 0 ? std::min(uavBoundStart[0], startSlot) : startSlot;
    if (total == 0) return;
    const PaddedUavs padded(count, total, views, initialCounts);
    context->CSSetUnorderedAccessViews(startSlot, total, padded.views, padded.counts);
}

// With no unordered-access views now and none before, nothing is called: the render targets
// given are not bound either. D3D11_KEEP_UNORDERED_ACCESS_VIEWS binds the render targets and
// keeps the unordered-access views bound, and with them their count.
void DX11Renderer::setOMRenderTargetsAndUnorderedAccessViews(UINT numViews,
                                                             ID3D11RenderTargetView* const* renderTargets,
                                                             ID3D11DepthStencilView* depthStencil, UINT uavStartSlot,
                                                             UINT uavCount, ID3D11UnorderedAccessView* const* uavs,
                                                             const UINT* initialCounts) {
    if (!context) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::setOMRenderTargetsAndUnorderedAccessViews() called without a device");
        return;
    }
    if (uavCount == D3D11_KEEP_UNORDERED_ACCESS_VIEWS) {
        context->OMSetRenderTargetsAndUnorderedAccessViews(numViews, renderTargets, depthStencil, uavStartSlot,
                                                           uavCount, nullptr, nullptr);
        return;
    }
    const UINT slots = uavSlotCount(device);
    if (!checkedUavCount("DX11Renderer::setOMRenderTargetsAndUnorderedAccessViews()", slots, uavStartSlot,
                         uavCount)) {
        return;
    }
    if (uavCount > 0 && !uavs) {
        logMessage(kLogChannel, kLogFailure,
                   "DX11Renderer::setOMRenderTargetsAndUnorderedAccessViews(): %u views given without an array",
                   uavCount);
        return;
    }
    const UINT total = std::min(std::max(uavCount, boundCount[ST_OUTPUT_UAV]), slots - uavStartSlot);
    boundCount[ST_OUTPUT_UAV] = uavCount;
    if (uavCount > 0) uavBoundStart[1] = uavStartSlot;
    uavBoundEnd[1] = nextUavBoundEnd(uavBoundEnd[1], uavStartSlot, uavCount, uavStartSlot + total);
    if (total == 0) return;
    const PaddedUavs padded(uavCount, total, uavs, initialCounts);
    context->OMSetRenderTargetsAndUnorderedAccessViews(numViews, renderTargets, depthStencil, uavStartSlot, total,
                                                       padded.views, padded.counts);
}

// Covers, in one call, the new range and every slot from the lowest to the highest that may hold
// an earlier view: the count alone would miss views an earlier range left above it, and a count
// taken from the new start slot could reach past the device's slots, which drops the whole call.
void DX11Renderer::applyComputeUavs(UINT startSlot, UINT count, ID3D11UnorderedAccessView* const* views,
                                    const UINT* initialCounts) {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::applyComputeUavs() called without a device");
        return;
    }
    const UINT slots = uavSlotCount(device);
    if (count == 0) startSlot = 0;
    if (count > 0 && !checkedUavCount("DX11Renderer::applyComputeUavs()", slots, startSlot, count)) return;
    if (count > 0 && !views) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::applyComputeUavs(): %u views given without an array",
                   count);
        return;
    }
    // After a reset the count stays while the bound end goes: the counted slots lie from 0.
    const UINT previousEnd = std::min(std::max(boundCount[ST_COMPUTE_UAV], uavBoundEnd[0]), slots);
    const UINT previousStart = uavBoundEnd[0] > 0 ? uavBoundStart[0] : 0;
    const UINT newEnd = count > 0 ? startSlot + count : 0;
    UINT first = count > 0 ? startSlot : previousStart;
    if (previousEnd > 0) first = std::min(first, previousStart);
    const UINT last = std::max(newEnd, previousEnd);
    boundCount[ST_COMPUTE_UAV] = count;
    uavBoundEnd[0] = newEnd;
    uavBoundStart[0] = count > 0 ? startSlot : 0;
    if (last <= first) return;
    ID3D11UnorderedAccessView* slotViews[kUavSlots] = {};
    UINT slotCounts[kUavSlots];
    std::fill(slotCounts, slotCounts + kUavSlots, UINT(-1));
    for (UINT j = 0; j < count; ++j) {
        slotViews[startSlot - first + j] = views[j];
        if (initialCounts) slotCounts[startSlot - first + j] = initialCounts[j];
    }
    context->CSSetUnorderedAccessViews(first, last - first, slotViews, initialCounts ? slotCounts : nullptr);
}

void DX11Renderer::clearOutputUavs() {
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::clearOutputUavs() called without a device");
        return;
    }
    const UINT slots = uavSlotCount(device);
    const UINT start = std::min(uavBoundStart[1], slots);
    const UINT end = std::min(std::max(start + boundCount[ST_OUTPUT_UAV], uavBoundEnd[1]), slots);
    boundCount[ST_OUTPUT_UAV] = 0;
    uavBoundEnd[1] = 0;
    if (end <= start) return;
    ID3D11UnorderedAccessView* const none[kUavSlots] = {};
    const UINT zeros[kUavSlots] = {};
    context->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr,
                                                       start, end - start, none, zeros);
}

// From slot 0 up to the bound end or the count, whichever reaches further; afterwards no slot
// holds an earlier view, and the count stays as it was.
void DX11Renderer::unbindComputeUavs() {
    const UINT end = std::max(boundCount[ST_COMPUTE_UAV], uavBoundEnd[0]);
    if (end == 0) return;
    ID3D11UnorderedAccessView* const none[kUavSlots] = {};
    context->CSSetUnorderedAccessViews(0, end, none, nullptr);
    uavBoundEnd[0] = 0;
}

void DX11Renderer::unbindOutputUavs() {
    const UINT end = std::max(boundCount[ST_OUTPUT_UAV], uavBoundEnd[1]);
    if (end == 0) return;
    ID3D11UnorderedAccessView* const none[kUavSlots] = {};
    context->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr,
                                                       0, end, none, nullptr);
    uavBoundEnd[1] = 0;
}

void DX11Renderer::resetSlots(enShaderType stage) {
    if (stage > ST_ALL) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::resetSlots(): %u is not a stage",
                   static_cast<unsigned>(stage));
        return;
    }
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::resetSlots() called without a device");
        return;
    }
    beginDebugEvent(L"renderer:resetSlots()");
    // The counts stay as they were: the tracked slots hold null afterwards.
    if (stage == ST_COMPUTE_UAV || stage == ST_ALL) unbindComputeUavs();
    if (stage == ST_OUTPUT_UAV || stage == ST_ALL) unbindOutputUavs();
    for (const enShaderType shader : kResetOrder) {
        // A stage with no tracked views has nothing to null (applyShaderResources would make no call).
        if ((stage == shader || stage == ST_ALL) && boundCount[shader] != 0) {
            applyShaderResources(shader, kStageSetters[shader], boundCount[shader], nullptr);
        }
    }
    // Every stage's constant buffers below the slot binder's reserved pool, whatever the stage.
    const UINT reservedFirst = slotBinder ? slotBinder->cbPoolFirst : kConstantBufferSlots;
    if (reservedFirst > 0) nullConstantBuffers(context, reservedFirst);
    endDebugEvent();
}

void DX11Renderer::resetSlotsSRV(enShaderType stage) {
    if (stage != ST_COMPUTE && stage != ST_ALL) return;
    if (!context) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::resetSlotsSRV() called without a device");
        return;
    }
    unbindComputeUavs();
    applyShaderResources(ST_COMPUTE, kStageSetters[ST_COMPUTE], boundCount[ST_COMPUTE], nullptr);
}

UINT DX11Renderer::getShaderResourcesCount(enShaderType stage) {
    return stage < static_cast<enShaderType>(kStageCount) ? boundCount[stage] : 0;
}

// ---- the host's reserved-slot bindings, through the slot binder ---------------------------------

void DX11Renderer::setupSlotBinder(int common, int constantBuffer, int sampler) {
    if (!slotBinder) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::setupSlotBinder() called without a device");
        return;
    }
    slotBinder->setup(common, constantBuffer, sampler);
}

void DX11Renderer::bindResource(std::uint32_t slot, const ISamplerState* sampler) {
    if (!slotBinder || !sampler) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::bindResource(): %s at sampler slot %u ignored",
                   slotBinder ? "null sampler state" : "no device", slot);
        return;
    }
    ID3D11SamplerState* const state = static_cast<const DX11SamplerState*>(sampler)->state;
    slotBinder->bindSampler(context, slot, sampler, &state);
}

void DX11Renderer::bindResource(std::uint32_t slot, ITexture* texture) {
    if (!slotBinder) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::bindResource(): no device, texture slot %u ignored", slot);
        return;
    }
    slotBinder->bindTexture(slot, texture);
}

void DX11Renderer::bindResource(std::uint32_t slot, const IConstantBuffer* buffer) {
    if (!slotBinder || !buffer) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::bindResource(): %s at constant-buffer slot %u ignored",
                   slotBinder ? "null constant buffer" : "no device", slot);
        return;
    }
    ID3D11Buffer* const d3dBuffer = static_cast<const DX11ConstantBuffer*>(buffer)->buffer;
    slotBinder->bindConstantBuffer(context, slot, buffer, &d3dBuffer);
}

void DX11Renderer::bindResource(std::uint32_t slot, const IStructuredBuffer* buffer) {
    if (!slotBinder || !buffer) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::bindResource(): %s at shader-resource slot %u ignored",
                   slotBinder ? "null structured buffer" : "no device", slot);
        return;
    }
    ID3D11ShaderResourceView* const view = static_cast<const DX11StructuredBuffer*>(buffer)->srv;
    slotBinder->bindShaderResource(context, slot, buffer, &view);
}

void DX11Renderer::unbindResource(std::uint32_t slot, render::RESOURCE_TYPE_ENUM type) {
    if (!slotBinder) {
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::unbindResource() called without a device");
        return;
    }
    switch (type) {
    case render::RESOURCE_CONSTANT_BUFFER: {
        ID3D11Buffer* const none = nullptr;
        slotBinder->bindConstantBuffer(context, slot, nullptr, &none);
        break;
    }
    case render::RESOURCE_SHADER_RESOURCE:
        slotBinder->unbindShaderResource(slot);
        break;
    case render::RESOURCE_SAMPLER: {
        ID3D11SamplerState* const none = nullptr;
        slotBinder->bindSampler(context, slot, nullptr, &none);
        break;
    }
    default:
        logMessage(kLogChannel, kLogFailure, "DX11Renderer::unbindResource(): %d is not a resource type",
                   static_cast<int>(type));
        break;
    }
}

}  // namespace RenderAPI
