// The test controls of the device side: scripted failures, capabilities, removal, DXGI
// scripting, live objects and memory. Context-side controls live with the context.
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string_view>

#include <d3d11/test_control.h>

#include "context.h"
#include "call_log.h"
#include "control_state.h"
#include "device.h"
#include "dxgi_factory.h"
#include "dxgi_object.h"
#include "swap_chain.h"

namespace d3d11 {
namespace {

// Guards both registries below. The statics inside these three functions are built on first use,
// so an object can register during static initialisation whatever the order of the translation
// units. The mutex is not recursive.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::set<ObjectBase*>& dxgiRegistry() {
  static std::set<ObjectBase*> s;
  return s;
}
std::set<Device*>& deviceRegistry() {
  static std::set<Device*> s;
  return s;
}

// Runs the failure scripts for one call; `match` says whether a script applies.
template <class Match>
HRESULT runScripts(ControlState& c, Match&& match) {
  // Held for the whole pass, because matching changes the skip and remaining counts that later
  // calls depend on.
  std::lock_guard<std::mutex> lock(c.mutex);
  HRESULT result = S_OK;
  // Each matching script advances on each call, even when an earlier one has already supplied the
  // result. With skip 2 and remaining 2, calls 1 and 2 only lower skip, calls 3 and 4 return the
  // failure, and call 5 finds the script gone.
  for (ScriptedFailure& f : c.failures) {
    if (f.remaining == 0 || !match(f)) continue;
    if (f.skip > 0) {
      --f.skip;
      continue;
    }
    --f.remaining;
    // Scripts are tried in the order they were added, and the first result other than S_OK wins.
    if (result == S_OK) result = f.result;
  }
  // Used-up scripts are erased after the loop, since erasing inside it would invalidate the
  // iteration.
  c.failures.erase(std::remove_if(c.failures.begin(), c.failures.end(),
                                  [](const ScriptedFailure& f) { return f.remaining == 0; }),
                   c.failures.end());
  // Recomputed under the lock so the flag agrees with the list; once the last script is used up,
  // callers go back to the path that takes no lock.
  c.anyFailureScripted.store(!c.failures.empty(), std::memory_order_release);
  return result;
}

}  // namespace

ControlState& control() {
  static ControlState state;
  return state;
}

HRESULT scriptedResult(test::CallKind kind) {
  ControlState& c = control();
  // Counted before any script is looked at, so calls that are made to fail are in the totals too.
  c.totalCalls[std::size_t(kind)].fetch_add(1, std::memory_order_relaxed);
  if (!c.anyFailureScripted.load(std::memory_order_acquire)) return S_OK;
  // QueryInterface scripts are kept out here because they may be tied to one interface, and only
  // scriptedQueryInterface has the IID to compare.
  return runScripts(c, [kind](const ScriptedFailure& f) { return f.kind == kind && kind != test::CallKind::QueryInterface; });
}

HRESULT scriptedQueryInterface(REFIID iid) {
  ControlState& c = control();
  c.totalCalls[std::size_t(test::CallKind::QueryInterface)].fetch_add(1, std::memory_order_relaxed);
  if (!c.anyFailureScripted.load(std::memory_order_acquire)) return S_OK;
  return runScripts(c, [&iid](const ScriptedFailure& f) {
    return f.kind == test::CallKind::QueryInterface && (f.anyInterface || IsEqualIID(f.iid, iid));
  });
}

// The registry holds plain pointers and owns nothing, so an object must be unregistered before it
// is destroyed or a later visit would touch freed memory. Registering twice keeps one entry, and
// erasing an unknown pointer does nothing.
void registerDxgiObject(ObjectBase* object) {
  std::lock_guard<std::mutex> lock(registryMutex());
  dxgiRegistry().insert(object);
}
void unregisterDxgiObject(ObjectBase* object) {
  std::lock_guard<std::mutex> lock(registryMutex());
  dxgiRegistry().erase(object);
}
// The visitor runs with the registry mutex held, which keeps the set stable. It must not register,
// unregister or start another visit, as that would lock the same mutex again.
void visitDxgiObjects(const std::function<void(ObjectBase*)>& visit) {
  std::lock_guard<std::mutex> lock(registryMutex());
  for (ObjectBase* o : dxgiRegistry()) visit(o);
}
void registerDevice(Device* device) {
  std::lock_guard<std::mutex> lock(registryMutex());
  deviceRegistry().insert(device);
}
void unregisterDevice(Device* device) {
  std::lock_guard<std::mutex> lock(registryMutex());
  deviceRegistry().erase(device);
}
// The same rule holds as for visitDxgiObjects. Visitors may take a device's state mutex or the
// control mutex inside, so the registry mutex has to come first in the lock order.
void visitDevices(const std::function<void(Device&)>& visit) {
  std::lock_guard<std::mutex> lock(registryMutex());
  for (Device* d : deviceRegistry()) visit(*d);
}

