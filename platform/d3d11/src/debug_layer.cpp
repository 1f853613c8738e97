/*
 * Serves the debug and info-queue interfaces of a device from an in-memory message list and a
 * stack of deny filters. AddMessage is the way in: it tests a message against the active filter,
 * then against the count limit, and stores what passes for GetMessage to read back by index. The
 * active filter is split: categories and severities sit in the layer under mutex_, message IDs in
 * the device's state under its own mutex. Code that needs both takes mutex_ first and the state
 * mutex second. Storage pushes and pops save and restore the three lists together, while retrieval
 * filters only move a depth counter.
 */
#include "debug_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <d3d11/test_control.h>

#include "device.h"

namespace d3d11 {

HRESULT STDMETHODCALLTYPE DebugLayer::QueryInterface(REFIID riid, void** ppv) { return device_.QueryInterface(riid, ppv); }
ULONG STDMETHODCALLTYPE DebugLayer::AddRef() { return device_.AddRef(); }
// A reference on the layer is a reference on the device, so dropping the last one here can destroy
// the device and this object with it.
ULONG STDMETHODCALLTYPE DebugLayer::Release() { return device_.Release(); }

// ---- ID3D11Debug ---------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE DebugLayer::SetFeatureMask(UINT Mask) {
  writeLocked(featureMask_, Mask);
  return S_OK;
}
UINT STDMETHODCALLTYPE DebugLayer::GetFeatureMask() { return readLocked(featureMask_); }
HRESULT STDMETHODCALLTYPE DebugLayer::SetPresentPerRenderOpDelay(UINT Milliseconds) {
  writeLocked(presentDelay_, Milliseconds);
  return S_OK;
}
UINT STDMETHODCALLTYPE DebugLayer::GetPresentPerRenderOpDelay() { return readLocked(presentDelay_); }
// The swap chain is not kept, so no reference is taken and GetSwapChain answers null with S_OK.
HRESULT STDMETHODCALLTYPE DebugLayer::SetSwapChain(IDXGISwapChain*) { return S_OK; }
HRESULT STDMETHODCALLTYPE DebugLayer::GetSwapChain(IDXGISwapChain** ppSwapChain) {
  if (ppSwapChain == nullptr) return E_INVALIDARG;
  *ppSwapChain = nullptr;
  return S_OK;
}
// Only the pointer is tested; the context itself is not looked into.
HRESULT STDMETHODCALLTYPE DebugLayer::ValidateContext(ID3D11DeviceContext* pContext) {
  return pContext ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE DebugLayer::ValidateContextForDispatch(ID3D11DeviceContext* pContext) {
  return pContext ? S_OK : E_INVALIDARG;
}

// The flags are ignored, so a summary and a detailed request print the same text. mutex_ is not
// taken here, which keeps the report code free to lock what it needs.
HRESULT STDMETHODCALLTYPE DebugLayer::ReportLiveDeviceObjects(D3D11_RLDO_FLAGS) {
  const std::string report = test::liveObjectReport(&device_);
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  return S_OK;
}

// ---- ID3D11InfoQueue -----------------------------------------------------------------------------

bool DebugLayer::denied(const Message& m) const {
  // The three lists combine with OR: a message is denied when its category, its severity or its ID
  // is listed, even if the other two are not.
  if (std::find(denyCategories_.begin(), denyCategories_.end(), m.category) != denyCategories_.end()) return true;
  if (std::find(denySeverities_.begin(), denySeverities_.end(), m.severity) != denySeverities_.end()) return true;
  // The caller already holds mutex_, so this is the inner lock of the pair. Taking the two in the
  // opposite order elsewhere could deadlock.
  std::lock_guard<std::mutex> lock(device_.state.mutex);
  const auto& ids = device_.state.storageDenyList;
  return std::find(ids.begin(), ids.end(), UINT(m.id)) != ids.end();
}

// Messages already stored are not trimmed, because the limit is compared only when one is added.
// With ten stored and a new limit of 5, the ten stay and the next one is discarded.
HRESULT STDMETHODCALLTYPE DebugLayer::SetMessageCountLimit(UINT64 MessageCountLimit) {
  writeLocked(messageLimit_, MessageCountLimit);
  return S_OK;
}
// The allowed, denied and discarded counters keep their values; only the texts go.
void STDMETHODCALLTYPE DebugLayer::ClearStoredMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}
// Meant to be called twice: with a null pMessage it reports the bytes needed and returns S_FALSE,
// then with a buffer of that size it fills the message in.
HRESULT STDMETHODCALLTYPE DebugLayer::GetMessage(UINT64 MessageIndex, D3D11_MESSAGE* pMessage,
                                                 SIZE_T* pMessageByteLength) {
  if (pMessageByteLength == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty queue rejects index 0 as well.
  if (MessageIndex >= messages_.size()) return E_INVALIDARG;
  const Message& m = messages_[MessageIndex];
  // The text travels behind the struct with its terminator: "hello" needs sizeof(D3D11_MESSAGE) +
  // 6 bytes.
  const SIZE_T needed = sizeof(D3D11_MESSAGE) + m.text.size() + 1;
  if (pMessage == nullptr) {
    *pMessageByteLength = needed;
    return S_FALSE;
  }
  if (*pMessageByteLength < needed) return DXGI_ERROR_MORE_DATA;
  // Pointing pDescription into the caller's own buffer keeps the text valid after the queue is
  // cleared or the lock is released.
  char* text = reinterpret_cast<char*>(pMessage + 1);
  std::memcpy(text, m.text.c_str(), m.text.size() + 1);
  pMessage->Category = m.category;
  pMessage->Severity = m.severity;
  pMessage->ID = m.id;
  pMessage->pDescription = text;
  pMessage->DescriptionByteLength = m.text.size() + 1;
  return S_OK;
}
UINT64 STDMETHODCALLTYPE DebugLayer::GetNumMessagesAllowedByStorageFilter() { return readLocked(allowed_); }
UINT64 STDMETHODCALLTYPE DebugLayer::GetNumMessagesDeniedByStorageFilter() { return readLocked(denied_); }
UINT64 STDMETHODCALLTYPE DebugLayer::GetNumStoredMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}
// Retrieval filters hide nothing, so this equals the stored count.
UINT64 STDMETHODCALLTYPE DebugLayer::GetNumStoredMessagesAllowedByRetrievalFilter() { return GetNumStoredMessages(); }
UINT64 STDMETHODCALLTYPE DebugLayer::GetNumMessagesDiscardedByMessageCountLimit() { return readLocked(discarded_); }
UINT64 STDMETHODCALLTYPE DebugLayer::GetMessageCountLimit() { return readLocked(messageLimit_); }

