// The compiler's entry points. Those not built yet fail loudly with E_NOTIMPL.
#include <d3dcompiler.h>

#include <cstdio>

namespace {

HRESULT notBuilt(const char* call) {
  std::fprintf(stderr, "d3dcompiler: %s is not implemented yet (E_NOTIMPL)\n", call);
  return E_NOTIMPL;
}

void clear(ID3DBlob** a, ID3DBlob** b = nullptr) {
  if (a) *a = nullptr;
  if (b) *b = nullptr;
}

}  // namespace

extern "C" {

HRESULT WINAPI D3DCompile(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  clear(ppCode, ppErrorMsgs);
  return notBuilt("D3DCompile");  // stub: the front end lands next
}

HRESULT WINAPI D3DCompileFromFile(LPCWSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR, UINT, UINT,
                                  ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
  clear(ppCode, ppErrorMsgs);
  return notBuilt("D3DCompileFromFile");  // stub: the front end lands next
}

HRESULT WINAPI D3DPreprocess(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, ID3DBlob** ppCodeText,
                             ID3DBlob** ppErrorMsgs) {
  clear(ppCodeText, ppErrorMsgs);
  return notBuilt("D3DPreprocess");  // stub: the preprocessor lands next
}

HRESULT WINAPI D3DReflect(LPCVOID, SIZE_T, REFIID, void** ppReflector) {
  if (ppReflector) *ppReflector = nullptr;
  return notBuilt("D3DReflect");  // stub: reflection lands after the front end
}

HRESULT WINAPI D3DGetBlobPart(LPCVOID, SIZE_T, D3D_BLOB_PART, UINT, ID3DBlob** ppPart) {
  clear(ppPart);
  return notBuilt("D3DGetBlobPart");  // stub: lands with reflection
}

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
