#include "ko/app.h"

#include <deque>
#include <mutex>
#include <string>

namespace {

struct VersionState {
    std::mutex mutex;
    std::deque<std::string> texts{std::string("1.0.0")};  // every text handed out stays valid
};

VersionState& versions() {
    static VersionState* s = new VersionState;
    return *s;
}

}  // namespace

extern "C" const char* KO_get_app_version(void) {
    VersionState& s = versions();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.texts.back().c_str();
}

extern "C" void KO_set_app_version(const char* version) {
    std::string text = version ? version : "";
    for (char& c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        if (!ok) c = '_';
    }
    if (text.empty()) text.push_back('0');
    VersionState& s = versions();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.texts.push_back(std::move(text));
}
