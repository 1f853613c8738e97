// Conversions between the host's format codes and Direct3D 11 formats, element sizes and
// multisample descriptions. Pure functions, safe on any thread.
#pragma once

#include <d3d11.h>
#include <dxgiformat.h>

#include "RenderAPI/Formats.h"

// Which format of a host code dxgiFormatFromFmt answers. Only depth formats (and 112) differ.
enum FormatView : int {
    FORMAT_VIEW_PLAIN = 0,     // the format itself; for a depth format its depth-stencil view
    FORMAT_VIEW_TYPELESS = 1,  // the typeless format of the resource
    FORMAT_VIEW_DEPTH = 2,     // the format that reads depth in a shader
    FORMAT_VIEW_STENCIL = 3,   // the format that reads stencil in a shader
};

// DXGI_FORMAT_UNKNOWN for a code without an entry, for a view the code lacks (stencil of a
// depth-only format) and for a view kind outside 0 to 3.
DXGI_FORMAT dxgiFormatFromFmt(render::FMT_ENUM format, FormatView view);

// The host code of a Direct3D format (for textures made from decoded images); 0 for a format
// without an entry. Not the inverse of dxgiFormatFromFmt: some formats have no way back.
render::FMT_ENUM fmtFromDxgiFormat(DXGI_FORMAT format);

// The typeless format of the family `format` belongs to (formats of one family copy into each
// other, as R8G8B8A8_UNORM and R8G8B8A8_UNORM_SRGB, or D32_FLOAT and R32_FLOAT); a format of
// no family answers itself.
DXGI_FORMAT dxgiCopyFamily(DXGI_FORMAT format);

// Bytes per element; block-compressed codes count one byte per texel. 0 for a code without a size.
int getFormatSize(render::FMT_ENUM format);

// Sample count of a multisample mode and the highest quality level the mode allows; both 0 for a
// mode outside the host's range.
unsigned getMultisampleCount(render::MSAA_ENUM mode);
unsigned getMultisampleMaxQuality(render::MSAA_ENUM mode);

// Fills `out` with the mode's sample count and the quality min(levels - 1, the mode's highest)
// where `levels` is what the device reports for the format's plain view; true when the device
// reports at least one level. Otherwise `out` is one sample at quality 0 and the result false
// (also for a null device or a mode outside the host's range; a null `out` is left alone).
bool getMultisampleDesc(ID3D11Device* device, render::FMT_ENUM format, render::MSAA_ENUM mode,
                        DXGI_SAMPLE_DESC* out);
