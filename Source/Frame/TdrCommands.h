// The GPU command ring: one record per submitted GPU operation, each with its own timestamp
// query, so that when the device is removed (a GPU timeout) the operations the GPU had not yet
// finished can be written to the log and to a report file before the process ends.
//
// Everything here runs on the rendering thread; the ring has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <windows.h>

#include <d3d11.h>

#include "ko/tasks.h"

// Kind of a recorded operation. The values are part of the report.
enum class TdrCommandType : std::uint32_t {
    Unknown = 0,
    Draw = 1,
    DrawIndexed = 2,
    DrawIndexedInstanced = 3,
    DrawIndexedInstancedIndirect = 4,
    DrawInstanced = 5,
    DrawInstancedIndirect = 6,
    Dispatch = 7,
    DispatchIndirect = 8,
    EndFrame = 9,
    PushFrameBuffer = 10,
    PopFrameBuffer = 11,
};
inline constexpr std::uint32_t kTdrCommandTypeCount = 12;

// "Draw", "EndFrame", ...; "Unknown" for a value outside the table.
const char* getTdrCommandTypeName(TdrCommandType type);

// One argument of a recorded call: a number, or a pointer printed as an address.
struct TdrCommandArg {
    std::uint8_t isPointer;
    std::int64_t value;
};
inline constexpr TdrCommandArg tdrValue(std::int64_t value) { return {0, value}; }
inline TdrCommandArg tdrPointer(const void* pointer) {
    return {1, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer))};
}
// What an argument slot holds when the call did not fill it.
inline constexpr TdrCommandArg kTdrNoArg = {0, -1};
inline constexpr int kTdrCommandArgCount = 5;

// At most N - 1 characters of `text` (null: none) and the terminator into `out`; the length is
// found with memchr.
template <std::size_t N>
void copyTdrText(char (&out)[N], const char* text) {
    std::size_t length = 0;
    if (text) {
        const void* end = std::memchr(text, 0, N - 1);
        length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : N - 1;
    }
    if (length) std::memcpy(out, text, length);
    out[length] = 0;
}

// Text that a record may show without copying it: it stays in place and unchanged until the ring
// keeps its records' texts (TdrTimestampsBuffer::keepTexts). String literals are; so are a shader's
// key and its effect's technique names, whose owner has the process's ring keep its texts before
// they go.
struct TdrStableText {
    const char* text;
};

// A record's text of at most N - 1 characters: a copy of its own, or a stable text it refers to.
// Read as a C string (a referred text longer than N - 1 characters is copied, cut, on first read).
template <std::size_t N>
class TdrText {
public:
    void copy(const char* text) {
        copyTdrText(own_, text);
        referred_ = nullptr;
    }
    void refer(TdrStableText text) { referred_ = text.text ? text.text : ""; }
    // The text becomes the record's own copy: what it referred to may go from now on.
    void keep() {
        if (!referred_) return;
        copyTdrText(own_, referred_);
        referred_ = nullptr;
    }
    bool refers() const { return referred_ != nullptr; }
    const char* c_str() const {
        if (referred_ && !std::memchr(referred_, 0, N)) {
            copyTdrText(own_, referred_);
            referred_ = nullptr;
        }
        return referred_ ? referred_ : own_;
    }
    operator const char*() const { return c_str(); }

private:
    mutable const char* referred_ = nullptr;
    mutable char own_[N] = {};
};

struct TdrCommand {
    TdrCommandType type = TdrCommandType::Unknown;
    std::uint8_t finished = 0;   // 1 once the record's query is known to be done
    std::uint8_t callStart = 0;  // 1: written just before the Direct3D call; 0: just after it
    ID3D11Query* timestamp = nullptr;  // owned; made with the record and reused at every use
    TdrText<128> name;                 // shader key, frame-buffer target name or "EndFrame"
    TdrText<32> technique;             // effect technique name
    std::int32_t pass = 0;
    TdrCommandArg args[kTdrCommandArgCount] = {kTdrNoArg, kTdrNoArg, kTdrNoArg, kTdrNoArg, kTdrNoArg};
};

// The ring. Pending records are record((head + i) mod capacity) for i in [0, count): the oldest
// at head. It only grows (doubling past the pending count when that exceeds its capacity),
// reuses its records and their queries in ring order, and keeps the pending ones in order
// across a growth.
class TdrTimestampsBuffer {
public:
    // Records a device gets at start-up.
    static constexpr std::uint32_t kDeviceCapacity = 20000;

    TdrTimestampsBuffer() = default;
    // Frees the records only: the queries belong to a device that may be gone by then, so the
    // owner calls reset() while the device is alive.
    ~TdrTimestampsBuffer() = default;
    TdrTimestampsBuffer(const TdrTimestampsBuffer&) = delete;
    TdrTimestampsBuffer& operator=(const TdrTimestampsBuffer&) = delete;

    // Grows to `capacity` records, creating a timestamp query on `device` for each new one. A
    // record whose query cannot be made (or with no device) is never timed: it counts as
    // finished. A smaller or equal capacity changes nothing.
    void resize(std::uint32_t capacity, ID3D11Device* device);
    // Appends one pending record at the tail, growing first when every record is pending, and
    // returns it with its old contents for the caller to overwrite.
    TdrCommand& allocate(ID3D11Device* device);
    // Releases every query and empties the ring (capacity 0, no removal report): what a device
    // shutdown leaves, so that a later device gets fresh queries of its own.
    void reset();
    // Every record copies the stable texts it refers to (TdrStableText): called before such texts
    // go. Nothing to do (and no walk) when no record was written with one since the last call.
    void keepTexts();
    // A record was written with a stable text.
    void noteReferredText() { referring_ = true; }

