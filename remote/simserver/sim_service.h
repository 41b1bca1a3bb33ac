// simserver's service: program 1689 over the simulator library, and the
// forwarders that send the simulator's call-backs to the client as
// program 1690.
#pragma once

#include <rpc/rpc.h>

#include <string>
#include <vector>

#include "remote/protocol/rpc_server.h"

namespace simserver {

struct Options {
    std::vector<std::string> listen;  // empty: loopback only
    bool allow_system = false;        // the console's system() runs commands
    // A connection that sends nothing for the idle time-out is closed; the
    // client's (the caller of procedure 23) is given the session time-out.
    remote::Timeouts timeouts;
};

// Whether the console's system() may run commands.
bool system_allowed();

// Serves until the remote console ends (0) or the service fails (1).
int serve(const Options& options);

// The dispatcher of program 1689, for a transport made elsewhere (the fuzz
// harness drives it in-process).
using Dispatch = void (*)(struct svc_req*, SVCXPRT*);
Dispatch dispatcher();

}  // namespace simserver
