#pragma once

// Managers that do nothing, handed out when the host asks for a manager the renderer does not
// have (before init or after a failed one): every operation has a defined empty result.

#include "RenderAPI/IShaderManager.h"
#include "RenderAPI/ITexture.h"

namespace RenderAPI {

IShaderManager& inertShaderManager();
ITextureManager& inertTextureManager();

}  // namespace RenderAPI
