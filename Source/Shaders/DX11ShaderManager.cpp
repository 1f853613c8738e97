#include "Shaders/DX11ShaderManager.h"

#include <d3dcompiler.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Common/Log.h"
#include "Renderer/DX11Renderer.h"
#include "Shaders/IncludesProvider.h"
#include "ko/md5.h"

namespace RenderAPI {

const char* const DX11ShaderManager::vertexSemanticNames[10] = {
    "POSITION", "NORMAL", "BINORMAL", "TANGENT", "COLOR", "TEXCOORD", "PSIZE", "POSITIONT", "BLENDINDICES", "BLENDWEIGHT",
};

namespace {

constexpr char kBuiltInMacro[] = "DIRECTX11";
constexpr char kReloadDisabled[] = "Shader reloading is disabled for performance reasons.";
constexpr char kShaderRoot[] = "vazov/shaders/";
constexpr char kEffectTarget[] = "fx_5_0";
constexpr UINT kCompileFlags = D3DCOMPILE_OPTIMIZATION_LEVEL3;
constexpr char kErrorCaption[] = "DX11Renderer - Error";

// A macro's texts as the host wrote them: NUL-terminated, but never read past their arrays. A
// macro without a value (valueLength 0) has the empty value whatever its array holds.
std::string_view macroName(const ShaderMacro& m) { return {m.name, strnlen(m.name, ShaderMacro::kTextSize)}; }
std::string_view macroValue(const ShaderMacro& m) {
    if (m.valueLength == 0) return {};
    return {m.value, strnlen(m.value, ShaderMacro::kTextSize)};
}

// A name or value holding one of the key's separators would make the key of another macro list.
bool macroFitsKey(const ShaderMacro& m) {
    for (std::string_view text : {macroName(m), macroValue(m)})
        if (text.find_first_of(";=") != std::string_view::npos) return false;
    return true;
}

// The compiler's macro list over `macros`: texts copied so that each is terminated, the list
// closed by a pair of nulls.
class CompilerMacros {
public:
    CompilerMacros(const ShaderMacro* macros, std::size_t count) {
        texts_.reserve(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            texts_.emplace_back(macroName(macros[i]));
            texts_.emplace_back(macroValue(macros[i]));
        }
        list_.reserve(count + 1);
        for (std::size_t i = 0; i < count; ++i) list_.push_back({texts_[2 * i].c_str(), texts_[2 * i + 1].c_str()});
        list_.push_back({nullptr, nullptr});
    }
    const D3D_SHADER_MACRO* get() const { return list_.data(); }

private:
    ko::vector<ko::basic_string<char>> texts_;
    ko::vector<D3D_SHADER_MACRO> list_;
};

const char* blobText(ID3DBlob* blob) {
    return blob && blob->GetBufferSize() ? static_cast<const char*>(blob->GetBufferPointer()) : "";
}

void release(ID3DBlob*& blob) {
    if (blob) blob->Release();
    blob = nullptr;
}

}  // namespace

std::size_t DX11ShaderManager::DigestHash::operator()(const std::array<unsigned char, 16>& d) const {
    std::uint64_t first = 0;
    std::memcpy(&first, d.data(), sizeof(first));
    return std::size_t(first);
}

DX11ShaderManager::DX11ShaderManager(DX11Renderer* renderer, bool showShaderError)
    : showShaderError(showShaderError),
      renderer(renderer),
      device(renderer ? renderer->device : nullptr),
      semanticIds(kSemanticCount),
      shadersByKey(512),
      shadersByBlob(512),
      binaries(this) {
    semanticIds.max_load_factor(1.0f);
    shadersByKey.max_load_factor(1.0f);
    shadersByBlob.max_load_factor(1.0f);
    for (std::uint32_t n = 0; n < 10; ++n) {
        for (std::uint32_t i = 0; i < 32; ++i) {
            char text[1024];
            formatToBuffer(text, sizeof(text), "%s%d", vertexSemanticNames[n], int(i));
            semanticIds.emplace(text, n * 32 + i);
        }
    }
    globalMacros.emplace_back(kBuiltInMacro, "true");
}

DX11ShaderManager::~DX11ShaderManager() {
    for (auto& entry : shadersByBlob) destroyShader(entry.second);
    shadersByBlob.clear();
    for (auto& entry : shadersByKey) destroyShader(entry.second);
    shadersByKey.clear();
}

void DX11ShaderManager::destroyShader(DX11Shader* shader) {
    // The renderer's selection must not outlive the shader: a later draw would read freed memory.
    if (auto* r = static_cast<DX11Renderer*>(pRenderApi); r && shader && r->currentShader == shader) {
        r->currentShader = nullptr;
        r->currentTechnique = 0;
    }
    delete shader;
}

std::int32_t DX11ShaderManager::getSemanticId(const char* semantic) const {
    if (!semantic) return -1;
    const auto it = semanticIds.find(semantic);
    return it == semanticIds.end() ? -1 : std::int32_t(it->second);
}

DX11Shader* DX11ShaderManager::makeShader(ID3DX11Effect* effect, const ko::basic_string<char>& path,
                                          const ko::basic_string<char>& key, const ko::vector<ShaderMacro>& macros) {
    auto* shader = new DX11Shader(this);
    shader->path = path;
    shader->key = key;
    shader->initFromEffect(effect);
    shader->macros = macros;
    return shader;
}

IShader* DX11ShaderManager::createShader(const char* file, const char* path, const ShaderMacro* macros,
                                         std::size_t count) {
    if (!file || !path || (!macros && count > 0)) {
        logMessage(kLogChannel, kLogFailure, "DX11ShaderManager::createShader: %s", !file ? "no effect file given"
                   : !path ? "no shader path given" : "macros missing for the count given");
        return nullptr;
    }

    // A request seen before (same path, same caller macros in the same order, same global
    // macros) names the same key: its shader is returned without building the key again.
    requestScratch.assign(path);
    for (std::size_t i = 0; i < count; ++i) {
        requestScratch.push_back('\0');
        requestScratch.append(macroName(macros[i]));
        requestScratch.push_back(macros[i].valueLength ? '\1' : '\2');
        requestScratch.append(macroValue(macros[i]));
    }
    if (const auto seen = shadersByRequest.find(requestScratch); seen != shadersByRequest.end()) return seen->second;

    const ko::basic_string<char> normalized = ko::normalizePath(path, true);

    // The caller's macros in their order, then each global one whose name they do not use, all
    // sorted by name (byte order; macros of one name keep their order).
    ko::vector<ShaderMacro> merged;
    merged.reserve(count + globalMacros.size());
    merged.assign(macros, macros + count);
    for (const ShaderMacro& global : globalMacros) {
        const bool overridden = std::any_of(merged.begin(), merged.end(),
                                            [&](const ShaderMacro& m) { return macroName(m) == macroName(global); });
        if (!overridden) merged.push_back(global);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ShaderMacro& a, const ShaderMacro& b) { return macroName(a) < macroName(b); });
    for (const ShaderMacro& m : merged) {
        if (!macroFitsKey(m)) {
            logMessage(kLogChannel, kLogFailure,
                       "Shader \"%s\": macro '%.*s' holds ';' or '=' in its name or value, which would make the key of "
                       "another macro list",
                       normalized.c_str(), int(macroName(m).size()), macroName(m).data());
            return nullptr;
        }
    }

