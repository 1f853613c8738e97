// Helpers for the compiler tests: compiling a source string, owning blobs and reflections,
// and a recording include handler over an in-memory file table.
#pragma once
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace compiler_test {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

inline std::string text(ID3DBlob* blob) {
  if (blob == nullptr || blob->GetBufferSize() == 0) return {};
  const char* p = static_cast<const char*>(blob->GetBufferPointer());
  return std::string(p, blob->GetBufferSize() - 1);  // the blob counts its terminating NUL
}

struct Compiled {
  HRESULT hr = E_FAIL;
  Ref<ID3DBlob> code;
  Ref<ID3DBlob> errors;
  std::string errorText() const { return text(errors.get()); }
};

inline void compile(Compiled* out, const std::string& source, const char* entry, const char* profile,
                    const D3D_SHADER_MACRO* macros = nullptr, ID3DInclude* include = nullptr, UINT flags = 0,
                    const char* name = "test.hlsl") {
  out->hr = D3DCompile(source.data(), source.size(), name, macros, include, entry, profile, flags, 0, out->code.put(),
                       out->errors.put());
}

inline void reflect(ID3DBlob* code, Ref<ID3D11ShaderReflection>* out) {
  ASSERT_NE(code, nullptr);
  ASSERT_EQ(D3DReflect(code->GetBufferPointer(), code->GetBufferSize(), IID_ID3D11ShaderReflection,
                       reinterpret_cast<void**>(out->put())),
            S_OK);
}

// An include handler over named in-memory files that records every call.
class RecordingInclude final : public ID3DInclude {
 public:
  struct Open {
    D3D_INCLUDE_TYPE type;
    std::string name;
    const void* parent;
  };
  std::map<std::string, std::string> files;
  std::vector<Open> opens;
  std::vector<const void*> handedOut;  // data pointers given out, in order
  std::vector<const void*> closes;
  std::map<std::string, HRESULT> failures;  // names whose Open fails
  std::vector<std::string> emptyData;       // names handed out as S_OK with no data

  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                 UINT* bytes) override {
    opens.push_back({type, name, parent});
    *data = nullptr;
    *bytes = 0;
    if (auto f = failures.find(name); f != failures.end()) return f->second;
    for (const std::string& e : emptyData)
      if (e == name) return S_OK;
    auto it = files.find(name);
    if (it == files.end()) return E_FAIL;
    *data = it->second.data();
    *bytes = UINT(it->second.size());
    handedOut.push_back(*data);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    closes.push_back(data);
    return S_OK;
  }
  const void* dataOf(const std::string& name) const { return files.at(name).data(); }
};

}  // namespace compiler_test
