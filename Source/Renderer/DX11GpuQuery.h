#pragma once

#include "RenderAPI/IGpuQuery.h"

namespace RenderAPI {

// The GPU query the host drives. No GPU timing is measured: every value is a fixed answer.
class DX11GpuQuery final : public render::IGpuQuery {
public:
    ~DX11GpuQuery() override = default;

    void enable(bool) override {}
    int valueA() override { return 0; }
    void actionB() override {}
    int capabilityValue() override { return 0; }
    int valueC() override { return 1; }
    bool capabilityFlag() override { return false; }
    void beginFrame() override {}
    void endFrame() override {}
    float valueD() override { return 0.0f; }
};

}  // namespace RenderAPI
