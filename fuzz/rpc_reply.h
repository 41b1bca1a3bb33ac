// A reply record of an ONC RPC service as a harness checks it: decoded by
// libtirpc's own reply decoder, with the result (when there is one) by the
// procedure's result decoder.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

namespace fuzz {

inline bool_t xdr_no_result(XDR*, void*)
{
    return TRUE;
}

struct Rpc_reply {
    bool decoded = false;  // a reply message at all
    uint32_t xid = 0;
    reply_stat stat = MSG_DENIED;
    accept_stat accepted = SYSTEM_ERR;  // when stat is MSG_ACCEPTED
};

// result, when given, is decoded by xdr_result for a SUCCESS reply (and
// freed by the caller with xdr_free).
inline Rpc_reply decode_reply(const std::vector<uint8_t>& record, xdrproc_t xdr_result = nullptr,
                              void* result = nullptr)
{
    Rpc_reply r;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(record.data())), u_int(record.size()),
                  XDR_DECODE);
    rpc_msg m{};
    m.acpted_rply.ar_verf = _null_auth;
    m.acpted_rply.ar_results.where = static_cast<char*>(result);
    m.acpted_rply.ar_results.proc = xdr_result ? xdr_result : reinterpret_cast<xdrproc_t>(xdr_no_result);
    r.decoded = xdr_replymsg(&x, &m) && m.rm_direction == REPLY;
    r.xid = m.rm_xid;
    r.stat = m.rm_reply.rp_stat;
    if (r.decoded && r.stat == MSG_ACCEPTED)
        r.accepted = m.acpted_rply.ar_stat;
    if (m.acpted_rply.ar_verf.oa_base) {
        x.x_op = XDR_FREE;
        xdr_opaque_auth(&x, &m.acpted_rply.ar_verf);
    }
    xdr_destroy(&x);
    return r;
}

}  // namespace fuzz
