// The shader manager: keys from the caller's and the global macros, one shader per key, the road
// through the precompiled cache and the compiler on real files, the error modes, compilation from
// memory, shaders from blobs and the input layouts of passes.
#include <gtest/gtest.h>

#include <d3dcompiler.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <d3d11/test_control.h>
#include <win32/test_control.h>

#include "ko/md5.h"
#include "shader_manager_fixture.h"

namespace {

using namespace shader_manager_test;
using RenderAPI::InputLayoutKey;
namespace bits = RenderAPI::stream_bits;

std::string cacheName(const std::string& key) { return ko::md5(key.data(), key.size()).str() + ".fxo"; }

// A macro without a value.
ShaderMacro flag(const char* name) { return ShaderMacro(name); }

// The key a request makes, and that a request seen twice is one shader compiled once.
TEST_F(ShaderManagerTest, KeysFromCallerAndGlobalMacros) {
    ShaderMacro unterminated;  // a name and a value filling their whole arrays, with no terminator
    std::memset(unterminated.name, 'N', sizeof(unterminated.name));
    unterminated.nameLength = sizeof(unterminated.name);
    std::memset(unterminated.value, 'V', sizeof(unterminated.value));
    unterminated.valueLength = sizeof(unterminated.value);
    const std::string longName(72, 'N'), longValue(72, 'V');

    struct Case {
        const char* what;
        std::vector<ShaderMacro> macros;
        std::string key;  // after "fx/water.fx"
    } cases[] = {
        {"no macros: the built-in one", {}, ":DIRECTX11=true;"},
        {"sorted by name", {{"B", "2"}, {"A", "1"}}, ":A=1;B=2;DIRECTX11=true;"},
        {"the same macros in the other order", {{"A", "1"}, {"B", "2"}}, ":A=1;B=2;DIRECTX11=true;"},
        {"the caller's DIRECTX11 over the global one", {{"DIRECTX11", "false"}}, ":DIRECTX11=false;"},
        {"an empty value stands as the name alone", {flag("EMPTY")}, ":DIRECTX11=true;EMPTY;"},
        {"byte order: lower case after upper case", {flag("a"), flag("Z")}, ":DIRECTX11=true;Z;a;"},
        {"texts read within their 72 bytes", {unterminated}, ":DIRECTX11=true;" + longName + "=" + longValue + ";"},
    };
    std::size_t expectedCompilations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "fx/water.fx" + c.key;
        const bool newKey = !manager->shadersByKey.count(key);
        DX11Shader* shader = create("fx/water.fx", "fx/./water.fx", c.macros);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->key, key);
        EXPECT_EQ(shader->path, "fx/water.fx");
        if (newKey) ++expectedCompilations;
        EXPECT_EQ(compilations(), expectedCompilations);
        EXPECT_EQ(create("fx/water.fx", "fx/water.fx", c.macros), shader) << "the same key is the same shader";
        EXPECT_EQ(compilations(), expectedCompilations);
    }
    EXPECT_EQ(manager->shadersByKey.size(), 6u);
}

TEST_F(ShaderManagerTest, GlobalMacrosJoinEveryKey) {
    const std::vector<ShaderMacro> globals = {{"QUALITY", "2"}, {"QUALITY", "3"}};
    manager->setMacros(&globals);
    const auto kept = manager->getMacros();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_STREQ(kept[2].name, "DIRECTX11");
    DX11Shader* shader = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->key, "fx/water.fx:DIRECTX11=true;QUALITY=2;") << "the first of two globals of one name";

    const std::vector<ShaderMacro> withBuiltIn = {{"DIRECTX11", "yes"}};
    manager->setMacros(&withBuiltIn);
    EXPECT_EQ(manager->getMacros().size(), 1u);
    DX11Shader* other = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, shader) << "a request seen before makes another key under other global macros";
    EXPECT_EQ(other->key, "fx/water.fx:DIRECTX11=yes;");

    manager->setMacros(nullptr);
    ASSERT_EQ(manager->getMacros().size(), 1u);
    EXPECT_STREQ(manager->getMacros()[0].value, "true");
    DX11Shader* plain = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->key, "fx/water.fx:DIRECTX11=true;");
}

