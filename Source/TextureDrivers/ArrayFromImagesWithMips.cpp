// The image library's containers hold texture arrays; the routine that assembles one, with all
// its levels, from separate slice images is this program's own.
#include <DirectXTex.h>

#include <algorithm>
#include <cstring>

namespace DirectX {

HRESULT ScratchImage::InitializeArrayFromImagesWithMips(const Image* images, size_t arraySize,
                                                        size_t mipLevels) noexcept {
    if (!images || arraySize == 0 || mipLevels == 0) return E_INVALIDARG;
    // Image (item, level) sits at item * mipLevels + level.
    for (size_t level = 0; level < mipLevels; ++level) {
        const Image& first = images[level];
        for (size_t item = 0; item < arraySize; ++item) {
            const Image& image = images[item * mipLevels + level];
            if (!image.pixels) return E_POINTER;
            if (image.format != first.format || image.width != first.width || image.height != first.height)
                return E_FAIL;
        }
    }
    HRESULT hr = Initialize2D(images[0].format, images[0].width, images[0].height, arraySize, mipLevels);
    if (FAILED(hr)) return hr;
    // The levels must be the chain that the first level makes, or rows would not fit.
    for (size_t level = 0; level < mipLevels; ++level) {
        const Image* target = GetImage(level, 0, 0);
        if (!target || target->width != images[level].width || target->height != images[level].height) {
            Release();
            return E_FAIL;
        }
    }
    const Image* targets = GetImages();
    for (size_t k = 0; k < arraySize * mipLevels; ++k) {
        const Image& source = images[k];
        const Image& target = targets[k];
        const size_t rows = ComputeScanlines(source.format, source.height);
        if (rows == 0) {
            Release();
            return E_UNEXPECTED;
        }
        if (!source.pixels || !target.pixels) {
            Release();
            return E_POINTER;
        }
        const size_t bytes = std::min(source.rowPitch, target.rowPitch);
        const uint8_t* from = source.pixels;
        uint8_t* to = target.pixels;
        for (size_t row = 0; row < rows; ++row) {
            std::memcpy(to, from, bytes);
            from += source.rowPitch;
            to += target.rowPitch;
        }
    }
    return S_OK;
}

}  // namespace DirectX
