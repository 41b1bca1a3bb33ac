// The client library's call-back service (program 1690) as a harness
// drives it in-process; none of it is exported from the library.
#pragma once

#include <rpc/rpc.h>

#include "remote/protocol/rpc_server.h"

namespace simlink {

// The service's dispatcher: it takes calls only from the host of the
// connection's server.
remote::Dispatch_fn callback_dispatcher();

// The process's connection from now on is over the client (the library
// frees it), its server the client's peer; the one before is closed.
void open_connection_over(CLIENT* client);

}  // namespace simlink
