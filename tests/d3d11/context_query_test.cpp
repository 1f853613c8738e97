// Query completion through the test controls: all, the first N in End order, one out of order,
// after a number of polls; DONOTFLUSH polls wait for a flush; flush counting; GetData refusals.
#include "conformance_context_fixture.h"

#include <atomic>
#include <thread>

#include <d3d11/test_control.h>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;
namespace test = d3d11::test;

// Issues queries on the fixture's context and polls them with GetData, while the test controls
// decide when a query counts as finished. A completion policy is chosen before the queries it
// should govern are ended; the query then goes through Begin (where its type has one), End and
// repeated polls, which return S_FALSE while it is pending and S_OK once it is done. The controls
// are process-wide state, so they are reset around the fixture's own set-up and tear-down. Later
// tests add a second thread and a second device to that shared state.
class QueryControlTest : public ContextTest {
 protected:
  void SetUp() override {
    // Resetting before the base set-up means the device is created under default controls,
    // whatever ran earlier in the process.
    test::resetAll();
    ContextTest::SetUp();
  }
  void TearDown() override {
    ContextTest::TearDown();
    test::resetAll();
  }
  Com<ID3D11Query> query(D3D11_QUERY type) {
    D3D11_QUERY_DESC d{type, 0};
    Com<ID3D11Query> q;
    // EXPECT is needed here because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_EQ(device->CreateQuery(&d, q.put()), S_OK);
    return q;
  }
  // Null data with size 0 asks only whether the query is done. With the default flags of 0 the
  // poll may also flush, so tests that count flushes pass DONOTFLUSH.
  HRESULT status(ID3D11Query* q, UINT flags = 0) { return context->GetData(q, nullptr, 0, flags); }
};

TEST_F(QueryControlTest, ManualCompletionAllFirstAndOutOfOrder) {
  test::setQueryCompletion(test::QueryCompletion::Manual);
  Com<ID3D11Query> q[4] = {query(D3D11_QUERY_EVENT), query(D3D11_QUERY_EVENT), query(D3D11_QUERY_TIMESTAMP),
                           query(D3D11_QUERY_EVENT)};
  // Event and timestamp queries have no Begin. The order of these End calls is what
  // completeFirstQueries counts by.
  for (auto& x : q) context->End(x.get());
  // Under Manual no number of polls finishes a query, so five rounds leave all four pending.
  for (int poll = 0; poll < 5; ++poll)
    for (auto& x : q) EXPECT_EQ(status(x.get()), S_FALSE);
  EXPECT_EQ(test::pendingQueryCount(), 4u);

  // Finishes the two oldest, q[0] and q[1]. With q[3] then completed by name, 4 - 2 - 1 leaves one
  // pending, the timestamp query q[2].
  test::completeFirstQueries(2);
  EXPECT_EQ(status(q[0].get()), S_OK);
  EXPECT_EQ(status(q[1].get()), S_OK);
  EXPECT_EQ(status(q[2].get()), S_FALSE);
  EXPECT_EQ(status(q[3].get()), S_FALSE);

  test::completeQuery(q[3].get());  // out of order
  EXPECT_EQ(status(q[3].get()), S_OK);
  EXPECT_EQ(status(q[2].get()), S_FALSE);
  EXPECT_EQ(test::pendingQueryCount(), 1u);

  test::completeAllQueries();
  UINT64 stamp = 0;
  EXPECT_EQ(context->GetData(q[2].get(), &stamp, sizeof stamp, 0), S_OK);
  EXPECT_GT(stamp, 0u);
  EXPECT_EQ(test::pendingQueryCount(), 0u);
}