HRESULT STDMETHODCALLTYPE DebugLayer::AddStorageFilterEntries(D3D11_INFO_QUEUE_FILTER* pFilter) {
  if (pFilter == nullptr) return E_INVALIDARG;
  const D3D11_INFO_QUEUE_FILTER_DESC& deny = pFilter->DenyList;
  // Every list is checked before the first one is changed, so a rejected filter leaves the active
  // one as it was. A null list is fine when its count is 0.
  if ((deny.NumCategories && !deny.pCategoryList) || (deny.NumSeverities && !deny.pSeverityList) ||
      (deny.NumIDs && !deny.pIDList))
    return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries are appended to the active filter. Duplicates are kept, which does not change the
  // outcome since one match is enough to deny.
  denyCategories_.insert(denyCategories_.end(), deny.pCategoryList, deny.pCategoryList + deny.NumCategories);
  denySeverities_.insert(denySeverities_.end(), deny.pSeverityList, deny.pSeverityList + deny.NumSeverities);
  std::lock_guard<std::mutex> stateLock(device_.state.mutex);
  for (UINT i = 0; i < deny.NumIDs; ++i) device_.state.storageDenyList.push_back(UINT(deny.pIDList[i]));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DebugLayer::GetStorageFilter(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) {
  if (pFilterByteLength == nullptr) return E_INVALIDARG;
  // Held to the end, so the sizes computed below still match the lists when they are copied.
  std::lock_guard<std::mutex> lock(mutex_);
  // A snapshot of the IDs lets the state mutex go early, and the size and the copy both work from
  // the same list even if the device's list changes meanwhile.
  std::vector<UINT> ids;
  {
    std::lock_guard<std::mutex> stateLock(device_.state.mutex);
    ids = device_.state.storageDenyList;
  }
  // With 4-byte enums, two categories, one severity and three IDs need the struct plus 8 + 4 + 12
  // = 24 bytes.
  const SIZE_T needed = sizeof(D3D11_INFO_QUEUE_FILTER) + denyCategories_.size() * sizeof(D3D11_MESSAGE_CATEGORY) +
                        denySeverities_.size() * sizeof(D3D11_MESSAGE_SEVERITY) + ids.size() * sizeof(D3D11_MESSAGE_ID);
  if (pFilter == nullptr) {
    *pFilterByteLength = needed;
    return S_FALSE;
  }
  if (*pFilterByteLength < needed) return DXGI_ERROR_MORE_DATA;
  // Clears the allow list too, so it reads back as empty.
  std::memset(pFilter, 0, sizeof(*pFilter));
  // The arrays follow the struct in the order categories, severities, IDs; the cursor steps over
  // each one to find the start of the next.
  auto* cursor = reinterpret_cast<std::uint8_t*>(pFilter + 1);
  auto* cats = reinterpret_cast<D3D11_MESSAGE_CATEGORY*>(cursor);
  std::copy(denyCategories_.begin(), denyCategories_.end(), cats);
  cursor += denyCategories_.size() * sizeof(D3D11_MESSAGE_CATEGORY);
  auto* sevs = reinterpret_cast<D3D11_MESSAGE_SEVERITY*>(cursor);
  std::copy(denySeverities_.begin(), denySeverities_.end(), sevs);
  cursor += denySeverities_.size() * sizeof(D3D11_MESSAGE_SEVERITY);
  auto* idList = reinterpret_cast<D3D11_MESSAGE_ID*>(cursor);
  for (std::size_t i = 0; i < ids.size(); ++i) idList[i] = D3D11_MESSAGE_ID(ids[i]);
  pFilter->DenyList.NumCategories = UINT(denyCategories_.size());
  // An empty list is given as null with count 0, a form AddStorageFilterEntries accepts when the
  // result is passed back.
  pFilter->DenyList.pCategoryList = denyCategories_.empty() ? nullptr : cats;
  pFilter->DenyList.NumSeverities = UINT(denySeverities_.size());
  pFilter->DenyList.pSeverityList = denySeverities_.empty() ? nullptr : sevs;
  pFilter->DenyList.NumIDs = UINT(ids.size());
  pFilter->DenyList.pIDList = ids.empty() ? nullptr : idList;
  return S_OK;
}

void STDMETHODCALLTYPE DebugLayer::ClearStorageFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  denyCategories_.clear();
  denySeverities_.clear();
  std::lock_guard<std::mutex> stateLock(device_.state.mutex);
  device_.state.storageDenyList.clear();
}

