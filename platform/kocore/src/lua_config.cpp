#include "ko/lua_config.h"

#include <lua5.1/lua.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "ko/log.h"
#include "ko/test_control.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_maxInstructions{50'000'000};
std::atomic<std::size_t> g_maxBytes{256u * 1024u * 1024u};
std::atomic<double> g_maxSeconds{10.0};

constexpr int kHookEvery = 1000;

// Bounds of the pattern functions of data states. Lua 5.1's matcher recurses once per repetition
// item and backtracks without limit, inside C where no instruction bound fires: a long pattern
// overflows the stack, and a few repetitions over a long subject run for hours. Data files
// only build short names, so both lengths are small, and the pattern's repetition items must fit
// the subject's length: a match tries about (subject length + 1) ^ (items + 1) steps at worst.
constexpr std::size_t kMaxPatternLength = 128;
constexpr std::size_t kMaxSubjectLength = 1024;
constexpr double kMaxMatchSteps = double(1 << 24);

// Book-keeping of a state made here; it is the allocator's user data.
struct StateInfo {
    ko::string name;
    std::size_t used = 0;
    std::size_t limit = 0;
    bool limited = false;        // the memory bound applies (while a chunk runs)
    long long instructions = 0;  // counted while a chunk runs
    long long maxInstructions = 0;
    Clock::time_point deadline{};
    bool exceeded = false;  // the instruction bound or the deadline passed
    int pcallDepth = 0;
};

bool pastDeadline(StateInfo* info) { return Clock::now() > info->deadline; }

void* boundedAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* info = static_cast<StateInfo*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        info->used -= osize;
        return nullptr;
    }
    if (nsize > osize && info->limited) {
        if (info->used + (nsize - osize) > info->limit) return nullptr;
        // Work that never reaches the instruction hook (a C function building strings, a flood of
        // colliding string hashes) still allocates: past the deadline the allocation fails, which
        // raises an error in the script.
        if (info->exceeded || pastDeadline(info)) {
            info->exceeded = true;
            return nullptr;
        }
    }
    void* p = std::realloc(ptr, nsize);
    if (!p) return nsize <= osize ? ptr : nullptr;  // a shrink may not fail
    info->used = info->used - osize + nsize;
    return p;
}

StateInfo* infoOf(lua_State* L) {
    void* ud = nullptr;
    lua_Alloc f = lua_getallocf(L, &ud);
    return f == &boundedAlloc ? static_cast<StateInfo*>(ud) : nullptr;
}

void countHook(lua_State* L, lua_Debug*) {
    StateInfo* info = infoOf(L);
    if (!info || info->pcallDepth == 0) return;
    info->instructions += kHookEvery;
    if (info->instructions > info->maxInstructions || info->exceeded || pastDeadline(info)) {
        // From now on fire at every instruction, so a script that catches the error with pcall
        // cannot keep going.
        info->exceeded = true;
        lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "script '%s' ran too long", info->name.c_str());
    }
}

int safePrint(lua_State* L) {
    StateInfo* info = infoOf(L);
    ko::string text;
    int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) text += '\t';
        if (lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER) {
            std::size_t len = 0;
            lua_pushvalue(L, i);
            const char* s = lua_tolstring(L, -1, &len);
            text.append(s, len);
            lua_pop(L, 1);
        } else if (lua_type(L, i) == LUA_TBOOLEAN) {
            text += lua_toboolean(L, i) ? "true" : "false";
        } else {
            text += luaL_typename(L, i);
        }
    }
    ko_logf(info ? info->name.c_str() : "lua", 64, "%s", text.c_str());
    return 0;
}

// Repetition items of a Lua pattern: '*', '+', '-' and '?' after a character class, and "%b"
// (each scans ahead and may be retried at every position). A set "[...]" is one class.
int repetitionItems(const char* p, std::size_t len) {
    int items = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (p[i] == '%' && i + 1 < len) {
            if (p[i + 1] == 'b') {
                ++items;
                i += 3;  // "%bxy"
            } else {
                ++i;
            }
        } else if (p[i] == '[') {
            // As the matcher reads a set: an optional '^', then at least one item up to ']'.
            ++i;
            if (i < len && p[i] == '^') ++i;
            do {
                if (i < len && p[i] == '%') ++i;
                ++i;
            } while (i < len && p[i] != ']');
        } else if (p[i] == '*' || p[i] == '+' || p[i] == '-' || p[i] == '?') {
            ++items;
        }
    }
    return items;
}

