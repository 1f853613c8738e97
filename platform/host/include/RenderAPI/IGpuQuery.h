// The renderer's GPU query object as the host drives it.
#pragma once

namespace render {

// Slot order: 0 destructor, then the operations in declaration order.
class IGpuQuery {
public:
    /* 0 */ virtual ~IGpuQuery() = default;
    /* 1 */ virtual void enable(bool on) = 0;
    /* 2 */ virtual int valueA() = 0;
    /* 3 */ virtual void actionB() = 0;
    /* 4 */ virtual int capabilityValue() = 0;  // getCapability(CAP_GPU_QUERY_VALUE)
    /* 5 */ virtual int valueC() = 0;
    /* 6 */ virtual bool capabilityFlag() = 0;  // getCapability(CAP_GPU_QUERY_FLAG)
    /* 7 */ virtual void beginFrame() = 0;
    /* 8 */ virtual void endFrame() = 0;
    /* 9 */ virtual float valueD() = 0;
};

}  // namespace render
