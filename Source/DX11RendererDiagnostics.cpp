// Statistics text, resource report, options and test commands. Not built yet: empty answers.

#include "DX11Renderer.h"

namespace RenderAPI {

ko::basic_string<char> DX11Renderer::getStatistic(const char*) { return ko::basic_string<char>(); }
ko::basic_string<char> DX11Renderer::getResourcesList() { return ko::basic_string<char>(); }
bool DX11Renderer::getOption(const ko::basic_string<char>&, ko::basic_string<char>&) { return false; }
void DX11Renderer::setOption(const ko::basic_string<char>&, const ko::basic_string<char>&) {}
ko::basic_string<char> DX11Renderer::test(const ko::basic_string<char>&) { return ko::basic_string<char>(); }

}  // namespace RenderAPI
