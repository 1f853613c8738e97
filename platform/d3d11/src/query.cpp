// Queries, predicates and counters: objects, data sizes, and completion as the test controls
// set it (pending queries are listed in End order under the control lock).
#include "query.h"

#include <algorithm>

#include "control_state.h"
#include "device.h"
#include "validate.h"

namespace d3d11 {
namespace {

class QueryHolder {
 public:
  virtual ~QueryHolder() = default;
  QueryCore core;
};

void forgetPending(QueryCore& q) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.pendingQueries.remove(&q);
}

template <class I, class... Also>
class QueryImpl : public DeviceChild<I, Also...>, public QueryHolder {
 public:
  QueryImpl(Device& device, const D3D11_QUERY_DESC& desc) : DeviceChild<I, Also...>(device) { core.desc = desc; }
  ~QueryImpl() override { forgetPending(core); }
  void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override {
    if (pDesc) *pDesc = core.desc;
  }
  UINT STDMETHODCALLTYPE GetDataSize() override {
    switch (core.desc.Query) {
      case D3D11_QUERY_EVENT:
      case D3D11_QUERY_OCCLUSION_PREDICATE:
      case D3D11_QUERY_SO_OVERFLOW_PREDICATE:
      case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0:
      case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1:
      case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2:
      case D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3:
        return sizeof(BOOL);
      case D3D11_QUERY_OCCLUSION:
      case D3D11_QUERY_TIMESTAMP:
        return sizeof(UINT64);
      case D3D11_QUERY_TIMESTAMP_DISJOINT:
        return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
      case D3D11_QUERY_PIPELINE_STATISTICS:
        return sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS);
      default:
        return sizeof(D3D11_QUERY_DATA_SO_STATISTICS);
    }
  }
};

class Query final : public QueryImpl<ID3D11Query, ID3D11Asynchronous, ID3D11DeviceChild> {
 public:
  using QueryImpl::QueryImpl;
  const char* typeName() const override { return "ID3D11Query"; }
};

class Predicate final : public QueryImpl<ID3D11Predicate, ID3D11Query, ID3D11Asynchronous, ID3D11DeviceChild> {
 public:
  using QueryImpl::QueryImpl;
  const char* typeName() const override { return "ID3D11Predicate"; }
};

bool isPredicateType(UINT q) {
  return q == D3D11_QUERY_OCCLUSION_PREDICATE || q == D3D11_QUERY_SO_OVERFLOW_PREDICATE ||
         q == D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0 || q == D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1 ||
         q == D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2 || q == D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3;
}

HRESULT checkQueryDesc(const D3D11_QUERY_DESC* desc) {
  if (desc == nullptr) return E_INVALIDARG;
  const UINT type = enumValue(desc->Query);
  if (type > D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3) return E_INVALIDARG;
  if (desc->MiscFlags & ~UINT(D3D11_QUERY_MISC_PREDICATEHINT)) return E_INVALIDARG;
  // The predicate hint belongs to predicates only.
  if ((desc->MiscFlags & D3D11_QUERY_MISC_PREDICATEHINT) && !isPredicateType(type)) return E_INVALIDARG;
  return S_OK;
}

void markDone(QueryCore& q) {
  q.phase = QueryPhase::Done;
}

}  // namespace

QueryCore* queryCore(ID3D11Asynchronous* query) {
  if (query == nullptr) return nullptr;
  auto* holder = dynamic_cast<QueryHolder*>(query);
  return holder ? &holder->core : nullptr;
}

ObjectBase* queryObject(ID3D11Asynchronous* query) {
  if (queryCore(query) == nullptr) return nullptr;
  return dynamic_cast<ObjectBase*>(query);
}

void queryEnded(QueryCore& q, std::uint64_t drawsIssued) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // While building, `occlusion` holds the draw count at Begin.
  const bool countsDraws = q.desc.Query == D3D11_QUERY_OCCLUSION || q.desc.Query == D3D11_QUERY_OCCLUSION_PREDICATE;
  q.occlusion = countsDraws && q.phase == QueryPhase::Building ? drawsIssued - q.occlusion : 0;
  c.pendingQueries.remove(&q);  // End again issues it anew
  q.phase = QueryPhase::Issued;
  q.endSequence = ++c.endSequence;
  q.pollsSinceEnd = 0;
  q.flushEpochAtEnd = c.flushEpoch;
  if (c.queryCompletion == test::QueryCompletion::AfterPolls && c.queryPolls == 0) {
    markDone(q);
    return;
  }
  c.pendingQueries.push_back(&q);
}