namespace {

test::LiveObject describe(ObjectBase* o) {
  test::LiveObject l;
  l.object = o->identity();
  l.type = o->typeName();
  l.publicRefs = o->publicRefs();
  l.internalRefs = o->internalRefs();
  l.debugName = o->debugName();
  return l;
}

// Children of one device, without the device itself and its immediate context (both are
// there for as long as the device is).
void collectChildren(Device& device, std::vector<test::LiveObject>& out) {
  std::lock_guard<std::mutex> lock(device.state.mutex);
  for (ObjectBase* o : device.state.live.sorted()) {
    if (std::string_view(o->typeName()) == "ID3D11DeviceContext") continue;
    out.push_back(describe(o));
  }
}

}  // namespace

// Gives nullptr both for null and for an interface that some other class implements; the controls
// below turn that into an empty answer or no action.
Device* deviceOf(ID3D11Device* device) { return device ? dynamic_cast<Device*>(device) : nullptr; }

}  // namespace d3d11

namespace d3d11::test {

// Names are indexed by enum value, so the list macro must keep the order of the enumerators.
// Values past the end, such as Count, give "?".
const char* callKindName(CallKind kind) {
  static const char* const kNames[] = {
#define D3D11_TEST_NAME_(name) #name,
      D3D11_TEST_CALL_KINDS(D3D11_TEST_NAME_)
#undef D3D11_TEST_NAME_
  };
  const auto i = std::size_t(kind);
  return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "?";
}

// ---- scripted failures -------------------------------------------------------------------------------

void failCall(CallKind kind, std::uint32_t ordinal, HRESULT result, std::uint32_t repeat) {
  if (repeat == 0) return;
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Ordinals start at 1 and count matching calls from now on: ordinal 3 is stored as skip 2, while
  // 0 and 1 both mean the next call. For the QueryInterface kind the third field is true, so the
  // script matches whatever IID is asked for.
  ScriptedFailure f{kind, GUID{}, kind == CallKind::QueryInterface, ordinal == 0 ? 0 : ordinal - 1, repeat, result};
  c.failures.push_back(f);
  c.anyFailureScripted.store(true, std::memory_order_release);
}

void failQueryInterface(REFIID iid, std::uint32_t ordinal, HRESULT result, std::uint32_t repeat) {
  if (repeat == 0) return;
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // With the any-interface field false, queries for other IIDs neither fail nor use up the skip
  // count.
  ScriptedFailure f{CallKind::QueryInterface, iid, false, ordinal == 0 ? 0 : ordinal - 1, repeat, result};
  c.failures.push_back(f);
  c.anyFailureScripted.store(true, std::memory_order_release);
}

void clearScriptedFailures() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Call totals are left alone; resetAll is what zeroes them.
  c.failures.clear();
  c.anyFailureScripted.store(false, std::memory_order_release);
}

std::uint64_t totalCalls(CallKind kind) {
  if (std::size_t(kind) >= std::size_t(CallKind::Count)) return 0;
  return control().totalCalls[std::size_t(kind)].load(std::memory_order_relaxed) + CallLog::liveTotal(kind);
}

// ---- device creation and capabilities ----------------------------------------------------------------

void setDriverTypeSupported(D3D_DRIVER_TYPE type, bool supported) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.driverTypes[type] = supported;
}

void setMaxFeatureLevel(D3D_FEATURE_LEVEL level) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.maxFeatureLevel = level;
}

void setThreadingSupport(bool concurrentCreates, bool commandLists) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.concurrentCreates = concurrentCreates;
  c.commandLists = commandLists;
}

void setMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT levels) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.multisampleLevels[{format, sampleCount}] = levels;
  c.anyMultisampleLevels.store(true, std::memory_order_release);
}

void resetMultisampleQualityLevels() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.multisampleLevels.clear();
  c.anyMultisampleLevels.store(false, std::memory_order_release);
}

// ---- device removal ------------------------------------------------------------------------------------

void removeDevice(ID3D11Device* device, HRESULT reason) {
  if (Device* d = deviceOf(device)) d->remove(reason);
}

std::size_t registeredRemovalEvents(ID3D11Device* device) {
  Device* d = deviceOf(device);
  if (d == nullptr) return 0;
  std::lock_guard<std::mutex> lock(d->state.mutex);
  return d->state.removalEvents.size();
}

// ---- DXGI ----------------------------------------------------------------------------------------------

void setAdapters(const std::vector<AdapterConfig>& list) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.adapters = list;
}

std::vector<AdapterConfig> adapters() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.adapters;
}

void queuePresentResults(const std::vector<HRESULT>& results) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Appended behind results still queued, so successive calls build one sequence.
  c.presentResults.insert(c.presentResults.end(), results.begin(), results.end());
}

SwapChainInfo swapChainInfo(IDXGISwapChain* swapChain) {
  // A null pointer and a foreign implementation both end in the default-constructed info.
  auto* chain = dynamic_cast<SwapChain*>(swapChain);
  return chain ? chain->info() : SwapChainInfo{};
}

WindowAssociation windowAssociation(IDXGIFactory* factory) {
  auto* f = dynamic_cast<Factory*>(factory);
  return f ? f->association() : WindowAssociation{};
}

// ---- debug layer ---------------------------------------------------------------------------------------

