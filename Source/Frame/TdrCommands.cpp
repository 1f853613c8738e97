#include "Frame/TdrCommands.h"

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Common/Log.h"
#include "ko/app.h"
#include "ko/utf.h"
#include "ko/vfs.h"

TdrTimestampsBuffer tdrTimestampsBuffer;

namespace {

constexpr const char* kTypeNames[kTdrCommandTypeCount] = {
    "Unknown",       "Draw",     "DrawIndexed",      "DrawIndexedInstanced", "DrawIndexedInstancedIndirect",
    "DrawInstanced", "DrawInstancedIndirect", "Dispatch", "DispatchIndirect", "EndFrame",
    "PushFrameBuffer", "PopFrameBuffer",
};

enum class Poll { Running, Done, Failed };

// Polls without flushing: the ring is read after every draw and must never force a submit.
// A record without a query is never timed and counts as done.
Poll poll(const TdrCommand& command, ID3D11DeviceContext* context) {
    if (!command.timestamp) return Poll::Done;
    if (!context) return Poll::Running;
    const HRESULT hr = context->GetData(command.timestamp, nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_FALSE) return Poll::Running;
    return FAILED(hr) ? Poll::Failed : Poll::Done;
}

// Whether the oldest pending record may retire on this poll's answer.
bool retires(const TdrTimestampsBuffer& ring, Poll answer) {
    return answer == Poll::Done || (answer == Poll::Failed && !ring.removalReported());
}

// "%d t:%s(%c %c) args:%s sh:'%s' tech:'%s' pass:%d" for the i-th pending record.
void formatRecordLine(char* line, std::size_t size, int i, const TdrCommand& command) {
    char args[512];
    std::size_t used = 0;
    args[0] = 0;
    for (const TdrCommandArg& arg : command.args) {
        // The Windows C runtime prints %p as 16 upper-case hex digits without a prefix: write
        // that form here so the report reads the same everywhere.
        const int n = arg.isPointer
                          ? formatToBuffer(args + used, sizeof(args) - used, "0x%016llX ",
                                           static_cast<unsigned long long>(arg.value))
                          : formatToBuffer(args + used, sizeof(args) - used, "%lld ", static_cast<long long>(arg.value));
        if (n < 0) break;
        used += static_cast<std::size_t>(n);
    }
    formatToBuffer(line, size, "%d t:%s(%c %c) args:%s sh:'%s' tech:'%s' pass:%d", i,
                   getTdrCommandTypeName(command.type), command.callStart ? 's' : 'e', command.finished ? 'F' : 'p',
                   args, command.name.c_str(), command.technique.c_str(), command.pass);
}

}  // namespace

const char* getTdrCommandTypeName(TdrCommandType type) {
    const auto value = static_cast<std::uint32_t>(type);
    return value < kTdrCommandTypeCount ? kTypeNames[value] : kTypeNames[0];
}

// ---- the ring -----------------------------------------------------------------------------------

void TdrTimestampsBuffer::resize(std::uint32_t capacity, ID3D11Device* device) {
    if (capacity <= capacity_) return;
    const std::uint32_t oldCapacity = capacity_;
    records_.resize(capacity);
    capacity_ = capacity;

    std::uint32_t failed = 0;
    HRESULT firstFailure = S_OK;
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_TIMESTAMP, 0};
    for (std::uint32_t slot = oldCapacity; slot < capacity; ++slot) {
        TdrCommand& command = records_[slot];
        command.timestamp = nullptr;
        const HRESULT hr = device ? device->CreateQuery(&desc, &command.timestamp) : E_POINTER;
        if (FAILED(hr) || !command.timestamp) {
            command.timestamp = nullptr;
            if (!failed++) firstFailure = FAILED(hr) ? hr : E_FAIL;
        }
    }
    if (failed) {
        logMessage(kLogChannel, kLogFailure,
                   "TdrTimestampsBuffer: no timestamp query for %u of %u new records (%s); they are not timed",
                   failed, capacity - oldCapacity, device ? getHResultName(firstFailure) : "no device");
    }
}

TdrCommand& TdrTimestampsBuffer::allocate(ID3D11Device* device) {
    const std::int32_t pendingBefore = count_;
    count_ = pendingBefore + 1;
    if (static_cast<std::uint32_t>(count_) > capacity_) {
        // Every record is pending (or there is none yet): grow past the pending count.
        const std::uint32_t oldCapacity = capacity_;
        const std::int32_t last =
            oldCapacity ? static_cast<std::int32_t>((pendingBefore - 1 + head_) % static_cast<std::int64_t>(oldCapacity))
                        : -1;
        const std::uint32_t grown = 2u * static_cast<std::uint32_t>(count_);
        logMessage(kLogChannel, kLogWarning, "resizing of timestamps buffer (%d)", static_cast<int>(grown));
        resize(grown, device);
        if (last >= 0 && last < head_) {
            // The pending records wrapped around the old end: move the wrapped part (slots
            // 0..last) behind the old end so they run on from head without a break; the fresh
            // records with their new queries take the low slots.
            std::swap_ranges(records_.begin(), records_.begin() + last + 1, records_.begin() + oldCapacity);
        }
    }
    return records_[index(count_ - 1)];
}

