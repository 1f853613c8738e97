// Device-side shared state. Every device method may run on any thread: maps, registry and
// counters are guarded by DeviceState::mutex (one lock; creation is short and never calls out).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <d3d11_4.h>

#include "live_objects.h"
#include "object.h"
#include "query.h"

namespace d3d11 {

class Resource;
class StateObjectBase;

struct DeviceState {
  std::mutex mutex;
  LiveObjects live;                                // every object alive on the device
  std::uint64_t videoMemoryBytes = 0;              // storage of live resources
  // S_OK while the device is not removed. Written under `mutex` (with the removal events);
  // read without it, as the context checks it on every Map and GetData.
  std::atomic<HRESULT> removedReason{S_OK};
  std::map<DWORD, HANDLE> removalEvents;           // cookie -> event (RegisterDeviceRemovedEvent)
  DWORD nextCookie = 1;
  // State de-duplication: description bytes (type tag + desc) -> the one live object.
  std::map<std::string, StateObjectBase*> stateCache;
  std::vector<UINT> storageDenyList;               // ID3D11InfoQueue storage filter (debug devices)
  UINT creationFlags = 0;
  // The device's own query policy, once a test gave it one (guarded by the control lock, as
  // every query state is; see query.h).
  bool ownQueryPolicy = false;
  QueryPolicy queryPolicy;
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
};

// Registry helpers (device.cpp): objects register on creation and unregister when destroyed.
void registerObject(Device& device, ObjectBase* object);
void unregisterObject(Device& device, ObjectBase* object);
void addVideoMemory(Device& device, std::int64_t delta);

}  // namespace d3d11