// The checks in front of string.find, match, gmatch and gsub: the call's function (upvalue 1) runs
// only for a subject and a pattern inside the bounds, else the script stops with an error.
int boundedPatternCall(lua_State* L) {
    const char* fname = lua_tostring(L, lua_upvalueindex(2));
    std::size_t subjectLen = 0, patternLen = 0;
    luaL_checklstring(L, 1, &subjectLen);
    const char* pattern = luaL_checklstring(L, 2, &patternLen);
    if (subjectLen > kMaxSubjectLength)
        return luaL_error(L, "string.%s: subject of %d bytes is too long (at most %d in data files)", fname,
                          static_cast<int>(std::min<std::size_t>(subjectLen, 0x7fffffff)),
                          static_cast<int>(kMaxSubjectLength));
    if (patternLen > kMaxPatternLength)
        return luaL_error(L, "string.%s: pattern of %d bytes is too long (at most %d in data files)", fname,
                          static_cast<int>(std::min<std::size_t>(patternLen, 0x7fffffff)),
                          static_cast<int>(kMaxPatternLength));
    const bool plainFind = std::strcmp(fname, "find") == 0 && lua_toboolean(L, 4);
    if (!plainFind) {
        const int items = repetitionItems(pattern, patternLen);
        if (std::pow(double(subjectLen) + 1.0, items + 1) > kMaxMatchSteps)
            return luaL_error(L, "string.%s: pattern with %d repetitions is too costly for a subject of %d bytes",
                              fname, items, static_cast<int>(subjectLen));
    }
    const int nargs = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, nargs, LUA_MULTRET);
    return lua_gettop(L);
}

void boundPatternFunctions(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        lua_getfield(L, -1, name);
        lua_pushstring(L, name);
        lua_pushcclosure(L, boundedPatternCall, 2);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

int panicHandler(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    ko_logf("KOCORE", 8, "unprotected Lua error: %s", msg ? msg : "(no message)");
    return 0;
}

void openLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

void removeField(lua_State* L, int table, const char* name) {
    if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(L) + table + 1;
    lua_pushnil(L);
    lua_setfield(L, table, name);
}

lua_State* newDataState(const char* name) {
    auto* info = new StateInfo;
    info->name = name ? name : "lua";
    lua_State* L = lua_newstate(boundedAlloc, info);
    if (!L) {
        delete info;
        ko_logf("KOCORE", 8, "cannot create Lua state '%s'", name ? name : "");
        return nullptr;
    }
    lua_atpanic(L, panicHandler);
    openLibrary(L, luaopen_base, "");
    openLibrary(L, luaopen_table, LUA_TABLIBNAME);
    openLibrary(L, luaopen_string, LUA_STRLIBNAME);
    openLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    // Nothing that loads chunks or files, nor userdata with finalisers (they would run unbounded
    // when the state closes).
    static const char* const removed[] = {"dofile", "loadfile", "load", "loadstring", "require",
                                          "module", "newproxy", "gcinfo"};
    for (const char* f : removed) removeField(L, LUA_GLOBALSINDEX, f);
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, -1)) removeField(L, -1, "dump");
    lua_pop(L, 1);
    boundPatternFunctions(L);
    lua_pushcfunction(L, safePrint);
    lua_setglobal(L, "print");
    lua_settop(L, 0);
    return L;
}

bool isDigits(std::string_view s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Pushes the value at a dotted key (nil when any step is missing or not a table). Raw reads only.
void pushPath(lua_State* L, const char* key) {
    lua_checkstack(L, 4);
    if (!key || !*key) {
        lua_pushnil(L);
        return;
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::string_view rest(key);
    while (true) {
        std::size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        if (!lua_istable(L, -1) || part.empty()) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1) && isDigits(part)) {
            lua_pop(L, 1);
            lua_rawgeti(L, -1, std::atoi(ko::string(part).c_str()));
        }
        lua_remove(L, -2);
        if (dot == std::string_view::npos) return;
        rest = rest.substr(dot + 1);
    }
}

}  // namespace

