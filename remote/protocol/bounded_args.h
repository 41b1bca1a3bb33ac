// The servers' decoders of the two argument records whose counted array of
// words has no bound on the wire: a count past what one record can carry
// (max_record_bytes) is refused before anything is allocated. The generated decoders
// allocate and clear whatever the count asks for, up to 16 GiB, before the
// first word is read, so one small request of garbage cost a server that
// much memory and time.
#pragma once

#include <rpc/rpc.h>

#include "remote/protocol/rs_types.h"

namespace remote {

bool_t xdr_set_value_args_in(XDR* x, rs_set_value_args* args);
bool_t xdr_array_value_args_in(XDR* x, rs_array_value_args* args);

}  // namespace remote
