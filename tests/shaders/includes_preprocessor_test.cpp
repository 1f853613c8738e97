// The include handler as the compiler uses it: effect source run through the compiler's
// preprocessor with an IncludesProvider, whose includes come from the virtual file system.
#include <gtest/gtest.h>

#include <d3dcompiler.h>

#include <algorithm>
#include <set>
#include <string>

#include "Shaders/IncludesProvider.h"
#include "shader_files_fixture.h"

namespace {

using RenderAPI::IncludesProvider;
using shader_files::writeFile;

std::string blobText(ID3DBlob* blob) {
    if (!blob || blob->GetBufferSize() == 0) return {};
    const char* text = static_cast<const char*>(blob->GetBufferPointer());
    return std::string(text, blob->GetBufferSize() - 1);  // the blob counts its terminating NUL
}

class IncludesPreprocessorTest : public shader_files::ShaderFilesTest {
protected:
    void SetUp() override {
        ShaderFilesTest::SetUp();
        writeFile(shaders / "fx" / "lights.fxh", "int folderLights;");
        writeFile(shaders / "lights.fxh", "int rootLights;");
        writeFile(shaders / "shared.fxh", "int shared;");
        writeFile(shaders / "fx" / "common.fxh", "#include \"sub/nested.fxh\"\nint common;\n");
        writeFile(shaders / "fx" / "sub" / "nested.fxh", "#include \"shared.fxh\"\nint nested;\n");
        writeFile(shaders / "fx" / "sub" / "sibling.fxh", "int sibling;");
        writeFile(shaders / "fx" / "sub" / "outer.fxh", "#include \"sibling.fxh\"\nint outer;\n");
        writeFile(base / "secret.txt", "int secret;");
    }
};

// Each source is preprocessed as the effect "fx/water.fx" is: the provider's base folder is the
// shader's folder, and every include, nested ones too, is looked up there first, then at the
// shader root. Missing and refused names reach the compiler as empty files.
TEST_F(IncludesPreprocessorTest, IncludesResolveThroughTheFileSystemOnThePreprocessorsOutput) {
    struct Case {
        const char* what;
        const char* source;
        const char* output;
        std::set<std::string> recorded;  // below "vazov/shaders/"
        std::size_t notFound;            // "Can't open include file" messages
    } cases[] = {
        {"the shader's folder wins over the root", "#include \"lights.fxh\"\nint main;",
         "int folderLights;\nint main;\n", {"fx/lights.fxh"}, 0},
        {"a name only at the root", "#include <shared.fxh>\nint main;", "int shared;\nint main;\n", {"shared.fxh"}, 0},
        {"nested includes, each from the shader's folder or the root", "#include \"common.fxh\"\nint main;",
         "int shared;\nint nested;\nint common;\nint main;\n", {"fx/common.fxh", "fx/sub/nested.fxh", "shared.fxh"}, 0},
        {"a nested include is not looked up beside the including file", "#include \"sub/outer.fxh\"",
         "int outer;\n", {"fx/sub/outer.fxh"}, 1},
        {"a name climbing out of the shader root", "#include \"../../secret.txt\"\nint main;", "int main;\n", {}, 1},
        {"a missing name", "#include \"missing.fxh\"\nint main;", "int main;\n", {}, 1},
        {"the same file twice is recorded once", "#include \"lights.fxh\"\n#include \"./lights.fxh\"",
         "int folderLights;\nint folderLights;\n", {"fx/lights.fxh"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ko::test::clearCapturedLogs();
        IncludesProvider provider;
        provider.baseFolder = "fx/";
        const std::string source = c.source;
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const HRESULT hr = D3DPreprocess(source.data(), source.size(), "vazov/shaders/fx/water.fx", nullptr,
                                         &provider, &code, &errors);
        EXPECT_EQ(S_OK, hr) << blobText(errors);
        EXPECT_EQ(c.output, blobText(code));
        if (code) code->Release();
        if (errors) errors->Release();

        std::set<std::string> recorded;
        for (const auto& path : provider.openedFiles) {
            ASSERT_EQ(0u, path.rfind("vazov/shaders/", 0)) << path;
            recorded.insert(path.substr(14));
        }
        EXPECT_EQ(c.recorded, recorded);
        EXPECT_EQ(c.notFound, ko::test::countCapturedLogs(8, "Can't open include file: "));
    }
}

}  // namespace