HRESULT STDMETHODCALLTYPE DebugLayer::PushEmptyStorageFilter() {
  // The copy must be saved before clearing, or the stack would receive the emptied filter and a
  // later pop could not restore the old one.
  HRESULT hr = PushCopyOfStorageFilter();
  ClearStorageFilter();
  return hr;
}
HRESULT STDMETHODCALLTYPE DebugLayer::PushCopyOfStorageFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied rather than moved, as the current filter stays active after the push.
  SavedFilter saved{denyCategories_, denySeverities_, {}};
  {
    std::lock_guard<std::mutex> stateLock(device_.state.mutex);
    saved.ids = device_.state.storageDenyList;
  }
  storageStack_.push_back(std::move(saved));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DebugLayer::PushStorageFilter(D3D11_INFO_QUEUE_FILTER* pFilter) {
  // Tested before the push, so a null filter does not deepen the stack.
  if (pFilter == nullptr) return E_INVALIDARG;
  PushEmptyStorageFilter();
  return AddStorageFilterEntries(pFilter);
}
void STDMETHODCALLTYPE DebugLayer::PopStorageFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The bottom filter is not on the stack, so an extra pop changes nothing.
  if (storageStack_.empty()) return;
  SavedFilter saved = std::move(storageStack_.back());
  storageStack_.pop_back();
  // The saved lists replace the current ones, so entries added since the matching push are lost.
  denyCategories_ = std::move(saved.categories);
  denySeverities_ = std::move(saved.severities);
  std::lock_guard<std::mutex> stateLock(device_.state.mutex);
  device_.state.storageDenyList = std::move(saved.ids);
}
UINT STDMETHODCALLTYPE DebugLayer::GetStorageFilterStackSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The active filter counts as one level: with nothing pushed the size is 1, after two pushes it
  // is 3.
  return UINT(storageStack_.size() + 1);
}

