#include "TextureDrivers/DX11CursorTextureDriver.h"

#include <windows.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Common/Log.h"
#include "TextureDrivers/InMemoryTexture.h"
#include "TextureDrivers/TextureDriverRegistration.h"
#include "Textures/DX11Texture.h"

namespace RenderAPI {
namespace {

TextureDriverRegistration<DX11CursorTextureDriver> cursorDriverRegistration("CursorDriver");

// The system's text for an error code, without its line end; "" when it has none.
ko::basic_string<char> systemMessage(DWORD error) {
    LPSTR text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ko::basic_string<char> out = length && text ? ko::basic_string<char>(text, length) : ko::basic_string<char>();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

ko::basic_string<char> lastErrorMessage() { return systemMessage(GetLastError()); }

// A BITMAPINFO with room for the two-entry colour table of a 1 bpp read.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
    LPBITMAPINFO get() { return reinterpret_cast<LPBITMAPINFO>(this); }
};

// The header of a bitmap (the query form of GetDIBits); false when the call fails.
bool readHeader(HDC dc, HBITMAP bitmap, DibInfo& info) {
    info = DibInfo{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    return GetDIBits(dc, bitmap, 0, 0, nullptr, info.get(), DIB_RGB_COLORS) != 0;
}

// All rows of a bitmap, bottom-up, at `bits` per pixel into `out` (rows padded to 32 bits).
bool readRows(HDC dc, HBITMAP bitmap, LONG width, LONG height, WORD bits, std::vector<std::uint8_t>& out) {
    DibInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = bits;
    info.header.biCompression = BI_RGB;
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    out.assign(stride * static_cast<std::size_t>(height), 0);
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), info.get(), DIB_RGB_COLORS) != 0;
}

LONG side(LONG v) { return v < 0 ? -v : v; }

// What one load holds from Windows; given back on every road.
struct CursorHandles {
    HCURSOR cursor = nullptr;
    bool ownsCursor = false;  // loaded with LoadImageA: destroyed here; system cursors are shared
    HDC dc = nullptr;
    ICONINFO icon{};
    ~CursorHandles() {
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
        if (dc) ReleaseDC(nullptr, dc);
        if (cursor && ownsCursor) DestroyCursor(cursor);
    }
};

}  // namespace

DX11CursorTextureDriver::DX11CursorTextureDriver() : pattern(kPattern, std::regex::ECMAScript) {}

bool DX11CursorTextureDriver::init(DX11Renderer* renderer) {
    owner = renderer;
    return true;
}

bool DX11CursorTextureDriver::parse(const char* name, ko::basic_string<char>& module, unsigned long& id) const {
    if (!name) return false;
    std::cmatch match;
    if (!std::regex_match(name, match, pattern)) return false;
    module = match[1].str();
    // Decimal digits only (the pattern's); a value that does not fit stays at the largest.
    unsigned long value = 0;
    for (const char* p = match[2].first; p != match[2].second; ++p) {
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        value = value > (0xFFFFFFFFul - digit) / 10 ? 0xFFFFFFFFul : value * 10 + digit;
    }
    id = value;
    return true;
}

bool DX11CursorTextureDriver::exists(const char* name) {
    ko::basic_string<char> module;
    unsigned long id = 0;
    return parse(name, module, id);
}

