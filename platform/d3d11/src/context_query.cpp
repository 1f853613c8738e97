// Begin/End/GetData. Completion follows the policy of the test controls (query.cpp): GetData
// answers S_FALSE until the query is done, then S_OK with its data. A GetData without
// D3D11_ASYNC_GETDATA_DONOTFLUSH counts as a flush of the context.
//
// Data: EVENT TRUE; TIMESTAMP strictly increasing ticks of the control frequency;
// TIMESTAMP_DISJOINT the control frequency and disjoint flag; OCCLUSION the number of draws
// issued between Begin and End (nothing is rasterised, so a draw counts as visible);
// OCCLUSION_PREDICATE that number being non-zero; PIPELINE_STATISTICS and SO_STATISTICS* all
// zeros; SO_OVERFLOW_PREDICATE* FALSE; counters zeros.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "context.h"
#include "control_state.h"
#include "query.h"

namespace d3d11 {
namespace {

using test::CallKind;

// Queries that only take End (Begin on them is dropped).
bool endOnly(const QueryCore& q) {
  return q.desc.Query == D3D11_QUERY_EVENT || q.desc.Query == D3D11_QUERY_TIMESTAMP;
}

}  // namespace

void STDMETHODCALLTYPE ImmediateContext::Begin(ID3D11Asynchronous* pAsync) {
  CallLog::object(log_.begin(CallKind::Begin), pAsync);
  QueryCore* q = pAsync ? queryCore(pAsync) : nullptr;
  if (q == nullptr || endOnly(*q)) return;
  // While building, `occlusion` holds the draw count at Begin; End (queryEnded) turns it into the result.
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);  // the controls complete queries from any thread
  // Begin restarts an issued query: it is no longer pending, so no control can complete it.
  c.pendingQueries.remove(q);
  q->phase.store(QueryPhase::Building, std::memory_order_relaxed);
  q->occlusion = drawsIssued_;
}

void STDMETHODCALLTYPE ImmediateContext::End(ID3D11Asynchronous* pAsync) {
  CallLog::object(log_.begin(CallKind::End), pAsync);
  QueryCore* q = pAsync ? queryCore(pAsync) : nullptr;
  if (q == nullptr) return;
  queryEnded(*q, drawsIssued_, lastTimestamp_);
}

HRESULT STDMETHODCALLTYPE ImmediateContext::GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                                    UINT GetDataFlags) {
  test::CallRecord* r = log_.begin(CallKind::GetData, true);
  CallLog::object(r, pAsync);
  CallLog::value(r, std::uint64_t(DataSize));
  CallLog::value(r, std::uint64_t(GetDataFlags));

  if (HRESULT scripted = scriptedResult(CallKind::GetData); FAILED(scripted)) return scripted;
  QueryCore* q = pAsync ? queryCore(pAsync) : nullptr;
  if (q == nullptr) return E_INVALIDARG;
  // DataSize is 0 (status only) or exactly the query's size; a null pointer takes size 0.
  if ((pData == nullptr && DataSize != 0) || (DataSize != 0 && DataSize != queryDataSize(q->desc))) return E_INVALIDARG;
  if ((GetDataFlags & ~UINT(D3D11_ASYNC_GETDATA_DONOTFLUSH)) != 0) return E_INVALIDARG;
  if (HRESULT removed = removedResult(); FAILED(removed)) return removed;

  const bool doNotFlush = (GetDataFlags & D3D11_ASYNC_GETDATA_DONOTFLUSH) != 0;
  const QueryPollResult poll = queryPoll(*q, doNotFlush);
  if (poll == QueryPollResult::NotIssued) return DXGI_ERROR_INVALID_CALL;
  if (!doNotFlush) ++flushes_;  // a poll that may flush is a flush
  if (poll == QueryPollResult::Pending) return S_FALSE;
  if (pData == nullptr || DataSize == 0) return S_OK;

  std::uint8_t out[sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS)] = {};
  switch (q->desc.Query) {
    case D3D11_QUERY_EVENT: {
      const BOOL done = TRUE;
      std::memcpy(out, &done, sizeof done);
      break;
    }
    case D3D11_QUERY_TIMESTAMP:
      std::memcpy(out, &q->timestamp, sizeof q->timestamp);
      break;
    case D3D11_QUERY_TIMESTAMP_DISJOINT: {
      const D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d = queryDisjointData(*q);
      std::memcpy(out, &d, sizeof d);
      break;
    }
    case D3D11_QUERY_OCCLUSION:
      std::memcpy(out, &q->occlusion, sizeof q->occlusion);
      break;
    case D3D11_QUERY_OCCLUSION_PREDICATE: {
      const BOOL visible = q->occlusion != 0 ? TRUE : FALSE;
      std::memcpy(out, &visible, sizeof visible);
      break;
    }
    default:
      break;  // statistics and overflow predicates: zeros / FALSE
  }
  std::memcpy(pData, out, DataSize <= sizeof out ? DataSize : sizeof out);
  return S_OK;
}

}  // namespace d3d11
