// The precompiled shader cache as start-up sets it up: init makes the shader manager and hands it
// the directory of "dx11renderer.shaderWriteDir" as a writable cache directory; shutdown ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <win32/test_control.h>

#include "../startup/startup_fixture.h"
#include "Shaders/DX11ShaderManager.h"
#include "ko/md5.h"
#include "shader_files_fixture.h"

namespace {

using shader_files::cacheName;
using shader_files::writeFile;

const std::string kFresh = "vazov/shaders/fx/water.fx:DIRECTX11=true;";
const std::string kStale = "vazov/shaders/fx/sky.fx:DIRECTX11=true;";
const std::string kCode = "compiled effect";

class ShaderCacheInitTest : public startup_test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        files.make();
    }
    void TearDown() override {
        StartupTest::TearDown();  // shutdown ends the manager before its files go
        files.remove();
    }

    // What an earlier run left in `dir`: the effect "water" still matching its source, and "sky"
    // whose source changed since.
    void writeEarlierRun(const std::filesystem::path& dir) {
        writeFile(files.shaders / "fx" / "water.fx", "water source");
        writeFile(files.shaders / "fx" / "sky.fx", "sky source");
        RenderAPI::DX11ShaderManager earlier(nullptr, true);
        earlier.addShaderCache(dir.c_str(), false);
        const auto size = std::uint32_t(kCode.size());
        ASSERT_TRUE(earlier.binaries.add(kFresh, {"vazov/shaders/fx/water.fx"}, kCode.data(), size));
        ASSERT_TRUE(earlier.binaries.add(kStale, {"vazov/shaders/fx/sky.fx"}, kCode.data(), size));
        writeFile(files.shaders / "fx" / "sky.fx", "sky source, edited");
        ShadersFilesStorage::instance().clear();  // a new process
        ko::test::clearCapturedLogs();
    }

    shader_files::ShaderFileTree files;
};

// Without the key, or with an empty name, the manager has no cache directory. A relative directory is taken from the base
// directory and made when missing; the files an earlier run left in a directory load, and the
// stale ones are deleted.
TEST_F(ShaderCacheInitTest, InitHandsTheShaderWriteDirToTheManager) {
    struct Case {
        const char* what;
        const char* dir;  // below the base directory; null: no key
        bool absolute;    // the key names it by its absolute path
        bool earlierRun;
        const char* loaded;
    } cases[] = {
        {"no key", nullptr, false, false, nullptr},
        {"an empty name", "", false, false, nullptr},
        {"a relative directory to make", "cache/shaders", false, false, "Loaded 0/0."},
        {"the directory of an earlier run, by its absolute path", "cache", true, true, "Loaded 1/2."},
        {"the directory of an earlier run, by a relative name", "cache", false, true, "Loaded 1/2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path dir = c.dir ? files.base / c.dir : std::filesystem::path();
        const std::string setting = !c.dir ? "" : c.absolute ? dir.string() : c.dir;
        if (c.earlierRun) writeEarlierRun(dir);
        if (!renderer) makeRenderer();
        ko::test::clearCapturedLogs();
        ASSERT_TRUE(initWith(c.dir ? ("dx11renderer = { shaderWriteDir = '" + setting + "' }").c_str() : ""));
        RenderAPI::DX11ShaderManager* manager = renderer->shaderManager;
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(&renderer->getShaderManager(), manager);
        EXPECT_EQ(manager->device, renderer->device);
        EXPECT_TRUE(manager->showShaderError);
        EXPECT_EQ(logs(-1, "not built yet (shader"), 0u) << "no step of the shader manager is skipped";
        EXPECT_EQ(logs(8, "addCacheDir: no directory given"), c.dir && !*c.dir ? 1u : 0u);
        if (!c.loaded) {
            EXPECT_EQ(logs(64, "DX11ShaderBinaries::loadCache"), 0u);
            EXPECT_EQ(manager->binaries.getWriteDir(), "");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(dir));
            EXPECT_EQ(manager->binaries.getWriteDir(), setting);
            EXPECT_EQ(logs(64, "DX11ShaderBinaries::loadCache " + setting), 1u);
            EXPECT_EQ(logs(64, c.loaded), 1u);
        }
        if (c.earlierRun) {
            EXPECT_TRUE(manager->binaries.find(kFresh));
            EXPECT_FALSE(manager->binaries.find(kStale));
            EXPECT_TRUE(std::filesystem::exists(dir / cacheName(kFresh)));
            EXPECT_FALSE(std::filesystem::exists(dir / cacheName(kStale)));
        }
        endRenderer();
        std::filesystem::remove_all(files.base / "cache");
    }
}

// The manager takes "dx11renderer.showShaderError": false leaves a failed compilation logged
// only, whatever the error mode.
TEST_F(ShaderCacheInitTest, TheManagerTakesShowShaderError) {
    ASSERT_TRUE(initWith("dx11renderer = { showShaderError = false }"));
    RenderAPI::IShaderManager& shaders = renderer->getShaderManager();
    EXPECT_FALSE(renderer->shaderManager->showShaderError);
    shaders.setErrorMode(1);
    EXPECT_EQ(shaders.getErrorMode(), 1);
    ASSERT_EQ(shaders.getMacros().size(), 1u);
    EXPECT_STREQ(shaders.getMacros()[0].name, "DIRECTX11");
    shaders.reloadShaders();
    shaders.reloadShader("water");
    EXPECT_EQ(logs(2, "Shader reloading is disabled for performance reasons."), 2u);

    ko::test::clearCapturedLogs();
    EXPECT_EQ(shaders.createShader("fx/missing.fx", "fx/missing", nullptr, 0), nullptr);
    EXPECT_EQ(logs(8, "Shader \"fx/missing.fx\" failed to compile - HRESULT: "), 1u);
    EXPECT_TRUE(win32::test::messageBoxes().empty());
}

}  // namespace
