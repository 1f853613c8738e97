#include "query.h"

#include "device.h"

namespace d3d11 {

QueryCore* queryCore(ID3D11Asynchronous*) { return nullptr; }
ObjectBase* queryObject(ID3D11Asynchronous*) { return nullptr; }
void queryEnded(QueryCore&) {}
bool queryPoll(QueryCore&, bool) { return true; }

HRESULT STDMETHODCALLTYPE Device::CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE Device::CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter** pp) {
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

}  // namespace d3d11
