// The compiler's entry points: argument checks, the standard file include handler, and the
// road source -> preprocessor -> parser -> per-profile compiler -> DXBC container.
#include <d3d11/dxbc.h>
#include <d3dcompiler.h>
#include <win32/utf8.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ast.h"
#include "blob.h"
#include "compile.h"
#include "diagnostics.h"
#include "effect.h"
#include "preprocessor.h"
#include "reflection.h"

namespace dxbc = d3d11::dxbc;
using namespace d3dcompiler;

namespace {

// Turns HLSL source into blobs and takes signature parts back out of finished containers. Both
// compile entry points null their outputs and meet in compile(), which preprocesses to tokens,
// parses them into a Program, applies matrix packing and builds either an effect or one shader's
// container. D3DPreprocess stops after the first step and turns the tokens back into text.
// Messages gather in a Diagnostics, and finish() makes the error blob from them when a step fails.
// FileInclude serves nested includes and lives for one call.
void clear(ID3DBlob** a, ID3DBlob** b = nullptr) {
  if (a) *a = nullptr;
  if (b) *b = nullptr;
}

// The trailing separator stays, so a file name can be appended directly: "fx/a.hlsl" gives "fx/",
// and a bare "a.hlsl" gives an empty string, meaning the working directory.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Works on a copy, so callers keep the original spelling for messages and only the file system
// sees the converted path.
std::string hostPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Reads a whole file; false when it cannot be opened or read.
bool readFile(const std::string& path, std::vector<char>* out) {
  struct stat st{};
  // Folders are turned down here, because fopen can succeed on a directory and fail only at the
  // first read.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  char chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error, so the stream must be asked
  // before it is closed. After a failure *out may hold part of the file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// D3D_COMPILE_STANDARD_FILE_INCLUDE: "x" relative to the including file's folder, <x> relative
// to the main file's folder.
class FileInclude final : public ID3DInclude {
 public:
  explicit FileInclude(std::string mainFolder) : main_(std::move(mainFolder)) {}
  // The returned pointer is also the key under which the file is kept, and it comes back as parent
  // for nested includes. With main folder "fx/", "lib/a.h" opens "fx/lib/a.h"; from there a local
  // "b.h" means "fx/lib/b.h", while <b.h> means "fx/b.h".
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) override {
    if (name == nullptr || data == nullptr || bytes == nullptr) return E_INVALIDARG;
    std::string folder = main_;
    // A parent that is not in the map, such as null, leaves the main folder in force.
    auto it = open_.find(parent);
    if (type == D3D_INCLUDE_LOCAL && it != open_.end()) folder = it->second.folder;
    const std::string path = name[0] == '/' ? std::string(name) : folder + name;
    File file;
    if (!readFile(hostPath(path), &file.bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The size is reported through a UINT, which cannot hold more than this.
    if (file.bytes.size() > 0xffffffffu) return E_OUTOFMEMORY;
    file.folder = directoryOf(path);
    // The extra byte is left out of the reported size: a 10-byte file is stored as 11 bytes and
    // reported as 10.
    file.bytes.push_back(0);  // never empty, so the pointer identifies the file
    *bytes = UINT(file.bytes.size() - 1);
    *data = file.bytes.data();
    // Moving the vector hands over its heap buffer, so *data, taken just before, still points at
    // the bytes the map now owns. A copy would leave it dangling on return.
    open_[*data] = std::move(file);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    // Frees the bytes and the remembered folder, so local includes of this file must be opened
    // before it is closed. An unknown pointer is ignored.
    open_.erase(data);
    return S_OK;
  }

 private:
  struct File {
    std::vector<char> bytes;
    std::string folder;
  };
  std::string main_;
  std::map<LPCVOID, File> open_;
};

// Matrices without row_major/column_major take the packing the flags ask for.
void applyMatrixPacking(Program* p, UINT flags) {
  // Only the row-major flag changes anything, and it wins when both packing flags are set.
  if (!(flags & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR)) return;
  auto fix = [](Variable& v) {
    if (v.type.cls == D3D_SVC_MATRIX_COLUMNS && !(v.modifiers & ModColumnMajor)) v.type.cls = D3D_SVC_MATRIX_ROWS;
  };
  for (Buffer& b : p->buffers)
    for (Variable& v : b.members) fix(v);
  // Struct members are changed once in the program's table, which struct-typed variables refer to
  // by index.
  for (Struct& s : p->structs)
    for (Variable& v : s.members) fix(v);
}

// Lets a failing step return in one statement. Without ppErrorMsgs the text is dropped; if the
// blob cannot be made, E_OUTOFMEMORY replaces E_FAIL.
HRESULT finish(const Diagnostics& diags, ID3DBlob** ppErrorMsgs) {
  if (ppErrorMsgs) {
    *ppErrorMsgs = makeTextBlob(diags.text());
    if (*ppErrorMsgs == nullptr) return E_OUTOFMEMORY;
  }
  return E_FAIL;
}

HRESULT compile(const void* src, std::size_t size, const std::string& name, const D3D_SHADER_MACRO* defines,
                ID3DInclude* include, LPCSTR entry, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** ppCode,
                ID3DBlob** ppErrorMsgs) {
  if (target == nullptr || (src == nullptr && size > 0)) return E_INVALIDARG;
  const std::string profile = target;
  const bool effect = profile == "fx_5_0";
  std::vector<std::string> files{name};
  Diagnostics diags(&files);
  dxbc::ProgramType type;
  if (effect && (flags2 & D3DCOMPILE_EFFECT_CHILD_EFFECT)) {
    diags.error(Position{}, Code::Unsupported, "child effects (effect pools) are not supported");
    return finish(diags, ppErrorMsgs);
  }
  if (!effect && !profileStage(profile, &type)) {
    diags.error(Position{}, Code::ProfileUnknown, "unrecognized compiler target '" + profile + "'");
    return finish(diags, ppErrorMsgs);
  }
  std::unique_ptr<FileInclude> standard;
  if (include == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
    standard = std::make_unique<FileInclude>(directoryOf(name));
    include = standard.get();
  }
  PreprocessOptions options;
  options.macros = defines;
  options.include = include;
  std::vector<Token> tokens;
  Program program;
  dxbc::Shader shader;
  try {
    if (!preprocess(std::string_view(static_cast<const char*>(src), size), options, &files, &diags, &tokens))
      return finish(diags, ppErrorMsgs);
    if (!parseProgram(std::move(tokens), &program, &diags)) return finish(diags, ppErrorMsgs);
    applyMatrixPacking(&program, flags1);
    std::vector<std::uint8_t> bytes;
    if (effect) {
      // A whole effect: no entry point; every shader its passes name is compiled.
      if (!compileEffect(program, &bytes, &diags)) return finish(diags, ppErrorMsgs);
    } else {
      const Position where = program.tokens.empty() ? Position{} : program.tokens.front().at;
      if (!compileEntry(program, entry ? entry : "", profile, where, &shader, &diags)) return finish(diags, ppErrorMsgs);
      // As the compiler records them: preshaders never exist from shader model 4 on.
      shader.compileFlags = flags1 | D3DCOMPILE_NO_PRESHADER;
      bytes = dxbc::write(shader);
    }
    ID3DBlob* code = makeBlob(bytes.data(), bytes.size());
    if (code == nullptr) return E_OUTOFMEMORY;
    handOut(code, ppCode);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// A part of a DXBC container. Signature parts are containers of their own holding only those
// signature chunks (so the input-signature part can stand in for the shader in
// CreateInputLayout); the other parts are the chunk's data as stored. E_FAIL when the
// container has no such part.
HRESULT blobPart(const void* data, std::size_t size, D3D_BLOB_PART part, std::vector<std::uint8_t>* out) {
  std::vector<dxbc::ChunkView> chunks;
  if (!dxbc::readChunks(data, size, &chunks)) return E_INVALIDARG;
  auto chunk = [&](std::initializer_list<std::uint32_t> tags) { return dxbc::findChunk(chunks, tags); };
  const dxbc::ChunkView* in = chunk({dxbc::kTagISGN, dxbc::kTagISG1});
  const dxbc::ChunkView* outputs = chunk({dxbc::kTagOSGN, dxbc::kTagOSG5, dxbc::kTagOSG1});
  const dxbc::ChunkView* patch = chunk({dxbc::kTagPCSG, dxbc::kTagPSG1});
  std::vector<const dxbc::ChunkView*> signatures;
  const dxbc::ChunkView* raw = nullptr;
  switch (part) {
    case D3D_BLOB_INPUT_SIGNATURE_BLOB:
      signatures = {in};
      break;
    case D3D_BLOB_OUTPUT_SIGNATURE_BLOB:
      signatures = {outputs};
      break;
    case D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB:
      signatures = {in, outputs};
      break;
    case D3D_BLOB_PATCH_CONSTANT_SIGNATURE_BLOB:
      signatures = {patch};
      break;
    case D3D_BLOB_ALL_SIGNATURE_BLOB:
      if (patch == nullptr) signatures = {in, outputs};
      else signatures = {in, outputs, patch};
      break;
    case D3D_BLOB_DEBUG_INFO:
      raw = chunk({dxbc::kTagSDBG});
      break;
    case D3D_BLOB_LEGACY_SHADER:
      raw = chunk({dxbc::kTagAon9});
      break;
    case D3D_BLOB_XNA_PREPASS_SHADER:
      raw = chunk({dxbc::kTagXNAP});
      break;
    case D3D_BLOB_XNA_SHADER:
      raw = chunk({dxbc::kTagXNAS});
      break;
    case D3D_BLOB_PDB:
      raw = chunk({dxbc::kTagSPDB});
      break;
    case D3D_BLOB_PRIVATE_DATA:
      raw = chunk({dxbc::kTagPRIV});
      break;
    default:
      return E_FAIL;
  }
  if (raw != nullptr) {
    out->assign(raw->data, raw->data + raw->size);
    return S_OK;
  }
  if (signatures.empty()) return E_FAIL;
  std::vector<dxbc::Chunk> parts;
  for (const dxbc::ChunkView* c : signatures) {
    if (c == nullptr) return E_FAIL;
    parts.push_back(dxbc::Chunk{c->tag, std::vector<std::uint8_t>(c->data, c->data + c->size)});
  }
  *out = dxbc::buildContainer(parts);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                          ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  // Clearing comes before the argument check, so even E_INVALIDARG leaves no stale pointer for the
  // caller to release.
  clear(ppCode, ppErrorMsgs);
  if (ppCode == nullptr) return E_INVALIDARG;
  return compile(pSrcData, SrcDataSize, pSourceName ? pSourceName : "", pDefines, pInclude, pEntrypoint, pTarget,
                 Flags1, Flags2, ppCode, ppErrorMsgs);
}

HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                                  LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                  ID3DBlob** ppErrorMsgs) {
  clear(ppCode, ppErrorMsgs);
  if (pFileName == nullptr || ppCode == nullptr) return E_INVALIDARG;
  // Kept as the caller spelled it, since it names the file in messages and gives the standard
  // include handler its main folder.
  const std::string name = win32::utf8(pFileName);
  std::vector<char> source;
  if (!readFile(hostPath(name), &source)) {
    // No error blob: the caller tells a missing file from a failed compile by its absence.
    struct stat st{};
    const std::string folder = directoryOf(hostPath(name));
    // A bare "a.hlsl" has no folder to test and counts as file not found; "gone/a.hlsl" gives path
    // not found when "gone/" does not exist.
    const bool folderExists = folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    return HRESULT_FROM_WIN32(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  }
  return compile(source.data(), source.size(), name, pDefines, pInclude, pEntrypoint, pTarget, Flags1, Flags2, ppCode,
                 ppErrorMsgs);
}

HRESULT WINAPI D3DPreprocess(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                             ID3DInclude* pInclude, ID3DBlob** ppCodeText, ID3DBlob** ppErrorMsgs) {
  clear(ppCodeText, ppErrorMsgs);
  // A null source is accepted only with size 0, which preprocesses as empty text.
  if (ppCodeText == nullptr || (pSrcData == nullptr && SrcDataSize > 0)) return E_INVALIDARG;
  std::vector<std::string> files{pSourceName ? pSourceName : ""};
  Diagnostics diags(&files);
  std::unique_ptr<FileInclude> standard;
  if (pInclude == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
    standard = std::make_unique<FileInclude>(directoryOf(files[0]));
    pInclude = standard.get();
  }
  PreprocessOptions options;
  options.macros = pDefines;
  options.include = pInclude;
  try {
    std::vector<Token> tokens;
    if (!preprocess(std::string_view(static_cast<const char*>(pSrcData), SrcDataSize), options, &files, &diags, &tokens))
      return finish(diags, ppErrorMsgs);
    // The text is rebuilt from the tokens, not cut from the source.
    ID3DBlob* text = makeTextBlob(tokensToText(tokens));
    if (text == nullptr) return E_OUTOFMEMORY;
    handOut(text, ppCodeText);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WINAPI D3DReflect(LPCVOID pSrcData, SIZE_T SrcDataSize, REFIID pInterface, void** ppReflector) {
  return reflect(pSrcData, SrcDataSize, pInterface, ppReflector);
}

HRESULT WINAPI D3DGetBlobPart(LPCVOID pSrcData, SIZE_T SrcDataSize, D3D_BLOB_PART Part, UINT Flags, ID3DBlob** ppPart) {
  clear(ppPart);
  if (ppPart == nullptr || pSrcData == nullptr || Flags != 0) return E_INVALIDARG;
  try {
    std::vector<std::uint8_t> bytes;
    const HRESULT hr = blobPart(pSrcData, SrcDataSize, Part, &bytes);
    if (FAILED(hr)) return hr;
    ID3DBlob* blob = makeBlob(bytes.data(), bytes.size());
    if (blob == nullptr) return E_OUTOFMEMORY;
    *ppPart = blob;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// This and the two functions below leave all checks and the clearing of the output to
// D3DGetBlobPart.
HRESULT WINAPI D3DGetInputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize, ID3DBlob** ppSignatureBlob) {
  return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_INPUT_SIGNATURE_BLOB, 0, ppSignatureBlob);
}

HRESULT WINAPI D3DGetOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize, ID3DBlob** ppSignatureBlob) {
  return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_OUTPUT_SIGNATURE_BLOB, 0, ppSignatureBlob);
}

HRESULT WINAPI D3DGetInputAndOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize, ID3DBlob** ppSignatureBlob) {
  return D3DGetBlobPart(pSrcData, SrcDataSize, D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB, 0, ppSignatureBlob);
}

}  // extern "C"
