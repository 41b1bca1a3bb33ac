// The board agent's ONC RPC procedures (program 1691) as a peer on the
// network can call them: the first byte picks the procedure (its low six
// bits) and whether the argument starts with the open debug context's
// handle (bit 6, so that the procedures get past the handle check); the
// rest is the argument as it travels. Every input meets a fresh agent with
// an open context.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "debugclient/agent/agent_rpc.h"
#include "driver/agent/agent_core.h"
#include "fuzz/rpc_driver.h"

namespace {

dbgagent::RpcOptions options;
std::unique_ptr<fuzz::Rpc_driver> driver;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("agent_rpc");
    static dbgagent::AgentCore first;
    driver = std::make_unique<fuzz::Rpc_driver>(1691, 1, dbgagent::rpc_dispatcher(first, options));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    dbgagent::AgentCore core;
    const int32_t handle = core.init_lib(dbgagent::origin_rpc, "fuzz", {}, {});
    dbgagent::rpc_dispatcher(core, options);
    std::vector<uint8_t> arg(data + 1, data + size);
    if (data[0] & 0x40 && arg.size() >= 4)
        for (int i = 0; i < 4; ++i)
            arg[size_t(i)] = uint8_t(uint32_t(handle) >> (24 - 8 * i));
    driver->call(data[0] & 0x3F, arg.data(), arg.size());
    // Whatever the call left, the fill of the free control-store regions
    // stays inside the store (the sanitizers see a write past it).
    core.update_free_ustore(0x3F);
    return 0;
}