// Requests a key cannot tell apart from another, and missing arguments, give null and a message.
TEST_F(ShaderManagerTest, RefusedRequests) {
    struct Case {
        const char* what;
        const char* file;
        const char* path;
        std::vector<ShaderMacro> macros;
        bool nullMacros;
        const char* message;
    } cases[] = {
        {"';' in a value", "fx/water.fx", "fx/water.fx", {{"A", "1;B=2"}}, false, "holds ';' or '='"},
        {"'=' in a name", "fx/water.fx", "fx/water.fx", {{"A=1", "2"}}, false, "holds ';' or '='"},
        {"';' in a global macro", "fx/water.fx", "fx/water.fx", {}, false, "holds ';' or '='"},
        {"no file", nullptr, "fx/water.fx", {}, false, "no effect file given"},
        {"no path", "fx/water.fx", nullptr, {}, false, "no shader path given"},
        {"no macros for a count", "fx/water.fx", "fx/water.fx", {}, true, "macros missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ko::test::clearCapturedLogs();
        if (std::string(c.what) == "';' in a global macro") {
            const std::vector<ShaderMacro> globals = {{"G;H", "1"}};
            manager->setMacros(&globals);
        }
        EXPECT_EQ(manager->createShader(c.file, c.path, c.nullMacros ? nullptr : c.macros.data(),
                                        c.nullMacros ? 2 : c.macros.size()),
                  nullptr);
        EXPECT_EQ(ko::test::countCapturedLogs(8, c.message), 1u);
        EXPECT_EQ(compilations(), 0u);
        manager->setMacros(nullptr);
    }
    EXPECT_TRUE(manager->shadersByKey.empty());
}

// The road on real files: a miss compiles and writes the cache file with the effect and its
// include as dependencies; the next start-up loads it and compiles nothing; a changed include
// makes it outdated and it is compiled and written again.
TEST_F(ShaderManagerTest, CacheRoadAcrossStartUps) {
    const auto cacheDir = files.root / "cache";
    const std::string key = "fx/water.fx:DIRECTX11=true;";
    const auto cacheFile = cacheDir / cacheName(key);
    manager->addShaderCache(cacheDir.c_str(), false);

    ASSERT_NE(create("fx/water.fx", "fx/water.fx"), nullptr);
    EXPECT_EQ(compilations(), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't find precompiled shader " + key), 1u);
    ASSERT_TRUE(std::filesystem::exists(cacheFile));
    const std::string written = readFile(cacheFile);
    EXPECT_NE(written.find("vazov/shaders/fx/water.fx"), std::string::npos);
    EXPECT_LT(written.find("vazov/shaders/fx/water.fx"), written.find("vazov/shaders/common.fxh"))
        << "the effect file first, then its include";

    struct Run {
        const char* what;
        bool editInclude;
        std::size_t compilations;
        std::size_t outdated;
    } runs[] = {
        {"a second start-up loads the file", false, 0, 0},
        {"a changed include makes it outdated", true, 1, 1},
        {"the rewritten file serves the next start-up", false, 0, 0},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.editInclude) writeFile(files.shaders / "common.fxh", "float4 shared;\nfloat4 more;\n");
        ShadersFilesStorage::instance().clear();  // a new process
        ko::test::clearCapturedLogs();
        DX11ShaderManager next(renderer, true);
        next.addShaderCache(cacheDir.c_str(), false);
        EXPECT_EQ(ko::test::countCapturedLogs(16, "is outdated as file vazov/shaders/common.fxh is modified"),
                  run.outdated);
        auto* shader = static_cast<DX11Shader*>(next.createShader("fx/water.fx", "fx/water.fx", nullptr, 0));
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(shader->techniques.size(), 1u);
        EXPECT_EQ(compilations(), run.compilations);
        EXPECT_TRUE(std::filesystem::exists(cacheFile));
    }
}

// The base folder of includes: the shader's folder, or the one above a folder ending "inter/";
// an include only under the shader folder's root is found there.
TEST_F(ShaderManagerTest, IncludesResolveAgainstTheShadersFolder) {
    struct Case {
        const char* what;
        const char* path;
        const char* local;  // where the include is put besides the root one (below vazov/shaders/)
        const char* dependency;
    } cases[] = {
        {"the shader's folder first", "lib/water.fx", "lib/common.fxh", "vazov/shaders/lib/common.fxh"},
        {"the folder above an \"inter/\" folder", "lib/inter/water.fx", "lib/common.fxh",
         "vazov/shaders/lib/common.fxh"},
        {"the root when the folder has none", "other/water.fx", nullptr, "vazov/shaders/common.fxh"},
    };
    const auto cacheDir = files.root / "cache";
    manager->addShaderCache(cacheDir.c_str(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.local) writeFile(files.shaders / c.local, "float4 local;\n");
        ASSERT_NE(create("fx/water.fx", c.path), nullptr);
        const std::string written = readFile(cacheDir / cacheName(std::string(c.path) + ":DIRECTX11=true;"));
        EXPECT_NE(written.find(c.dependency), std::string::npos);
        if (c.local) std::filesystem::remove(files.shaders / c.local);
    }
}

// Without text from the compiler (the file was not found) the bare file name is tried once,
// silently, before any message.
TEST_F(ShaderManagerTest, BareFileNameFallback) {
    writeFile(files.base / "loose.fx", kEffect);
    const auto cacheDir = files.root / "cache";
    manager->addShaderCache(cacheDir.c_str(), false);
    DX11Shader* shader = create("loose.fx", "loose.fx");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "failed to compile"), 0u);
    const std::string written = readFile(cacheDir / cacheName("loose.fx:DIRECTX11=true;"));
    EXPECT_NE(written.find(std::string("\x08\0\0\0loose.fx", 12)), std::string::npos)
        << "the first dependency is the file as compiled";

    DX11ShaderManager quiet(renderer, false);
    EXPECT_EQ(quiet.createShader("missing.fx", "missing.fx", nullptr, 0), nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Shader \"missing.fx\" failed to compile - HRESULT: "), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "failed to compile"), 1u);
}

