// The call log and the test controls that read it.
#include "call_log.h"

#include "context.h"
#include "control_state.h"
#include "query.h"

namespace d3d11 {

bool CallLog::enabled() { return control().callLogEnabled.load(std::memory_order_relaxed); }

test::CallRecord* CallLog::begin(test::CallKind kind, bool countedElsewhere) {
  ++counts_[std::size_t(kind)];
  if (!countedElsewhere) control().totalCalls[std::size_t(kind)].fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t sequence = sequence_++;
  if (!enabled()) return nullptr;
  calls_.push_back(test::CallRecord{kind, sequence, {}, {}});
  return &calls_.back();
}

test::DrawRecord& CallLog::beginDraw(test::CallKind kind) {
  draws_.emplace_back();
  test::DrawRecord& d = draws_.back();
  d.kind = kind;
  d.sequence = sequence_ - 1;  // the call begun just before
  return d;
}

void CallLog::clear() {
  calls_.clear();
  draws_.clear();
  for (auto& c : counts_) c = 0;
}

namespace {
ImmediateContext* contextOf(ID3D11DeviceContext* context) {
  return context ? dynamic_cast<ImmediateContext*>(context) : nullptr;
}
}  // namespace

namespace test {

void setCallLogEnabled(bool enabled) { control().callLogEnabled.store(enabled, std::memory_order_relaxed); }
bool callLogEnabled() { return CallLog::enabled(); }

std::vector<CallRecord> callLog(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->log().calls() : std::vector<CallRecord>{};
}

std::vector<DrawRecord> draws(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->log().draws() : std::vector<DrawRecord>{};
}

std::size_t callCount(ID3D11DeviceContext* context, CallKind kind) {
  ImmediateContext* c = contextOf(context);
  return c && kind < CallKind::Count ? std::size_t(c->log().count(kind)) : 0;
}

void clearCallLog(ID3D11DeviceContext* context) {
  if (ImmediateContext* c = contextOf(context)) c->log().clear();
}

PipelineSnapshot currentPipeline(ID3D11DeviceContext* context) {
  PipelineSnapshot snapshot;
  if (ImmediateContext* c = contextOf(context)) c->snapshot(snapshot);
  return snapshot;
}

std::uint64_t flushCount(ID3D11DeviceContext* context) {
  ImmediateContext* c = contextOf(context);
  return c ? c->flushCount() : 0;
}

bool lastGetDataWasDoNotFlush(ID3D11Asynchronous* query) {
  QueryCore* core = query ? queryCore(query) : nullptr;
  return core != nullptr && core->lastGetDataDoNotFlush;
}

}  // namespace test
}  // namespace d3d11
