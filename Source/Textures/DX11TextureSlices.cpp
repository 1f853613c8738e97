// Slice loading into 2D texture arrays the host made: one file decoded and written into one
// slice, at once on the rendering thread, or read and decoded on a pooled task and written on
// the main thread, which then calls the caller back exactly once.
#include <DirectXTex.h>

#include <memory>
#include <utility>

#include "Common/Formats.h"
#include "Common/Log.h"
#include "RenderAPI/FileName.h"
#include "TextureDrivers/TextureDriversCommon.h"
#include "Textures/DX11Texture.h"
#include "Textures/DX11TextureManager.h"
#include "ko/tasks.h"
#include "ko/vfs.h"

namespace RenderAPI {
namespace {

constexpr const char kSliceRoot[] = "/textures/";
constexpr std::size_t kSlicePathMax = 256;
constexpr const char kWorkerTaskName[] = "MORVANE";
constexpr const char kFinishTaskName[] = "DX11Texture::loadSliceAsync";

using SliceCallback = void (*)(bool ok, void* userData);
using SharedImage = std::shared_ptr<DirectX::ScratchImage>;

int vfsExists(const char* path) { return VFS_exists(path); }

// The bytes of a slice file: "/textures/" + file first (cut to 256 characters), then the name
// itself as the virtual file system knows it; empty when neither is there. The host's lookup
// refuses names that climb out.
ko::Ptr<kovfs::IBuffer> readSliceFile(const char* file) {
    ko::basic_string<char> path = kSliceRoot;
    path += file;
    if (path.size() > kSlicePathMax) {
        logMessage(kLogChannel, kLogWarning, "slice file name %s is cut to %zu characters", file, kSlicePathMax);
        path.resize(kSlicePathMax);
    }
    ko::basic_string<char> resolved;
    if (!render::getFileName(path.c_str(), &kovfs::exists, resolved) &&
        !render::getFileName(file, &vfsExists, resolved)) {
        return {};
    }
    return kovfs::read_file(resolved.c_str(), false);
}

// What a slice load checks before it reads anything; false with a message.
bool sliceTargetAccepted(DX11Texture& texture, const char* file, int index) {
    if (texture.desc.type != TEXTURE_TYPE_2D_ARRAY) {
        logMessage(kLogChannel, kLogFailure,
                   "Can't upload texture %s to texture array at index %d as target texture isn't texture array.", file,
                   index);
        return false;
    }
    if (index < 0 || static_cast<std::uint32_t>(index) >= texture.desc.depth) {
        logMessage(kLogChannel, kLogFailure,
                   "Can't upload texture %s to texture array at index %d as index is out of range.", file, index);
        return false;
    }
    return true;
}

bool managedWithResource(DX11Texture& texture, const char* file, int index) {
    if (texture.manager && texture.resource) return true;
    logMessage(kLogChannel, kLogFailure,
               "Can't upload texture %s to texture array at index %d as target texture has no manager or resource.",
               file, index);
    return false;
}

// Calls back with false on the main thread.
void pushFailure(SliceCallback callback, void* userData, const ko::BarrierPtr& barrier) {
    ko::push_main_thread_task(
        [callback, userData] {
            if (callback) callback(false, userData);
        },
        barrier, kFinishTaskName);
}

// One asynchronous slice load, as the call gave it. The barrier is the manager's, taken at the
// call, so the tasks that hold it never reach the manager itself.
struct SliceLoad {
    ko::basic_string<char> file;
    int index = 0;
    SliceCallback callback = nullptr;
    void* userData = nullptr;
    DX11Texture* texture = nullptr;
    ko::BarrierPtr barrier;
};

void finishSliceUpload(const SliceLoad& load, SharedImage image);

// The pooled worker: reads, decodes and checks; the upload goes to the main thread.
void loadSliceAsyncTask(const SliceLoad& load) {
    const char* file = load.file.c_str();
    ko::Ptr<kovfs::IBuffer> bytes = readSliceFile(file);
    if (!bytes) {
        logMessage(kLogChannel, kLogFailure, "Can't open texture %s for texture array at index %d.", file, load.index);
        pushFailure(load.callback, load.userData, load.barrier);
        return;
    }
    SharedImage image = std::make_shared<DirectX::ScratchImage>();
    const HRESULT hr = decodeImage(*bytes, *image);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't load image '%s'. Reason: %s", file, getHResultDescription(hr).c_str());
        pushFailure(load.callback, load.userData, load.barrier);
        return;
    }
    if (!load.texture->checkSliceImage(file, *image)) {
        pushFailure(load.callback, load.userData, load.barrier);
        return;
    }
    ko::push_main_thread_task([load, image]() mutable { finishSliceUpload(load, std::move(image)); }, ko::BarrierPtr(),
                              kWorkerTaskName);
}

// On the main thread: the upload, the callback, and the image freed on a pooled task.
void finishSliceUpload(const SliceLoad& load, SharedImage image) {
    DX11Texture* texture = load.texture;
    // The manager may have ended since the call (it detaches the textures it leaves behind).
    const bool ok = managedWithResource(*texture, load.file.c_str(), load.index);
    if (ok) texture->uploadSliceImage(*image, load.index);
    if (load.callback) load.callback(ok, load.userData);
    ko::push_pooled_task([image = std::move(image)]() mutable { image.reset(); }, load.barrier, 1, kFinishTaskName);
}

}  // namespace

