// The debug layer of a device made with D3D11_CREATE_DEVICE_DEBUG: ID3D11Debug (the live-object
// report) and ID3D11InfoQueue (message storage and filters). Both interfaces are part of the
// device: their AddRef/Release and QueryInterface are the device's.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <d3d11sdklayers.h>

namespace d3d11 {

// A forward declaration is enough here, since the layer holds only a reference; the .cpp includes
// device.h to use it.
class Device;

// Owned by its device, which creates it in its constructor and deletes it in its destructor, so it
// has no reference count of its own. Calls may come from several threads: mutable fields are
// touched under mutex_, and the ID part of the filter under the device's state mutex.
class DebugLayer final : public ID3D11Debug, public ID3D11InfoQueue {
 public:
  // Only binds the reference. The device constructor calls this while it is still running, so
  // nothing here may use the device yet.
  explicit DebugLayer(Device& device) : device_(device) {}

  // The two interfaces are separate base subobjects with different addresses. The conversion to
  // the exact base matters because Device::findExtraInterface hands the result on as void*.
  ID3D11Debug* debug() { return this; }
  ID3D11InfoQueue* infoQueue() { return this; }

  // IUnknown (shared by both interfaces; forwarded to the device)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // ID3D11Debug
  HRESULT STDMETHODCALLTYPE SetFeatureMask(UINT Mask) override;
  UINT STDMETHODCALLTYPE GetFeatureMask() override;
  HRESULT STDMETHODCALLTYPE SetPresentPerRenderOpDelay(UINT Milliseconds) override;
  UINT STDMETHODCALLTYPE GetPresentPerRenderOpDelay() override;
  HRESULT STDMETHODCALLTYPE SetSwapChain(IDXGISwapChain* pSwapChain) override;
  HRESULT STDMETHODCALLTYPE GetSwapChain(IDXGISwapChain** ppSwapChain) override;
  HRESULT STDMETHODCALLTYPE ValidateContext(ID3D11DeviceContext* pContext) override;
  HRESULT STDMETHODCALLTYPE ReportLiveDeviceObjects(D3D11_RLDO_FLAGS Flags) override;
  HRESULT STDMETHODCALLTYPE ValidateContextForDispatch(ID3D11DeviceContext* pContext) override;

  // ID3D11InfoQueue
  HRESULT STDMETHODCALLTYPE SetMessageCountLimit(UINT64 MessageCountLimit) override;
  void STDMETHODCALLTYPE ClearStoredMessages() override;
  HRESULT STDMETHODCALLTYPE GetMessage(UINT64 MessageIndex, D3D11_MESSAGE* pMessage,
                                       SIZE_T* pMessageByteLength) override;
  UINT64 STDMETHODCALLTYPE GetNumMessagesAllowedByStorageFilter() override;
  UINT64 STDMETHODCALLTYPE GetNumMessagesDeniedByStorageFilter() override;
  UINT64 STDMETHODCALLTYPE GetNumStoredMessages() override;
  UINT64 STDMETHODCALLTYPE GetNumStoredMessagesAllowedByRetrievalFilter() override;
  UINT64 STDMETHODCALLTYPE GetNumMessagesDiscardedByMessageCountLimit() override;
  UINT64 STDMETHODCALLTYPE GetMessageCountLimit() override;
  HRESULT STDMETHODCALLTYPE AddStorageFilterEntries(D3D11_INFO_QUEUE_FILTER* pFilter) override;
  HRESULT STDMETHODCALLTYPE GetStorageFilter(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) override;
  void STDMETHODCALLTYPE ClearStorageFilter() override;
  HRESULT STDMETHODCALLTYPE PushEmptyStorageFilter() override;
  HRESULT STDMETHODCALLTYPE PushCopyOfStorageFilter() override;
  HRESULT STDMETHODCALLTYPE PushStorageFilter(D3D11_INFO_QUEUE_FILTER* pFilter) override;
  void STDMETHODCALLTYPE PopStorageFilter() override;
  UINT STDMETHODCALLTYPE GetStorageFilterStackSize() override;
  HRESULT STDMETHODCALLTYPE AddRetrievalFilterEntries(D3D11_INFO_QUEUE_FILTER* pFilter) override;
  HRESULT STDMETHODCALLTYPE GetRetrievalFilter(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) override;
  void STDMETHODCALLTYPE ClearRetrievalFilter() override;
  HRESULT STDMETHODCALLTYPE PushEmptyRetrievalFilter() override;
  HRESULT STDMETHODCALLTYPE PushCopyOfRetrievalFilter() override;
  HRESULT STDMETHODCALLTYPE PushRetrievalFilter(D3D11_INFO_QUEUE_FILTER* pFilter) override;
  void STDMETHODCALLTYPE PopRetrievalFilter() override;
  UINT STDMETHODCALLTYPE GetRetrievalFilterStackSize() override;
  HRESULT STDMETHODCALLTYPE AddMessage(D3D11_MESSAGE_CATEGORY Category, D3D11_MESSAGE_SEVERITY Severity,
                                       D3D11_MESSAGE_ID ID, LPCSTR pDescription) override;
  HRESULT STDMETHODCALLTYPE AddApplicationMessage(D3D11_MESSAGE_SEVERITY Severity, LPCSTR pDescription) override;
  HRESULT STDMETHODCALLTYPE SetBreakOnCategory(D3D11_MESSAGE_CATEGORY Category, BOOL bEnable) override;
  HRESULT STDMETHODCALLTYPE SetBreakOnSeverity(D3D11_MESSAGE_SEVERITY Severity, BOOL bEnable) override;
  HRESULT STDMETHODCALLTYPE SetBreakOnID(D3D11_MESSAGE_ID ID, BOOL bEnable) override;
  BOOL STDMETHODCALLTYPE GetBreakOnCategory(D3D11_MESSAGE_CATEGORY Category) override;
  BOOL STDMETHODCALLTYPE GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY Severity) override;
  BOOL STDMETHODCALLTYPE GetBreakOnID(D3D11_MESSAGE_ID ID) override;
  void STDMETHODCALLTYPE SetMuteDebugOutput(BOOL bMute) override;
  BOOL STDMETHODCALLTYPE GetMuteDebugOutput() override;