    ko::basic_string<char> key = normalized;
    if (!merged.empty()) {
        key += ':';
        for (const ShaderMacro& m : merged) {
            key.append(macroName(m));
            if (m.valueLength != 0) {
                key += '=';
                key.append(macroValue(m));
            }
            key += ';';
        }
    }

    DX11Shader* shader = nullptr;
    if (const auto known = shadersByKey.find(key); known != shadersByKey.end()) {
        shader = known->second;
    } else {
        bool fromCache = true;
        auto blob = binaries.find(key);
        if (!blob) {
            fromCache = false;
            blob = compileShaderFromFile(file, normalized, merged, key);
            if (!blob) return nullptr;  // reported already
        }
        ID3DX11Effect* effect = nullptr;
        HRESULT hr = D3DX11CreateEffectFromMemory(blob->data(), blob->size(), 0, device, &effect);
        // A precompiled effect the runtime refuses (a file an older build wrote) is a broken cache
        // entry: it is dropped and the effect compiled from source, once per key and run.
        if (FAILED(hr) && fromCache && recompiledKeys.insert(key).second) {
            logMessage(kLogChannel, kLogFailure,
                       "Shader \"%s\": the precompiled effect was refused (%s); compiling it from source", key.c_str(),
                       getHResultName(hr));
            binaries.drop(key);
            blob = compileShaderFromFile(file, normalized, merged, key);
            if (!blob) return nullptr;
            hr = D3DX11CreateEffectFromMemory(blob->data(), blob->size(), 0, device, &effect);
        }
        if (FAILED(hr) || !effect) {
            logMessage(kLogChannel, kLogFailure, "Shader \"%s\" failed to create.", key.c_str());
            return nullptr;
        }
        auto* made = makeShader(effect, normalized, key, merged);
        // Compilation can show a message box, during which the host may have asked for the key.
        const auto [it, inserted] = shadersByKey.emplace(key, made);
        if (!inserted) delete made;
        shader = it->second;
    }
    shadersByRequest.emplace(requestScratch, shader);
    return shader;
}

