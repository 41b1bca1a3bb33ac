/*
 * Answers the hooks a simulator sends over RPC and reads simulation states back over a second RPC
 * connection to the sender. dispatch decodes a hook's string argument, runs the matching model
 * function through serve_call and replies with r. The init hook comes first: it checks the host,
 * opens the client kept in g_dira and looks up the handle in g_sim_time, which the pre-simulation
 * hook then reads. Without a connection the state functions return a fallback value and send
 * nothing.
 */
#include "remote/modelserver/model_service.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_model.h"
#include "remote/protocol/rs_state.h"

namespace {

// Seconds and microseconds: how long a state call waits for its reply, and so how long a hook can
// be held up by one.
const timeval dira_timeout = {25, 0};

struct Dira_connection {
    CLIENT* client = nullptr;
    char server[128] = {};
};
// Made at the first init and kept from then on; a later init replaces the client inside it.
Dira_connection* g_dira = nullptr;
int g_sim_time = -1;

CLIENT* connect_over_tcp(const char* host)
{
    return clnt_create(host, TL5400PROG, TL5400VERSION, "tcp");
}
modelserver::Connect_fn g_connect = connect_over_tcp;

// Status: 0 connected, 6 out of memory, 9 no host, 11 no connection.
int connect_to_dira(const char* host)
{
    if (!host)
        return 9;
    if (!g_dira) {
        g_dira = new (std::nothrow) Dira_connection;
        if (!g_dira)
            return 6;
    }
    // A repeated init closes the earlier client first, so one connection at most is open.
    if (g_dira->client) {
        clnt_destroy(g_dira->client);
        g_dira->client = nullptr;
    }
    // Cut at 127 characters if longer; the numeric address that model_init passes is at most 45.
    std::snprintf(g_dira->server, sizeof g_dira->server, "%s", host);
    // The tries follow one another without a pause; whatever waiting there is happens inside the
    // connector.
    for (int tries = 0; tries < 5; ++tries) {
        std::printf("retry=%d,server=%s \n", tries, g_dira->server);
        g_dira->client = g_connect(g_dira->server);
        std::printf("return from clnt_create\n");
        std::fflush(stdout);
        if (g_dira->client)
            return 0;
        clnt_pcreateerror(g_dira->server);
    }
    clnt_pcreateerror(g_dira->server);
    return 11;
}

// The caller must have checked connected() first, since the client is used here without a test.
bool dira_call(unsigned long proc, xdrproc_t xa, void* arg, xdrproc_t xr, void* res)
{
    return clnt_call(g_dira->client, proc, xa, static_cast<caddr_t>(arg), xr, static_cast<caddr_t>(res),
                     dira_timeout) == RPC_SUCCESS;
}

bool connected()
{
    return g_dira && g_dira->client;
}

// Returns 0 without a connection, -1 when the call fails, and otherwise the service's own answer.
int get_handle(const char* name, int index)
{
    if (!connected())
        return 0;
    rs_name_handle arg{const_cast<char*>(name), index};
    int r = -1;
    if (!dira_call(MS_GET_HANDLE, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &arg,
                   reinterpret_cast<xdrproc_t>(xdr_int), &r)) {
        clnt_perror(g_dira->client, "testtarget");
        return -1;
    }
    return r;
}

uint32_t get_state_value(int handle)
{
    if (!connected())
        return 0;
    u_int words[64] = {};
    rs_state_value reply{{64, words}};
    if (!dira_call(MS_GET_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_int), &handle,
                   reinterpret_cast<xdrproc_t>(xdr_rs_state_value), &reply))
        return 0;
    // The first word is the whole result: a state wider than 32 bits loses the rest, and a failed
    // call gives the same 0 as a state of zero.
    return words[0];
}

int clock_cycle(int domain)
{
    if (!connected())
        return -1;
    rs_int_arg arg{domain};
    int r = -1;
    if (!dira_call(MS_CLOCK_CYCLE, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg,
                   reinterpret_cast<xdrproc_t>(xdr_int), &r))
        return -1;
    return r;
}

