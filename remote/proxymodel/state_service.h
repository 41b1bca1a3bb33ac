// The plug-in's state service on its own: the dispatcher of the states it
// serves the model server, answering the given model host only. The fuzz
// harness drives it in-process (built from the plug-in's source; the
// plug-in exports nothing more).
#pragma once

#include <rpc/rpc.h>

#include "remote/protocol/rpc_server.h"

namespace proxymodel {

using Dispatch = void (*)(struct svc_req*, SVCXPRT*);
Dispatch state_dispatcher(const remote::Host_address& model);

}  // namespace proxymodel