// The error modes of a failed compilation: only logged, thrown, or a box whose Retry compiles
// the file again (fixed meanwhile) and whose Cancel ends the process with exit code 0.
TEST_F(ShaderManagerTest, ErrorModes) {
    const std::string broken = "#error this effect is broken (100% so)\n";
    writeFile(files.shaders / "bad.fx", broken);
    const std::string message = "Shader \"vazov/shaders/bad.fx\" failed to compile. Reason:\n";

    {
        SCOPED_TRACE("showShaderError false: logged once, nothing shown");
        DX11ShaderManager quiet(renderer, false);
        quiet.setErrorMode(1);
        EXPECT_EQ(quiet.createShader("bad.fx", "bad.fx", nullptr, 0), nullptr);
        EXPECT_EQ(ko::test::countCapturedLogs(8, message), 1u);
        EXPECT_NE(ko::test::capturedLogs().back().text.find("100% so"), std::string::npos);
        EXPECT_TRUE(win32::test::messageBoxes().empty());
    }
    {
        SCOPED_TRACE("error mode 1 throws the message");
        manager->setErrorMode(1);
        EXPECT_EQ(manager->getErrorMode(), 1);
        try {
            manager->createShader("bad.fx", "bad.fx", nullptr, 0);
            ADD_FAILURE() << "nothing thrown";
        } catch (const ko::basic_string<char>& thrown) {
            EXPECT_EQ(thrown.rfind(message, 0), 0u) << thrown;
        }
        EXPECT_TRUE(win32::test::messageBoxes().empty());
        manager->setErrorMode(0);
    }
    {
        SCOPED_TRACE("the box: Retry after fixing the file succeeds");
        win32::test::setMessageBoxHandler([&](const win32::test::MessageBoxRecord&) {
            writeFile(files.shaders / "bad.fx", kEffect);
            return IDRETRY;
        });
        ko::test::clearCapturedLogs();
        DX11Shader* shader = create("bad.fx", "bad.fx");
        ASSERT_NE(shader, nullptr);
        const auto boxes = win32::test::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "DX11Renderer - Error");
        EXPECT_EQ(boxes[0].type, 0x25u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].text.rfind(message, 0), 0u);
        EXPECT_EQ(compilations(), 1u) << "one compilation with its retry";
        win32::test::clearMessageBoxes();
    }
    writeFile(files.shaders / "bad.fx", broken);
    EXPECT_EXIT(
        {
            win32::test::queueMessageBoxAnswers({IDCANCEL});
            manager->createShader("bad.fx", "bad2.fx", nullptr, 0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A precompiled effect the runtime refuses is dropped and compiled from source once; a second
// refusal in the same run fails the key.
TEST_F(ShaderManagerTest, RefusedCacheEntryIsCompiledAgain) {
    const auto cacheDir = files.root / "cache";
    const std::string key = "fx/water.fx:DIRECTX11=true;";
    const std::string junk = "not an effect binary";
    manager->addShaderCache(cacheDir.c_str(), false);
    ASSERT_TRUE(manager->binaries.add(key, {"vazov/shaders/fx/water.fx"}, junk.data(), std::uint32_t(junk.size())));

    DX11Shader* shader = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(compilations(), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "the precompiled effect was refused"), 1u);
    const std::string rewritten = readFile(cacheDir / cacheName(key));
    EXPECT_EQ(rewritten.find(junk), std::string::npos) << "the cache file holds the new effect";

    // The next start-up loads the good file.
    ShadersFilesStorage::instance().clear();
    ko::test::clearCapturedLogs();
    DX11ShaderManager next(renderer, true);
    next.addShaderCache(cacheDir.c_str(), false);
    EXPECT_NE(next.createShader("fx/water.fx", "fx/water.fx", nullptr, 0), nullptr);
    EXPECT_EQ(compilations(), 0u);

    // A source the runtime refuses even freshly compiled: the key fails, without a loop.
    ko::test::clearCapturedLogs();
    const std::string otherKey = "fx/water.fx:DIRECTX11=true;WITH_SAMPLER;";
    ASSERT_TRUE(next.binaries.add(otherKey, {"vazov/shaders/fx/water.fx"}, junk.data(), std::uint32_t(junk.size())));
    d3d11::test::failCall(d3d11::test::CallKind::CreateSamplerState, 1, E_OUTOFMEMORY, 100);
    const ShaderMacro broken = flag("WITH_SAMPLER");
    EXPECT_EQ(next.createShader("fx/water.fx", "fx/water.fx", &broken, 1), nullptr);
    EXPECT_EQ(next.createShader("fx/water.fx", "fx/water.fx", &broken, 1), nullptr);
    d3d11::test::clearScriptedFailures();
    EXPECT_EQ(compilations(), 1u);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Shader \"" + otherKey + "\" failed to create."), 2u);
}

