// The agent's ONC RPC front end: program 1691 version 1 over TCP on the
// addresses asked for (loopback unless told otherwise), registered with the
// local rpcbind, and program-1692 call-backs to the host named in the open
// request.
#pragma once

#include <rpc/rpc.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"
#include "remote/protocol/rpc_server.h"

namespace dbgagent {

struct RpcOptions {
    // Procedures the agent takes in but never answers (a stalled board).
    std::set<unsigned> no_answer;
    // Procedures the agent refuses (status 0x8100).
    std::set<unsigned> refuse;
    // Numeric addresses to serve on; none: 127.0.0.1.
    std::vector<std::string> listen;
    // A connection that sends nothing for the idle time-out is closed; the
    // one that opened the debug context is given the session time-out.
    remote::Timeouts timeouts;
};

// Registers program 1691 and serves it until stop_rpc_agent(); then
// unregisters. Calls ready() once registered. false, with a message, when
// the service could not be set up.
bool run_rpc_agent(AgentCore& core, const RpcOptions& options, const std::function<void()>& ready);
// Ends run_rpc_agent; safe in a signal handler.
void stop_rpc_agent();

// The dispatcher of program 1691 serving the core with the options, for a
// transport made elsewhere (the fuzz harness drives it in-process).
using Rpc_dispatch = void (*)(struct svc_req*, SVCXPRT*);
Rpc_dispatch rpc_dispatcher(AgentCore& core, const RpcOptions& options);

}  // namespace dbgagent