TEST_F(QueryControlTest, DefaultCompletionAfterTheSetNumberOfPolls) {
  for (std::uint32_t polls : {1u, 3u, 5u}) {
    test::setQueryCompletion(test::QueryCompletion::AfterPolls, polls);
    Com<ID3D11Query> q = query(D3D11_QUERY_EVENT);
    context->End(q.get());
    // The last poll is left to the GetData below: for polls = 3 this loop sees S_FALSE twice and
    // the third call succeeds; for polls = 1 it does not run at all.
    for (std::uint32_t i = 1; i < polls; ++i) EXPECT_EQ(status(q.get()), S_FALSE) << polls << " poll " << i;
    BOOL done = FALSE;
    EXPECT_EQ(context->GetData(q.get(), &done, sizeof done, 0), S_OK) << polls;
    EXPECT_EQ(done, TRUE);
  }
}

TEST_F(QueryControlTest, DoNotFlushPollsWaitForAFlushAndCountNone) {
  test::setQueryCompletion(test::QueryCompletion::AfterPolls, 2);
  Com<ID3D11Query> q = query(D3D11_QUERY_EVENT);
  const std::uint64_t flushes = test::flushCount(context.get());
  context->End(q.get());
  // Twenty polls are far more than the two the policy asks for, so only the absence of a flush can
  // be holding the query back.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(status(q.get(), D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
  EXPECT_TRUE(test::lastGetDataWasDoNotFlush(q.get()));
  EXPECT_EQ(test::flushCount(context.get()), flushes);

  context->Flush();
  EXPECT_EQ(test::flushCount(context.get()), flushes + 1);
  HRESULT hr = S_FALSE;
  // Allows one or two polls after the flush, and leaves the loop at once on an error so that the
  // check below reports it.
  for (int i = 0; i < 2 && hr == S_FALSE; ++i) hr = status(q.get(), D3D11_ASYNC_GETDATA_DONOTFLUSH);
  EXPECT_EQ(hr, S_OK);

  // A poll without the flag is a flush of its own.
  Com<ID3D11Query> r = query(D3D11_QUERY_EVENT);
  context->End(r.get());
  // This poll does two jobs: it flushes, taking the count from flushes + 1 to flushes + 2, and it
  // is the first of the two polls needed, so the DONOTFLUSH poll below completes the query.
  EXPECT_EQ(status(r.get()), S_FALSE);
  EXPECT_FALSE(test::lastGetDataWasDoNotFlush(r.get()));
  EXPECT_EQ(test::flushCount(context.get()), flushes + 2);
  EXPECT_EQ(status(r.get(), D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
}

TEST_F(QueryControlTest, GetDataRefusals) {
  Com<ID3D11Query> occlusion = query(D3D11_QUERY_OCCLUSION);
  EXPECT_EQ(status(occlusion.get()), DXGI_ERROR_INVALID_CALL) << "never issued";
  context->Begin(occlusion.get());
  EXPECT_EQ(status(occlusion.get()), DXGI_ERROR_INVALID_CALL) << "still building";
  // From here the query has been issued, so the refusals that follow come from the arguments and
  // not from its state.
  context->End(occlusion.get());
  EXPECT_EQ(status(occlusion.get(), 0x2), E_INVALIDARG) << "unknown flag";
  UINT64 samples = 0;
  // An occlusion result is a UINT64, so a size of 4 does not match the 8 bytes it needs.
  EXPECT_EQ(context->GetData(occlusion.get(), &samples, 4, 0), E_INVALIDARG);
  EXPECT_EQ(context->GetData(nullptr, &samples, 8, 0), E_INVALIDARG);

  test::failCall(test::CallKind::GetData, 1, DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(context->GetData(occlusion.get(), &samples, 8, 0), DXGI_ERROR_DEVICE_HUNG);
  // Removal comes last because the device stays removed and later calls would report that instead.
  test::removeDevice(device.get());
  EXPECT_EQ(context->GetData(occlusion.get(), &samples, 8, 0), DXGI_ERROR_DEVICE_REMOVED);
}

TEST_F(QueryControlTest, QueryDataFollowsTheControlsAndTheDraws) {
  test::setQueryCompletion(test::QueryCompletion::AfterPolls, 1);
  test::setTimestampFrequency(1000, true);
  Com<ID3D11Query> disjoint = query(D3D11_QUERY_TIMESTAMP_DISJOINT);
  Com<ID3D11Query> occlusion = query(D3D11_QUERY_OCCLUSION);
  D3D11_QUERY_DESC pd{D3D11_QUERY_OCCLUSION_PREDICATE, 0};
  Com<ID3D11Predicate> predicate, empty;
  ASSERT_EQ(device->CreatePredicate(&pd, predicate.put()), S_OK);
  ASSERT_EQ(device->CreatePredicate(&pd, empty.put()), S_OK);

  // The intervals nest: disjoint encloses everything, occlusion covers all three draws, and the
  // predicate ends after the first two.
  context->Begin(disjoint.get());
  context->Begin(occlusion.get());
  context->Begin(predicate.get());
  context->Draw(3, 0);
  context->DrawIndexed(6, 0, 0);
  context->Dispatch(1, 1, 1);  // no pixels
  context->End(predicate.get());
  context->Draw(3, 0);
  context->End(occlusion.get());
  // Nothing is drawn between this Begin and End, which gives the FALSE result to set against the
  // other predicate's TRUE.
  context->Begin(empty.get());
  context->End(empty.get());
  context->End(disjoint.get());

  D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d{};
  EXPECT_EQ(context->GetData(disjoint.get(), &d, sizeof d, 0), S_OK);
  EXPECT_EQ(d.Frequency, 1000u);
  EXPECT_EQ(d.Disjoint, TRUE);
  UINT64 samples = 0;
  EXPECT_EQ(context->GetData(occlusion.get(), &samples, sizeof samples, 0), S_OK);
  // One sample is counted per draw call, not per vertex: Draw, DrawIndexed and Draw give 3, and
  // the Dispatch adds nothing.
  EXPECT_EQ(samples, 3u);
  BOOL visible = FALSE;
  EXPECT_EQ(context->GetData(predicate.get(), &visible, sizeof visible, 0), S_OK);
  EXPECT_EQ(visible, TRUE);
  EXPECT_EQ(context->GetData(empty.get(), &visible, sizeof visible, 0), S_OK);
  EXPECT_EQ(visible, FALSE);

  context->SetPredication(predicate.get(), TRUE);
  Com<ID3D11Predicate> got;
  BOOL value = FALSE;
  context->GetPredication(got.put(), &value);
  EXPECT_EQ(got.get(), predicate.get());
  EXPECT_EQ(value, TRUE);
}

TEST_F(QueryControlTest, BeginRestartsAnIssuedQuery) {
  test::setQueryCompletion(test::QueryCompletion::Manual);
  Com<ID3D11Query> q = query(D3D11_QUERY_OCCLUSION);
  context->Begin(q.get());
  context->End(q.get());
  EXPECT_EQ(test::pendingQueryCount(), 1u);
  context->Begin(q.get());
  // Begin takes the query out of the pending set, so completeAllQueries below has nothing to
  // finish and the query must be ended again before it can complete.
  EXPECT_EQ(test::pendingQueryCount(), 0u);
  test::completeAllQueries();
  EXPECT_EQ(status(q.get()), DXGI_ERROR_INVALID_CALL) << "building again, not done";
  context->End(q.get());
  EXPECT_EQ(status(q.get()), S_FALSE);
  test::completeQuery(q.get());
  EXPECT_EQ(status(q.get()), S_OK);
}

TEST_F(QueryControlTest, TimestampsIncreaseStrictly) {
  test::setQueryCompletion(test::QueryCompletion::AfterPolls, 1);
  UINT64 last = 0;
  for (int i = 0; i < 50; ++i) {
    Com<ID3D11Query> q = query(D3D11_QUERY_TIMESTAMP);
    context->End(q.get());
    UINT64 t = 0;
    ASSERT_EQ(context->GetData(q.get(), &t, sizeof t, 0), S_OK);
    // Each round uses a new query, so the order holds across queries. Starting from 0 also
    // requires the first stamp to be nonzero.
    EXPECT_GT(t, last);
    last = t;
  }
}

// Completions arrive from another thread while the rendering thread issues and polls.
TEST_F(QueryControlTest, CompletionsFromAnotherThread) {
  test::setQueryCompletion(test::QueryCompletion::Manual);
  std::atomic<bool> stop{false};
  // Only this thread finishes queries under Manual; it keeps completing the oldest pending one
  // until told to stop.
  std::thread completer([&] {
    while (!stop.load()) {
      test::completeFirstQueries(1);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 200; ++round) {
    Com<ID3D11Query> q = query(round % 2 ? D3D11_QUERY_EVENT : D3D11_QUERY_OCCLUSION);
    // Even rounds use occlusion queries, which need a Begin; odd rounds use event queries, which
    // have only End.
    if (round % 2 == 0) context->Begin(q.get());
    context->End(q.get());
    HRESULT hr = S_FALSE;
    while (hr == S_FALSE) hr = status(q.get(), D3D11_ASYNC_GETDATA_DONOTFLUSH);
    // An ASSERT would return before the join, and destroying a joinable std::thread ends the
    // process.
    EXPECT_EQ(hr, S_OK);
  }
  stop = true;
  completer.join();
}

// Two devices with their own query policies: each completes and stamps its queries by its own,
// and a device without one follows the process-wide policy.
TEST_F(QueryControlTest, EachDeviceFollowsItsOwnQueryPolicy) {
  Com<ID3D11Device> other;
  Com<ID3D11DeviceContext> otherContext;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, other.put(),
                              nullptr, otherContext.put()),
            S_OK);
  test::setQueryCompletion(test::QueryCompletion::Manual);
  // The overload taking a device sets a policy for that device alone; the fixture's device stays
  // on the process-wide Manual.
  test::setQueryCompletion(other.get(), test::QueryCompletion::AfterPolls, 1);
  test::setTimestampFrequency(other.get(), 1000, true);

  Com<ID3D11Query> mine = query(D3D11_QUERY_EVENT);
  D3D11_QUERY_DESC d{D3D11_QUERY_EVENT, 0};
  Com<ID3D11Query> theirs, disjoint;
  ASSERT_EQ(other->CreateQuery(&d, theirs.put()), S_OK);
  d.Query = D3D11_QUERY_TIMESTAMP_DISJOINT;
  ASSERT_EQ(other->CreateQuery(&d, disjoint.put()), S_OK);
  context->End(mine.get());
  otherContext->End(theirs.get());
  otherContext->Begin(disjoint.get());
  otherContext->End(disjoint.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(mine.get()), S_FALSE) << "manual: never done by polls";
  EXPECT_EQ(otherContext->GetData(theirs.get(), nullptr, 0, 0), S_OK) << "its own policy: done after one poll";
  D3D11_QUERY_DATA_TIMESTAMP_DISJOINT data{};
  EXPECT_EQ(otherContext->GetData(disjoint.get(), &data, sizeof data, 0), S_OK);
  EXPECT_EQ(data.Frequency, 1000u);
  EXPECT_TRUE(data.Disjoint);

  test::completeAllQueries();
  EXPECT_EQ(status(mine.get()), S_OK);
  test::resetAll();  // the other device follows the process-wide policy again
  // Ending the finished query issues it again, so its polls are counted afresh under the default
  // policy.
  otherContext->End(theirs.get());
  EXPECT_EQ(otherContext->GetData(theirs.get(), nullptr, 0, 0), S_FALSE) << "two polls by default";
  EXPECT_EQ(otherContext->GetData(theirs.get(), nullptr, 0, 0), S_OK);
}

}  // namespace