TEST_F(ShaderManagerTest, CompileFromMemory) {
    std::size_t size = 0;
    char text[64];
    const ShaderMacro macro{"CALLER", "1"};
    // The caller's macros alone reach the compiler; every include is empty.
    const std::string source = "#ifdef DIRECTX11\n#error no global macros here\n#endif\n"
                               "#ifndef CALLER\n#error the caller's macro is missing\n#endif\n"
                               "#include \"common.fxh\"\nfloat4 shared;\n" +
                               kEffect.substr(kEffect.find("float4 tint"));
    void* blob = manager->compileShader(source.c_str(), &macro, 1, "memory.fx", text, sizeof(text), &size);
    ASSERT_NE(blob, nullptr) << text;
    EXPECT_GT(size, 0u);
    EXPECT_NE(manager->createShaderFromBlob(blob, size, "memory"), nullptr);
    manager->freeBlob(blob);
    EXPECT_EQ(compilations(), 0u) << "nothing is cached or logged";

    struct Case {
        const char* what;
        std::size_t textSize;
        std::string expected;
    } cases[] = {
        {"cut to the size", 12, "Shader \"mem"},
        {"size 0 writes nothing", 0, "untouched"},
        {"whole", sizeof(text), "Shader \"memory.fx\" failed to compile. Reason:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::strcpy(text, "untouched");
        std::size_t blobSize = 77;
        ko::test::clearCapturedLogs();
        EXPECT_EQ(manager->compileShader("#error broken\n", nullptr, 0, "memory.fx", text, c.textSize, &blobSize),
                  nullptr);
        EXPECT_EQ(std::string(text).substr(0, c.expected.size()), c.expected);
        if (c.textSize) {
            EXPECT_LT(std::strlen(text), c.textSize);
        }
        EXPECT_EQ(blobSize, 77u);
        EXPECT_TRUE(ko::test::capturedLogs().empty());
    }
    EXPECT_EQ(manager->compileShader(nullptr, nullptr, 0, "x", text, sizeof(text), &size), nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "no source given"), 1u);
}

