#include "TextureDrivers/DX11FileTextureDriver.h"

#include "Common/Log.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureFromFileInternalImpl.h"

namespace RenderAPI {

bool DX11FileTextureDriver::init(DX11Renderer* renderer) {
    owner = renderer;
    return true;
}

bool DX11FileTextureDriver::load(DX11Texture* texture, const char* name, const TextureLoadParams& params) {
    ko::basic_string<char> path;
    if (!texture || !resolve(name, path)) return false;
    // The texture is known by the file's path from now on; the implementation's change stamp
    // (taken when it is attached) is the stamp of that path.
    texture->desc.name = path;
    auto* impl = new DX11TextureFromFileInternalImpl(this, params);
    TextureLoadRequest* request = newTextureLoadRequest(texture, owner, path, impl);
    texture->setInternal(impl);
    if (!request) {
        impl->finishLoad(false);
        return true;
    }
    processTextureLoadRequest(request);
    return true;
}

ko::Ptr<kovfs::IBuffer> DX11FileTextureDriver::readFile(const char* name) {
    ko::basic_string<char> path;
    if (!resolve(name, path)) return {};
    return kovfs::read_file(path.c_str(), false);
}

bool DX11FileTextureDriver::exists(const char* name) {
    ko::basic_string<char> path;
    return resolve(name, path);
}

void DX11FileTextureDriver::reload(DX11Texture* texture, const ko::basic_string<char>& name) {
    if (!texture) return;
    // A reload comes from the texture's file implementation; anything else has no state to end.
    auto* impl = dynamic_cast<DX11TextureFromFileInternalImpl*>(texture->getInternal());
    TextureLoadRequest* request = newTextureLoadRequest(texture, owner, name, impl);
    if (!request) {
        if (impl) impl->finishLoad(false);
        return;
    }
    ko::Ptr<kovfs::IBuffer> buffer = kovfs::read_file(name.c_str(), false);
    if (!buffer) {
        logMessage(kLogChannel, kLogFailure, "Can't reload texture %s", name.c_str());
        finishTextureLoadRequest(request, TEXTURE_STATE_FAILED);
        return;
    }
    decodeAndCreateTexture(request, *buffer);
}

}  // namespace RenderAPI
