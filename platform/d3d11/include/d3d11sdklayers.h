// The debug layer's interfaces: ID3D11Debug (live-object report) and ID3D11InfoQueue
// (message storage and filters). The device answers them only when created with the debug flag.
#pragma once
#include "d3d11.h"

// Controls and reads the debug layer through two separate interfaces. ID3D11Debug takes the
// feature bits below as a mask, validates a context and reports live objects. ID3D11InfoQueue
// collects messages: the storage filter decides what is kept on arrival, the count limit bounds
// how much is kept, and the retrieval filter decides what a reader sees. Both filters are stacks
// whose top entry is in force.
#define D3D11_DEBUG_FEATURE_FLUSH_PER_RENDER_OP (0x1)
#define D3D11_DEBUG_FEATURE_FINISH_PER_RENDER_OP (0x2)
#define D3D11_DEBUG_FEATURE_PRESENT_PER_RENDER_OP (0x4)
#define D3D11_DEBUG_FEATURE_ALWAYS_DISCARD_OFFERED_RESOURCE (0x8)
// The opposite of the bit above, so a mask should carry at most one of the two.
#define D3D11_DEBUG_FEATURE_NEVER_DISCARD_OFFERED_RESOURCE (0x10)
#define D3D11_DEBUG_FEATURE_AVOID_BEHAVIOR_CHANGING_DEBUG_AIDS (0x40)
#define D3D11_DEBUG_FEATURE_DISABLE_TILED_RESOURCE_MAPPING_TRACKING_AND_VALIDATION (0x80)

// These are bits: SUMMARY | DETAIL is 0x3. IGNORE_INTERNAL drops objects that are alive through
// the runtime's own references alone.
typedef enum D3D11_RLDO_FLAGS {
  D3D11_RLDO_SUMMARY = 0x1,
  D3D11_RLDO_DETAIL = 0x2,
  D3D11_RLDO_IGNORE_INTERNAL = 0x4
} D3D11_RLDO_FLAGS;

struct ID3D11Debug : public IUnknown {
  STDMETHOD(SetFeatureMask)(UINT Mask) PURE;
  virtual UINT STDMETHODCALLTYPE GetFeatureMask() = 0;
  // Matters just while the PRESENT_PER_RENDER_OP bit (0x4) is set in the feature mask.
  STDMETHOD(SetPresentPerRenderOpDelay)(UINT Milliseconds) PURE;
  virtual UINT STDMETHODCALLTYPE GetPresentPerRenderOpDelay() = 0;
  STDMETHOD(SetSwapChain)(IDXGISwapChain* pSwapChain) PURE;
  // Hands out a counted reference, which the caller must release.
  STDMETHOD(GetSwapChain)(IDXGISwapChain** ppSwapChain) PURE;
  STDMETHOD(ValidateContext)(ID3D11DeviceContext* pContext) PURE;
  // The ID3D11Debug pointer used for the call itself keeps the device alive, so the device appears
  // in the report even when nothing else has leaked.
  STDMETHOD(ReportLiveDeviceObjects)(D3D11_RLDO_FLAGS Flags) PURE;
  STDMETHOD(ValidateContextForDispatch)(ID3D11DeviceContext* pContext) PURE;
};

typedef enum D3D11_MESSAGE_CATEGORY {
  D3D11_MESSAGE_CATEGORY_APPLICATION_DEFINED = 0,
  D3D11_MESSAGE_CATEGORY_MISCELLANEOUS = 1,
  D3D11_MESSAGE_CATEGORY_INITIALIZATION = 2,
  D3D11_MESSAGE_CATEGORY_CLEANUP = 3,
  D3D11_MESSAGE_CATEGORY_COMPILATION = 4,
  D3D11_MESSAGE_CATEGORY_STATE_CREATION = 5,
  D3D11_MESSAGE_CATEGORY_STATE_SETTING = 6,
  D3D11_MESSAGE_CATEGORY_STATE_GETTING = 7,
  D3D11_MESSAGE_CATEGORY_RESOURCE_MANIPULATION = 8,
  D3D11_MESSAGE_CATEGORY_EXECUTION = 9,
  D3D11_MESSAGE_CATEGORY_SHADER = 10
} D3D11_MESSAGE_CATEGORY;

