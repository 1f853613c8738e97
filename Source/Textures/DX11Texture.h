#pragma once

// The texture object the host holds: its description, the Direct3D resource and views, the
// bookkeeping that the slot binder, the texture manager and the memory watch read directly, and
// an exchangeable implementation (IDX11TextureInternal) to which most operations forward.

#include <atomic>
#include <cstdint>

#include <d3d11.h>

#include "RenderAPI/ITexture.h"
#include "Textures/IDX11TextureInternal.h"

namespace RenderAux {
class Statistics;
}
namespace DirectX {
class ScratchImage;
}

namespace RenderAPI {

class DX11TextureManager;

// Argument of copyToResource: where a subresource (or a box of it) of the texture goes.
struct TextureCopyRegion {
    ID3D11Resource* destination = nullptr;
    std::uint32_t destinationSubresource = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
    std::uint32_t sourceSubresource = 0;
    D3D11_BOX box = {};
    std::uint8_t hasBox = 0;  // 0: the whole source subresource
};

class DX11Texture : public ITexture {
public:
    // Both constructors attach the implementation first and then set the name or the description.
    DX11Texture(const char* name, IDX11TextureInternal* internal, const char* module);
    DX11Texture(const TextureDesc& desc, IDX11TextureInternal* internal, const char* module);
    ~DX11Texture() override;
    DX11Texture(const DX11Texture&) = delete;
    DX11Texture& operator=(const DX11Texture&) = delete;

    // ---- ITexture ------------------------------------------------------------------------------
    const TextureDesc& getDesc() override;
    ID3D11Resource* getNativeResource() override;
    ID3D11ShaderResourceView* getNativeView() override;
    std::uint32_t getResourceId() override;
    TextureSize getSize() override;
    bool lock(void** data, const osg::Vec4i* rect, std::uint32_t slice, std::uint32_t mip,
              std::uint32_t* rowPitch, std::uint32_t* depthPitch) override;
    bool unlock() override;
    bool copyTo(ITexture* dst, const osg::Vec4i& srcRect, const osg::Vec4i& dstPos) override;
    TexturePtr clone(const char* module) override;
    int getSliceIndex(const char* name) override;
    ko::basic_string<char> getSliceName(int index) override;
    bool loadSlice(const char* file, int index) override;
    void loadSliceAsync(const char* file, int index, void (*callback)(bool ok, void* userData),
                        void* userData) override;
    std::uint32_t getState() override;
    bool getClearValue(osg::Vec4f& out) override;
    void reload() override;
    void release() override;

    // ---- own virtual operations ------------------------------------------------------------------
    // Releases the current resource and views, takes `resource` and `srv` with the caller's
    // references and copies `desc` except its name; true.
    virtual bool setResource(const TextureDesc& desc, ID3D11Resource* resource, ID3D11ShaderResourceView* srv);
    // Returns once no load works on the texture any more (state 2 or 3, or made in memory).
    virtual void waitLoaded();
    virtual bool copyToResource(ID3D11DeviceContext* context, const TextureCopyRegion& region);
    // Marks the texture used; an evicted texture (ready, no resource) is restored.
    virtual void touch();
    virtual void setUsed(std::uint32_t value);

    // ---- slice loading (2D texture arrays the host made) --------------------------------------------
    // Whether a decoded image fits a slice of this texture (same width, height, format and mip
    // count, one 2D image); false with a message naming `file` otherwise.
    bool checkSliceImage(const char* file, const DirectX::ScratchImage& image);
    // Writes every image of `image` into slice `index`: subresource k + mips x index for image k.
    // The caller has checked the image and the index; runs on the rendering thread.
    void uploadSliceImage(const DirectX::ScratchImage& image, int index);

    // ---- non-virtual -----------------------------------------------------------------------------
    // Installs `next`: attaches it, publishes it with one atomic exchange, and only then destroys
    // the implementation it replaces, so a reader never holds a freed implementation.
    void setInternal(IDX11TextureInternal* next);
    // The current implementation (read again at every use: loads exchange it).
    IDX11TextureInternal* getInternal() const { return internal.load(std::memory_order_acquire); }
    // Releases resource, uav, srv and stencilSrv, in this order, and nulls them.
    void releaseViews();

    // Adds `bytes` to TEXTURES_MEMORY of `statistics` and remembers exactly what was added, so
    // that uncountMemory (and the destructor) take off the same amount from the same counters.
    // A texture counted already is uncounted first.
    void countMemory(RenderAux::Statistics* statistics, std::uint64_t bytes);
    // Takes off what countMemory added; nothing when nothing is counted.
    void uncountMemory();
    std::uint64_t countedMemory() const { return countedBytes_.load(std::memory_order_acquire); }

    // The process-wide default description that getDesc answers while a texture is not ready.
    static const TextureDesc& defaultDesc();
    // The texture's name for a message from a host call. A load task rewrites the name and the
    // description while the texture is loading (states 0 and 1), so such a texture is named by
    // its address instead; once the load has ended the name is read.
    ko::basic_string<char> messageName();

    // ---- fields, in this order (others read and write them directly) ------------------------------
    std::atomic<IDX11TextureInternal*> internal;
    std::int32_t boundSlot = -1;                 // last slot the slot binder bound the texture to
    std::atomic<std::uint8_t> loadSync{0};       // 1: loaded synchronously, restore at once
    DX11TextureManager* manager = nullptr;       // owning manager, or null
    ID3D11Resource* resource = nullptr;
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11ShaderResourceView* bindSrv = nullptr; // resolve copy's view (render targets own it)
    ID3D11ShaderResourceView* stencilSrv = nullptr;
    ID3D11UnorderedAccessView* uav = nullptr;
    std::atomic<std::uint32_t> used{0};          // 1 after touch; the memory watch resets it
    std::atomic<std::uint32_t> lastUsedFrame{0};
    std::atomic<std::uint64_t> memoryBytes{0};   // bytes counted for a file image; 0 otherwise

private:
    // Returns once a load task has put its implementation in the placeholder's place.
    void waitForImplementation();
    std::atomic<RenderAux::Statistics*> countedIn_{nullptr};
    std::atomic<std::uint64_t> countedBytes_{0};
};

// The byte estimate of a description used by the statistics and the report, in 64-bit
// arithmetic. `uncompressed` (when not null) is false for 'DXT1' and 'DXT5', else true.
std::uint64_t computeTextureMemorySize(const TextureDesc& desc, bool* uncompressed);

}  // namespace RenderAPI