ko::Ptr<kovfs::MemBuffer, kovfs::IBuffer::Deleter> DX11ShaderManager::compileShaderFromFile(
    const char* file, const ko::basic_string<char>& normalizedPath, const ko::vector<ShaderMacro>& merged,
    const ko::basic_string<char>& key) {
    logMessage(kLogChannel, kLogTrace, "Compile shader: %s", key.c_str());
    const CompilerMacros compilerMacros(merged.data(), merged.size());

    // Includes resolve against the shader's folder; a shader in an "inter/" folder takes the
    // folder above it.
    IncludesProvider includes;
    includes.baseFolder = ko::extractFolder(normalizedPath);
    if (ko::hasSuffix(includes.baseFolder, "inter/", true))
        includes.baseFolder = ko::extractFolder(std::string_view(includes.baseFolder).substr(0, includes.baseFolder.size() - 2));

    ko::basic_string<char> source = ko::basic_string<char>(kShaderRoot) + file;
    bool firstFallback = true;
    for (;;) {
        includes.openedFiles.clear();  // the dependencies are those of the attempt that succeeds
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const std::wstring wideSource = ko::iconv_utf8_to_wchar(source.c_str());
        const HRESULT hr = D3DCompileFromFile(wideSource.c_str(), compilerMacros.get(), &includes, nullptr,
                                              kEffectTarget, kCompileFlags, 0, &code, &errors);
        if (SUCCEEDED(hr) && code) {
            release(errors);
            ko::vector<ko::basic_string<char>> dependencies(includes.openedFiles.begin(), includes.openedFiles.end());
            std::sort(dependencies.begin(), dependencies.end());
            dependencies.insert(dependencies.begin(), source);
            auto blob = binaries.add(key, dependencies, code->GetBufferPointer(), std::uint32_t(code->GetBufferSize()));
            release(code);
            return blob;
        }
        release(code);
        // The compiler gives no text when it could not open the file: the file name may already
        // be a path of its own.
        if (!errors && firstFallback) {
            firstFallback = false;
            source = file;
            continue;
        }

        char message[4096];
        if (errors)
            formatToBuffer(message, 4095, "Shader \"%s\" failed to compile. Reason:\n%s", source.c_str(), blobText(errors));
        else
            formatToBuffer(message, 4095, "Shader \"%s\" failed to compile - HRESULT: %s", source.c_str(),
                           getHResultName(hr));
        release(errors);
        logMessage(kLogChannel, kLogFailure, "%s", message);
        if (!showShaderError) return {};
        if (getErrorMode() == 1) throw ko::basic_string<char>(message);

        const int answer = MessageBoxA(nullptr, message, kErrorCaption, MB_RETRYCANCEL | MB_ICONQUESTION);
        if (answer == IDRETRY) continue;  // the file may have been fixed meanwhile
        if (answer == IDCANCEL) std::exit(0);
        logMessage(kLogChannel, kLogFailure, "Shader \"%s\": the error box could not be shown", source.c_str());
        return {};
    }
}