    // Whether a removal of the ring's device is reported (a removal event is registered). A poll
    // that fails (a removed device answers errors) then keeps its record pending, so that the
    // report still lists it. Without a report nothing would ever read such records: every answer
    // but S_FALSE retires them, and the ring stays bounded on a removed device.
    void setRemovalReported(bool reported) { removalReported_ = reported; }
    bool removalReported() const { return removalReported_; }

    // Retires the oldest pending record (its type becomes Unknown). No effect when none is
    // pending.
    void retireOldest();

    std::uint32_t capacity() const { return capacity_; }
    std::int32_t head() const { return head_; }
    std::int32_t count() const { return count_; }
    // The i-th pending record (0 = the oldest); i must be below count().
    TdrCommand& pending(std::int32_t i) { return records_[index(i)]; }
    const TdrCommand& pending(std::int32_t i) const { return records_[index(i)]; }
    // A record by its slot, 0 .. capacity - 1.
    const TdrCommand& record(std::uint32_t slot) const { return records_[slot]; }

private:
    // head_ and i are both below the capacity: one subtraction instead of a division.
    std::uint32_t index(std::int32_t i) const {
        const std::uint32_t slot = static_cast<std::uint32_t>(head_) + static_cast<std::uint32_t>(i);
        return slot >= capacity_ ? slot - capacity_ : slot;
    }

    std::vector<TdrCommand> records_;  // always capacity_ records
    std::uint32_t capacity_ = 0;
    std::int32_t head_ = 0;
    std::int32_t count_ = 0;
    bool removalReported_ = false;
    bool referring_ = false;  // a record may refer to a stable text
};

// The process's ring: empty until a device exists; freed when the library is unloaded.
extern TdrTimestampsBuffer tdrTimestampsBuffer;

// Appends a record and End()s its query on `context`. `name` and `technique` are copied (cut to
// 127 and 31 characters; null is empty); up to five arguments are copied in order and the
// slots after them hold {0, -1}.
TdrCommand& recordTdrCommand(TdrTimestampsBuffer& ring, TdrCommandType type, const char* name,
                             std::initializer_list<TdrCommandArg> args, const char* technique, int pass,
                             bool callStart, ID3D11Device* device, ID3D11DeviceContext* context);
// The same record with stable texts: the record refers to them instead of copying them (it shows
// the same text, cut the same way).
TdrCommand& recordTdrCommand(TdrTimestampsBuffer& ring, TdrCommandType type, TdrStableText name,
                             std::initializer_list<TdrCommandArg> args, TdrStableText technique, int pass,
                             bool callStart, ID3D11Device* device, ID3D11DeviceContext* context);
// The end-of-frame record: type EndFrame, name "EndFrame", call end, no arguments.
TdrCommand& recordTdrEndFrame(TdrTimestampsBuffer& ring, ID3D11Device* device, ID3D11DeviceContext* context);

// Retires pending records from the oldest while they are marked finished or their query
// (polled without flushing) answers anything but S_FALSE. Stops at the first that is still
// running; a failed poll stops it too when the ring's removal is reported (its records stay for
// the report).
void retireFinishedTdrCommands(TdrTimestampsBuffer& ring, ID3D11DeviceContext* context);

// Once per frame: flushes the context, retires from the oldest as retireFinishedTdrCommands
// does but by the polls alone, then marks finished every later pending record whose query
// answers S_OK, so that the next retire passes them without polling.
void flushTdrCommands(TdrTimestampsBuffer& ring, ID3D11DeviceContext* context);

// The end of the process after a device removal: writes the report, lets the pooled work
// registered below end (work not yet started skips itself, see deviceRemovalEndsProcess), waits
// 200 ms and ends the process through the C runtime's exit with code 1. The exit destroys the
// process's static objects, so no worker may still be running in them.
[[noreturn]] void endProcessAfterDeviceRemoval(const TdrTimestampsBuffer& ring);

// When `deviceRemovedEvent` is signalled, endProcessAfterDeviceRemoval (never returns). With no
// event, or not signalled, nothing happens. Inline: it runs before and after every draw.
inline void checkDeviceRemoved(const TdrTimestampsBuffer& ring, HANDLE deviceRemovedEvent) {
    if (deviceRemovedEvent && WaitForSingleObject(deviceRemovedEvent, 0) == WAIT_OBJECT_0)
        endProcessAfterDeviceRemoval(ring);
}

// Pooled tasks that hold `barrier` (texture loads) end before the removal check ends the
// process. A manager registers its barrier while it exists.
void registerWorkEndedBeforeRemovalExit(const ko::BarrierPtr& barrier);
void unregisterWorkEndedBeforeRemovalExit(const ko::BarrierPtr& barrier);
// True once the removal check is ending the process: long pooled work returns at once.
bool deviceRemovalEndsProcess();

// Logs the pending records and writes them to "<write dir>Logs/TDR-<version>-<date>-<time>.log";
// a second report within the same second gets "-1", "-2", ... before ".log" (no report is
// overwritten).
void writeTdrReport(const TdrTimestampsBuffer& ring);
