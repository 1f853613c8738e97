// Queries with the default completion: GetData answers S_FALSE until the query is done and
// S_OK with its data after; DONOTFLUSH polling finishes once the work was flushed; sizes are
// checked. Real API only.
#include "conformance_context_fixture.h"

#include <chrono>
#include <thread>

namespace {

using ctxtest::Com;
using ctxtest::ContextTest;

class QueryTest : public ContextTest {
 protected:
  Com<ID3D11Query> query(D3D11_QUERY type) {
    D3D11_QUERY_DESC d{type, 0};
    Com<ID3D11Query> q;
    EXPECT_EQ(device->CreateQuery(&d, q.put()), S_OK);
    return q;
  }
  // Polls until GetData stops answering S_FALSE. A real device may need a while, and on a busy
  // machine its worker thread may not run for a long time, so the bound is 30 s of wall time
  // rather than a count of polls; after the first thousand polls each one yields, and after a
  // second the loop sleeps between polls instead of spinning against that thread.
  HRESULT poll(ID3D11Asynchronous* q, void* data, UINT size, UINT flags, int* polls = nullptr) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    HRESULT hr = S_FALSE;
    int n = 0;
    while (hr == S_FALSE) {
      hr = context->GetData(q, data, size, flags);
      ++n;
      if (hr != S_FALSE || n < 1000) continue;
      const Clock::duration waited = Clock::now() - start;
      if (waited > std::chrono::seconds(30)) break;
      if (waited > std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      else
        std::this_thread::yield();
    }
    if (polls) *polls = n;
    return hr;
  }
};

TEST_F(QueryTest, EventQueriesCompleteWhenPolled) {
  Com<ID3D11Query> q = query(D3D11_QUERY_EVENT);
  EXPECT_EQ(q->GetDataSize(), sizeof(BOOL));
  context->End(q.get());
  BOOL done = FALSE;
  EXPECT_EQ(poll(q.get(), &done, sizeof done, 0), S_OK);
  EXPECT_EQ(done, TRUE);
  // Once done it stays done.
  EXPECT_EQ(context->GetData(q.get(), &done, sizeof done, 0), S_OK);
  EXPECT_EQ(context->GetData(q.get(), nullptr, 0, 0), S_OK);
}

TEST_F(QueryTest, DoNotFlushPollingCompletesAfterAFlush) {
  Com<ID3D11Query> q = query(D3D11_QUERY_EVENT);
  context->End(q.get());
  context->Flush();
  BOOL done = FALSE;
  EXPECT_EQ(poll(q.get(), &done, sizeof done, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
  EXPECT_EQ(done, TRUE);

  // A status-only poll (no data) works the same way.
  Com<ID3D11Query> t = query(D3D11_QUERY_TIMESTAMP);
  context->End(t.get());
  context->Flush();
  EXPECT_EQ(poll(t.get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_OK);
}

TEST_F(QueryTest, GetDataChecksTheDataSize) {
  Com<ID3D11Query> event = query(D3D11_QUERY_EVENT);
  Com<ID3D11Query> stamp = query(D3D11_QUERY_TIMESTAMP);
  Com<ID3D11Query> disjoint = query(D3D11_QUERY_TIMESTAMP_DISJOINT);
  context->Begin(disjoint.get());
  context->End(stamp.get());
  context->End(disjoint.get());
  context->End(event.get());
  std::uint8_t buffer[32] = {};
  EXPECT_EQ(context->GetData(event.get(), buffer, 8, 0), E_INVALIDARG);
  EXPECT_EQ(context->GetData(stamp.get(), buffer, 4, 0), E_INVALIDARG);
  EXPECT_EQ(context->GetData(disjoint.get(), buffer, 8, 0), E_INVALIDARG);
  EXPECT_EQ(context->GetData(stamp.get(), nullptr, 8, 0), E_INVALIDARG);
  EXPECT_EQ(poll(disjoint.get(), buffer, sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT), 0), S_OK);
}

TEST_F(QueryTest, TimestampsIncreaseInsideADisjointQuery) {
  Com<ID3D11Query> disjoint = query(D3D11_QUERY_TIMESTAMP_DISJOINT);
  Com<ID3D11Query> first = query(D3D11_QUERY_TIMESTAMP);
  Com<ID3D11Query> second = query(D3D11_QUERY_TIMESTAMP);
  EXPECT_EQ(disjoint->GetDataSize(), sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT));
  context->Begin(disjoint.get());
  context->End(first.get());
  context->End(second.get());
  context->End(disjoint.get());

  D3D11_QUERY_DATA_TIMESTAMP_DISJOINT d{};
  ASSERT_EQ(poll(disjoint.get(), &d, sizeof d, 0), S_OK);
  EXPECT_GT(d.Frequency, 0u);
  EXPECT_EQ(d.Disjoint, FALSE);
  UINT64 t1 = 0, t2 = 0;
  ASSERT_EQ(poll(first.get(), &t1, sizeof t1, 0), S_OK);
  ASSERT_EQ(poll(second.get(), &t2, sizeof t2, 0), S_OK);
  EXPECT_GE(t2, t1);
  EXPECT_GT(t1, 0u);
}

TEST_F(QueryTest, OcclusionWithoutDrawsCountsNothing) {
  Com<ID3D11Query> q = query(D3D11_QUERY_OCCLUSION);
  EXPECT_EQ(q->GetDataSize(), sizeof(UINT64));
  context->Begin(q.get());
  context->End(q.get());
  UINT64 samples = 99;
  EXPECT_EQ(poll(q.get(), &samples, sizeof samples, 0), S_OK);
  EXPECT_EQ(samples, 0u);
}

// Indirect draws the runtime drops (a buffer made without DRAWINDIRECT_ARGS, a misaligned
// offset, arguments past the end of the buffer) draw nothing: an occlusion query around them
// counts no sample.
TEST_F(QueryTest, DroppedIndirectDrawsCountNothing) {
  const UINT values[8] = {3, 1, 0, 0, 3, 1, 0, 0};
  Com<ID3D11Buffer> plain = makeBuffer(32, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, values);
  Com<ID3D11Buffer> args = makeBuffer(32, D3D11_USAGE_DEFAULT, 0, 0, values, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS);
  Com<ID3D11Query> q = query(D3D11_QUERY_OCCLUSION);
  context->Begin(q.get());
  context->DrawInstancedIndirect(plain.get(), 0);
  context->DrawInstancedIndirect(args.get(), 2);
  context->DrawIndexedInstancedIndirect(args.get(), 16);
  context->DispatchIndirect(plain.get(), 0);
  context->Dispatch(65536, 1, 1);
  context->End(q.get());
  UINT64 samples = 99;
  EXPECT_EQ(poll(q.get(), &samples, sizeof samples, 0), S_OK);
  EXPECT_EQ(samples, 0u);
}

TEST_F(QueryTest, QueriesCanBeReissued) {
  Com<ID3D11Query> q = query(D3D11_QUERY_EVENT);
  BOOL done = FALSE;
  for (int round = 0; round < 3; ++round) {
    context->End(q.get());
    EXPECT_EQ(poll(q.get(), &done, sizeof done, 0), S_OK) << round;
  }
}

}  // namespace
