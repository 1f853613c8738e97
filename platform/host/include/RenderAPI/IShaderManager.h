// The shader manager interface of the host and the records it exchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "RenderAPI/IShader.h"
#include "ko/string.h"

namespace RenderAPI {

// One preprocessor macro, passed in arrays and vectors. Both texts are NUL-terminated and cut to
// 71 characters; a macro without a value has valueLength 0.
struct ShaderMacro {
    static constexpr std::size_t kTextSize = 72;

    std::uint64_t nameLength = 0;
    char name[kTextSize] = {};
    std::uint64_t valueLength = 0;
    char value[kTextSize] = {};

    ShaderMacro() = default;
    // A null value gives a macro without a value.
    ShaderMacro(const char* macroName, const char* macroValue = nullptr) noexcept {
        nameLength = copyText(name, macroName);
        valueLength = copyText(value, macroValue);
    }

private:
    static std::uint64_t copyText(char (&to)[kTextSize], const char* from) noexcept {
        std::size_t length = 0;
        if (from) {
            while (length < kTextSize - 1 && from[length] != '\0') ++length;
            std::memcpy(to, from, length);
        }
        to[length] = '\0';
        return length;
    }
};
static_assert(std::is_trivially_copyable_v<ShaderMacro> && sizeof(ShaderMacro) == 160);

// What getShaderList reports for one shader made from a file.
struct ShaderInfo {
    // A named list of texts; the renderer leaves the list empty.
    struct Entry {
        ko::basic_string<char> name;
        ko::vector<ko::basic_string<char>> values;
    };

    ko::basic_string<char> path;
    ko::vector<ShaderMacro> macros;
    ko::vector<Entry> entries;
};

// 13 virtual operations in a fixed slot order (slot 0 is the destructor). The manager owns the
// shaders it returns; they live until the manager is destroyed.
class IShaderManager {
public:
    /* 0 */ virtual ~IShaderManager() = default;
    // 1: a failed compilation throws its message as a ko::basic_string<char>; otherwise a message box.
    /* 1 */ virtual void setErrorMode(std::int32_t mode) = 0;
    /* 2 */ virtual std::int32_t getErrorMode() = 0;
    // `file` is relative to the shader folder; `path` names the shader (key, include folder).
    /* 3 */ virtual IShader* createShader(const char* file, const char* path, const ShaderMacro* macros,
                                          std::size_t count) = 0;
    // Compiles source from memory into a new blob the caller frees with freeBlob; null on failure,
    // with the message in errorText.
    /* 4 */ virtual void* compileShader(const char* source, const ShaderMacro* macros, std::size_t count,
                                        const char* name, char* errorText, std::size_t errorTextSize,
                                        std::size_t* blobSize) = 0;
    /* 5 */ virtual void freeBlob(void* blob) = 0;
    /* 6 */ virtual IShader* createShaderFromBlob(const void* data, std::size_t size, const char* name) = 0;
    // Replaces the macros added to every createShader; null leaves only the built-in one.
    /* 7 */ virtual void setMacros(const ko::vector<ShaderMacro>* macros) = 0;
    /* 8 */ virtual ko::vector<ShaderMacro> getMacros() = 0;
    /* 9 */ virtual void reloadShaders() = 0;
    /* 10 */ virtual void reloadShader(const char* name) = 0;
    /* 11 */ virtual void addShaderCache(const char* dir, bool readOnly) = 0;
    /* 12 */ virtual void getShaderList(ko::vector<ShaderInfo>& out) = 0;
};

}  // namespace RenderAPI
