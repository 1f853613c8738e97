#include "Textures/DX11TextureArrayFromFileInternalImpl.h"

#include "Common/Log.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "Textures/TextureLoadSignal.h"
#include "ko/tasks.h"

namespace RenderAPI {

DX11TextureArrayFromFileInternalImpl::DX11TextureArrayFromFileInternalImpl(
    const ko::vector<ko::basic_string<char>>& names)
    : sliceIndexByName(8), fileNames(names) {
    sliceIndexByName.max_load_factor(1.0f);
    sliceIndexByName.reserve(names.size());
    sliceNames.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        ko::basic_string<char> lower = ko::toLower(names[i]);
        if (lower.find("default") != ko::basic_string<char>::npos) defaultSlice = static_cast<std::uint32_t>(i);
        // A later duplicate takes the name over.
        sliceIndexByName[lower] = static_cast<std::uint32_t>(i);
        sliceNames.push_back(std::move(lower));
    }
}

void DX11TextureArrayFromFileInternalImpl::waitLoaded() {
    TextureLoadSignal::waitUntil([this] {
        const std::uint32_t now = getState();
        return now == TEXTURE_STATE_READY || now == TEXTURE_STATE_FAILED;
    });
}

void DX11TextureArrayFromFileInternalImpl::finishLoad(bool ok) {
    state.store(ok ? TEXTURE_STATE_READY : TEXTURE_STATE_FAILED, std::memory_order_release);
    TextureLoadSignal::stepEnded();  // touches nothing of this implementation
}

TextureSize DX11TextureArrayFromFileInternalImpl::getSize() {
    if (!owner) return TextureSize{};
    return TextureSize{static_cast<std::uint16_t>(owner->desc.width), static_cast<std::uint16_t>(owner->desc.height),
                       static_cast<std::uint16_t>(sliceNames.size())};
}

bool DX11TextureArrayFromFileInternalImpl::lock(void** data, const osg::Vec4i*, std::uint32_t, std::uint32_t,
                                                std::uint32_t*, std::uint32_t*) {
    if (data) *data = nullptr;
    logMessage(kLogChannel, kLogFailure, "lock of texture '%s' refused: a texture array from files is immutable",
               owner ? owner->desc.name.c_str() : "");
    return false;
}

bool DX11TextureArrayFromFileInternalImpl::reloadWithParams(const TextureLoadParams&) {
    waitLoaded();
    DX11TextureManager* manager = owner ? owner->manager : nullptr;
    if (!manager) {
        logMessage(kLogChannel, kLogFailure, "Can't reload texture array '%s': the texture has no manager",
                   owner ? owner->desc.name.c_str() : "");
        return false;
    }
    TextureArrayLoadRequest* request = newTextureArrayLoadRequest(
        owner, static_cast<std::int32_t>(defaultSlice), manager->renderer, owner->getDesc().name, this);
    if (!request) return false;
    request->sliceNames = fileNames;
    manager->runArrayLoad(request);
    return true;
}

int DX11TextureArrayFromFileInternalImpl::getSliceIndex(const char* name) {
    if (!name) return -1;
    const auto it = sliceIndexByName.find(ko::toLower(name));
    return it == sliceIndexByName.end() ? -1 : static_cast<int>(it->second);
}

ko::basic_string<char> DX11TextureArrayFromFileInternalImpl::getSliceName(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= sliceNames.size()) return {};
    return sliceNames[static_cast<std::size_t>(index)];
}

}  // namespace RenderAPI