void* DX11ShaderManager::compileShader(const char* source, const ShaderMacro* macros, std::size_t count,
                                       const char* name, char* errorText, std::size_t errorTextSize,
                                       std::size_t* blobSize) {
    const char* shownName = name ? name : "";
    char message[4097];
    auto giveText = [&] {
        if (!errorText || errorTextSize == 0) return;
        const std::size_t n = std::min(errorTextSize - 1, std::strlen(message));
        std::memcpy(errorText, message, n);
        errorText[n] = '\0';
    };
    if (!source || !blobSize || (!macros && count > 0)) {
        formatToBuffer(message, sizeof(message), "Shader \"%s\": %s", shownName,
                       !source ? "no source given" : !blobSize ? "no place for the blob size given"
                                                            : "macros missing for the count given");
        logMessage(kLogChannel, kLogFailure, "DX11ShaderManager::compileShader: %s", message);
        giveText();
        return nullptr;
    }

    const CompilerMacros compilerMacros(macros, count);
    DummyIncludesProvider includes;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source, std::strlen(source), name, compilerMacros.get(), &includes, "",
                                  kEffectTarget, kCompileFlags, 0, &code, &errors);
    void* result = nullptr;
    if (SUCCEEDED(hr) && code) {
        const std::size_t size = code->GetBufferSize();
        result = std::malloc(size ? size : 1);
        if (result) {
            if (size) std::memcpy(result, code->GetBufferPointer(), size);
            *blobSize = size;
        } else {
            formatToBuffer(message, sizeof(message), "Out of memory when trying to allocate %ld bytes.", long(size));
            giveText();
        }
    } else {
        if (errors)
            formatToBuffer(message, sizeof(message), "Shader \"%s\" failed to compile. Reason:\n%s", shownName,
                           blobText(errors));
        else
            formatToBuffer(message, sizeof(message), "Shader \"%s\" failed to compile - HRESULT: %s", shownName,
                           getHResultName(hr));
        giveText();
    }
    release(code);
    release(errors);
    return result;
}

void DX11ShaderManager::freeBlob(void* blob) { std::free(blob); }

IShader* DX11ShaderManager::createShaderFromBlob(const void* data, std::size_t size, const char* name) {
    if (!data || size == 0) {
        logMessage(kLogChannel, kLogFailure, "DX11ShaderManager::createShaderFromBlob: no blob given for '%s'",
                   name ? name : "");
        return nullptr;
    }
    const ko::md5 digest(data, size);
    std::array<unsigned char, 16> id;
    std::memcpy(id.data(), digest.data(), id.size());
    if (const auto known = shadersByBlob.find(id); known != shadersByBlob.end()) return known->second;

    ID3DX11Effect* effect = nullptr;
    const HRESULT hr = D3DX11CreateEffectFromMemory(data, size, 0, device, &effect);
    if (FAILED(hr) || !effect) {
        logMessage(kLogChannel, kLogFailure, "Can't load blob '%s'. Reason: %s", name ? name : "", getHResultName(hr));
        return nullptr;
    }
    const ko::basic_string<char> blobName = name ? name : "";
    DX11Shader* shader = makeShader(effect, blobName, blobName, {});
    shadersByBlob.emplace(id, shader);
    return shader;
}

void DX11ShaderManager::getShaderList(ko::vector<ShaderInfo>& out) {
    out.clear();
    out.reserve(shadersByKey.size());
    for (const auto& entry : shadersByKey) {
        ShaderInfo info;
        info.path = entry.second->path;
        info.macros = entry.second->macros;
        out.push_back(std::move(info));
    }
}

