// Whether two roads of a benchmark make the same device-context calls: each runs once with the
// call log of its device on, and the kinds and argument values of the two logs must agree
// (object identities may differ: a raw road uses objects of its own). A renderer road compared
// against a raw road that leaves out calls the renderer must make measures more than its own work.
#pragma once

#include <d3d11.h>

#include <string>
#include <vector>

#include <d3d11/test_control.h>

namespace bench {

// "" when `host()` and `raw()` made the same calls; else the first difference, in words.
template <class Host, class Raw>
std::string deviceCallDifference(ID3D11Device* device, ID3D11DeviceContext* context, Host&& host, Raw&& raw) {
    auto logOf = [&](auto&& road) {
        d3d11::test::setCallLogEnabled(device, true);
        d3d11::test::clearCallLog(context);
        road();
        std::vector<d3d11::test::CallRecord> calls = d3d11::test::callLog(context);
        d3d11::test::clearCallLog(context);
        d3d11::test::setCallLogEnabled(device, false);
        return calls;
    };
    const std::vector<d3d11::test::CallRecord> hostCalls = logOf(host);
    const std::vector<d3d11::test::CallRecord> rawCalls = logOf(raw);
    for (std::size_t i = 0; i < hostCalls.size() || i < rawCalls.size(); ++i) {
        if (i >= rawCalls.size())
            return "the raw road lacks " + std::string(d3d11::test::callKindName(hostCalls[i].kind)) + " (call " +
                   std::to_string(i) + ")";
        if (i >= hostCalls.size())
            return "the raw road adds " + std::string(d3d11::test::callKindName(rawCalls[i].kind)) + " (call " +
                   std::to_string(i) + ")";
        if (hostCalls[i].kind != rawCalls[i].kind || hostCalls[i].values != rawCalls[i].values ||
            hostCalls[i].objects.size() != rawCalls[i].objects.size())
            return "call " + std::to_string(i) + ": the renderer makes " +
                   d3d11::test::callKindName(hostCalls[i].kind) + ", the raw road " +
                   d3d11::test::callKindName(rawCalls[i].kind) + " (or other arguments)";
    }
    return {};
}

}  // namespace bench
