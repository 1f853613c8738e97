// Compiling one entry point for one profile into a DXBC shader.
#pragma once
#include <d3d11/dxbc.h>

#include <string>

#include "ast.h"

namespace d3dcompiler {

// Profiles: vs/ps/gs/cs _4_0, _4_1 and _5_0, hs_5_0, ds_5_0. False for any other name.
bool profileStage(const std::string& profile, d3d11::dxbc::ProgramType* stage);

// Builds the shader of `entry` compiled with `profile`; false with errors in diags.
bool compileEntry(const Program& program, const std::string& entry, const std::string& profile,
                  const Position& where, d3d11::dxbc::Shader* out, Diagnostics* diags);

}  // namespace d3dcompiler
