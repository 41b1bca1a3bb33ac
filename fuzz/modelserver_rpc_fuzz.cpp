// modelserver's ONC RPC procedures (program 1099, the model hooks the
// plug-in sends) as a peer on the network can call them: the first byte
// picks the procedure, the rest is its argument as it travels (one string).
// The calls come over loopback; the service's way back to the simulation
// finds no state service (the harness reaches nothing). An init hook that
// names a host by a name rather than an address is not driven: the
// service resolves it.
//
// Every call gets one reply, with its transaction id: a hook's result, the
// refusal of an argument that does not decode, or of a procedure there is
// none of; and an init hook reports failure, for a host that is not the
// caller as for one whose states cannot be reached.
#include <netdb.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/rpc_driver.h"
#include "fuzz/rpc_reply.h"
#include "remote/modelserver/model_service.h"
#include "remote/protocol/rs_model.h"

namespace {

std::unique_ptr<fuzz::Rpc_driver> driver;

CLIENT* no_state_service(const char*)
{
    rpc_createerr.cf_stat = RPC_PROGNOTREGISTERED;
    return nullptr;
}

// The argument's host, as the service decodes it; false when it does not
// decode.
bool host_of(const uint8_t* data, size_t size, std::string& host)
{
    std::vector<uint32_t> aligned((size + 3) / 4);  // where the decoder may read words in place
    if (size)
        std::memcpy(aligned.data(), data, size);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(aligned.data()), u_int(size), XDR_DECODE);
    rs_string s{};
    const bool ok = xdr_rs_string(&x, &s);
    if (ok)
        host = s.text ? s.text : "";
    x.x_op = XDR_FREE;
    xdr_rs_string(&x, &s);
    xdr_destroy(&x);
    return ok;
}

bool numeric(const std::string& host)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return false;
    freeaddrinfo(list);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("modelserver_rpc");
    modelserver::set_connector(no_state_service);
    driver = std::make_unique<fuzz::Rpc_driver>(RSSIMEXTPROG, RSSIMEXTVERS, modelserver::dispatcher());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t proc = data[0] % 6;
    std::string host;
    const bool decodes = host_of(data + 1, size - 1, host);
    if (proc == RS_FOREIGN_MODEL_INIT && decodes && !numeric(host))
        return 0;
    const auto replies = driver->call(proc, data + 1, size - 1);
    if (replies.size() != 1)
        fuzz::fail("procedure %u got %zu replies", proc, replies.size());
    int result = -1;
    const bool with_result = proc >= RS_FOREIGN_MODEL_INIT && proc <= RS_FOREIGN_MODEL_EXIT;
    const fuzz::Rpc_reply r =
        fuzz::decode_reply(replies[0], with_result ? reinterpret_cast<xdrproc_t>(xdr_int) : nullptr, &result);
    if (!r.decoded || r.xid != driver->xid() || r.stat != MSG_ACCEPTED)
        fuzz::fail("procedure %u: the reply is no accepted reply to the call", proc);
    const accept_stat expected = proc > RS_FOREIGN_MODEL_EXIT ? PROC_UNAVAIL
                                 : proc == 0 || decodes       ? SUCCESS
                                                              : GARBAGE_ARGS;
    if (r.accepted != expected)
        fuzz::fail("procedure %u: accept status %d, not %d", proc, int(r.accepted), int(expected));
    if (proc == RS_FOREIGN_MODEL_INIT && r.accepted == SUCCESS && result != 0)
        fuzz::fail("the init hook for \"%s\" reported success with no state service to reach", host.c_str());
    return 0;
}
