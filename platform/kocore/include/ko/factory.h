// Process-wide registry of factories by class name.
#pragma once

#include <mutex>
#include <new>

#include "ko/string.h"

namespace ko {

// Slots: 0 destructor, 1 getName, 2 createAt, 3 create.
class Factory {
public:
    virtual ~Factory() = default;
    virtual const char* getName() const = 0;
    // Constructs the product in `memory` (null gives null); returns the product's pointer.
    virtual void* createAt(void* memory) = 0;
    // Constructs the product on the heap (delete it as its own type).
    virtual void* create() = 0;
};

class FactoryManager {
public:
    static FactoryManager& instance();

    // Registers a factory under its name (exact, case-sensitive). A second factory of a name
    // already registered is refused (level-8 message): false.
    virtual bool add(Factory* factory);
    // The factory of that name, or null.
    virtual Factory* find(const char* name) const;
    // Removes the entry of that name; with `only` set, only when that factory is the one registered.
    virtual bool remove(const char* name, const Factory* only = nullptr);
    virtual ko::vector<ko::basic_string<char>> names() const;

protected:
    FactoryManager() = default;
    virtual ~FactoryManager() = default;

private:
    mutable std::mutex mutex_;
    ko::vector<Factory*> factories_;
};

// A static registration object: a Factory of T named `name`, registered with Manager::instance()
// while it lives. create/createAt give the T* as void*.
template <class T, class Manager = FactoryManager>
class regClass : public Factory {
public:
    explicit regClass(const char* name) : name_(name ? name : "") { Manager::instance().add(this); }
    ~regClass() override { Manager::instance().remove(name_.c_str(), this); }
    regClass(const regClass&) = delete;
    regClass& operator=(const regClass&) = delete;

    const char* getName() const override { return name_.c_str(); }
    void* createAt(void* memory) override { return memory ? static_cast<void*>(::new (memory) T()) : nullptr; }
    void* create() override { return static_cast<void*>(new T()); }

private:
    ko::basic_string<char> name_;
};

}  // namespace ko