// Returns 0 without a connection and 5 when the call fails; otherwise the service's value, of
// which model_post_sim takes 1 to mean that buf holds a name.
int find_wildcard(const char* pattern, char buf[65])
{
    if (!connected())
        return 0;
    rs_string arg{const_cast<char*>(pattern)};
    rs_name_handle reply{buf, 0};
    if (!dira_call(MS_FIND_WILDCARD_STATE_NAME, reinterpret_cast<xdrproc_t>(xdr_rs_string), &arg,
                   reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &reply))
        return 5;
    return reply.value;
}

int model_init(const char* host, SVCXPRT* x)
{
    std::printf("diraServer = %s, RsSimExt_Client = %d\n", host, RSSIMEXTPROG);
    // States are read back only from the host that sent the hook.
    remote::Host_address caller = remote::caller_of(x);
    if (!remote::name_is_host(host, caller)) {
        std::printf("%s is not the caller's address %s\n", host, caller.text().c_str());
        std::printf("ConnectToDira failed\n");
        return 0;
    }
    // Connects to the numeric address of the caller, not to the name again, so the host that was
    // checked is the host that is used.
    if (connect_to_dira(caller.text().c_str()) != 0) {
        std::printf("ConnectToDira failed\n");
        return 0;
    }
    // The simulator's plug-in calls over this connection a cycle at a time
    // for the whole run, with pauses as long as the run's: the session
    // time-out.
    remote::Rpc_server::hold_alone(x);
    g_sim_time = get_handle("sim.time", -1);
    std::printf("hSimTime=%x\n", static_cast<unsigned>(g_sim_time));
    // A failed lookup is reported but init still succeeds; the connection stays usable for the
    // other calls.
    if (g_sim_time == -1)
        std::printf("ErrorError - RS_DIRA_get_handle failed\n");
    return 1;
}

void model_pre_sim()
{
    std::printf("enter rs_foreign_model_pre_sim_1\n");
    std::printf("sim.time = %d\n", static_cast<int>(get_state_value(g_sim_time)));
}

void model_post_sim()
{
    char buf[65] = "";
    int status = find_wildcard("art.amba_dira_enable", buf);
    if (status == 1)
        std::printf("return buf=%s, status = %d\n", buf, status);
    else
        std::printf("status = %d\n", status);
    std::printf("test clock cycle\n");
    std::printf("FBOX cycle = %d\n", clock_cycle(0));
    std::printf("FBUS cycle = %d\n", clock_cycle(1));
    std::printf("PCI cycle = %d\n", clock_cycle(2));
}

void dispatch(struct svc_req* rq, SVCXPRT* x)
{
    rs_string arg;
    // Hooks that set no result of their own reply with 1; init overwrites it with 1 or 0.
    int r = 1;
    auto xs = reinterpret_cast<xdrproc_t>(xdr_rs_string);
    auto xi = reinterpret_cast<xdrproc_t>(xdr_int);
    auto hook = [&](auto fn) {
        // The output is flushed inside the handler, before serve_call sends the reply, so a hook's
        // lines are out by the time the simulator goes on.
        remote::serve_call(x, xs, &arg, sizeof arg, xi, &r, [&] {
            fn();
            std::fflush(stdout);
            return true;
        });
    };
    switch (rq->rq_proc) {
    case NULLPROC: {
        auto xv = remote::xdr_none;
        // The size 0 keeps serve_call from clearing the null argument.
        remote::serve_call(x, xv, nullptr, 0, xv, nullptr, [] { return true; });
        return;
    }
    // A null string becomes "", which name_is_host refuses, so init then replies 0.
    case RS_FOREIGN_MODEL_INIT: hook([&] { r = model_init(arg.text ? arg.text : "", x); }); return;
    case RS_FOREIGN_MODEL_PRE_SIM: hook([&] { model_pre_sim(); }); return;
    case RS_FOREIGN_MODEL_POST_SIM: hook([&] { model_post_sim(); }); return;
    case RS_FOREIGN_MODEL_EXIT: hook([&] { std::printf("rs_foreign_model_exit\n"); }); return;
    default: svcerr_noproc(x); return;
    }
}

}  // namespace

namespace modelserver {

remote::Dispatch_fn dispatcher()
{
    return dispatch;
}

Connect_fn set_connector(Connect_fn connect)
{
    Connect_fn previous = g_connect;
    // Takes effect at the next init; a client already open is left as it is.
    g_connect = connect ? connect : connect_over_tcp;
    return previous;
}

}  // namespace modelserver