void TdrTimestampsBuffer::retireOldest() {
    if (count_ <= 0) return;
    records_[static_cast<std::uint32_t>(head_)].type = TdrCommandType::Unknown;
    --count_;
    if (static_cast<std::uint32_t>(++head_) >= capacity_) head_ = 0;
}

void TdrTimestampsBuffer::reset() {
    for (TdrCommand& command : records_) {
        if (command.timestamp) command.timestamp->Release();
    }
    records_.clear();
    records_.shrink_to_fit();
    capacity_ = 0;
    head_ = 0;
    count_ = 0;
    removalReported_ = false;
    referring_ = false;
}

void TdrTimestampsBuffer::keepTexts() {
    if (!referring_) return;
    for (TdrCommand& command : records_) {
        command.name.keep();
        command.technique.keep();
    }
    referring_ = false;
}

// ---- ring operations ------------------------------------------------------------------------------

namespace {

// What both forms of recordTdrCommand write besides the texts.
void fillRecord(TdrCommand& command, TdrCommandType type, std::initializer_list<TdrCommandArg> args, int pass,
                bool callStart, ID3D11DeviceContext* context) {
    command.callStart = callStart ? 1 : 0;
    command.pass = pass;
    command.type = type;
    // A reused record still holds an older call's arguments: clear the slots this call leaves.
    int slot = 0;
    for (const TdrCommandArg& arg : args) {
        if (slot == kTdrCommandArgCount) break;
        command.args[slot++] = arg;
    }
    for (; slot < kTdrCommandArgCount; ++slot) command.args[slot] = kTdrNoArg;
    if (command.timestamp && context) {
        command.finished = 0;
        context->End(command.timestamp);
    } else {
        command.finished = 1;  // not timed: nothing to wait for
    }
}

}  // namespace

TdrCommand& recordTdrCommand(TdrTimestampsBuffer& ring, TdrCommandType type, const char* name,
                             std::initializer_list<TdrCommandArg> args, const char* technique, int pass,
                             bool callStart, ID3D11Device* device, ID3D11DeviceContext* context) {
    TdrCommand& command = ring.allocate(device);
    command.name.copy(name);
    command.technique.copy(technique);
    fillRecord(command, type, args, pass, callStart, context);
    return command;
}

TdrCommand& recordTdrCommand(TdrTimestampsBuffer& ring, TdrCommandType type, TdrStableText name,
                             std::initializer_list<TdrCommandArg> args, TdrStableText technique, int pass,
                             bool callStart, ID3D11Device* device, ID3D11DeviceContext* context) {
    TdrCommand& command = ring.allocate(device);
    command.name.refer(name);
    command.technique.refer(technique);
    ring.noteReferredText();
    fillRecord(command, type, args, pass, callStart, context);
    return command;
}

TdrCommand& recordTdrEndFrame(TdrTimestampsBuffer& ring, ID3D11Device* device, ID3D11DeviceContext* context) {
    return recordTdrCommand(ring, TdrCommandType::EndFrame, TdrStableText{"EndFrame"}, {}, TdrStableText{""}, 0, false,
                            device, context);
}

void retireFinishedTdrCommands(TdrTimestampsBuffer& ring, ID3D11DeviceContext* context) {
    const std::int32_t pending = ring.count();
    for (std::int32_t i = 0; i < pending; ++i) {
        const TdrCommand& oldest = ring.pending(0);
        if (!oldest.finished && !retires(ring, poll(oldest, context))) break;
        ring.retireOldest();
    }
}

void flushTdrCommands(TdrTimestampsBuffer& ring, ID3D11DeviceContext* context) {
    if (context) context->Flush();
    const std::int32_t pending = ring.count();
    for (std::int32_t i = 0; i < pending; ++i) {
        if (!retires(ring, poll(ring.pending(0), context))) break;
        ring.retireOldest();
    }
    // The oldest left is the one the GPU has not passed yet; later ones may have completed out
    // of order.
    const std::int32_t left = ring.count();
    for (std::int32_t k = 1; k < left; ++k) {
        TdrCommand& command = ring.pending(k);
        if (!command.finished && poll(command, context) == Poll::Done) command.finished = 1;
    }
}

namespace {

// The barriers of the managers alive now, not owned (a manager unregisters before its barrier
// goes). Plain storage only: nothing here is allocated or destroyed, so it outlives every manager
// whatever the order of teardown, and leaves nothing behind when the library is unloaded.
constexpr std::size_t kMaxWorkBarriers = 16;
struct WorkBeforeExit {
    std::mutex mutex;
    ko::SharedGroupBarrier* barriers[kMaxWorkBarriers] = {};
    std::size_t count = 0;
    std::atomic<bool> ending{false};
};
WorkBeforeExit g_workBeforeExit;

}  // namespace

