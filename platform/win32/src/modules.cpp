// Run-time module loading over dlopen. "foo.dll" is the shared library "libfoo.so", looked for
// in the folder of this library, then in the executable's folder, then on the loader's search
// path. Modules are reference counted as on Windows: each LoadLibraryA needs one FreeLibrary.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace {

struct Module {
  void* dl = nullptr;          // dlopen handle; nullptr for a virtual module
  std::string name;            // normalized Windows name
  std::string path;            // what was opened (for the loaded-check of pinned modules)
  int loadRefs = 0;            // LoadLibraryA references, each holding one dlopen reference
  bool pinned = false;         // loaded by the program itself: never ours to unload
  bool isVirtual = false;
};

struct VirtualModule {
  std::map<std::string, FARPROC> exports;
  bool preloaded = false;
};

std::mutex g_mutex;
std::unordered_map<std::uintptr_t, Module> g_modules;        // by HMODULE value
std::unordered_map<std::string, VirtualModule> g_virtual;    // by normalized name
std::unordered_set<std::string> g_missing;                   // normalized names LoadLibraryA cannot find

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool endsWithNoCase(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && lower(s.substr(s.size() - suffix.size())) == suffix;
}

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// "foo.dll" / "foo" / "foo." -> "libfoo.so"; a name with another extension is a file name already.
std::string fileNameFor(const std::string& base) {
  if (endsWithNoCase(base, ".dll")) return "lib" + base.substr(0, base.size() - 4) + ".so";
  if (!base.empty() && base.back() == '.') return "lib" + base.substr(0, base.size() - 1) + ".so";
  if (base.find('.') == std::string::npos) return "lib" + base + ".so";
  return base;
}

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadLibraryA), &info) && info.dli_fname) return folderOf(info.dli_fname);
  return {};
}

// The file the process runs, "" when it cannot be told.
std::string executablePath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string executableFolder() { return folderOf(executablePath()); }

// Files to try for a Windows module name, in search order.
std::vector<std::string> candidatePaths(const std::string& windowsName) {
  std::string name = slashes(windowsName);
  std::vector<std::string> out;
  auto add = [&](const std::string& dir, const std::string& file) {
    std::string p = dir.empty() ? file : dir + "/" + file;
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  auto slash = name.rfind('/');
  if (slash != std::string::npos) {
    std::string dir = name.substr(0, slash);
    std::string file = fileNameFor(name.substr(slash + 1));
    add(dir.empty() ? "/" : dir, file);
    add(dir.empty() ? "/" : dir, lower(file));
    return out;
  }
  std::string file = fileNameFor(name);
  for (const std::string& dir : {libraryFolder(), executableFolder()}) {
    if (dir.empty()) continue;
    add(dir, file);
    add(dir, lower(file));
  }
  // Bare names go to the loader's own search (LD_LIBRARY_PATH, run path, system folders).
  add("", file);
  add("", lower(file));
  return out;
}

bool isPath(const std::string& p) { return p.find('/') != std::string::npos; }

Module* findByDl(void* dl, std::uintptr_t* value) {
  for (auto& [v, m] : g_modules) {
    if (m.dl == dl && !m.isVirtual) {
      *value = v;
      return &m;
    }
  }
  return nullptr;
}

Module* findByName(const std::string& name, std::uintptr_t* value) {
  for (auto& [v, m] : g_modules) {
    if (m.name == name) {
      *value = v;
      return &m;
    }
  }
  return nullptr;
}

// A pinned module has no reference of ours: check the program still has it loaded.
bool stillLoaded(const Module& m) {
  if (m.isVirtual || m.loadRefs > 0) return true;
  if (m.path.empty()) return true;  // the executable
  void* h = dlopen(m.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return h == m.dl;
}

// The symbol only when it is defined in the module itself, as GetProcAddress reads the module's
// own exports and not those of the modules it imports from.
void* ownSymbol(const Module& m, const char* symbol) {
  dlerror();
  void* sym = dlsym(m.dl, symbol);
  if (sym == nullptr) return nullptr;
  link_map* mine = nullptr;
  if (dlinfo(m.dl, RTLD_DI_LINKMAP, &mine) != 0) return nullptr;
  Dl_info info{};
  void* extra = nullptr;
  if (!dladdr1(sym, &info, &extra, RTLD_DL_LINKMAP)) return nullptr;
  return static_cast<link_map*>(extra) == mine ? sym : nullptr;
}

std::uintptr_t registerLoaded(void* dl, const std::string& name, const std::string& path, bool pinned,
                              int refs) {
  std::uintptr_t value = 0;
  if (Module* m = findByDl(dl, &value)) {
    m->loadRefs += refs;
    return value;
  }
  value = win32::detail::newHandleValue();
  Module m;
  m.dl = dl;
  m.name = name;
  m.path = path;
  m.pinned = pinned;
  m.loadRefs = refs;
  g_modules.emplace(value, std::move(m));
  return value;
}

// A new handle for a virtual module, which has only the exports registered for its name.
std::uintptr_t registerVirtual(const std::string& name, bool pinned, int refs) {
  std::uintptr_t value = win32::detail::newHandleValue();
  Module m;
  m.name = name;
  m.isVirtual = true;
  m.pinned = pinned;
  m.loadRefs = refs;
  g_modules.emplace(value, std::move(m));
  return value;
}

}  // namespace

namespace win32::detail {

std::string normalizeModuleName(const std::string& name) {
  std::string s = slashes(name);
  auto slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  s = lower(s);
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.size() > 6 && s.compare(0, 3, "lib") == 0 && endsWithNoCase(s, ".so")) {
    s = s.substr(3, s.size() - 6) + ".dll";  // "libfoo.so" is the file of "foo.dll"
  } else if (s.find('.') == std::string::npos && !s.empty()) {
    s += ".dll";
  }
  return s;
}

bool isModule(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_modules.count(valueOf(module)) != 0;
}

std::string moduleName(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_modules.find(valueOf(module));
  return it == g_modules.end() ? std::string() : it->second.name;
}

void* moduleSymbol(HMODULE module, const char* symbol) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_modules.find(valueOf(module));
  if (it == g_modules.end() || it->second.isVirtual || !stillLoaded(it->second)) return nullptr;
  return ownSymbol(it->second, symbol);
}

