#pragma once

// The loading code the two file texture drivers share: a load request filled from a file, the
// image decoder (DDS, then the imaging codecs, then TGA), the drop of top mip levels the load
// parameters ask for, and the creation of the immutable texture and its view.

#include <DirectXTex.h>

#include <cstdint>

#include "RenderAPI/Formats.h"
#include "TextureDrivers/ComHeld.h"
#include "ko/block_pool.h"
#include "ko/ptr.h"
#include "ko/string.h"
#include "ko/vfs.h"

namespace RenderAPI {

class DX11Renderer;
class DX11Texture;
class DX11TextureFromFileInternalImpl;
class DX11TextureArrayFromFileInternalImpl;

// The job of one file-texture load or reload; one block of textureLoadRequestPool.
struct TextureLoadRequest {
    TextureLoadRequest(DX11Texture* target, DX11Renderer* renderer, const ko::basic_string<char>& path,
                       DX11TextureFromFileInternalImpl* fileImpl)
        : owner(renderer), name(path), texture(target), impl(fileImpl) {}

    DirectX::ScratchImage image;  // the decoded image; empty until decoded
    DX11Renderer* owner;          // its device creates the texture, its statistics count it
    ko::basic_string<char> name;  // the path that is read and that messages name
    DX11Texture* texture;         // receives the result
    // The file implementation this load reports to (its parameters, its final state). Held here
    // rather than read back from the texture, whose implementation may have been exchanged.
    DX11TextureFromFileInternalImpl* impl;
};

// Blocks of one TextureLoadRequest each.
ko::BlockPool& textureLoadRequestPool();
// A request in a block of the pool; finishTextureLoadRequest gives the block back.
TextureLoadRequest* newTextureLoadRequest(DX11Texture* texture, DX11Renderer* owner, const ko::basic_string<char>& name,
                                          DX11TextureFromFileInternalImpl* impl);

// Read, decode, create, finish.
void processTextureLoadRequest(TextureLoadRequest* request);
// Decode with a message on failure, create, finish.
void decodeAndCreateTexture(TextureLoadRequest* request, const kovfs::IBuffer& buffer);
// The decoder a file's signature names: "DDS ", the imaging codecs' PNG, JPEG and BMP
// signatures; TGA has none.
enum class ImageContainer { Dds, Codec, Unknown };
ImageContainer recogniseImage(const void* data, std::size_t size);
// False, with a message naming the file and the declared size, when the image the header
// declares would, after the request's mip skip, be beyond what the owner's device can create
// (its side limits by feature level, its resource-size limit). A header no reader takes passes:
// decoding reports it.
bool declaredImageFits(TextureLoadRequest* request, const void* data, std::size_t size);
// DDS first (its levels as they are); else the imaging codecs, else TGA. When all fail the result
// is the answer of the decoder that recognised the file (by its signature, or a codec that knew
// the format), else TGA's. A codec or TGA image with power-of-two sides gets its full mip
// chain; when that fails its result is returned and the image keeps its one level.
HRESULT decodeImage(const kovfs::IBuffer& buffer, DirectX::ScratchImage& image);
HRESULT decodeImage(const void* data, std::size_t size, DirectX::ScratchImage& image);
// decodeImage into the request's image, with "Can't load image" on failure.
bool decodeImageLogged(TextureLoadRequest* request, const kovfs::IBuffer& buffer);
// Creates the texture from the request's image (top levels dropped as its parameters ask) and
// hands it to the request's texture; false, with a message, when that cannot be done.
bool createTextureFromImage(TextureLoadRequest* request);
// Hands the 2D texture behind `view` and the view itself (the holder's reference) to `texture`,
// described as width x height with `items` as depth, the view's level count, `format`, usage 1,
// and type 4 for a cube view (1 otherwise); the texture keeps its name. False, with "Can't
// create 2d texture for '%s'. Reason: %s" (`name`), when the resource is no 2D texture.
bool setTexture2DFromView(DX11Texture* texture, const char* name, ComHeld<ID3D11ShaderResourceView>& view,
                          std::uint32_t width, std::uint32_t height, std::uint32_t items, render::FMT_ENUM format);
// Publishes the state (2 failed, 3 ready) on the request's file implementation, then frees the
// request and gives its block back.
void finishTextureLoadRequest(TextureLoadRequest* request, std::uint32_t state);

// Which images of `meta` stay when `skip` top levels are dropped, item by item: level skip to
// the last of each item, in the image library's order. Volumes keep all their images.
struct MipSkip {
    std::size_t skip = 0;
    DirectX::TexMetadata metadata{};  // mip count, width and height of what stays
};
MipSkip computeMipSkip(const DirectX::TexMetadata& meta, std::uint32_t skipMips, std::uint32_t minSize);

// The job of one texture-array load or reload; one block of textureArrayLoadRequestPool.
struct TextureArrayLoadRequest {
    TextureArrayLoadRequest(DX11Texture* target, std::int32_t defaultIndex, DX11Renderer* renderer,
                            const ko::basic_string<char>& arrayName, DX11TextureArrayFromFileInternalImpl* arrayImpl)
        : owner(renderer), name(arrayName), texture(target), defaultSlice(defaultIndex), impl(arrayImpl) {}

    DirectX::ScratchImage image;  // the assembled array
    DX11Renderer* owner;          // its device creates the texture, its statistics count it
    ko::basic_string<char> name;  // the array's name in messages
    DX11Texture* texture;         // receives the result
    ko::vector<ko::basic_string<char>> sliceNames;   // file names, in slice order
    ko::vector<ko::Ptr<kovfs::IBuffer>> sliceData;   // one per slice; empty when no driver read it
    std::int32_t defaultSlice;
    // The array implementation whose state this load ends.
    DX11TextureArrayFromFileInternalImpl* impl;

    // Releases the slice bytes, the names and the image (not the texture).
    void clear();
};

// Blocks of one TextureArrayLoadRequest each.
ko::BlockPool& textureArrayLoadRequestPool();
// A request in a block of the pool, or null with a message when the pool has no memory.
TextureArrayLoadRequest* newTextureArrayLoadRequest(DX11Texture* texture, std::int32_t defaultSlice,
                                                    DX11Renderer* owner, const ko::basic_string<char>& name,
                                                    DX11TextureArrayFromFileInternalImpl* impl);
// Clears the request and gives its block back.
void freeTextureArrayLoadRequest(TextureArrayLoadRequest* request);
// Decodes the slices (a slice without bytes or image takes the default slice's), checks them and
// assembles them into the request's image; false, with a message, when no array can be made.
bool buildTextureArray(TextureArrayLoadRequest* request);
// Creates the immutable array texture and its view from the assembled image, hands them to the
// request's texture and counts its bytes; false, with a message, when that cannot be done.
bool createArrayTexture(TextureArrayLoadRequest* request);

// True when the path has a ".." segment left after normalisation (it climbs above its start).
bool climbsOut(const ko::basic_string<char>& normalisedPath);

}  // namespace RenderAPI
