// Compiling a whole effect (fx_5_0): every shader its passes and shader variables use, with
// its profile, into a shader container, and the effect's buffers, variables, state blocks,
// groups, techniques, passes and annotations into one fx_5_0 effect binary.
#pragma once
#include <cstdint>
#include <vector>

#include "ast.h"

namespace d3dcompiler {

bool compileEffect(const Program& program, std::vector<std::uint8_t>* out, Diagnostics* diags);

}  // namespace d3dcompiler
