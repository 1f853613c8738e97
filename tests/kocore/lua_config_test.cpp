#include "ko/lua_config.h"

#include <gtest/gtest.h>
#include <lua5.1/lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ko/test_control.h"

namespace {

// In a raw string the \0 reaches Lua as two characters, and Lua turns it into the NUL byte. In an
// ordinary literal it would be a real NUL and would cut the script short for loadString.
const char* kConfig = R"(
dx11renderer = {
    coreCount = 4,
    computeGroupSize = 2.5,
    showShaderError = false,
    post_process_mode = "fxaa",
    big = 1e12,
    nested = { deeper = { value = 7 } },
}
options = { graphics = { adapter_name = "GPU \0 one", VFSTexturePaths = { "a", "b", 3, {}, "c" } } }
avi = true
)";

class KocoreLuaConfig : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cfg.loadString(kConfig)); }
    Lua::Config cfg;
};

TEST_F(KocoreLuaConfig, NestedKeysPopIntoTheirTypes) {
    // The start values differ from the expected ones (1 against 4, true against false), so a pop
    // that reported success without writing would be noticed.
    int count = 1;
    EXPECT_TRUE(cfg.get("dx11renderer.coreCount"));
    EXPECT_TRUE(cfg.pop(&count));
    EXPECT_EQ(count, 4);

    bool show = true;
    cfg.get("dx11renderer.showShaderError");
    EXPECT_TRUE(cfg.pop(&show));
    EXPECT_FALSE(show);

    ko::string mode = "none";
    cfg.get("dx11renderer.post_process_mode");
    EXPECT_TRUE(cfg.pop(&mode));
    EXPECT_EQ(mode, "fxaa");

    ko::string adapter;
    cfg.get("options.graphics.adapter_name");
    EXPECT_TRUE(cfg.pop(&adapter));
    // The length 9 is needed: without it the literal would end at the NUL after four characters,
    // and the test would compare against "GPU ".
    EXPECT_EQ(adapter, ko::string("GPU \0 one", 9));  // embedded NUL kept

    int deep = 0;
    EXPECT_TRUE(cfg.read("dx11renderer.nested.deeper.value", deep));
    EXPECT_EQ(deep, 7);
}

// Absent keys and values of another type: false, and the target keeps its default.
TEST_F(KocoreLuaConfig, MissingAndWrongTypedKeysLeaveTargetUntouched) {
    // The value 1e12 is integral but larger than 2147483647, the most a 32-bit int holds. The last
    // rows cover a boolean, an empty path, an empty step between two dots, and a path that ends on
    // a table.
    struct IntCase {
        const char* key;
    } intCases[] = {{"dx11renderer.missing"}, {"nowhere.at.all"}, {"dx11renderer.post_process_mode"},
                    {"dx11renderer.computeGroupSize"},  // not integral
                    {"dx11renderer.big"},               // out of range
                    {"dx11renderer.coreCount.deeper"},  // walks through a number
                    {"avi"}, {""}, {"dx11renderer..coreCount"}, {"dx11renderer"}};
    for (const auto& c : intCases) {
        int v = 128;
        // The result of get is ignored on purpose. Some of these keys exist with the wrong type,
        // so it is pop that has to refuse them.
        cfg.get(c.key);
        EXPECT_FALSE(cfg.pop(&v)) << c.key;
        EXPECT_EQ(v, 128) << c.key;
    }
    // Lua treats numbers and strings as true in a condition, but pop accepts a real boolean only.
    const char* boolKeys[] = {"dx11renderer.coreCount", "dx11renderer.post_process_mode", "missing"};
    for (const char* key : boolKeys) {
        bool b = true;
        cfg.get(key);
        EXPECT_FALSE(cfg.pop(&b)) << key;
        EXPECT_TRUE(b);
    }
    // Lua would convert the number 4 to the text "4" on request. Here pop must refuse it, whereas
    // iterate_pop does give numbers as text.
    const char* stringKeys[] = {"dx11renderer.coreCount", "avi", "options.graphics", "options.graphics.x"};
    for (const char* key : stringKeys) {
        ko::string s = "keep";
        cfg.get(key);
        EXPECT_FALSE(cfg.pop(&s)) << key;
        EXPECT_EQ(s, "keep");
    }
    // A refused value must still be removed. The loops above make 17 failing pairs (10, 3 and 4),
    // and a value left behind by one of them would raise this height.
    EXPECT_EQ(lua_gettop(cfg.state()), 0) << "every get/pop pair leaves the stack as it was";
}