void resetModules() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_virtual.clear();
  g_missing.clear();
  for (auto it = g_modules.begin(); it != g_modules.end();) {
    it = it->second.isVirtual ? g_modules.erase(it) : std::next(it);
  }
}

std::size_t liveModules() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<std::size_t>(
      std::count_if(g_modules.begin(), g_modules.end(), [](const auto& e) { return e.second.loadRefs > 0; }));
}

}  // namespace win32::detail

namespace win32::test {

void registerVirtualModule(const std::string& name, const std::map<std::string, FARPROC>& exports,
                           bool preloaded) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_virtual[detail::normalizeModuleName(name)] = {exports, preloaded};
}

void unregisterVirtualModule(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string key = detail::normalizeModuleName(name);
  g_virtual.erase(key);
  for (auto it = g_modules.begin(); it != g_modules.end();) {
    it = (it->second.isVirtual && it->second.name == key) ? g_modules.erase(it) : std::next(it);
  }
}

std::string moduleFileName(const std::string& windowsName) {
  std::string s = slashes(windowsName);
  auto slash = s.rfind('/');
  return fileNameFor(slash == std::string::npos ? s : s.substr(slash + 1));
}

void setModuleMissing(const std::string& windowsName, bool missing) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string key = detail::normalizeModuleName(windowsName);
  if (missing) {
    g_missing.insert(key);
  } else {
    g_missing.erase(key);
  }
}

int moduleReferenceCount(const std::string& windowsName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uintptr_t value = 0;
  Module* m = findByName(detail::normalizeModuleName(windowsName), &value);
  return m ? m->loadRefs : 0;
}

}  // namespace win32::test