 private:
  // Holds its own copy of the text, so the caller's string may go once AddMessage returns.
  struct Message {
    D3D11_MESSAGE_CATEGORY category;
    D3D11_MESSAGE_SEVERITY severity;
    D3D11_MESSAGE_ID id;
    std::string text;
  };
  bool denied(const Message& m) const;  // by the storage filter (caller holds mutex_)
  // One field read or written under mutex_.
  template <class T>
  T readLocked(const T& field) {
    // mutex_ is not recursive: calling this from a method that already holds it would deadlock.
    // The value is returned as a copy made before the lock is released.
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }
  // type_identity_t keeps the second argument out of deduction, so T comes from the field alone
  // and the value is converted to it. Without it, passing an int for a UINT64 field would fail to
  // compile.
  template <class T>
  void writeLocked(T& field, std::type_identity_t<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    field = value;
  }

  // Not owned; the device outlives the layer, which it deletes itself.
  Device& device_;
  // Taken before the device's state mutex whenever both are held.
  std::mutex mutex_;
  UINT featureMask_ = 0;
  UINT presentDelay_ = 0;
  // Compared with the number of stored messages on each add; 0 stores nothing.
  UINT64 messageLimit_ = D3D11_INFO_QUEUE_DEFAULT_MESSAGE_COUNT_LIMIT;
  // A message raises either allowed_ or denied_. One that passes the filter but meets a full queue
  // raises discarded_ as well, so discarded messages are a part of allowed_.
  UINT64 allowed_ = 0, denied_ = 0, discarded_ = 0;
  // In the order of arrival; GetMessage indexes it directly.
  std::vector<Message> messages_;
  // Together with denySeverities_ and the device's storageDenyList this is the active storage
  // filter. Empty lists deny nothing.
  std::vector<D3D11_MESSAGE_CATEGORY> denyCategories_;
  std::vector<D3D11_MESSAGE_SEVERITY> denySeverities_;
  // One complete filter. The IDs are copied out of the device's state so that a pop can put back
  // the three parts together.
  struct SavedFilter {
    std::vector<D3D11_MESSAGE_CATEGORY> categories;
    std::vector<D3D11_MESSAGE_SEVERITY> severities;
    std::vector<UINT> ids;
  };
  std::vector<SavedFilter> storageStack_;  // filters saved by Push*StorageFilter
  // Depth only, as there are no retrieval entries to save. It starts at 1 for the bottom filter
  // and does not go below that.
  UINT retrievalStackSize_ = 1;
  BOOL mute_ = FALSE;
};

}  // namespace d3d11
