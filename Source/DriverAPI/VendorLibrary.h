#pragma once

// A vendor's driver library, loaded at run time from the renderer's own folder, and the lookup of
// its entry points by name. A machine without the vendor's driver has no such library: the
// vendor layer is then not made.

#include <windows.h>

namespace driverAPI {

class VendorLibrary {
public:
    // Loads `fileName` (e.g. "nvapi64.dll") beside the renderer; loaded() says whether it was there.
    explicit VendorLibrary(const char* fileName);
    ~VendorLibrary();
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const char* fileName() const { return fileName_; }

    // Points `entry` at the library's function `name`; false (with a message) when the library
    // lacks it, and from then on ok() is false.
    template <class Function>
    bool resolve(const char* name, Function& entry) {
        // FARPROC stands for any function type: the export is called with its own signature.
        entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(find(name)));
        return entry != nullptr;
    }
    // Loaded, and every resolve so far found its function.
    bool ok() const { return module_ != nullptr && complete_; }

private:
    FARPROC find(const char* name);

    const char* fileName_;
    HMODULE module_ = nullptr;
    bool complete_ = true;
};

}  // namespace driverAPI