extern "C" HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = win32::detail::normalizeModuleName(fileName);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_missing.count(name) != 0) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    auto v = g_virtual.find(name);
    if (v != g_virtual.end()) {
      std::uintptr_t value = 0;
      if (Module* m = findByName(name, &value); m && m->isVirtual) {
        ++m->loadRefs;
        return win32::detail::handleFrom<HMODULE>(value);
      }
      return win32::detail::handleFrom<HMODULE>(registerVirtual(name, v->second.preloaded, 1));
    }
  }
  // The loader runs the module's constructors, which may load modules too: no lock held here.
  for (const std::string& path : candidatePaths(fileName)) {
    if (isPath(path) && access(path.c_str(), F_OK) != 0) continue;
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
      if (isPath(path)) std::fprintf(stderr, "LoadLibraryA(\"%s\"): %s\n", fileName, dlerror());
      continue;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    return win32::detail::handleFrom<HMODULE>(registerLoaded(dl, name, path, false, 1));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName == nullptr) {
    // The executable itself.
    std::lock_guard<std::mutex> lock(g_mutex);
    void* dl = dlopen(nullptr, RTLD_LAZY);
    std::uintptr_t value = 0;
    if (findByDl(dl, &value)) {
      dlclose(dl);
      return win32::detail::handleFrom<HMODULE>(value);
    }
    const std::string exe = executablePath();
    std::string exeName = exe.empty() ? std::string("exe") : win32::detail::normalizeModuleName(exe);
    return win32::detail::handleFrom<HMODULE>(registerLoaded(dl, exeName, "", true, 0));
  }
  const std::string name = win32::detail::normalizeModuleName(moduleName);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::uintptr_t value = 0;
    Module* m = findByName(name, &value);
    if (m && (m->loadRefs > 0 || m->pinned) && stillLoaded(*m)) return win32::detail::handleFrom<HMODULE>(value);
    if (m && !stillLoaded(*m)) g_modules.erase(value);
    auto v = g_virtual.find(name);
    if (v != g_virtual.end()) {
      if (!v->second.preloaded) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
      return win32::detail::handleFrom<HMODULE>(registerVirtual(name, true, 0));
    }
  }
  // Loaded by the program without LoadLibraryA: ask the loader, adding no reference.
  for (const std::string& path : candidatePaths(moduleName)) {
    void* dl = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (dl == nullptr) continue;
    std::uintptr_t value;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      value = registerLoaded(dl, name, path, true, 0);
      Module& m = g_modules[value];
      if (m.loadRefs == 0) m.pinned = true;
    }
    dlclose(dl);
    return win32::detail::handleFrom<HMODULE>(value);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_modules.find(win32::detail::valueOf(module));
  if (it == g_modules.end() || !stillLoaded(it->second)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Exports by ordinal are not part of this subset.
  if (procName == nullptr || IS_INTRESOURCE(procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const Module& m = it->second;
  if (m.isVirtual) {
    auto v = g_virtual.find(m.name);
    if (v != g_virtual.end()) {
      auto e = v->second.exports.find(procName);
      if (e != v->second.exports.end() && e->second != nullptr) return e->second;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = ownSymbol(m, procName);
  if (sym == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  void* toClose = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modules.find(win32::detail::valueOf(module));
    if (it == g_modules.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Module& m = it->second;
    // A module the program loaded by itself stays loaded, as statically imported DLLs do.
    if (m.loadRefs == 0) return TRUE;
    --m.loadRefs;
    toClose = m.dl;
    if (m.loadRefs == 0 && !m.pinned) g_modules.erase(it);
  }
  // Unloading runs the module's destructors, which may call back in: no lock held.
  if (toClose) dlclose(toClose);
  return TRUE;
}

// Only the forms that add no reference (UNCHANGED_REFCOUNT) are part of this subset: by name as
// GetModuleHandleA, or with FROM_ADDRESS the module that holds the address.
extern "C" BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  const DWORD known = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if ((flags & ~known) != 0 || (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    *module = GetModuleHandleA(moduleName);
    return *module != nullptr;
  }
  Dl_info info{};
  if (!dladdr(moduleName, &info) || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  void* dl = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (dl == nullptr) dl = dlopen(nullptr, RTLD_LAZY);  // the executable itself
  std::uintptr_t value = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!findByDl(dl, &value)) {
      value = registerLoaded(dl, win32::detail::normalizeModuleName(info.dli_fname), info.dli_fname, true, 0);
    }
  }
  dlclose(dl);
  *module = win32::detail::handleFrom<HMODULE>(value);
  return TRUE;
}

// The file the module was loaded from (the executable's for a null module), cut to size - 1
// characters and terminated; the length written, or `size` with ERROR_INSUFFICIENT_BUFFER when
// it was cut, or 0 for an unknown or virtual module.
extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::string path;
  if (module == nullptr) {
    path = executablePath();
  } else {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_modules.find(win32::detail::valueOf(module));
    if (it != g_modules.end() && !it->second.isVirtual) {
      path = it->second.path;
      if (path.empty()) path = executablePath();  // the executable, found through GetModuleHandleA(NULL)
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(fileName, path.data(), n);
  fileName[n] = '\0';
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(n);
}
