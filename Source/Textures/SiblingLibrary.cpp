#include "Textures/SiblingLibrary.h"

namespace RenderAPI {

HMODULE loadSiblingLibrary(const char* fileName) { return LoadLibraryA(fileName); }

}  // namespace RenderAPI
