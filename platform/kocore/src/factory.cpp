#include "ko/factory.h"

#include <cstring>

#include "ko/log.h"

namespace ko {

FactoryManager& FactoryManager::instance() {
    // Never destroyed: registration objects of other libraries remove themselves at their unload.
    static FactoryManager* manager = new FactoryManager;
    return *manager;
}

bool FactoryManager::add(Factory* factory) {
    if (!factory || !factory->getName()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Factory* f : factories_) {
        if (f == factory) return true;
        if (std::strcmp(f->getName(), factory->getName()) == 0) {
            ko_logf("KOCORE", 8, "FactoryManager: a factory named '%s' is registered already", factory->getName());
            return false;
        }
    }
    factories_.push_back(factory);
    return true;
}

Factory* FactoryManager::find(const char* name) const {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Factory* f : factories_)
        if (std::strcmp(f->getName(), name) == 0) return f;
    return nullptr;
}

bool FactoryManager::remove(const char* name, const Factory* only) {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = factories_.begin(); it != factories_.end(); ++it) {
        if (std::strcmp((*it)->getName(), name) != 0) continue;
        if (only && *it != only) return false;
        factories_.erase(it);
        return true;
    }
    return false;
}

ko::vector<ko::basic_string<char>> FactoryManager::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ko::vector<ko::string> out;
    for (Factory* f : factories_) out.emplace_back(f->getName());
    return out;
}

}  // namespace ko
