// Queries, predicates and counters: the state the context's Begin/End/GetData work on and the
// completion policy the test controls set.
#pragma once
#include <atomic>
#include <cstdint>

#include <d3d11.h>
#include <d3d11/test_control.h>

#include "object.h"

namespace d3d11 {

class Device;

enum class QueryPhase { Idle, Building /* after Begin */, Issued /* after End */, Done };

// How queries complete and what timestamps read: process-wide (ControlState) unless a test
// gave the query's device a policy of its own. Read and written under the control lock.
struct QueryPolicy {
  test::QueryCompletion completion = test::QueryCompletion::AfterPolls;
  std::uint32_t polls = 2;
  std::uint64_t timestampFrequency = 1000000000ull;
  bool timestampDisjoint = false;
};

struct QueryCore {
  Device* device = nullptr;
  D3D11_QUERY_DESC desc = {};
  // Written under the control lock; the context reads it without the lock to answer a query
  // that is already done (only the context moves a query out of Done, with Begin or End).
  std::atomic<QueryPhase> phase{QueryPhase::Idle};
  std::uint64_t endSequence = 0;   // order of End calls, for "complete the first N"
  std::uint32_t pollsSinceEnd = 0; // GetData calls since End
  std::atomic<bool> lastGetDataDoNotFlush{false};
  std::uint64_t timestamp = 0;     // TIMESTAMP result
  std::uint64_t occlusion = 0;     // OCCLUSION / PIPELINE_STATISTICS samples
  std::uint64_t flushEpochAtEnd = 0;  // flushes seen when End ran (device side)
  // Links of the pending list (issued, not done), owned by PendingQueries under the control lock.
  QueryCore* pendingPrev = nullptr;
  QueryCore* pendingNext = nullptr;
  bool pending = false;
};

// The issued queries not yet done, in End order. Intrusive, so issuing and retiring a query
// allocate nothing and remove in constant time (a frame issues thousands of timestamps).
class PendingQueries {
 public:
  void push_back(QueryCore* q) {
    if (q->pending) remove(q);
    q->pendingPrev = tail_;
    q->pendingNext = nullptr;
    (tail_ ? tail_->pendingNext : head_) = q;
    tail_ = q;
    q->pending = true;
    ++size_;
  }
  // Removes q when it is listed; returns whether it was.
  bool remove(QueryCore* q) {
    if (!q->pending) return false;
    (q->pendingPrev ? q->pendingPrev->pendingNext : head_) = q->pendingNext;
    (q->pendingNext ? q->pendingNext->pendingPrev : tail_) = q->pendingPrev;
    q->pendingPrev = q->pendingNext = nullptr;
    q->pending = false;
    --size_;
    return true;
  }
  QueryCore* front() const { return head_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  QueryCore* head_ = nullptr;
  QueryCore* tail_ = nullptr;
  std::size_t size_ = 0;
};

// Device side provides (query.cpp): creation, lookup, and the pending list the controls complete.
QueryCore* queryCore(ID3D11Asynchronous* query);
ObjectBase* queryObject(ID3D11Asynchronous* query);
// Called by the context on End (with its draws issued so far) and GetData; applies the
// completion policy (thread-safe). End closes the Begin/End interval under the same lock: an
// occlusion query counts the draws since Begin, none when End came without Begin.
// Completion: in the default mode a query is done after `polls` GetData calls since its End;
// a GetData with D3D11_ASYNC_GETDATA_DONOTFLUSH only counts once the work was flushed after
// that End (by a GetData without the flag, by Present, or by the context's Flush calling
// queriesFlushed). In the manual mode only the test controls complete queries.
// A timestamp query takes its ticks here too (the clock in the policy's frequency, strictly
// above `lastTimestamp`, which it updates).
void queryEnded(QueryCore& query, std::uint64_t drawsIssued, std::uint64_t& lastTimestamp);
// NotIssued (never ended, or building again since Begin) leaves the query untouched.
enum class QueryPollResult { NotIssued, Pending, Done };
QueryPollResult queryPoll(QueryCore& query, bool doNotFlush);
// The context's Flush (and Present) submit the work: pending queries may complete.
void queriesFlushed();
// The frequency and disjoint flag a TIMESTAMP_DISJOINT query of this query's device reports.
D3D11_QUERY_DATA_TIMESTAMP_DISJOINT queryDisjointData(const QueryCore& query);
// Bytes of the query's data (what GetDataSize answers).
UINT queryDataSize(const D3D11_QUERY_DESC& desc);

}  // namespace d3d11