QueryPollResult queryPoll(QueryCore& q, bool doNotFlush) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (q.phase == QueryPhase::Idle || q.phase == QueryPhase::Building) return QueryPollResult::NotIssued;
  q.lastGetDataDoNotFlush = doNotFlush;
  if (q.phase == QueryPhase::Done) return QueryPollResult::Done;
  if (!doNotFlush) ++c.flushEpoch;  // a GetData that may flush submits the work
  if (c.queryCompletion != test::QueryCompletion::AfterPolls) return QueryPollResult::Pending;
  // Never submitted: DONOTFLUSH waits forever.
  if (c.flushEpoch == q.flushEpochAtEnd) return QueryPollResult::Pending;
  if (++q.pollsSinceEnd < c.queryPolls) return QueryPollResult::Pending;
  markDone(q);
  c.pendingQueries.remove(&q);
  return QueryPollResult::Done;
}

void queriesFlushed() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  ++c.flushEpoch;
}

HRESULT STDMETHODCALLTYPE Device::CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) {
  if (ppQuery) *ppQuery = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateQuery); FAILED(hr)) return hr;
  if (HRESULT hr = checkQueryDesc(pQueryDesc); FAILED(hr)) return hr;
  if (ppQuery == nullptr) return S_FALSE;
  if (isPredicateType(enumValue(pQueryDesc->Query))) {
    ID3D11Predicate* predicate = nullptr;
    HRESULT hr = createChild<Predicate>(*this, &predicate, *pQueryDesc);
    *ppQuery = predicate;
    return hr;
  }
  return createChild<Query>(*this, ppQuery, *pQueryDesc);
}

HRESULT STDMETHODCALLTYPE Device::CreatePredicate(const D3D11_QUERY_DESC* pPredicateDesc,
                                                  ID3D11Predicate** ppPredicate) {
  if (ppPredicate) *ppPredicate = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreatePredicate); FAILED(hr)) return hr;
  if (HRESULT hr = checkQueryDesc(pPredicateDesc); FAILED(hr)) return hr;
  if (!isPredicateType(enumValue(pPredicateDesc->Query))) return E_INVALIDARG;
  if (ppPredicate == nullptr) return S_FALSE;
  return createChild<Predicate>(*this, ppPredicate, *pPredicateDesc);
}

HRESULT STDMETHODCALLTYPE Device::CreateCounter(const D3D11_COUNTER_DESC* pCounterDesc, ID3D11Counter** ppCounter) {
  if (ppCounter) *ppCounter = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateCounter); FAILED(hr)) return hr;
  if (pCounterDesc == nullptr || pCounterDesc->MiscFlags != 0) return E_INVALIDARG;
  return DXGI_ERROR_UNSUPPORTED;  // this device has no device-dependent counters (CheckCounterInfo says so)
}

}  // namespace d3d11

namespace d3d11::test {

void setQueryCompletion(QueryCompletion mode, std::uint32_t polls) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.queryCompletion = mode;
  c.queryPolls = polls;
}

void completeAllQueries() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  while (QueryCore* q = c.pendingQueries.front()) {
    markDone(*q);
    c.pendingQueries.remove(q);
  }
}

void completeFirstQueries(std::size_t count) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (std::size_t i = 0; i < count; ++i) {
    QueryCore* q = c.pendingQueries.front();
    if (q == nullptr) break;
    markDone(*q);
    c.pendingQueries.remove(q);
  }
}

void completeQuery(ID3D11Asynchronous* query) {
  QueryCore* q = queryCore(query);
  if (q == nullptr) return;
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.pendingQueries.remove(q)) return;  // not issued, or already done
  markDone(*q);
}

std::size_t pendingQueryCount() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.pendingQueries.size();
}

void setTimestampFrequency(std::uint64_t frequency, bool disjoint) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.timestampFrequency = frequency == 0 ? 1 : frequency;
  c.timestampDisjoint = disjoint;
}

}  // namespace d3d11::test