void DX11ShaderManager::setMacros(const ko::vector<ShaderMacro>* macros) {
    globalMacros.clear();
    bool hasBuiltIn = false;
    if (macros) {
        for (const ShaderMacro& m : *macros) {
            globalMacros.push_back(m);
            if (macroName(m) == kBuiltInMacro) hasBuiltIn = true;
        }
    }
    if (!hasBuiltIn) globalMacros.emplace_back(kBuiltInMacro, "true");
    shadersByRequest.clear();  // requests now make other keys
}

void DX11ShaderManager::reloadShaders() { logMessage(kLogChannel, kLogNotice, "%s", kReloadDisabled); }

void DX11ShaderManager::reloadShader(const char*) { logMessage(kLogChannel, kLogNotice, "%s", kReloadDisabled); }

void DX11ShaderManager::addShaderCache(const char* dir, bool readOnly) { binaries.addCacheDir(dir, readOnly); }

bool DX11ShaderManager::macrosMatchKey(const ko::basic_string<char>& key) const {
    for (const ShaderMacro& m : globalMacros) {
        if (key.find(macroName(m)) == ko::basic_string<char>::npos)
            return false;
    }
    return true;
}

bool DX11ShaderManager::getInputLayout(DX11ShaderTechnique& technique, const InputLayoutKey& streams,
                                       std::int32_t pass) {
    if (pass < 0 || std::size_t(pass) >= technique.passes.size()) {
        logMessage(kLogChannel, kLogFailure, "getInputLayout: pass %d of technique '%s', which has %u", int(pass),
                   technique.desc.Name ? technique.desc.Name : "", unsigned(technique.passes.size()));
        return false;
    }
    DX11ShaderPass& record = technique.passes[std::size_t(pass)];
    if (record.current.sameBindings(streams)) return true;
    for (const InputLayoutKey& cached : record.cache) {
        if (cached.sameBindings(streams)) {
            record.current = cached;
            return true;
        }
    }

    const std::uint32_t count = std::min(streams.count, InputLayoutKey::kMaxBindings);
    D3D11_INPUT_ELEMENT_DESC elements[InputLayoutKey::kMaxBindings];
    for (std::uint32_t i = 0; i < count; ++i) {
        const PackedStreamBinding word = streams.bindings[i];
        const std::uint32_t id = stream_bits::semanticId(word);
        if (id >= kSemanticCount) {
            logMessage(kLogChannel, kLogFailure, "getInputLayout: stream %u has the semantic id %u, no known semantic", i,
                       id);
            return false;
        }
        const bool perInstance = stream_bits::perInstance(word);
        elements[i] = {vertexSemanticNames[id >> 5], id & 31, DXGI_FORMAT(stream_bits::format(word)),
                       stream_bits::slot(word), stream_bits::offset(word),
                       perInstance ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA, perInstance ? 1u : 0u};
    }

    ID3DX11EffectPass* effectPass = technique.technique ? technique.technique->GetPassByIndex(UINT(pass)) : nullptr;
    D3DX11_PASS_SHADER_DESC vs = {};
    D3DX11_EFFECT_SHADER_DESC shaderDesc = {};
    if (!effectPass || FAILED(effectPass->GetVertexShaderDesc(&vs)) || !vs.pShaderVariable ||
        FAILED(vs.pShaderVariable->GetShaderDesc(vs.ShaderIndex, &shaderDesc)))
        return false;

    record.current.count = count;
    std::memcpy(record.current.bindings, streams.bindings, count * sizeof(PackedStreamBinding));
    ID3D11InputLayout* layout = nullptr;
    const HRESULT hr = device ? device->CreateInputLayout(elements, count, shaderDesc.pBytecode,
                                                          shaderDesc.BytecodeLength, &layout)
                              : E_FAIL;
    if (FAILED(hr)) {
        logMessage(kLogChannel, kLogFailure, "failed to create input layout. Reason: %s", getHResultName(hr));
        layout = nullptr;
    }
    record.current.layout = ComRef<ID3D11InputLayout>::adopt(layout);
    record.cache.push_back(record.current);
    return SUCCEEDED(hr);
}

}  // namespace RenderAPI
