// SetPrivateData / GetPrivateData / SetPrivateDataInterface storage shared by the device, its
// children and the DXGI objects. Thread-safe; interfaces stored here hold one reference. NULL
// data or a NULL interface removes the entry (S_OK whether or not there was one).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <d3dcommon.h>
#include <unknwn.h>

namespace d3d11 {

class PrivateData {
 public:
  PrivateData() = default;
  PrivateData(const PrivateData&) = delete;
  PrivateData& operator=(const PrivateData&) = delete;
  ~PrivateData();

  HRESULT get(REFGUID guid, UINT* size, void* data);
  HRESULT set(REFGUID guid, UINT size, const void* data);
  HRESULT setInterface(REFGUID guid, const IUnknown* object);
  // WKPDID_D3DDebugObjectName as text ("" when unset).
  std::string debugName() const;

 private:
  struct Entry {
    GUID guid;
    std::vector<std::uint8_t> bytes;
    IUnknown* object = nullptr;  // SetPrivateDataInterface
  };
  Entry* find(REFGUID guid);
  bool erase(REFGUID guid);  // true when an entry was removed

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace d3d11
