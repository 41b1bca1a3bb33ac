// The example foreign model's service (program 1099): the model hooks the
// plug-in sends, each printed, and the simulation's states read back from
// the host that sent the init hook.
#pragma once

#include <rpc/rpc.h>

#include "remote/protocol/rpc_server.h"

namespace modelserver {

remote::Dispatch_fn dispatcher();

// How the service reaches the simulation's state service on a host: by
// default a TCP client of program 1689 found through the host's
// portmapper. Null restores that; returns the one before.
using Connect_fn = CLIENT* (*)(const char* host);
Connect_fn set_connector(Connect_fn connect);

}  // namespace modelserver
