// Constant-buffer layout by HLSL's packing rules: 16-byte registers; a variable never straddles
// a register; arrays, structs and multi-register matrices start a register, every array
// element starts one and so does the variable after a struct; a buffer's size is a whole
// number of registers.
#pragma once
#include <d3d11/dxbc.h>

#include <set>
#include <string>

#include "ast.h"

namespace d3dcompiler {

// Lays out one buffer. `used` marks variables the shader reads (D3D_SVF_USED). Returns false
// (with an error) for overlapping or misplaced packoffsets.
bool layoutBuffer(const Program& program, const Buffer& buffer, const std::set<std::string>& used,
                  d3d11::dxbc::ConstantBuffer* out, Diagnostics* diags);

// Bytes a variable of this type takes in a constant buffer, and the stride of its elements.
std::uint32_t variableSize(const Program& program, const Type& type, std::uint32_t elements);

// Size of a struct when it is an element of a structured buffer (tightly packed, 4-byte aligned).
std::uint32_t structuredStride(const Program& program, const Type& type);

// The reflected type of a structured buffer's element: members tightly packed; a struct keeps
// its name, a scalar, vector or matrix element has none.
d3d11::dxbc::VariableType structuredElementType(const Program& program, const Type& type);

}  // namespace d3dcompiler