// At most one value waits between get and pop. The second get replaces 4 with 7, and the pop after
// that finds nothing and leaves the target alone.
TEST_F(KocoreLuaConfig, PopWithoutGetAndDoubleGet) {
    int v = 5;
    EXPECT_FALSE(cfg.pop(&v));
    EXPECT_EQ(v, 5);
    cfg.get("dx11renderer.coreCount");
    cfg.get("dx11renderer.nested.deeper.value");  // the first value is dropped, not left behind
    EXPECT_TRUE(cfg.pop(&v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(cfg.pop(&v));
    EXPECT_EQ(lua_gettop(cfg.state()), 0);
}

TEST_F(KocoreLuaConfig, IterateTableValuesAsText) {
    ASSERT_TRUE(cfg.open("options.graphics.VFSTexturePaths"));
    ko::vector<ko::string> values;
    ko::string v;
    while (cfg.iterate_pop(v)) values.push_back(v);
    // The number 3 arrives as text. The empty table is passed over without ending the walk, which
    // "c" proves by coming after it.
    EXPECT_EQ(values, (ko::vector<ko::string>{"a", "b", "3", "c"}));  // the table value is skipped
    EXPECT_EQ(lua_gettop(cfg.state()), 0);
    // A finished walk stays finished, and an open that fails on a string or a missing key must not
    // leave its lookup on the stack.
    EXPECT_FALSE(cfg.iterate_pop(v));
    EXPECT_FALSE(cfg.open("options.graphics.adapter_name"));
    EXPECT_FALSE(cfg.open("options.nothing"));
    EXPECT_EQ(lua_gettop(cfg.state()), 0);
}

// A Config built on an existing state borrows it: the state is still used after the view is gone,
// so the view must not close it.
TEST_F(KocoreLuaConfig, ViewRestoresTheStackAndSurvivesAnOutsideReset) {
    lua_State* L = cfg.state();
    {
        Lua::Config view(L);
        ASSERT_TRUE(view.open("options.graphics.VFSTexturePaths"));
        ko::string v;
        ASSERT_TRUE(view.iterate_pop(v));
        // This removes the table and the key the walk depends on. The next iterate_pop has to
        // notice that and return false instead of stepping through stack slots that no longer
        // exist.
        lua_settop(L, 0);  // the caller restores the stack mid-iteration
        EXPECT_FALSE(view.iterate_pop(v));
        // Leaves a fetched value unread and then a walk unfinished, so the end of the scope has to
        // clean up after both.
        view.get("avi");
        ASSERT_TRUE(view.open("options.graphics.VFSTexturePaths"));
    }
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST(KocoreLuaGlobal, GlobalConfigIsReadThroughAView) {
    ASSERT_TRUE(ko::test::resetGlobalConfig("options = { graphics = { VFSTexturePaths = { 'x' } } }"));
    Lua::Config cfg(globalConfig);
    ASSERT_TRUE(cfg.open("options.graphics.VFSTexturePaths"));
    ko::string v;
    EXPECT_TRUE(cfg.iterate_pop(v));
    EXPECT_EQ(v, "x");
    EXPECT_FALSE(cfg.iterate_pop(v));
    // Capture starts before the broken text is loaded, so that its one error message at level 8
    // can be counted.
    ko::test::setLogCapture(true, false);
    EXPECT_FALSE(ko::test::resetGlobalConfig("this is not lua"));
    EXPECT_EQ(ko::test::countCapturedLogs(8, "globalConfig"), 1u);
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
    // globalConfig outlives this test, so it ends with another reset, which must also accept a
    // null text.
    ASSERT_TRUE(ko::test::resetGlobalConfig(nullptr));
}

TEST(KocoreLuaConfigFile, LoadsARealFile) {
    auto path = std::filesystem::temp_directory_path() / ("kocore_cfg_test." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".lua");
    std::ofstream(path) << "a = { b = 'c' }";
    Lua::Config cfg;
    ASSERT_TRUE(cfg.loadFile(path.string().c_str()));
    ko::string v;
    EXPECT_TRUE(cfg.read("a.b", v));
    EXPECT_EQ(v, "c");
    std::filesystem::remove(path);
    ko::test::setLogCapture(true, false);
    EXPECT_FALSE(cfg.loadFile(path.string().c_str()));
    ko::test::setLogCapture(false);
    ko::test::clearCapturedLogs();
}

// ---- Data states -------------------------------------------------------------------------------

class KocoreLuaDataState : public ::testing::Test {
protected:
    void SetUp() override {
        L = KO_lua_open("test");
        ASSERT_NE(L, nullptr);
        ko::test::setLogCapture(true, false);
    }
    void TearDown() override {
        KO_lua_close(L);
        ko::test::setLogCapture(false);
        ko::test::clearCapturedLogs();
        // The limit functions take no state, so a lowered bound would carry over. Without this,
        // the 2,000,000 and 8 MiB of RunawayScriptsStop would also apply to the tests that run
        // after it.
        ko::test::setLuaLimits(50'000'000, 256u * 1024u * 1024u);
        ko::test::setLuaTimeLimit(0);
    }
    // Loads and runs a text chunk; the Lua result code.
    int run(const char* chunk) {
        // Loading and running both leave their error message on top of the stack, so one block
        // below handles either failure.
        int rc = KO_lua_loadbuffer(L, chunk, std::strlen(chunk), "chunk");
        if (rc == 0) rc = KO_lua_pcall(L, 0, 0, 0);
        if (rc != 0) {
            const char* msg = lua_tostring(L, -1);
            // The text is copied before the pop, because Lua may free the string once it is off
            // the stack. An error value that isn't text gives null and is stored as an empty
            // message.
            lastError = msg ? msg : "";
            lua_pop(L, 1);
        }
        return rc;
    }
    lua_State* L = nullptr;
    std::string lastError;
};

TEST_F(KocoreLuaDataState, NothingReachesFilesProcessesOrLoaders) {
    const char* names[] = {"io", "os", "package", "debug", "require", "module", "dofile", "loadfile",
                           "load", "loadstring", "newproxy", "string.dump"};
    for (const char* name : names) {
        // For "io" this builds assert(io == nil, 'io is reachable'), so a failure names the
        // function that got through.
        ko::string chunk = ko::string("assert(") + name + " == nil, '" + name + " is reachable')";
        EXPECT_EQ(run(chunk.c_str()), 0) << lastError;
    }
    EXPECT_EQ(run("assert(('x'):rep(3) == 'xxx' and table.concat({1,2}) == '12' and math.floor(2.5) == 2)"), 0)
        << lastError;
    EXPECT_NE(run("io.open('/etc/passwd')"), 0);
    EXPECT_NE(run("dofile('/etc/passwd')"), 0);
    // Reaches dump through the method syntax of a string value, a second way to the same library
    // table.
    EXPECT_NE(run("return ('x').dump(print)"), 0);
}

TEST_F(KocoreLuaDataState, PrecompiledChunksAreRefused) {
    // Make real bytecode with a full state of the test's own.
    lua_State* full = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(full, "array = { 'evil' }"), 0);
    std::string bytecode;
    // lua_dump may call the writer several times, so the pieces are appended; returning 0 tells it
    // to go on.
    lua_dump(full, [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
    }, &bytecode);
    lua_close(full);
    // Makes sure the sample really is bytecode. Otherwise the refusal below could be a plain
    // syntax error.
    ASSERT_EQ(bytecode.substr(0, 4), "\033Lua");

    EXPECT_EQ(KO_lua_loadbuffer(L, bytecode.data(), bytecode.size(), "list"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "precompiled chunks are refused");
    lua_pop(L, 1);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "precompiled"), 1u);
    Lua::Config cfg(L);
    // The chunk didn't run, so the table it would have set doesn't exist.
    EXPECT_FALSE(cfg.open("array"));
    // A data file's usual form still runs.
    EXPECT_EQ(run("array = { 'a.dds', 'b.dds' }"), 0);
    EXPECT_TRUE(cfg.open("array"));
}

TEST_F(KocoreLuaDataState, RunawayScriptsStop) {
    // Both bounds are set low so that the loops and the allocations below reach them quickly.
    ko::test::setLuaLimits(2'000'000, 8u * 1024u * 1024u);
    EXPECT_NE(run("while true do end"), 0);
    EXPECT_NE(lastError.find("ran too long"), std::string::npos) << lastError;
    // Catching the error does not help: the bound keeps firing.
    EXPECT_NE(run("while true do pcall(function() while true do end end) end"), 0);
    // Each entry takes over 1000 bytes, so 8 MiB is used up after roughly 8000 rounds. The next
    // chunk asks for 64 MiB inside a single call, where few instructions are counted.
    EXPECT_NE(run("local t = {} for i = 1, 1e9 do t[i] = ('x'):rep(1000) .. i end"), 0);
    EXPECT_NE(run("local s = ('x'):rep(64 * 1024 * 1024)"), 0);
    // The state stays usable after a stopped script.
    EXPECT_EQ(run("ok = 1"), 0) << lastError;
}

TEST_F(KocoreLuaDataState, PrintGoesToTheLog) {
    EXPECT_EQ(run("print('hello', 42, true, nil)"), 0);
    // The arguments are joined with tabs, as the standard print does, and arrive as one message at
    // level 64.
    EXPECT_EQ(ko::test::countCapturedLogs(64, "hello\t42\ttrue\tnil"), 1u);
}

// Chunks that used to crash the process or run for hours inside C calls, where the instruction
// bound never fires: the pattern functions refuse what is past their bounds, and the wall-clock
// deadline stops the rest.
TEST_F(KocoreLuaDataState, HostileChunksStopWithAClearError) {
    // The instruction bound is set out of reach: only the new bounds can stop these.
    ko::test::setLuaLimits(1'000'000'000'000LL, 256u * 1024u * 1024u);
    struct Case {
        const char* what;
        const char* chunk;
        const char* message;
        // The cases that the pattern bounds stop get a deadline far off, so that a loaded machine
        // building their subjects slowly does not reach it first; the deadline's own cases a short one.
        double seconds = 30.0;
    };
    const Case cases[] = {
        // The matcher recursed once per "a?" matched and overflowed the stack.
        {"deep recursion, long subject", "local s=('a'):rep(4e5) return s:find(('a?'):rep(4e5))",
         "string.find: subject of 400000 bytes is too long"},
        {"long pattern, short subject", "return ('a'):rep(100):find(('a?'):rep(4e5))",
         "string.find: pattern of 800000 bytes is too long"},
        // Backtracking: about 200^10 steps each.
        {"backtracking find", "return ('a'):rep(200):find(('a*'):rep(10) .. 'b')", "too costly"},
        {"backtracking match", "return string.match(('a'):rep(300), ('%w-'):rep(6) .. '%d')", "string.match"},
        {"backtracking gmatch", "for w in ('a'):rep(1000):gmatch(('.-'):rep(8) .. 'b') do end", "string.gmatch"},
        {"backtracking gsub", "return (('a'):rep(500)):gsub(('a-'):rep(6) .. 'b', '')", "string.gsub"},
        // Long strings whose hashes all collide (Lua 5.1 hashes only some of a long string's
        // bytes): each new one compares against all the others inside one instruction.
        {"hash collision flood",
         "local head, tail, t = ('x'):rep(1000), ('y'):rep(16), {}\n"
         "for i = 1, 1e7 do t[i] = head .. ('%08d'):format(i) .. tail end",
         "ran too long", 0.5},
        // A plain loop past the deadline, the hook's check.
        {"endless loop", "while true do end", "ran too long", 0.5},
    };
    for (const Case& c : cases) {
        ko::test::setLuaTimeLimit(c.seconds);
        EXPECT_NE(run(c.chunk), 0) << c.what;
        EXPECT_NE(lastError.find(c.message), std::string::npos) << c.what << ": " << lastError;
    }
    // The state is still usable.
    EXPECT_EQ(run("ok = ('a.dds'):find('%.dds$')"), 0) << lastError;
}

// What list files do to build slice names still works inside the bounds.
TEST_F(KocoreLuaDataState, NameBuildingWithPatternsStillWorks) {
    // gsub returns the text and a count, and the assignment keeps the text alone. The plain find
    // skips 1000 letters and answers 1001; as a pattern, 'x.x' would already match at 1.
    const char* chunk =
        "array = {}\n"
        "for i = 1, 4 do array[#array + 1] = ('terrain/grass_%02d.dds'):format(i) end\n"
        "array[#array + 1] = ('rock_diffuse.tga'):gsub('%.tga$', '.dds')\n"
        "for name in ('sand.dds;snow.dds'):gmatch('[^;]+') do array[#array + 1] = name end\n"
        "local base, n, ext = ('mud_07.dds'):match('^(.-)_(%d+)%.(%a+)$')\n"
        "array[#array + 1] = base .. n .. '.' .. ext\n"
        "assert((('x'):rep(1000) .. 'x.x'):find('x.x', 1, true) == 1001)\n"
        "assert(('Name_1'):match('^[a-zA-Z0-9_]+$') == 'Name_1')\n";
    ASSERT_EQ(run(chunk), 0) << lastError;
    // The view shares the fixture's state, so it sees the global table that the chunk has just
    // set.
    Lua::Config cfg(L);
    ASSERT_TRUE(cfg.open("array"));
    std::vector<std::string> names;
    for (ko::string v; cfg.iterate_pop(v);) names.push_back(v);
    EXPECT_EQ(names, (std::vector<std::string>{"terrain/grass_01.dds", "terrain/grass_02.dds", "terrain/grass_03.dds",
                                               "terrain/grass_04.dds", "rock_diffuse.dds", "sand.dds", "snow.dds",
                                               "mud07.dds"}));
}

}  // namespace
