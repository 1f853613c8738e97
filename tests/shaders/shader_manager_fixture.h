// A started renderer (its shader manager on the software device) over a fresh shader file tree
// that is also the working directory, as the compiler opens effect files relative to it while
// includes and the cache's source checks go through the virtual file system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <win32/test_control.h>

#include "../startup/startup_fixture.h"
#include "Shaders/DX11Shader.h"
#include "Shaders/DX11ShaderManager.h"
#include "shader_files_fixture.h"

namespace shader_manager_test {

using RenderAPI::DX11Shader;
using RenderAPI::DX11ShaderManager;
using RenderAPI::ShaderMacro;
using shader_files::readFile;
using shader_files::writeFile;

// An effect with one technique of one pass; the vertex shader reads POSITION0, TEXCOORD0 and
// NORMAL0 (and the vertex id, a system value). "common.fxh" must exist beside it or under the
// shader folder. WITH_SAMPLER adds a sampler (whose creation a test can make fail).
inline const std::string kEffect = R"(
#include "common.fxh"
#ifndef DIRECTX11
#error the built-in macro is missing
#endif
float4 tint;
#ifdef WITH_SAMPLER
SamplerState pointSampler;
#endif
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD0; float3 n : NORMAL; uint id : SV_VertexID; };
float4 VS(VSIn i) : SV_Position { return float4(i.pos + i.n, 1) * tint + float4(i.uv, 0, 0); }
float4 PS() : SV_Target { return tint; }
technique11 Main {
    pass P0 { SetVertexShader(CompileShader(vs_5_0, VS())); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
)";

class ShaderManagerTest : public startup_test::StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        files.make();
        savedCwd = std::filesystem::current_path();
        std::filesystem::current_path(files.base);
        writeFile(files.shaders / "common.fxh", "float4 shared;\n");
        writeFile(files.shaders / "fx" / "water.fx", kEffect);
        // A compile error box nobody expected fails the test (and is not answered with Retry,
        // which would compile the same file again and again).
        win32::test::setMessageBoxEcho(false);
        win32::test::setMessageBoxHandler([](const win32::test::MessageBoxRecord& box) {
            ADD_FAILURE() << "unexpected message box: " << box.text;
            return IDOK;
        });
        ASSERT_TRUE(initWith(startConfig().c_str()));
        manager = renderer->shaderManager;
        ASSERT_NE(manager, nullptr);
        ko::test::clearCapturedLogs();
    }
    void TearDown() override {
        win32::test::setMessageBoxHandler(nullptr);
        win32::test::clearMessageBoxes();
        win32::test::setMessageBoxEcho(true);
        StartupTest::TearDown();  // shutdown deletes the manager with its shaders
        std::filesystem::current_path(savedCwd);
        files.remove();
    }

    // The configuration init is given (Lua text); a fixture of its own may add keys.
    virtual std::string startConfig() const { return ""; }

    // Compilations started so far (each logs its key once).
    static std::size_t compilations() { return ko::test::countCapturedLogs(64, "Compile shader: "); }
    DX11Shader* create(const char* file, const char* path, const std::vector<ShaderMacro>& macros = {}) {
        return static_cast<DX11Shader*>(manager->createShader(file, path, macros.data(), macros.size()));
    }

    shader_files::ShaderFileTree files;
    std::filesystem::path savedCwd;
    DX11ShaderManager* manager = nullptr;
};

}  // namespace shader_manager_test
