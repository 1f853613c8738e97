// Queries, predicates and counters: objects, data sizes, and completion as the test controls
// set it (pending queries are listed in End order under the control lock).
#include "query.h"

#include <algorithm>
#include <chrono>

#include "control_state.h"
#include "device.h"
#include "validate.h"

namespace d3d11 {
namespace {

// Owns the QueryCore that lookups and the pending list point at, so a QueryCore pointer is valid
// only while its COM object lives.
class QueryHolder {
 public:
  virtual ~QueryHolder() = default;
  QueryCore core;
};

// The pending list links cores directly and owns none of them, so a dying query must unlink itself
// or its neighbours would keep dangling pointers. For a query that is not listed, remove does
// nothing.
void forgetPending(QueryCore& q) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.pendingQueries.remove(&q);
}

template <class I, class... Also>
class QueryImpl : public DeviceChild<I, Also...>, public QueryHolder {
 public:
  QueryImpl(Device& device, const D3D11_QUERY_DESC& desc) : DeviceChild<I, Also...>(device) {
    core.device = &device;
    core.desc = desc;
    // Lets coreOf find this state from an interface pointer. The pointer travels as void*, so it
    // must be exactly the QueryCore* that coreOf casts back to.
    this->setCore(ObjectKind::Query, &core);
  }
  // The core sits in a base class and is still intact while this body runs.
  ~QueryImpl() override { forgetPending(core); }
  void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) override {
    if (pDesc) *pDesc = core.desc;
  }
  UINT STDMETHODCALLTYPE GetDataSize() override { return queryDataSize(core.desc); }
};

class Query final : public QueryImpl<ID3D11Query, ID3D11Asynchronous, ID3D11DeviceChild> {
 public:
  using QueryImpl::QueryImpl;
  const char* typeName() const override { return "ID3D11Query"; }
};

// ID3D11Predicate derives from ID3D11Query, so a predicate also answers for the query interface
// and can be returned through an ID3D11Query pointer.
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
  // STREAM3 is the last value of the enumeration and the type is unsigned, so one comparison
  // rejects everything out of range. queryDataSize relies on this for its default case.
  if (type > D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3) return E_INVALIDARG;
  if (desc->MiscFlags & ~UINT(D3D11_QUERY_MISC_PREDICATEHINT)) return E_INVALIDARG;
  // The predicate hint belongs to predicates only.
  if ((desc->MiscFlags & D3D11_QUERY_MISC_PREDICATEHINT) && !isPredicateType(type)) return E_INVALIDARG;
  return S_OK;
}

// The release store pairs with the acquire load at the top of queryPoll, which reads the phase
// without the lock. Callers hold the control lock and also see to it that the query is off the
// pending list.
void markDone(QueryCore& q) { q.phase.store(QueryPhase::Done, std::memory_order_release); }

// The policy the query's device follows (under the control lock).
const QueryPolicy& policyOf(const ControlState& c, const QueryCore& q) {
  return q.device != nullptr && q.device->state.ownQueryPolicy ? q.device->state.queryPolicy : c.queryPolicy;
}

// Nanoseconds of the steady clock in ticks of `frequency`, exact (no floating point).
std::uint64_t clockTicks(std::uint64_t frequency) {
  const std::uint64_t ns = std::uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  constexpr std::uint64_t kNsPerSecond = 1000000000ull;
  if (frequency == kNsPerSecond) return ns;
  // The product needs 128 bits: 5e15 ns (about 58 days) at 12 MHz is 6e22, beyond 64 bits.
  // Multiplying before dividing keeps the fraction of a second, and the result rounds down:
  // 2,500,000 ns at 1000 Hz gives 2 ticks.
  return std::uint64_t((static_cast<unsigned __int128>(ns) * frequency) / kNsPerSecond);
}

}  // namespace

QueryCore* queryCore(ID3D11Asynchronous* query) { return coreOf<QueryCore>(query, ObjectKind::Query); }

ObjectBase* queryObject(ID3D11Asynchronous* query) { return objectOf(query, ObjectKind::Query); }

