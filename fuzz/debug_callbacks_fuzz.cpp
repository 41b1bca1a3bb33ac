// The debug client's call-back service (program 1692) as the network can
// call it: the first byte says whether the caller is one the service takes
// breakpoint hits from (the agent's host, here loopback; bit 7) and picks
// the procedure (its low bits); the rest is the argument as it travels.
// The service runs over a connection whose target has a call-back at each
// of the 64 breakpoint ids.
//
// A hit from a caller the service takes them from reaches the call-back of
// its id, with what the argument says, once; a hit from any other caller,
// or for an id past the table, reaches none; a hit gets no reply (the
// agent waits for none), the other calls one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "debugclient/debug_target.h"
#include "debugclient/rpc_target.h"
#include "fuzz/debug_operations.h"
#include "fuzz/fake_client.h"
#include "fuzz/harness.h"
#include "fuzz/rpc_driver.h"

namespace {

using Hit = fuzz::Breakpoint_hit;
std::vector<Hit>& hits = fuzz::recorded_hits;
constexpr auto on_breakpoint = fuzz::record_hit;

std::unique_ptr<fuzz::Rpc_driver> driver;
dbglink::DebugConnection* connection = nullptr;
int loopback_peer = -1;  // a socket whose peer is on loopback

// The agent's answers while the target is made: its context's handle,
// then each breakpoint's id, in order.
CLIENT* agent_client(int fd)
{
    static uint32_t next_id = 0;
    return fuzz::Fake_client::make(
        [](rpcproc_t proc, const std::vector<uint8_t>&, std::vector<uint8_t>& result) {
            // A status and one word (the id), or the handle alone.
            std::vector<uint32_t> words{7};
            if (proc == dbglink::proc_set_breakpoint)
                words = {0, 1, next_id++};
            for (uint32_t w : words)
                for (int s = 24; s >= 0; s -= 8)
                    result.push_back(uint8_t(w >> s));
            return RPC_SUCCESS;
        },
        fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("debug_callbacks");
    // A client on loopback stands for one on this host; its other end is
    // kept, or the connection would go.
    loopback_peer = fuzz::loopback_pair().client;
    connection = new dbglink::DebugConnection;
    connection->open = true;
    connection->kind = dbglink::kind_ethernet;
    connection->rpc_client = agent_client(loopback_peer);
    auto target = dbglink::make_rpc_target_without_callbacks(connection);
    if (!target)
        fuzz::fail("the target was not made");
    for (int i = 0; i < UDBG_MAX_BREAKPOINTS; ++i) {
        udbg_breakpoint bp{};
        bp.callback = on_breakpoint;
        target->SetBreakpoint(&bp);
        if (bp.id != i)
            fuzz::fail("breakpoint %d got id %u", i, bp.id);
    }
    connection->target = std::move(target);
    dbglink::set_current_connection(connection);
    driver = std::make_unique<fuzz::Rpc_driver>(1692, 1, dbglink::callback_dispatcher());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool allowed = data[0] & 0x80;
    const uint32_t proc = data[0] & 3;
    // Who may call back: the agent's host (a client on loopback stands
    // for this host), or nobody.
    CLIENT* who = agent_client(allowed ? loopback_peer : -1);
    dbglink::allow_callers_of(who);
    clnt_destroy(who);
    hits.clear();
    const auto replies = driver->call(proc, data + 1, size - 1);
    auto word = [&](size_t i) {
        const uint8_t* p = data + 1 + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const bool decodes = size - 1 >= 16;
    const Hit sent{uint16_t(decodes ? word(0) : 0), uint8_t(decodes ? word(1) : 0),
                   uint8_t(decodes ? word(2) : 0), decodes ? word(3) : 0};
    const bool hit = proc == 1 && decodes;
    if (replies.size() != (hit ? 0u : 1u))
        fuzz::fail("procedure %u got %zu replies", proc, replies.size());
    const bool delivered = hit && allowed && sent.id < UDBG_MAX_BREAKPOINTS;
    if (hits.size() != (delivered ? 1u : 0u))
        fuzz::fail("a hit %s the call-back %zu times",
                   allowed ? "from the agent's host reached" : "from elsewhere reached", hits.size());
    if (delivered && !(hits[0] == sent))
        fuzz::fail("the call-back got id %u engine %u context %u data %08X, the hit said %u %u %u %08X",
                   hits[0].id, hits[0].uEng, hits[0].ctx, hits[0].usrData, sent.id, sent.uEng, sent.ctx,
                   sent.usrData);
    return 0;
}
