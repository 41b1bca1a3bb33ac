// The ONC RPC transport's knobs that tests and hosts may set, and its
// parts a harness drives in-process.
#pragma once

#include <rpc/rpc.h>

#include <memory>

#include "debugclient/debug_target.h"

namespace dbglink {

// Time-out of every call of program 1691, in seconds (15 unless set).
void rpc_set_call_timeout(int seconds);

// A target over the connection's client alone: no call-back service is
// started for it, nor its thread (for a harness that plays the agent's
// answers in-process). Null when the agent's context did not open.
std::unique_ptr<DebugTarget> make_rpc_target_without_callbacks(DebugConnection* conn);

// The call-back service's dispatcher (program 1692), and the callers it
// takes breakpoint hits from: the agent the client reaches, and this
// host's addresses when that is through loopback (a target sets them when
// it is made and when it connects again).
using Rpc_dispatch = void (*)(svc_req*, SVCXPRT*);
Rpc_dispatch callback_dispatcher();
void allow_callers_of(CLIENT* client);

}  // namespace dbglink