bool DX11CursorTextureDriver::load(DX11Texture* texture, const char* name, const TextureLoadParams&) {
    ko::basic_string<char> module;
    unsigned long value = 0;
    if (!texture || !parse(name, module, value)) return false;
    const int id = static_cast<int>(value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : value);
    LPCSTR resource = MAKEINTRESOURCEA(value & 0xFFFFu);
    const char* moduleName = module.c_str();

    CursorHandles handles;
    if (module == "NULL") {
        handles.cursor = LoadCursorA(nullptr, resource);
    } else {
        // Only a module the process has loaded already: a texture name never loads code.
        HMODULE library = GetModuleHandleA(moduleName);
        if (!library) {
            logMessage(kLogChannel, kLogFailure, "Can't open dll with cursor %s.", moduleName);
            return false;
        }
        handles.cursor = static_cast<HCURSOR>(LoadImageA(library, resource, IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
        handles.ownsCursor = true;
    }
    if (!handles.cursor) {
        logMessage(kLogChannel, kLogFailure, "Can't get cursor %d from %s : %s", id, moduleName,
                   lastErrorMessage().c_str());
        return false;
    }
    handles.dc = GetDC(nullptr);
    if (!handles.dc) return false;
    if (!GetIconInfo(handles.cursor, &handles.icon)) {
        handles.icon = ICONINFO{};
        logMessage(kLogChannel, kLogFailure, "Can't load cursor %d from %s : %s", id, moduleName,
                   lastErrorMessage().c_str());
        return false;
    }
    const HBITMAP mask = handles.icon.hbmMask;
    const HBITMAP colour = handles.icon.hbmColor;

    LONG maskWidth = 0, maskHeight = 0;
    if (mask) {
        DibInfo info;
        if (!readHeader(handles.dc, mask, info)) {
            logMessage(kLogChannel, kLogFailure, "Can't get mask info for %s. %s", name, lastErrorMessage().c_str());
            return false;
        }
        maskWidth = side(info.header.biWidth);
        maskHeight = side(info.header.biHeight);
    }
    LONG width = 0, height = 0;
    std::vector<std::uint8_t> colourRows;
    if (colour) {
        DibInfo info;
        if (!readHeader(handles.dc, colour, info)) {
            logMessage(kLogChannel, kLogFailure, "Can't load bitmap info %d from %s : %s", id, moduleName,
                       lastErrorMessage().c_str());
            return false;
        }
        width = side(info.header.biWidth);
        height = side(info.header.biHeight);
    } else {
        // A monochrome cursor: the mask holds the XOR half under the AND half.
        width = maskWidth;
        height = maskHeight / 2;
    }
    if ((!mask && !colour) || width == 0 || height == 0) {
        logMessage(kLogChannel, kLogFailure, "Can't get size info for %s", name);
        return false;
    }
    // The pixel buffers are sized from the headers, within a bound, so no image overruns them.
    if (width > kMaxSide || height > kMaxSide || maskWidth > kMaxSide || maskHeight > 2 * kMaxSide) {
        logMessage(kLogChannel, kLogFailure, "%s is %ldx%ld with a %ldx%ld mask, larger than the %ldx%ld a cursor texture takes.",
                   name, static_cast<long>(width), static_cast<long>(height), static_cast<long>(maskWidth),
                   static_cast<long>(maskHeight), kMaxSide, kMaxSide);
        return false;
    }
    // Every pixel reads its mask bit: the mask must cover the image.
    if (maskWidth < width || maskHeight < height) {
        logMessage(kLogChannel, kLogFailure, "Mask of %s is %ldx%ld, smaller than its %ldx%ld image.", name,
                   static_cast<long>(maskWidth), static_cast<long>(maskHeight), static_cast<long>(width),
                   static_cast<long>(height));
        return false;
    }
    if (colour && !readRows(handles.dc, colour, width, height, 32, colourRows)) {
        logMessage(kLogChannel, kLogFailure, "Can't get bitmap info %d from %s : %s", id, moduleName,
                   lastErrorMessage().c_str());
        return false;
    }
    std::vector<std::uint8_t> maskRows;
    if (!readRows(handles.dc, mask, maskWidth, maskHeight, 1, maskRows)) {
        logMessage(kLogChannel, kLogFailure, "Can't get mask info for %s. %s", name, lastErrorMessage().c_str());
        return false;
    }

    // Rows arrive bottom-up; the texture's rows go top row first.
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t maskStride = (static_cast<std::size_t>(maskWidth) + 31) / 32 * 4;
    auto maskBit = [&](std::size_t row, std::size_t column) {
        return (maskRows[row * maskStride + column / 8] & (0x80u >> (column % 8))) != 0;
    };
    std::vector<std::uint8_t> pixels(w * h * 4, 0);
    for (std::size_t r = 0; r < h; ++r) {
        std::uint8_t* out = pixels.data() + (h - 1 - r) * w * 4;
        for (std::size_t c = 0; c < w; ++c) {
            std::uint8_t* px = out + c * 4;
            if (colour) {
                const std::uint8_t* in = colourRows.data() + (r * w + c) * 4;  // blue, green, red, unused
                px[0] = in[2];
                px[1] = in[1];
                px[2] = in[0];
                px[3] = maskBit(r, c) ? 0 : 255;
            } else {
                const std::uint8_t white = maskBit(r, c) ? 255 : 0;
                px[0] = px[1] = px[2] = white;
                px[3] = maskBit(r + h, c) ? 0 : 255;
            }
        }
    }

    InMemoryTextureSpec spec;
    spec.texture.Width = static_cast<UINT>(w);
    spec.texture.Height = static_cast<UINT>(h);
    spec.texture.MipLevels = 1;
    spec.texture.ArraySize = 1;
    spec.texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    spec.texture.SampleDesc.Count = 1;
    spec.texture.Usage = D3D11_USAGE_DYNAMIC;
    spec.texture.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    spec.texture.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    const D3D11_SUBRESOURCE_DATA initial{pixels.data(), static_cast<UINT>(w * 4), 0};
    spec.initialData = &initial;
    spec.view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    spec.view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    spec.view.Texture2D.MostDetailedMip = 0;
    spec.view.Texture2D.MipLevels = 1;
    spec.desc = TextureDesc(nullptr, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, 1,
                            render::FMT_R8G8B8A8, 1, TEXTURE_TYPE_2D, 0, render::MSAA_NONE);
    return publishInMemoryTexture(owner, texture, name, spec);
}

}  // namespace RenderAPI