TEST_F(ShaderManagerTest, ShadersFromBlobs) {
    std::size_t size = 0;
    char text[256] = {};
    const std::string source = kEffect.substr(kEffect.find("float4 tint"));
    void* blob = manager->compileShader(source.c_str(), nullptr, 0, "blob.fx", text, sizeof(text), &size);
    ASSERT_NE(blob, nullptr) << text;

    auto* first = manager->createShaderFromBlob(blob, size, "first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->createShaderFromBlob(blob, size, "second"), first) << "the same bytes, the first shader";
    EXPECT_EQ(static_cast<DX11Shader*>(first)->key, "first");
    EXPECT_EQ(static_cast<DX11Shader*>(first)->path, "first");
    EXPECT_TRUE(static_cast<DX11Shader*>(first)->macros.empty());
    manager->freeBlob(blob);

    EXPECT_EQ(manager->createShaderFromBlob(nullptr, 10, "null"), nullptr);
    EXPECT_EQ(manager->createShaderFromBlob(text, 0, "empty"), nullptr);
    const std::string junk = "not an effect";
    EXPECT_EQ(manager->createShaderFromBlob(junk.data(), junk.size(), "junk"), nullptr);
    EXPECT_EQ(ko::test::countCapturedLogs(8, "Can't load blob 'junk'. Reason: "), 1u);
    EXPECT_EQ(manager->shadersByBlob.size(), 1u);

    // The list holds the shaders from files alone, with their merged, sorted macros.
    ASSERT_NE(create("fx/water.fx", "fx/water.fx", {{"Q", "1"}}), nullptr);
    ko::vector<RenderAPI::ShaderInfo> list(3);
    manager->getShaderList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "fx/water.fx");
    ASSERT_EQ(list[0].macros.size(), 2u);
    EXPECT_STREQ(list[0].macros[0].name, "DIRECTX11");
    EXPECT_STREQ(list[0].macros[1].name, "Q");
    EXPECT_TRUE(list[0].entries.empty());
}

