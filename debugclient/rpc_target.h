// The ONC RPC transport's knobs that tests and hosts may set.
#pragma once

namespace dbglink {

// Time-out of every call of program 1691, in seconds (15 unless set).
void rpc_set_call_timeout(int seconds);

}  // namespace dbglink