namespace Lua {

lua_State* globalConfig = newDataState("globalConfig");

Config::Config() : L_(newDataState("config")), owned_(true) { baseTop_ = L_ ? lua_gettop(L_) : 0; }

Config::Config(lua_State* state) : L_(state), owned_(false) { baseTop_ = L_ ? lua_gettop(L_) : 0; }

Config::~Config() {
    if (!L_) return;
    if (owned_) {
        KO_lua_close(L_);
    } else if (lua_gettop(L_) > baseTop_) {
        lua_settop(L_, baseTop_);
    }
}

bool Config::loadString(const char* text, const char* chunkName) {
    if (!L_ || !text) return false;
    int top = lua_gettop(L_);
    int rc = KO_lua_loadbuffer(L_, text, std::strlen(text), chunkName ? chunkName : "config");
    if (rc == 0) rc = KO_lua_pcall(L_, 0, 0, 0);
    if (rc != 0) {
        const char* msg = lua_tostring(L_, -1);
        ko_logf("KOCORE", 8, "configuration '%s' failed: %s", chunkName ? chunkName : "config", msg ? msg : "?");
    }
    lua_settop(L_, top);
    return rc == 0;
}

bool Config::loadFile(const char* path) {
    if (!path) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ko_logf("KOCORE", 8, "cannot open configuration file '%s'", path);
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    ko::string chunk = "@";
    chunk += path;
    return loadString(ss.str().c_str(), chunk.c_str());
}

bool Config::get(const char* key) {
    if (!L_) return false;
    if (pending_ && lua_gettop(L_) == pending_) lua_pop(L_, 1);
    pushPath(L_, key);
    pending_ = lua_gettop(L_);
    return !lua_isnil(L_, -1);
}

// Takes the value pushed by get when it is still on the top; false (nothing popped) otherwise.
#define KO_TAKE_PENDING()                                   \
    if (!L_ || !pending_ || lua_gettop(L_) != pending_) {  \
        pending_ = 0;                                      \
        return false;                                      \
    }                                                      \
    pending_ = 0

bool Config::pop(bool* out) {
    KO_TAKE_PENDING();
    bool ok = out && lua_type(L_, -1) == LUA_TBOOLEAN;
    if (ok) *out = lua_toboolean(L_, -1) != 0;
    lua_pop(L_, 1);
    return ok;
}

bool Config::pop(int* out) {
    KO_TAKE_PENDING();
    bool ok = false;
    if (out && lua_type(L_, -1) == LUA_TNUMBER) {
        lua_Number v = lua_tonumber(L_, -1);
        if (std::isfinite(v) && v == std::floor(v) && v >= std::numeric_limits<int>::min() &&
            v <= std::numeric_limits<int>::max()) {
            *out = static_cast<int>(v);
            ok = true;
        }
    }
    lua_pop(L_, 1);
    return ok;
}

bool Config::pop(double* out) {
    KO_TAKE_PENDING();
    bool ok = out && lua_type(L_, -1) == LUA_TNUMBER;
    if (ok) *out = lua_tonumber(L_, -1);
    lua_pop(L_, 1);
    return ok;
}

bool Config::pop(ko::basic_string<char>* out) {
    KO_TAKE_PENDING();
    bool ok = out && lua_type(L_, -1) == LUA_TSTRING;
    if (ok) {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, -1, &len);
        out->assign(s, len);
    }
    lua_pop(L_, 1);
    return ok;
}

#undef KO_TAKE_PENDING

bool Config::open(const char* key) {
    if (!L_) return false;
    if (pending_ && lua_gettop(L_) == pending_) lua_pop(L_, 1);
    pending_ = 0;
    pushPath(L_, key);
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        return false;
    }
    openTables_.push_back(lua_gettop(L_));
    lua_pushnil(L_);
    return true;
}

