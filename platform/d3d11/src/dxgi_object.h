// Base of the DXGI objects (factories, adapters, outputs, swap chains): IDXGIObject private
// data and the module's registry of live DXGI objects (test::liveObjects(nullptr) lists them).
#pragma once
#include <functional>
#include <string>
#include <utility>

#include <dxgi.h>

#include "object.h"
#include "private_data.h"

namespace d3d11 {

void registerDxgiObject(ObjectBase* object);
void unregisterDxgiObject(ObjectBase* object);
// Calls `visit` for every live DXGI object under the registry's lock (an object leaves the
// registry before it is deleted, so every object visited is intact).
void visitDxgiObjects(const std::function<void(ObjectBase*)>& visit);

template <class Primary, class... Also>
class DxgiObject : public Object<Primary, Also...> {
 public:
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID Name, UINT DataSize, const void* pData) override {
    return privateData_.set(Name, DataSize, pData);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID Name, const IUnknown* pUnknown) override {
    return privateData_.setInterface(Name, pUnknown);
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID Name, UINT* pDataSize, void* pData) override {
    return privateData_.get(Name, pDataSize, pData);
  }
  std::string debugName() const override { return privateData_.debugName(); }

 protected:
  void destroy() override {
    unregisterDxgiObject(this);
    delete this;
  }

 private:
  PrivateData privateData_;
};

template <class T, class... Args>
T* makeDxgi(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  registerDxgiObject(object);
  return object;
}

}  // namespace d3d11
