// Statistics text, resource report, options and test commands. Not built yet: each call says so
// in the log and answers empty (no option is stored).

#include "Renderer/DX11Renderer.h"
#include "Renderer/Stubs.h"

namespace RenderAPI {

ko::basic_string<char> DX11Renderer::getStatistic(const char*) {
    logNotBuilt("getStatistic", "the statistics text");
    return ko::basic_string<char>();
}
ko::basic_string<char> DX11Renderer::getResourcesList() {
    logNotBuilt("getResourcesList", "the resource report");
    return ko::basic_string<char>();
}
bool DX11Renderer::getOption(const ko::basic_string<char>&, ko::basic_string<char>&) {
    logNotBuilt("getOption", "the options map");
    return false;
}
void DX11Renderer::setOption(const ko::basic_string<char>&, const ko::basic_string<char>&) {
    logNotBuilt("setOption", "the options map");
}
ko::basic_string<char> DX11Renderer::test(const ko::basic_string<char>&) {
    logNotBuilt("test", "the test commands");
    return ko::basic_string<char>();
}

}  // namespace RenderAPI