void queryEnded(QueryCore& q, std::uint64_t drawsIssued, std::uint64_t& lastTimestamp) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  const QueryPolicy& policy = policyOf(c, q);
  if (q.desc.Query == D3D11_QUERY_TIMESTAMP) {
    std::uint64_t ticks = clockTicks(policy.timestampFrequency);
    // At 1000 Hz two Ends within the same millisecond may both read 2; the second then becomes 3.
    if (ticks <= lastTimestamp) ticks = lastTimestamp + 1;  // timestamps increase strictly
    lastTimestamp = ticks;
    q.timestamp = ticks;
  }
  // While building, `occlusion` holds the draw count at Begin.
  const bool countsDraws = q.desc.Query == D3D11_QUERY_OCCLUSION || q.desc.Query == D3D11_QUERY_OCCLUSION_PREDICATE;
  // This must run before the phase changes to Issued, since only Building says that the stored
  // value is a starting count. Begin at 10 draws and End at 14 leaves 4.
  q.occlusion = countsDraws && q.phase.load(std::memory_order_relaxed) == QueryPhase::Building
                    ? drawsIssued - q.occlusion
                    : 0;
  c.pendingQueries.remove(&q);  // End again issues it anew
  q.phase.store(QueryPhase::Issued, std::memory_order_relaxed);
  q.endSequence = ++c.endSequence;
  q.pollsSinceEnd = 0;
  // Remembers the flush count so that queryPoll can tell whether anything was flushed after this
  // End.
  q.flushEpochAtEnd = c.flushEpoch.load(std::memory_order_relaxed);
  // With zero polls the query is done at once, without a GetData or a flush, and never enters the
  // pending list.
  if (policy.completion == test::QueryCompletion::AfterPolls && policy.polls == 0) {
    markDone(q);
    return;
  }
  c.pendingQueries.push_back(&q);
}

QueryPollResult queryPoll(QueryCore& q, bool doNotFlush) {
  ControlState& c = control();
  // A query already done stays done until the context itself begins or ends it again, so the
  // answer needs no lock (a renderer polls last frames' queries, done long ago).
  if (q.phase.load(std::memory_order_acquire) == QueryPhase::Done) {
    q.lastGetDataDoNotFlush.store(doNotFlush, std::memory_order_relaxed);
    if (!doNotFlush) c.flushEpoch.fetch_add(1, std::memory_order_relaxed);  // a GetData that may flush submits the work
    return QueryPollResult::Done;
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  // Read again under the lock, because a test control may have completed the query since the first
  // check.
  const QueryPhase phase = q.phase.load(std::memory_order_relaxed);
  if (phase == QueryPhase::Idle || phase == QueryPhase::Building) return QueryPollResult::NotIssued;
  q.lastGetDataDoNotFlush.store(doNotFlush, std::memory_order_relaxed);
  // Raised before the epoch comparison below, so a poll that may flush counts itself: with 5
  // recorded at End it sees 6 and goes on. The epoch is shared, so this also releases other
  // queries waiting for a flush.
  if (!doNotFlush) c.flushEpoch.fetch_add(1, std::memory_order_relaxed);
  if (phase == QueryPhase::Done) return QueryPollResult::Done;
  const QueryPolicy& policy = policyOf(c, q);
  // The policy is looked up at each poll, so a change of mode also affects queries that were
  // already issued.
  if (policy.completion != test::QueryCompletion::AfterPolls) return QueryPollResult::Pending;
  // Never submitted: DONOTFLUSH waits forever.
  if (c.flushEpoch.load(std::memory_order_relaxed) == q.flushEpochAtEnd) return QueryPollResult::Pending;
  // With polls at 2, the first counted poll makes this 1 and stays pending; the second makes it 2
  // and completes the query.
  if (++q.pollsSinceEnd < policy.polls) return QueryPollResult::Pending;
  markDone(q);
  c.pendingQueries.remove(&q);
  return QueryPollResult::Done;
}

// Completes nothing by itself; it only lets later DONOTFLUSH polls start counting. The counter is
// atomic, so no lock is needed.
void queriesFlushed() { control().flushEpoch.fetch_add(1, std::memory_order_relaxed); }

// Reports the policy as it stands at this call, not as it was when the query ended.
D3D11_QUERY_DATA_TIMESTAMP_DISJOINT queryDisjointData(const QueryCore& q) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  const QueryPolicy& policy = policyOf(c, q);
  return {policy.timestampFrequency, policy.timestampDisjoint ? TRUE : FALSE};
}