bool Config::iterate_pop(ko::basic_string<char>& out) {
    if (!L_ || openTables_.empty()) return false;
    const int t = openTables_.back();
    if (lua_gettop(L_) != t + 1 || !lua_istable(L_, t)) {
        // Someone reset the stack under us: the iteration is over.
        openTables_.pop_back();
        return false;
    }
    lua_checkstack(L_, 3);
    while (lua_next(L_, t) != 0) {
        int type = lua_type(L_, -1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            lua_pushvalue(L_, -1);  // convert a copy: the key must stay as it is for lua_next
            std::size_t len = 0;
            const char* s = lua_tolstring(L_, -1, &len);
            out.assign(s, len);
            lua_pop(L_, 2);
            return true;
        }
        lua_pop(L_, 1);
    }
    lua_settop(L_, t - 1);
    openTables_.pop_back();
    return false;
}

void Config::close() {
    if (!L_ || openTables_.empty()) return;
    const int t = openTables_.back();
    openTables_.pop_back();
    if (lua_gettop(L_) >= t) lua_settop(L_, t - 1);
}

}  // namespace Lua

extern "C" lua_State* KO_lua_open(const char* name) { return newDataState(name); }

extern "C" int KO_lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
    if (!L) return LUA_ERRRUN;
    StateInfo* info = infoOf(L);
    if (!info) return lua_pcall(L, nargs, nresults, errfunc);
    if (info->pcallDepth++ == 0) {
        info->instructions = 0;
        info->exceeded = false;
        info->maxInstructions = g_maxInstructions.load();
        info->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(g_maxSeconds.load()));
        info->limit = g_maxBytes.load();
        info->limited = true;
        lua_sethook(L, countHook, LUA_MASKCOUNT, kHookEvery);
    }
    int rc = lua_pcall(L, nargs, nresults, errfunc);
    if (--info->pcallDepth == 0) {
        lua_sethook(L, nullptr, 0, 0);
        info->limited = false;
        if (rc != 0 && info->exceeded) {
            // A refused allocation past the deadline surfaces as "not enough memory": say what
            // really stopped the script.
            lua_pop(L, 1);
            lua_pushfstring(L, "script '%s' ran too long", info->name.c_str());
            rc = LUA_ERRRUN;
        }
        if (rc != 0) {
            const char* msg = lua_tostring(L, -1);
            ko_logf("KOCORE", 64, "Lua state '%s': %s", info->name.c_str(), msg ? msg : "error");
        }
    }
    return rc;
}

extern "C" void KO_lua_close(lua_State* L) {
    if (!L) return;
    StateInfo* info = infoOf(L);
    lua_close(L);
    delete info;
}

extern "C" int KO_lua_loadbuffer(lua_State* L, const char* data, std::size_t size, const char* chunkName) {
    if (!L) return LUA_ERRSYNTAX;
    if (!data && size) {
        lua_pushstring(L, "no chunk data");
        return LUA_ERRSYNTAX;
    }
    if (size > 0 && data[0] == LUA_SIGNATURE[0]) {
        lua_pushstring(L, "precompiled chunks are refused");
        ko_logf("KOCORE", 8, "refused precompiled Lua chunk '%s'", chunkName ? chunkName : "?");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, data ? data : "", size, chunkName);
}

namespace ko::test {

bool resetGlobalConfig(const char* text) {
    if (Lua::globalConfig) KO_lua_close(Lua::globalConfig);
    Lua::globalConfig = newDataState("globalConfig");
    if (!text) return Lua::globalConfig != nullptr;
    Lua::Config cfg(Lua::globalConfig);
    return cfg.loadString(text, "globalConfig");
}

void setLuaLimits(long long maxInstructions, std::size_t maxBytes) {
    g_maxInstructions.store(maxInstructions);
    g_maxBytes.store(maxBytes);
}

void setLuaTimeLimit(double seconds) { g_maxSeconds.store(seconds > 0 && std::isfinite(seconds) ? seconds : 10.0); }

}  // namespace ko::test
