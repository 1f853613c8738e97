// Lua 5.1 configuration access and the safe Lua states of the core library.
#pragma once

#include <cstddef>

#include "ko/string.h"

struct lua_State;

namespace Lua {

// A view of one Lua state's configuration tables. Keys are dotted paths ("a.b.c") that walk
// nested tables from the globals; the walk uses raw reads, so no metamethod ever runs.
//
// Reading a value is two calls: get(key) pushes the value (nil when absent) and pop(&out) takes
// it off again. pop writes the target only when the value has the target's type (a Lua boolean for
// bool, a number with an integral value in range for int, a Lua string for a string) and returns
// whether it did; otherwise the target stays untouched.
//
// open(key) enters a table; iterate_pop then yields its values one by one in traversal order
// (strings, and numbers as text; other values are skipped) and returns false at the end, when the
// table has been left again.
//
// The destructor puts the stack top back where it was when the view was made.
class Config {
public:
    // A configuration with a state of its own, opened like KO_lua_open's data states.
    Config();
    // A view over an existing state (globalConfig, or a state from KO_lua_open); not owned.
    explicit Config(lua_State* state);
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    lua_State* state() const { return L_; }

    // Runs a Lua text chunk (never bytecode) in this state, so its globals become configuration.
    // False with a level-8 message when it does not load or run.
    bool loadString(const char* text, const char* chunkName = "config");
    // The same for a real file (a file-system path, not a virtual one).
    bool loadFile(const char* path);

    // Pushes the value at `key`; true when there is one (not nil).
    bool get(const char* key);
    bool pop(bool* out);
    bool pop(int* out);
    bool pop(ko::basic_string<char>* out);
    bool pop(double* out);
    bool pop(bool& out) { return pop(&out); }
    bool pop(int& out) { return pop(&out); }
    bool pop(ko::basic_string<char>& out) { return pop(&out); }
    bool pop(double& out) { return pop(&out); }

    // get followed by pop.
    template <class T>
    bool read(const char* key, T& out) {
        get(key);
        return pop(&out);
    }

    // Enters the table at `key`; false (nothing entered) when the value is not a table.
    bool open(const char* key);
    // The next value of the table entered last; false at its end (the table is left then).
    bool iterate_pop(ko::basic_string<char>& out);
    bool iterate_pop(ko::basic_string<char>* out) { return out && iterate_pop(*out); }
    // Leaves the table entered last before its end.
    void close();

private:
    lua_State* L_ = nullptr;
    bool owned_ = false;
    int baseTop_ = 0;
    int pending_ = 0;  // values pushed by get and not popped yet
    ko::vector<int> openTables_;  // stack index of each entered table
};

// The engine's global configuration state (a data state, as KO_lua_open makes). Read it through
// a Config view: Lua::Config cfg(Lua::globalConfig).
extern lua_State* globalConfig;

}  // namespace Lua

using Lua::globalConfig;

extern "C" {
// A state for running data files (configuration, texture-array lists): only the base functions
// without file or chunk loading (no dofile, loadfile, load, loadstring, require, module), plus
// string (without dump), table and math. No io, os, package or debug. The pattern functions
// string.find, match, gmatch and gsub take subjects of at most 1024 bytes and patterns of at most
// 128 bytes whose repetition items ('*', '+', '-', '?', "%b") are few enough for the subject's
// length; anything past that stops the script with an error naming the bound. The script's
// memory and running time are bounded (see KO_lua_pcall). `name` labels its messages.
lua_State* KO_lua_open(const char* name);
// lua_pcall with the data state's bounds: a chunk that runs past 50,000,000 instructions, 256 MB
// or 10 seconds of wall-clock time stops with an error ("script '<name>' ran too long" or a
// memory error). The deadline is checked in the instruction hook and in the state's allocator,
// so work inside C functions that allocates stops too. Returns 0 on success, a Lua error code
// otherwise (the message on the stack top).
int KO_lua_pcall(lua_State* L, int nargs, int nresults, int errfunc);
void KO_lua_close(lua_State* L);
// The loader for data chunks, and the only one to use on file contents (configuration files,
// texture-array list files): luaL_loadbuffer that refuses precompiled chunks (starting with
// "\033Lua"), which Lua 5.1 loads without any check and which can corrupt the process.
// 0 on success with the function pushed; LUA_ERRSYNTAX with a message pushed otherwise.
int KO_lua_loadbuffer(lua_State* L, const char* data, std::size_t size, const char* chunkName);
}