UINT queryDataSize(const D3D11_QUERY_DESC& desc) {
  switch (desc.Query) {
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
    // What remains after checkQueryDesc is SO_STATISTICS and its four per-stream forms, which
    // share one structure.
    default:
      return sizeof(D3D11_QUERY_DATA_SO_STATISTICS);
  }
}

HRESULT STDMETHODCALLTYPE Device::CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) {
  // Cleared first, so the early error returns below leave the caller with null.
  if (ppQuery) *ppQuery = nullptr;
  if (HRESULT hr = beginCreate(*this, test::CallKind::CreateQuery); FAILED(hr)) return hr;
  if (HRESULT hr = checkQueryDesc(pQueryDesc); FAILED(hr)) return hr;
  // A null output pointer asks for validation only: a good description gives S_FALSE and no object
  // is made.
  if (ppQuery == nullptr) return S_FALSE;
  // Predicate types get a Predicate object here too, so the application can later query the result
  // for ID3D11Predicate.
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
  // CreatePredicate makes the two predicates of every level; the per-stream overflow predicates
  // come from CreateQuery only.
  const UINT type = enumValue(pPredicateDesc->Query);
  if (type != D3D11_QUERY_OCCLUSION_PREDICATE && type != D3D11_QUERY_SO_OVERFLOW_PREDICATE) return E_INVALIDARG;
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

// Sets the process-wide policy. Devices that already have a policy of their own do not follow it.
void setQueryCompletion(QueryCompletion mode, std::uint32_t polls) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.queryPolicy.completion = mode;
  c.queryPolicy.polls = polls;
}

// A device's own policy starts from the process-wide one the first time a test sets part of it.
template <class Change>
void changeDevicePolicy(ID3D11Device* device, Change&& change) {
  Device* d = deviceOf(device);
  if (d == nullptr) return;
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Copied only once, so earlier device settings survive later changes. Setting just the frequency
  // also freezes the current completion mode and poll count for this device.
  if (!d->state.ownQueryPolicy) d->state.queryPolicy = c.queryPolicy;
  d->state.ownQueryPolicy = true;
  change(d->state.queryPolicy);
}

void setQueryCompletion(ID3D11Device* device, QueryCompletion mode, std::uint32_t polls) {
  changeDevicePolicy(device, [&](QueryPolicy& p) {
    p.completion = mode;
    p.polls = polls;
  });
}

void setTimestampFrequency(ID3D11Device* device, std::uint64_t frequency, bool disjoint) {
  changeDevicePolicy(device, [&](QueryPolicy& p) {
    // Zero is raised to 1, so the reported frequency is never zero and clockTicks still advances.
    p.timestampFrequency = frequency == 0 ? 1 : frequency;
    p.timestampDisjoint = disjoint;
  });
}

void completeAllQueries() {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Removing a query clears its links, so the loop takes the new front each time instead of
  // walking on from the old one. It ends because each pass shortens the list and the lock keeps
  // new Ends out.
  while (QueryCore* q = c.pendingQueries.front()) {
    markDone(*q);
    c.pendingQueries.remove(q);
  }
}

// Works from the oldest End onward, across devices and whatever the completion mode. Asking for 5
// with 3 pending completes 3.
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

// Completes one query out of turn; the others keep their End order.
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

// Process-wide counterpart of the device overload, with the same floor of 1.
void setTimestampFrequency(std::uint64_t frequency, bool disjoint) {
  ControlState& c = control();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.queryPolicy.timestampFrequency = frequency == 0 ? 1 : frequency;
  c.queryPolicy.timestampDisjoint = disjoint;
}

}  // namespace d3d11::test