std::vector<UINT> storageDenyList(ID3D11Device* device) {
  Device* d = deviceOf(device);
  if (d == nullptr || !d->isDebug()) return {};
  std::lock_guard<std::mutex> lock(d->state.mutex);
  return d->state.storageDenyList;
}

// ---- live objects and memory ---------------------------------------------------------------------------

std::vector<LiveObject> liveObjects(ID3D11Device* device) {
  std::vector<LiveObject> out;
  if (device != nullptr) {
    if (Device* d = deviceOf(device)) collectChildren(*d, out);
    return out;
  }
  // Each device is followed directly by its children, which liveObjectReport needs for its
  // indentation. The two visits run one after the other, since nesting them would lock the
  // registry mutex twice.
  visitDevices([&out](Device& d) {
    out.push_back(describe(&d));
    collectChildren(d, out);
  });
  visitDxgiObjects([&out](ObjectBase* o) { out.push_back(describe(o)); });
  return out;
}

std::string liveObjectReport(ID3D11Device* device) {
  std::ostringstream text;
  auto line = [&text](const LiveObject& o, bool child) {
    char address[32];
    std::snprintf(address, sizeof(address), "%p", o.object);
    text << "D3D11 WARNING: " << (child ? "\t" : "") << "Live " << o.type << " at " << address;
    if (!o.debugName.empty()) text << ", Name: " << o.debugName;
    text << ", Refcount: " << o.publicRefs << ", IntRef: " << o.internalRefs << "\n";
  };
  if (device != nullptr) {
    Device* d = deviceOf(device);
    if (d == nullptr) return {};
    // The list for one device leaves out the device itself, so its line is written here first.
    line(describe(d), false);
    for (const LiveObject& o : liveObjects(device)) line(o, true);
    return text.str();
  }
  // No parent is recorded in the list, so indentation goes by type: whatever is not a device, DXGI
  // objects included, is printed as a child.
  for (const LiveObject& o : liveObjects(nullptr)) line(o, o.type != "ID3D11Device");
  return text.str();
}

// Reads the count without AddRef or Release, so asking does not disturb it.
ULONG refCount(IUnknown* object) {
  if (object == nullptr) return 0;
  auto* base = dynamic_cast<ObjectBase*>(object);
  return base ? base->publicRefs() : 0;
}

std::uint64_t videoMemoryInUse(ID3D11Device* device) {
  if (device != nullptr) {
    Device* d = deviceOf(device);
    if (d == nullptr) return 0;
    std::lock_guard<std::mutex> lock(d->state.mutex);
    return d->state.videoMemoryBytes;
  }
  std::uint64_t total = 0;
  // Devices are locked one at a time, so the total is not a single snapshot if other threads
  // allocate meanwhile.
  visitDevices([&total](Device& d) {
    std::lock_guard<std::mutex> lock(d.state.mutex);
    total += d.state.videoMemoryBytes;
  });
  return total;
}

void setReportViewsUsedAfterRelease(bool enabled) { control().retireReleasedViews.store(enabled); }

std::vector<ViewUseAfterRelease> viewsUsedAfterRelease() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.viewUses;
}

void resetAll() {
  ControlState& c = control();
  // Devices still alive lose the policies a test gave them (the registry lock comes first, as
  // everywhere: nothing takes it while holding the control lock).
  visitDevices([&c](Device& d) {
    if (ImmediateContext* context = d.immediateContext()) context->log().setOwnSetting(-1);
    std::lock_guard<std::mutex> lock(c.mutex);
    d.state.ownQueryPolicy = false;
  });
  std::lock_guard<std::mutex> lock(c.mutex);
  c.callLogEnabled.store(true);
  c.callLogCapacity.store(kDefaultCallLogCapacity);
  c.callLogKeepsData.store(false);
  c.mapRowPitchAlignment.store(0);
  c.discardPoison.store(-1);
  c.failures.clear();
  c.anyFailureScripted.store(false);
  for (auto& n : c.totalCalls) n.store(0);
  CallLog::resetLiveTotals();
  c.driverTypes.clear();
  c.maxFeatureLevel = D3D_FEATURE_LEVEL_11_0;
  c.concurrentCreates = true;
  c.commandLists = false;
  c.multisampleLevels.clear();
  c.anyMultisampleLevels.store(false, std::memory_order_release);
  c.queryPolicy = QueryPolicy{};
  c.adapters = {AdapterConfig{}};
  c.presentResults.clear();
  c.retireReleasedViews.store(false);
  for (auto& retired : c.retiredViews) ::operator delete(retired.second);
  c.retiredViews.clear();
  c.anyRetiredView.store(false);
  c.viewUses.clear();
}

}  // namespace d3d11::test

namespace d3d11 {

void retireView(const void* identity, void* block) {
  ControlState& c = control();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.retireReleasedViews.load()) {
      c.retiredViews[identity] = block;
      c.anyRetiredView.store(true);
      return;
    }
  }
  ::operator delete(block);
}

bool usedAfterRelease(const void* view, test::CallKind call) {
  ControlState& c = control();
  if (view == nullptr || !c.anyRetiredView.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.retiredViews.count(view) == 0) return false;
  c.viewUses.push_back({view, call});
  return true;
}

}  // namespace d3d11