TEST_F(ShaderManagerTest, SemanticIds) {
    struct Case {
        const char* semantic;
        int id;
    } cases[] = {{"POSITION0", 0}, {"TEXCOORD1", 161}, {"BLENDWEIGHT31", 319}, {"NORMAL7", 39},
                 {"TEXCOORD", -1}, {"TEXCOORD32", -1}, {"texcoord1", -1}, {"SV_Position0", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semantic ? c.semantic : "null");
        EXPECT_EQ(manager->getSemanticId(c.semantic), c.id);
    }
    EXPECT_EQ(manager->semanticIds.size(), 320u);
}

// Input layouts per pass: made on the first use of a set of bindings, found again afterwards; a
// failed creation is kept and not tried again; each layout goes with the manager.
TEST_F(ShaderManagerTest, InputLayoutsPerPass) {
    DX11Shader* shader = create("fx/water.fx", "fx/water.fx");
    ASSERT_NE(shader, nullptr);
    RenderAPI::DX11ShaderTechnique& technique = shader->techniques.at(0).second;
    auto key = [](std::vector<RenderAPI::PackedStreamBinding> words) {
        InputLayoutKey k;
        k.count = std::uint32_t(words.size());
        for (std::size_t i = 0; i < words.size(); ++i) k.bindings[i] = words[i];
        return k;
    };
    const InputLayoutKey a = key({bits::pack(0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, false),
                                  bits::pack(160, DXGI_FORMAT_R32G32_FLOAT, 0, 12, false),
                                  bits::pack(32, DXGI_FORMAT_R32G32B32_FLOAT, 0, 20, false)});
    const InputLayoutKey b = key({bits::pack(0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, false),
                                  bits::pack(160, DXGI_FORMAT_R32G32_FLOAT, 1, 0, true),
                                  bits::pack(32, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, false)});
    const InputLayoutKey c = key({bits::pack(0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, false),
                                  bits::pack(160, DXGI_FORMAT_R32G32_FLOAT, 2, 0, false),
                                  bits::pack(32, DXGI_FORMAT_R32G32B32_FLOAT, 1, 0, false)});
    const auto created = [] { return d3d11::test::totalCalls(d3d11::test::CallKind::CreateInputLayout); };
    const std::uint64_t before = created();

    for (const InputLayoutKey* k : {&a, &b, &a, &b, &a}) EXPECT_TRUE(manager->getInputLayout(technique, *k, 0));
    EXPECT_EQ(created() - before, 2u);
    RenderAPI::DX11ShaderPass& pass = technique.passes[0];
    ASSERT_EQ(pass.cache.size(), 2u);
    EXPECT_TRUE(pass.current.sameBindings(a));
    EXPECT_EQ(pass.current.layout.get(), pass.cache[0].layout.get());
    ASSERT_NE(pass.cache[1].layout.get(), nullptr);
    EXPECT_EQ(d3d11::test::refCount(pass.cache[0].layout.get()), 2u) << "the current record and the cache";
    EXPECT_EQ(d3d11::test::refCount(pass.cache[1].layout.get()), 1u);

    d3d11::test::failCall(d3d11::test::CallKind::CreateInputLayout, 1, E_INVALIDARG);
    EXPECT_FALSE(manager->getInputLayout(technique, c, 0));
    EXPECT_TRUE(manager->getInputLayout(technique, a, 0));
    EXPECT_TRUE(manager->getInputLayout(technique, c, 0)) << "found in the cache, without a layout";
    EXPECT_EQ(pass.current.layout.get(), nullptr);
    EXPECT_EQ(created() - before, 3u) << "the failed creation is not tried again";

    for (int outside : {-1, 1, 100}) EXPECT_FALSE(manager->getInputLayout(technique, b, outside));
    EXPECT_EQ(created() - before, 3u);

    // Each layout is released once when the manager goes: a reference held here is the last one.
    ID3D11InputLayout* kept = pass.cache[0].layout.get();
    kept->AddRef();
    endRenderer();
    EXPECT_EQ(d3d11::test::refCount(kept), 1u);
    EXPECT_EQ(kept->Release(), 0u);
}

}  // namespace
