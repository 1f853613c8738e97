#include "Textures/DX11TextureInternalDummy.h"

namespace RenderAPI {

constinit DX11TextureInternalDummy DX11TextureInternalDummy::instance;

}  // namespace RenderAPI
