// The context's call log: every context call is counted; with logging on it is also recorded
// with its arguments, and draws/dispatches with a snapshot of the bound pipeline. With logging
// off nothing is recorded and nothing is allocated. The log holds at most the capacity the
// controls set (test::setCallLogCapacity) of calls and of draws; past it the oldest go first,
// so a long run never grows without limit. Draws recorded while no binding changed share one
// snapshot.
//
// Record layout (test::CallRecord): `objects` are the interface arguments in order, arrays
// expanded with their null entries; `values` are the other arguments in order, arrays expanded
// where they stand (a null array adds nothing), floats as their bits, a box as a presence flag
// then its six fields (zeros when null), a viewport as its six floats, a rect as its four
// fields. Indirect draws log the argument buffer and its offset; their draw records
// carry the arguments read from the buffer. A draw or dispatch the runtime drops (an indirect
// buffer without D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, a misaligned or out-of-range offset, a
// thread-group count above 65535) is logged but leaves no draw record. Get* calls are logged without
// arguments, as OtherGet except HSGetShader, DSGetShader and OMGetRenderTargets (NumViews).
// test::callCount counts every call since the last clearCallLog, logged or not; sequence
// numbers run from the context's creation and are never reset.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <d3d11/test_control.h>

namespace d3d11 {

class CallLog {
 public:
  // Each live log's totals count towards the module-wide ones (test::totalCalls); a log that goes
  // adds its totals to them.
  CallLog();
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Logging follows the device's own setting when a test gave it one, else the process-wide one.
  bool enabled() const;
  // -1: follow the process-wide setting; 0: off; 1: on.
  void setOwnSetting(int setting) { own_.store(std::int8_t(setting), std::memory_order_relaxed); }

  // Counts a call of `kind` (also in the module-wide totals unless `countedElsewhere`, for the
  // calls that go through scriptedResult) and gives its sequence number. Returns the record to
  // fill with the arguments when logging is on, nullptr when it is off.
  test::CallRecord* begin(test::CallKind kind, bool countedElsewhere = false);
  // The draw record for the call just begun (logging on only).
  test::DrawRecord& beginDraw(test::CallKind kind);
  // Whether a call since the last draw record may have changed a binding (every call that is
  // not a draw, a byte operation, a query call or a getter counts as one).
  bool bindingsChanged() const { return bindingsChanged_; }
  void bindingsRecorded() { bindingsChanged_ = false; }
  void noteBindingsChanged() { bindingsChanged_ = true; }

  static void object(test::CallRecord* r, const void* p) {
    if (r) r->objects.push_back(p);
  }
  static void value(test::CallRecord* r, std::uint64_t v) {
    if (r) r->values.push_back(v);
  }
  static void value(test::CallRecord* r, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    value(r, std::uint64_t(bits));
  }
  template <class T>
  static void objects(test::CallRecord* r, T* const* array, unsigned count) {
    if (r == nullptr) return;
    for (unsigned i = 0; i < count; ++i) r->objects.push_back(array ? static_cast<const void*>(array[i]) : nullptr);
  }
  // Whether records keep the bytes of uploads (test::setCallLogKeepsData).
  static bool keepsData();
  static void data(test::CallRecord* r, const std::uint8_t* bytes, std::size_t count) {
    if (r) r->data.insert(r->data.end(), bytes, bytes + count);
  }
  static void values(test::CallRecord* r, const unsigned* array, unsigned count) {
    if (r == nullptr) return;
    for (unsigned i = 0; i < count; ++i) r->values.push_back(array ? array[i] : 0u);
  }

  std::vector<test::CallRecord> calls() const { return {calls_.begin(), calls_.end()}; }
  std::vector<test::DrawRecord> draws() const { return {draws_.begin(), draws_.end()}; }
  std::uint64_t count(test::CallKind kind) const { return counts_[std::size_t(kind)]; }
  void clear();

  // The calls of `kind` counted by live logs since the last resetLiveTotals (module-wide).
  static std::uint64_t liveTotal(test::CallKind kind);
  static void resetLiveTotals();

 private:
  std::deque<test::CallRecord> calls_;
  std::deque<test::DrawRecord> draws_;
  std::uint64_t counts_[std::size_t(test::CallKind::Count)] = {};
  // This log's share of the module-wide totals. Only the context's thread writes them (a load
  // and a store, no locked add); the totals' readers load them from any thread.
  std::atomic<std::uint64_t> totals_[std::size_t(test::CallKind::Count)] = {};
  std::uint64_t sequence_ = 0;
  bool bindingsChanged_ = true;
  std::atomic<std::int8_t> own_{-1};
};

}  // namespace d3d11