// Retrieval filters are accepted and counted; every stored message is retrievable.
HRESULT STDMETHODCALLTYPE DebugLayer::AddRetrievalFilterEntries(D3D11_INFO_QUEUE_FILTER* pFilter) {
  return pFilter ? S_OK : E_INVALIDARG;
}
HRESULT STDMETHODCALLTYPE DebugLayer::GetRetrievalFilter(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) {
  if (pFilterByteLength == nullptr) return E_INVALIDARG;
  if (pFilter == nullptr) {
    *pFilterByteLength = sizeof(D3D11_INFO_QUEUE_FILTER);
    return S_FALSE;
  }
  if (*pFilterByteLength < sizeof(D3D11_INFO_QUEUE_FILTER)) return DXGI_ERROR_MORE_DATA;
  // An all-zero filter has no entries in either list, which is how "nothing filtered" reads back.
  std::memset(pFilter, 0, sizeof(*pFilter));
  return S_OK;
}
void STDMETHODCALLTYPE DebugLayer::ClearRetrievalFilter() {}
HRESULT STDMETHODCALLTYPE DebugLayer::PushEmptyRetrievalFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++retrievalStackSize_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DebugLayer::PushCopyOfRetrievalFilter() { return PushEmptyRetrievalFilter(); }
HRESULT STDMETHODCALLTYPE DebugLayer::PushRetrievalFilter(D3D11_INFO_QUEUE_FILTER* pFilter) {
  if (pFilter == nullptr) return E_INVALIDARG;
  return PushEmptyRetrievalFilter();
}
void STDMETHODCALLTYPE DebugLayer::PopRetrievalFilter() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stops at 1, the bottom level, as the storage stack does.
  if (retrievalStackSize_ > 1) --retrievalStackSize_;
}
UINT STDMETHODCALLTYPE DebugLayer::GetRetrievalFilterStackSize() { return readLocked(retrievalStackSize_); }

HRESULT STDMETHODCALLTYPE DebugLayer::AddMessage(D3D11_MESSAGE_CATEGORY Category, D3D11_MESSAGE_SEVERITY Severity,
                                                 D3D11_MESSAGE_ID ID, LPCSTR pDescription) {
  // Must come before the message is built, because constructing a std::string from null is
  // undefined.
  if (pDescription == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  Message m{Category, Severity, ID, pDescription};
  // The filter is applied before the limit, so a denied message counts as denied only, even when
  // the queue is full.
  if (denied(m)) {
    ++denied_;
    return S_OK;
  }
  ++allowed_;
  // A full queue keeps its older messages and drops the new one. With a limit of 2, a third
  // permitted message leaves allowed_ at 3, discarded_ at 1 and two stored. The call still returns
  // S_OK.
  if (messages_.size() >= messageLimit_) {
    ++discarded_;
    return S_OK;
  }
  messages_.push_back(std::move(m));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE DebugLayer::AddApplicationMessage(D3D11_MESSAGE_SEVERITY Severity, LPCSTR pDescription) {
  // Takes the same path as other messages, so the filter and limit apply to application messages
  // too.
  return AddMessage(D3D11_MESSAGE_CATEGORY_APPLICATION_DEFINED, Severity, D3D11_MESSAGE_ID_UNKNOWN, pDescription);
}
// Break requests are accepted but not recorded, so the matching getters answer FALSE whatever was
// set.
HRESULT STDMETHODCALLTYPE DebugLayer::SetBreakOnCategory(D3D11_MESSAGE_CATEGORY, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE DebugLayer::SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE DebugLayer::SetBreakOnID(D3D11_MESSAGE_ID, BOOL) { return S_OK; }
BOOL STDMETHODCALLTYPE DebugLayer::GetBreakOnCategory(D3D11_MESSAGE_CATEGORY) { return FALSE; }
BOOL STDMETHODCALLTYPE DebugLayer::GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY) { return FALSE; }
BOOL STDMETHODCALLTYPE DebugLayer::GetBreakOnID(D3D11_MESSAGE_ID) { return FALSE; }
void STDMETHODCALLTYPE DebugLayer::SetMuteDebugOutput(BOOL bMute) { writeLocked(mute_, bMute); }
BOOL STDMETHODCALLTYPE DebugLayer::GetMuteDebugOutput() { return readLocked(mute_); }

}  // namespace d3d11