void registerWorkEndedBeforeRemovalExit(const ko::BarrierPtr& barrier) {
    if (!barrier) return;
    std::lock_guard<std::mutex> lock(g_workBeforeExit.mutex);
    if (g_workBeforeExit.count == kMaxWorkBarriers) {
        logMessage(kLogChannel, kLogFailure,
                   "more than %d texture managers at once: the loads of this one are not waited for at device removal",
                   int(kMaxWorkBarriers));
        return;
    }
    g_workBeforeExit.barriers[g_workBeforeExit.count++] = barrier.get();
}

void unregisterWorkEndedBeforeRemovalExit(const ko::BarrierPtr& barrier) {
    std::lock_guard<std::mutex> lock(g_workBeforeExit.mutex);
    for (std::size_t i = 0; i < g_workBeforeExit.count; ++i) {
        if (g_workBeforeExit.barriers[i] == barrier.get()) {
            g_workBeforeExit.barriers[i] = g_workBeforeExit.barriers[--g_workBeforeExit.count];
            g_workBeforeExit.barriers[g_workBeforeExit.count] = nullptr;
            return;
        }
    }
}

bool deviceRemovalEndsProcess() { return g_workBeforeExit.ending.load(std::memory_order_acquire); }

void endProcessAfterDeviceRemoval(const TdrTimestampsBuffer& ring) {
    writeTdrReport(ring);
    // Workers still decoding into a load request would outlive the request pool (and the other
    // static objects) that the exit destroys: queued loads skip their work from here on, and the
    // running ones are waited for.
    // The lock is held while waiting, so no manager (nor its barrier) goes meanwhile; a manager
    // being destroyed waits for its own loads first and then for this lock.
    g_workBeforeExit.ending.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(g_workBeforeExit.mutex);
        for (std::size_t i = 0; i < g_workBeforeExit.count; ++i) ko::wait_for_barrier(g_workBeforeExit.barriers[i]);
    }
    Sleep(200);
    std::exit(1);
}

void writeTdrReport(const TdrTimestampsBuffer& ring) {
    const std::int32_t pending = ring.count();
    const TdrCommand* oldest = ring.capacity() ? &ring.record(static_cast<std::uint32_t>(ring.head()) % ring.capacity())
                                               : nullptr;
    logMessage(kLogChannel, kLogFailure, "TDR!!! queue size:%d, type:%s, call start:%s", pending,
               getTdrCommandTypeName(oldest ? oldest->type : TdrCommandType::Unknown),
               oldest && oldest->callStart ? "true" : "false");

    char line[1024];
    for (std::int32_t i = 0; i < pending; ++i) {
        formatRecordLine(line, sizeof(line), i, ring.pending(i));
        logMessage(kLogChannel, kLogFailure, "%s", line);
    }

    // The version becomes part of a file name: keep separators out of it.
    char version[128];
    copyTdrText(version, KO_get_app_version());
    for (char& c : version) {
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    const char* writeDir = VFS_get_writedir();
    if (!writeDir) writeDir = "";
    char directory[512];
    if (formatToBuffer(directory, sizeof(directory), "%sLogs", writeDir) >= 0) VFS_mkdir(directory);

    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char stem[512];
    const int stemLength = formatToBuffer(stem, sizeof(stem), "%sLogs/TDR-%s-%04d%02d%02d-%02d%02d%02d", writeDir,
                                          version, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    // The first report of a second takes the plain name; a later one in the same second gets a
    // numbered suffix. The file is only ever created ("x"), so an earlier report is never
    // overwritten.
    constexpr int kMaxReportsPerSecond = 1000;
    char path[512];
    FILE* file = nullptr;
    for (int n = 0; stemLength >= 0 && n < kMaxReportsPerSecond; ++n) {
        const int pathLength = n == 0 ? formatToBuffer(path, sizeof(path), "%s.log", stem)
                                      : formatToBuffer(path, sizeof(path), "%s-%d.log", stem, n);
        if (pathLength < 0 || pathLength >= static_cast<int>(sizeof(path))) break;
        const ko::basic_string<wchar_t> widePath = ko::iconv_utf8_to_wchar(path);
        file = _wfopen(widePath.c_str(), L"wx");
        if (file || errno != EEXIST) break;
    }
    if (stemLength < 0 || stemLength + 4 >= static_cast<int>(sizeof(path))) {
        logMessage(kLogChannel, kLogFailure, "TDR report: the file name under \"%s\" is too long, no file written",
                   writeDir);
        return;
    }
    if (!file) {
        logMessage(kLogChannel, kLogFailure, "TDR report: cannot open \"%s\" for writing", path);
        return;
    }
    for (std::int32_t i = 0; i < pending; ++i) {
        formatRecordLine(line, sizeof(line), i, ring.pending(i));
        std::fputs(line, file);
        std::fputc('\n', file);
    }
    std::fclose(file);
}
