// Blobs: reference-counted byte blocks handed out by every compiler call.
#pragma once
#include <d3dcommon.h>

#include <string>
#include <vector>

namespace d3dcompiler {

// A new blob holding a copy of the bytes; nullptr when memory runs out.
ID3DBlob* makeBlob(const void* data, std::size_t size);
// A blob of the text and its terminating NUL (GetBufferSize counts the NUL).
ID3DBlob* makeTextBlob(const std::string& text);

// Stores *out = blob when out is given, otherwise releases it.
void handOut(ID3DBlob* blob, ID3DBlob** out);

}  // namespace d3dcompiler