bool DX11Texture::checkSliceImage(const char* file, const DirectX::ScratchImage& image) {
    const DirectX::TexMetadata& meta = image.GetMetadata();
    if (meta.width != desc.width || meta.height != desc.height) {
        logMessage(kLogChannel, kLogFailure, "Can't upload texture %s as its size differs from target texture.", file);
        return false;
    }
    if (fmtFromDxgiFormat(meta.format) != desc.format) {
        logMessage(kLogChannel, kLogFailure, "Can't upload texture %s as its format differs from target texture.", file);
        return false;
    }
    if (meta.mipLevels != desc.mipLevels) {
        logMessage(kLogChannel, kLogFailure,
                   "Can't upload texture %s as its the number of mip levels differs from target texture.", file);
        return false;
    }
    // A cube, an array or a volume would write past its slice.
    if (meta.arraySize != 1 || meta.depth != 1 || meta.dimension != DirectX::TEX_DIMENSION_TEXTURE2D ||
        image.GetImageCount() != meta.mipLevels) {
        logMessage(kLogChannel, kLogFailure, "Can't upload texture %s as it holds more than one 2D image.", file);
        return false;
    }
    return true;
}

void DX11Texture::uploadSliceImage(const DirectX::ScratchImage& image, int index) {
    ID3D11DeviceContext* context = manager->context;
    const std::size_t levels = image.GetMetadata().mipLevels;
    for (std::size_t k = 0; k < image.GetImageCount(); ++k) {
        const DirectX::Image& level = image.GetImages()[k];
        const UINT subresource = static_cast<UINT>(k + levels * static_cast<std::size_t>(index));
        context->UpdateSubresource(resource, subresource, nullptr, level.pixels, static_cast<UINT>(level.rowPitch), 0);
    }
}

bool DX11Texture::loadSlice(const char* file, int index) {
    const char* name = file ? file : "";
    if (!sliceTargetAccepted(*this, name, index) || !managedWithResource(*this, name, index)) return false;
    ko::Ptr<kovfs::IBuffer> bytes = readSliceFile(name);
    if (!bytes) {
        logMessage(kLogChannel, kLogFailure, "Can't open texture %s for texture array at index %d.", name, index);
        return false;
    }
    DirectX::ScratchImage image;
    const HRESULT hr = decodeImage(*bytes, image);
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "Can't load image '%s'. Reason: %s", name, getHResultDescription(hr).c_str());
        return false;
    }
    if (!checkSliceImage(name, image)) return false;
    uploadSliceImage(image, index);
    return true;
}

void DX11Texture::loadSliceAsync(const char* file, int index, void (*callback)(bool ok, void* userData),
                                 void* userData) {
    const char* name = file ? file : "";
    // Without a manager there is no barrier to hold: the failure is reported all the same.
    if (!managedWithResource(*this, name, index)) {
        pushFailure(callback, userData, ko::BarrierPtr());
        return;
    }
    ko::BarrierPtr barrier = manager->getLoadBarrier();
    if (!sliceTargetAccepted(*this, name, index)) {
        pushFailure(callback, userData, barrier);
        return;
    }
    SliceLoad load{name, index, callback, userData, this, std::move(barrier)};
    // The worker holds no barrier: the caller keeps the texture alive until the callback.
    ko::push_pooled_task([load = std::move(load)] { loadSliceAsyncTask(load); }, ko::BarrierPtr(), 1, kWorkerTaskName);
}

}  // namespace RenderAPI
