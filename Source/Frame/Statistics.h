// Counters of what the renderer does: draws, switches, locks and copies per frame, and the
// number and bytes of the live textures and buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "RenderAPI/IStatistics.h"

namespace RenderAux {

class Statistics : public render::IStatistics {
public:
    static constexpr int kMaxModules = 64;
    static constexpr int kCounterCount = render::STATISTICS_COUNTER_COUNT;
    static constexpr std::size_t kMaxNameLength = 128;

    // One named set of counters. Every counter changes only atomically: texture loads on pool
    // threads update the texture counters while the rendering thread updates the others.
    class Module : public render::IModuleStatistics {
    public:
        Module() = default;
        ~Module() override = default;
        Module(const Module&) = delete;
        Module& operator=(const Module&) = delete;

        // Adds `value` to `counter`. A memory counter also counts the object once and adds to
        // its totals (TEXTURES_MEMORY: N_TEXTURES_MEMORY and TOTAL_MEMORY; a buffer memory
        // counter: its N_ counter, TOTAL_BUFFERS_MEMORY and TOTAL_MEMORY). Each change is its own
        // atomic add, so a reader may see the memory changed before its count. An id outside
        // 0..32 is logged and ignored.
        void add(int counter, std::int64_t value);
        // The mirror of add: the same counters, with -value and -1.
        void subtract(int counter, std::int64_t value);
        // One draw's counts: POLYGON_COUNT + polygons, SHADER_SWITCH_COUNT and BATCH_COUNT +1.
        // Only draws and dispatches change these three counters, on the rendering thread alone,
        // so each is read and written back without a locked add; readers on other threads still
        // see whole values.
        void countDraw(std::int64_t polygons) {
            bump(render::POLYGON_COUNT, polygons);
            bump(render::SHADER_SWITCH_COUNT, 1);
            bump(render::BATCH_COUNT, 1);
        }
        // One dispatch's count: BATCH_COUNT +1, as countDraw.
        void countDispatch() { bump(render::BATCH_COUNT, 1); }
        // The counter's value; 0 for an id outside 0..32.
        std::int64_t getValue(int counter) const override;

        // Zeroes the per-frame counters (0-17 and RESOLVE_SUBRESOURCE); the live-object
        // counters 18-31 keep their values.
        void resetFrameCounters();

        // The name, cut to 128 characters.
        void setName(const char* name);
        const char* getName() const { return name_.text; }

    private:
        void change(int counter, std::int64_t value, std::int64_t count);
        // A counter only one thread changes: its value plus `value`, written back.
        void bump(int counter, std::int64_t value) {
            counters_[counter].store(counters_[counter].load(std::memory_order_relaxed) + value,
                                     std::memory_order_relaxed);
        }

        struct Name {
            std::uint64_t length = 0;
            char text[kMaxNameLength + 1] = {};
        };
        Name name_;
        std::atomic<std::int64_t> counters_[kCounterCount] = {};
    };

    // Module 0 is "TOTAL" and the only module in use: every update and every read goes to it.
    Statistics();
    ~Statistics() override = default;
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    // One update of the module "TOTAL".
    void add(int counter, std::int64_t value) { modules_[0].add(counter, value); }
    void subtract(int counter, std::int64_t value) { modules_[0].subtract(counter, value); }
    // A draw's or a dispatch's counts on "TOTAL", from the rendering thread (Module::countDraw).
    void countDraw(std::int64_t polygons) { modules_[0].countDraw(polygons); }
    void countDispatch() { modules_[0].countDispatch(); }
    // A counter of "TOTAL".
    std::int64_t getValue(int counter) const { return modules_[0].getValue(counter); }

    // Zeroes the per-frame counters of every module in use; once per frame, at its start.
    void resetFrameCounters();

    // render::IStatistics: the names of the modules in use, in order.
    ko::vector<ko::basic_string<char>> getModuleNames() const override;
    // render::IStatistics: "TOTAL" whatever the name (null and unknown names included).
    render::IModuleStatistics* getModule(const char* name) const override;

    std::uint32_t moduleCount() const { return moduleCount_; }
    Module& total() { return modules_[0]; }
    const Module& total() const { return modules_[0]; }

private:
    Module modules_[kMaxModules];
    std::uint32_t moduleCount_ = 0;
};

}  // namespace RenderAux