// Lower numbers are more serious, so "at least a warning" is Severity <= 2. A zeroed message reads
// as CORRUPTION, not as harmless.
typedef enum D3D11_MESSAGE_SEVERITY {
  D3D11_MESSAGE_SEVERITY_CORRUPTION = 0,
  D3D11_MESSAGE_SEVERITY_ERROR = 1,
  D3D11_MESSAGE_SEVERITY_WARNING = 2,
  D3D11_MESSAGE_SEVERITY_INFO = 3,
  D3D11_MESSAGE_SEVERITY_MESSAGE = 4
} D3D11_MESSAGE_SEVERITY;

// Message identifiers are passed through as numbers (filters hold them by value); only the
// markers and the few names this system uses are spelled out.
typedef enum D3D11_MESSAGE_ID {
  D3D11_MESSAGE_ID_UNKNOWN = 0,
  D3D11_MESSAGE_ID_D3D11_MESSAGES_START = 0x100000,
  D3D11_MESSAGE_ID_D3D11_1_MESSAGES_START = 0x300000,
  // Lies in the 11.1 range: 0x300000 + 0x161.
  D3D11_MESSAGE_ID_DEVICE_DRAW_RENDERTARGETVIEW_NOT_SET = 0x300161
} D3D11_MESSAGE_ID;

typedef struct D3D11_MESSAGE {
  D3D11_MESSAGE_CATEGORY Category;
  D3D11_MESSAGE_SEVERITY Severity;
  D3D11_MESSAGE_ID ID;
  // Points into the same block GetMessage fills, behind the structure, so it is valid just as long
  // as that block and is not freed separately.
  const char* pDescription;
  // Includes the terminating null: "abc" gives 4.
  SIZE_T DescriptionByteLength;
} D3D11_MESSAGE;

// Three pairs of count and array. A count of zero leaves that criterion out of the test, so its
// pointer is then not needed.
typedef struct D3D11_INFO_QUEUE_FILTER_DESC {
  UINT NumCategories;
  D3D11_MESSAGE_CATEGORY* pCategoryList;
  UINT NumSeverities;
  D3D11_MESSAGE_SEVERITY* pSeverityList;
  UINT NumIDs;
  D3D11_MESSAGE_ID* pIDList;
} D3D11_INFO_QUEUE_FILTER_DESC;

// A message passes if the allow list accepts it and the deny list does not match it. A zero-filled
// filter therefore lets everything through.
typedef struct D3D11_INFO_QUEUE_FILTER {
  D3D11_INFO_QUEUE_FILTER_DESC AllowList;
  D3D11_INFO_QUEUE_FILTER_DESC DenyList;
} D3D11_INFO_QUEUE_FILTER;

#define D3D11_INFO_QUEUE_DEFAULT_MESSAGE_COUNT_LIMIT 1024

