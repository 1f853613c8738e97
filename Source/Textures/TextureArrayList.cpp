#include "Textures/TextureArrayList.h"

#include <lua.hpp>

#include "Common/Log.h"
#include "ko/lua_config.h"

namespace RenderAPI {
namespace {

constexpr const char kListStateName[] = "DX11TextureManager::loadTextureArray";

// A data state that closes with the scope.
struct LuaStateHolder {
    lua_State* L;
    explicit LuaStateHolder(const char* name) : L(KO_lua_open(name)) {}
    ~LuaStateHolder() { KO_lua_close(L); }
    LuaStateHolder(const LuaStateHolder&) = delete;
    LuaStateHolder& operator=(const LuaStateHolder&) = delete;
};

// The values of the global table `array` as text, in traversal order: strings, and numbers as
// text; other values are skipped with a message. Only raw reads, so no metamethod of the chunk
// runs outside its bounded call. False when `array` is there but is not a table.
bool collectSliceNames(lua_State* L, const char* listName, ko::vector<ko::basic_string<char>>& names) {
    const int top = lua_gettop(L);
    lua_checkstack(L, 4);
    lua_pushstring(L, "array");
    lua_rawget(L, LUA_GLOBALSINDEX);
    const int type = lua_type(L, -1);
    if (type != LUA_TTABLE) {
        lua_settop(L, top);
        return type == LUA_TNIL;
    }
    std::size_t skipped = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        const int valueType = lua_type(L, -1);
        if (valueType == LUA_TSTRING || valueType == LUA_TNUMBER) {
            // A copy is turned into text, so the key that lua_next needs stays as it is.
            lua_pushvalue(L, -1);
            std::size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            if (text) names.emplace_back(text, length);
            lua_pop(L, 1);
        } else {
            ++skipped;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    if (skipped) {
        logMessage(kLogChannel, kLogWarning,
                   "texture array list %s: %zu values of its array are neither strings nor numbers; skipped",
                   listName, skipped);
    }
    return true;
}

}  // namespace

bool readTextureArrayList(const char* listName, const void* data, std::size_t size,
                          ko::vector<ko::basic_string<char>>& names) {
    LuaStateHolder lua(kListStateName);
    if (!lua.L) return false;
    // The data loader refuses precompiled chunks; the call stops runaway chunks.
    int rc = KO_lua_loadbuffer(lua.L, static_cast<const char*>(data), size, nullptr);
    if (rc == 0) rc = KO_lua_pcall(lua.L, 0, 0, 0);
    if (rc != 0) {
        const char* error = lua_tostring(lua.L, -1);
        logMessage(kLogChannel, kLogFailure, "File %s could not be readed %s", listName,
                   error ? error : "(an error that is not text)");
        return false;
    }
    names.reserve(64);
    if (!collectSliceNames(lua.L, listName, names)) {
        logMessage(kLogChannel, kLogFailure, "texture array list %s: its array is not a table", listName);
        return false;
    }
    return true;
}

}  // namespace RenderAPI
