// The agent's ONC RPC front end: program 1691 version 1 over TCP,
// registered with the local rpcbind, and program-1692 call-backs to the
// host named in the open request.
#pragma once

#include <atomic>
#include <set>

#include "debugclient/agent/agent_core.h"

namespace dbgagent {

struct RpcOptions {
    // Procedures the agent takes in but never answers (a stalled board).
    std::set<unsigned> no_answer;
    // Procedures the agent refuses (status 0x8100).
    std::set<unsigned> refuse;
};

// Registers program 1691 and serves it until *stop becomes true; then
// unregisters. Calls ready() once registered. false when the service could
// not be set up.
bool run_rpc_agent(AgentCore& core, const RpcOptions& options, const std::atomic<bool>* stop,
                   const std::function<void()>& ready);

}  // namespace dbgagent