struct ID3D11InfoQueue : public IUnknown {
  // A limit of -1, all 64 bits set, removes the bound.
  STDMETHOD(SetMessageCountLimit)(UINT64 MessageCountLimit) PURE;
  virtual void STDMETHODCALLTYPE ClearStoredMessages() = 0;
  // Meant to be called twice: first with a null pMessage to learn the byte length, then with a
  // block of that size. sizeof(D3D11_MESSAGE) is too small, as the text follows the structure.
  // Valid indices run from 0 to GetNumStoredMessagesAllowedByRetrievalFilter() - 1.
  STDMETHOD(GetMessage)(UINT64 MessageIndex, D3D11_MESSAGE* pMessage, SIZE_T* pMessageByteLength) PURE;
  virtual UINT64 STDMETHODCALLTYPE GetNumMessagesAllowedByStorageFilter() = 0;
  virtual UINT64 STDMETHODCALLTYPE GetNumMessagesDeniedByStorageFilter() = 0;
  virtual UINT64 STDMETHODCALLTYPE GetNumStoredMessages() = 0;
  virtual UINT64 STDMETHODCALLTYPE GetNumStoredMessagesAllowedByRetrievalFilter() = 0;
  virtual UINT64 STDMETHODCALLTYPE GetNumMessagesDiscardedByMessageCountLimit() = 0;
  virtual UINT64 STDMETHODCALLTYPE GetMessageCountLimit() = 0;
  // Extends the filter on top of the stack; PushStorageFilter instead starts a new one that hides
  // those below.
  STDMETHOD(AddStorageFilterEntries)(D3D11_INFO_QUEUE_FILTER* pFilter) PURE;
  STDMETHOD(GetStorageFilter)(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) PURE;
  virtual void STDMETHODCALLTYPE ClearStorageFilter() = 0;
  // An empty filter passes everything, so this suspends the current filtering until the matching
  // pop.
  STDMETHOD(PushEmptyStorageFilter)() PURE;
  STDMETHOD(PushCopyOfStorageFilter)() PURE;
  STDMETHOD(PushStorageFilter)(D3D11_INFO_QUEUE_FILTER* pFilter) PURE;
  // Pair this with one of the three pushes, so that a temporary filter does not stay in force for
  // later code.
  virtual void STDMETHODCALLTYPE PopStorageFilter() = 0;
  virtual UINT STDMETHODCALLTYPE GetStorageFilterStackSize() = 0;
  // Retrieval filters hide stored messages without deleting them; clearing the filter makes them
  // visible again. What a storage filter rejected cannot be recovered.
  STDMETHOD(AddRetrievalFilterEntries)(D3D11_INFO_QUEUE_FILTER* pFilter) PURE;
  STDMETHOD(GetRetrievalFilter)(D3D11_INFO_QUEUE_FILTER* pFilter, SIZE_T* pFilterByteLength) PURE;
  virtual void STDMETHODCALLTYPE ClearRetrievalFilter() = 0;
  STDMETHOD(PushEmptyRetrievalFilter)() PURE;
  STDMETHOD(PushCopyOfRetrievalFilter)() PURE;
  STDMETHOD(PushRetrievalFilter)(D3D11_INFO_QUEUE_FILTER* pFilter) PURE;
  virtual void STDMETHODCALLTYPE PopRetrievalFilter() = 0;
  virtual UINT STDMETHODCALLTYPE GetRetrievalFilterStackSize() = 0;
  STDMETHOD(AddMessage)(D3D11_MESSAGE_CATEGORY Category, D3D11_MESSAGE_SEVERITY Severity, D3D11_MESSAGE_ID ID,
                        LPCSTR pDescription) PURE;
  STDMETHOD(AddApplicationMessage)(D3D11_MESSAGE_SEVERITY Severity, LPCSTR pDescription) PURE;
  STDMETHOD(SetBreakOnCategory)(D3D11_MESSAGE_CATEGORY Category, BOOL bEnable) PURE;
  STDMETHOD(SetBreakOnSeverity)(D3D11_MESSAGE_SEVERITY Severity, BOOL bEnable) PURE;
  STDMETHOD(SetBreakOnID)(D3D11_MESSAGE_ID ID, BOOL bEnable) PURE;
  virtual BOOL STDMETHODCALLTYPE GetBreakOnCategory(D3D11_MESSAGE_CATEGORY Category) = 0;
  virtual BOOL STDMETHODCALLTYPE GetBreakOnSeverity(D3D11_MESSAGE_SEVERITY Severity) = 0;
  virtual BOOL STDMETHODCALLTYPE GetBreakOnID(D3D11_MESSAGE_ID ID) = 0;
  // Silences the debugger output alone; messages are still stored and can be read through
  // GetMessage.
  virtual void STDMETHODCALLTYPE SetMuteDebugOutput(BOOL bMute) = 0;
  virtual BOOL STDMETHODCALLTYPE GetMuteDebugOutput() = 0;
};

__CRT_UUID_DECL(ID3D11Debug, 0x79cf2233, 0x7536, 0x4948, 0x9d, 0x36, 0x1e, 0x46, 0x92, 0xdc, 0x57, 0x60)
DEFINE_GUID(IID_ID3D11Debug, 0x79cf2233, 0x7536, 0x4948, 0x9d, 0x36, 0x1e, 0x46, 0x92, 0xdc, 0x57, 0x60);
__CRT_UUID_DECL(ID3D11InfoQueue, 0x6543dbb6, 0x1b48, 0x42f5, 0xab, 0x82, 0xe9, 0x7e, 0xc7, 0x43, 0x26, 0xf6)
DEFINE_GUID(IID_ID3D11InfoQueue, 0x6543dbb6, 0x1b48, 0x42f5, 0xab, 0x82, 0xe9, 0x7e, 0xc7, 0x43, 0x26, 0xf6);
