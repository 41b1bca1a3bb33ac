// An ONC RPC client that reaches no server: each call's arguments are
// encoded (as a client sends them; one that does not encode fails as it
// would), and the harness answers it, with a status and, for a success,
// the result's bytes, which the procedure's result decoder reads as a
// client reads a reply's. What a program does with an agent's answers,
// without a socket, a thread or a transaction id to match.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace fuzz {

class Fake_client {
public:
    // The answer to a call of proc: a status, and for RPC_SUCCESS the
    // result's bytes. args are the arguments as they were encoded.
    using Answer = std::function<clnt_stat(rpcproc_t proc, const std::vector<uint8_t>& args,
                                           std::vector<uint8_t>& result)>;

    // A client (freed by clnt_destroy) whose calls the answer serves;
    // CLGET_FD gives fd.
    static CLIENT* make(Answer answer, int fd = -1)
    {
        auto* c = new CLIENT{};
        auto* self = new Fake_client;
        self->answer_ = std::move(answer);
        self->fd_ = fd;
        c->cl_ops = &ops();
        c->cl_private = reinterpret_cast<char*>(self);
        c->cl_auth = authnone_create();
        return c;
    }

private:
    static Fake_client* of(CLIENT* c) { return reinterpret_cast<Fake_client*>(c->cl_private); }

    static clnt_stat call(CLIENT* c, rpcproc_t proc, xdrproc_t xargs, void* args, xdrproc_t xres, void* res,
                          timeval)
    {
        Fake_client* f = of(c);
        std::vector<uint8_t> encoded(xdr_sizeof(xargs, args) + 4);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(encoded.data()), u_int(encoded.size()), XDR_ENCODE);
        const bool encodes = xargs(&x, args);
        encoded.resize(xdr_getpos(&x));
        xdr_destroy(&x);
        if (!encodes)
            return f->error_.re_status = RPC_CANTENCODEARGS;
        std::vector<uint8_t> result;
        clnt_stat s = f->answer_(proc, encoded, result);
        if (s == RPC_SUCCESS) {
            xdrmem_create(&x, reinterpret_cast<char*>(result.data()), u_int(result.size()), XDR_DECODE);
            if (!xres(&x, res))
                s = RPC_CANTDECODERES;
            xdr_destroy(&x);
        }
        return f->error_.re_status = s;
    }
    static void abort(CLIENT*) {}
    static void geterr(CLIENT* c, rpc_err* e) { *e = of(c)->error_; }
    static bool_t freeres(CLIENT*, xdrproc_t xres, void* res)
    {
        XDR x;
        x.x_op = XDR_FREE;
        return xres(&x, res);
    }
    static void destroy(CLIENT* c)
    {
        if (c->cl_auth)
            auth_destroy(c->cl_auth);
        delete of(c);
        delete c;
    }
    static bool_t control(CLIENT* c, u_int request, void* info)
    {
        if (request == CLGET_FD) {
            *static_cast<int*>(info) = of(c)->fd_;
            return of(c)->fd_ >= 0;
        }
        return request == CLSET_TIMEOUT || request == CLSET_RETRY_TIMEOUT;
    }
    static CLIENT::clnt_ops& ops()
    {
        static CLIENT::clnt_ops o = {call, abort, geterr, freeres, destroy, control};
        return o;
    }

    Answer answer_;
    int fd_ = -1;
    rpc_err error_{};
};

}  // namespace fuzz
