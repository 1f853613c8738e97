#include "private_data.h"

#include <cstring>

namespace d3d11 {

PrivateData::~PrivateData() {
  for (Entry& e : entries_)
    if (e.object) e.object->Release();
}

PrivateData::Entry* PrivateData::find(REFGUID guid) {
  for (Entry& e : entries_)
    if (IsEqualGUID(e.guid, guid)) return &e;
  return nullptr;
}

bool PrivateData::erase(REFGUID guid) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (IsEqualGUID(it->guid, guid)) {
      if (it->object) it->object->Release();
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

HRESULT PrivateData::get(REFGUID guid, UINT* size, void* data) {
  if (size == nullptr) return E_INVALIDARG;
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* e = find(guid);
    if (e == nullptr) {
      *size = 0;
      return DXGI_ERROR_NOT_FOUND;
    }
    // Bytes and interfaces share one size protocol: with 8 bytes stored and *size at 4, the caller
    // gets DXGI_ERROR_MORE_DATA, *size becomes 8 and data stays untouched.
    const UINT needed = e->object ? UINT(sizeof(IUnknown*)) : UINT(e->bytes.size());
    if (data == nullptr) {
      *size = needed;
      return S_OK;
    }
    if (*size < needed) {
      *size = needed;
      return DXGI_ERROR_MORE_DATA;
    }
    *size = needed;
    if (e->object) {
      object = e->object;
      object->AddRef();  // an interface comes back with a reference, as from any getter
    } else if (needed != 0) {
      std::memcpy(data, e->bytes.data(), needed);
    }
  }
  // The reference taken under the lock keeps the object alive here, even if another thread
  // replaces the entry meanwhile.
  if (object) std::memcpy(data, &object, sizeof(object));
  return S_OK;
}

HRESULT PrivateData::set(REFGUID guid, UINT size, const void* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // NULL data removes what was stored under the identifier, whatever the size (S_OK whether or
  // not something was).
  if (data == nullptr) {
    erase(guid);
    return S_OK;
  }
  erase(guid);
  Entry e;
  e.guid = guid;
  e.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  entries_.push_back(std::move(e));
  return S_OK;
}

HRESULT PrivateData::setInterface(REFGUID guid, const IUnknown* object) {
  IUnknown* held = const_cast<IUnknown*>(object);
  if (held) held->AddRef();
  std::lock_guard<std::mutex> lock(mutex_);
  erase(guid);
  if (held == nullptr) return S_OK;  // a NULL interface removes, like NULL data
  Entry e;
  e.guid = guid;
  e.object = held;
  entries_.push_back(std::move(e));
  return S_OK;
}

std::string PrivateData::debugName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& e : entries_) {
    if (IsEqualGUID(e.guid, WKPDID_D3DDebugObjectName) && !e.object) {
      // Four stored bytes "Foo\0" give the name "Foo".
      std::string name(e.bytes.begin(), e.bytes.end());
      while (!name.empty() && name.back() == '\0') name.pop_back();
      return name;
    }
  }
  return {};
}

}  // namespace d3d11
