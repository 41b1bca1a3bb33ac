/*
 * Connects a process to the simulator's RPC server and, at the same time, serves the calls that
 * the server makes back into it. The exported functions pack their arguments into XDR records,
 * make a call under one lock and turn the reply into a status or value. The define functions
 * register with the server first and then store the user's function in a slot of the current
 * connection, where the dispatcher on the service side looks it up when a call-back arrives.
 * Console input takes a detour through a separate thread, so that a wait for the user can be
 * abandoned. Teardown has a fixed order: stop the service, close the input exchange, then drop the
 * connection, because a running dispatcher holds a plain pointer to it.
 */
#include "remote/simlink/simlink.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>

#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_sim.h"
#include "remote/simlink/callback_service.h"

namespace {

// The default limit of rpc(); the shorter one below applies to the host name call in
// Open_Connection.
const timeval call_timeout = {30, 0};
const timeval host_timeout = {25, 0};
// Sizes the reply buffers on the stack and caps what value_words returns, so the two cannot drift
// apart: 64 words hold a value of up to 2048 bits.
constexpr int max_value_words = 64;

// The call-back slots: written by the caller, read by the service threads.
enum Slot {
    set_prompt,
    get_console_input,
    output_message,
    create_chip,
    load_ucode,
    breakpoint,
    breakpoint_event,
    state_transition,
    cancel_state_transition,
    init_sim,
    sim_reset,
    restore,
    ref_status,
    automatic_sim_halt,
    default_go_clock_domain,
    // Not a slot but the length of the callbacks array, so new slots go before it.
    slot_count
};

// One connection and the functions registered on it. It is replaced as a whole, never reused, so a
// new connection starts with all slots empty.
struct Rs_connection {
    // Stays null until the connection is made, which is how connected() tells a half-opened record
    // from a usable one. Owned here; drop_connection destroys it.
    CLIENT* client = nullptr;
    char server_name[128] = {};
    // Kept as void* because the signatures differ; slot() casts back and must name the type that
    // was stored. Atomic because define() may store while a dispatcher loads.
    std::atomic<void*> callbacks[slot_count] = {};
    remote::Host_address server;  // where call-backs may come from
    remote::Host_address local;   // where the call-back service listens
};

// Null when there is no connection. drop_connection swaps it out before it frees the record.
std::atomic<Rs_connection*> g_conn{nullptr};
// One call on the connection at a time, whichever thread makes it.
std::mutex g_call;
// Words of each handle's value, learnt once per connection.
std::mutex g_widths_mutex;
// Keyed by handle. Handles mean something only to the server that gave them out, so
// drop_connection empties the map.
std::unordered_map<int, int> g_widths;

// ---- the call-back service ---------------------------------------------------------

std::mutex g_service_mutex;
// Signals changes of g_service_state, which is read and written under g_service_mutex.
std::condition_variable g_service_cv;
remote::Rpc_server g_service;
std::thread g_service_thread;
// Goes from idle through starting to running or failed, then to ended when service_main finishes;
// stop_service puts it back to idle after the join.
enum class Service { idle, starting, running, failed, ended } g_service_state = Service::idle;

// The console-input exchange between the service thread and the thread
// that runs the user's function.
std::mutex g_input_mutex;
// Serves both directions: a request wakes the input thread, an answer wakes the service side, and
// closing wakes both. Hence notify_all throughout.
std::condition_variable g_input_cv;
// Set by RS_DIRA_start_console and cleared by close_exchange; while it is false, requests for
// input get an empty line at once.
bool g_exchange_open = false;
bool g_input_wanted = false;
bool g_input_ready = false;
bool g_input_thread_running = false;
// Counts closings. Waiters remember the number they began with and give up when it changes, so a
// detached thread can be dismissed without being joined.
unsigned g_input_generation = 0;
std::string g_input_text;

// Gives null both for a missing connection and for an empty slot, so callers need a single test
// before they call the function.
template <class F>
F slot(Rs_connection* c, Slot s)
{
    return c ? reinterpret_cast<F>(c->callbacks[s].load()) : nullptr;
}

// Answers requests for console input one after another until its generation is over. It runs
// detached, because the user's function may block for as long as the user types nothing and could
// not be joined in that time.
void input_thread(unsigned generation)
{
    std::unique_lock<std::mutex> hold(g_input_mutex);
    for (;;) {
        g_input_cv.wait(hold, [&] { return g_input_wanted || g_input_generation != generation; });
        if (g_input_generation != generation)
            return;
        // Taken back before the lock is released, so a request made while the user's function runs
        // is not lost.
        g_input_wanted = false;
        auto fn = slot<RS_CB_CONSOLE_INPUT>(g_conn.load(), get_console_input);
        if (fn) {
            // The lock is released around the user's function; otherwise close_exchange would have
            // to wait for the user.
            hold.unlock();
            const char* line = fn();
            // Copied before the lock is taken again, since the pointer belongs to the user's
            // function. A null line counts as empty.
            std::string copy = line ? line : "";
            hold.lock();
            g_input_text = copy;
        }
        // Set even when no function is registered, or the service side would wait on.
        g_input_ready = true;
        g_input_cv.notify_all();
    }
}

// Hands a request to the input thread and waits for the line. Closing the exchange also ends the
// wait, and the result is then empty, so stop and restart never depend on the user pressing a key.
std::string console_input_exchange()
{
    std::unique_lock<std::mutex> hold(g_input_mutex);
    if (!g_exchange_open)
        return "";
    // Started at the first request and kept for later ones of the same generation.
    if (!g_input_thread_running) {
        g_input_thread_running = true;
        std::thread(input_thread, g_input_generation).detach();
    }
    // An answer left from the request before must be cleared first, or the wait below would return
    // it immediately.
    g_input_ready = false;
    g_input_wanted = true;
    g_input_cv.notify_all();
    // Read under the same lock hold as the request, so a closing that happens after this point is
    // seen as a change.
    unsigned generation = g_input_generation;
    g_input_cv.wait(hold, [&] { return g_input_ready || g_input_generation != generation; });
    return g_input_ready ? g_input_text : std::string();
}

// Dismisses the input thread and releases a service thread waiting in console_input_exchange.
// Calling it with nothing open only moves the generation on.
void close_exchange()
{
    std::lock_guard<std::mutex> hold(g_input_mutex);
    g_exchange_open = false;
    // The thread ends when it next wakes; one busy in the user's function
    // ends when that returns.
    ++g_input_generation;
    // The old thread may still be in the user's function; clearing this lets the next exchange
    // start its own.
    g_input_thread_running = false;
    g_input_wanted = g_input_ready = false;
    g_input_cv.notify_all();
}

// Handles one incoming call: checks the caller, picks the slot and the XDR types by procedure
// number, and lets serve_call do the decoding and replying. An empty slot is no error; the server
// still gets its normal reply.
void callback_dispatch(struct svc_req* rq, SVCXPRT* x)
{
    // Loaded once, so the host check and the slot lookup use the same connection even if g_conn
    // changes meanwhile.
    Rs_connection* c = g_conn.load();
    // Only the server this process talks to may call back.
    if (!c || !remote::same_host(remote::caller_of(x), c->server)) {
        svcerr_weakauth(x);
        return;
    }
    // A call has one argument type, so they share storage; serve_call is given the size of the
    // whole union, which covers the largest of them.
    union {
        rs_string text;
        rs_load_ucode load;
        rs_breakpoint bp;
        rs_state_transition st;
        rs_ref_status ref;
        int code;
        rs_int_arg domain;
    } arg;
    // The reply of the int procedures. None of the handlers below changes it, so the server reads
    // 1 whether or not a function was registered.
    int r = 1;
    auto xv = remote::xdr_none;
    auto xi = reinterpret_cast<xdrproc_t>(xdr_int);
    auto xs = reinterpret_cast<xdrproc_t>(xdr_rs_string);
    // Wraps a handler that returns nothing into the one serve_call expects, which reports success
    // with true.
    auto call = [&](xdrproc_t xa, xdrproc_t xr, void* res, auto fn) {
        remote::serve_call(x, xa, &arg, sizeof arg, xr, res, [&] {
            fn();
            return true;
        });
    };
    switch (rq->rq_proc) {
    case NULLPROC: call(xv, xv, nullptr, [] {}); return;
    case RS_CK_SET_PROMPT:
    case RS_CK_OUTPUT_MESSAGE: {
        Slot s = rq->rq_proc == RS_CK_SET_PROMPT ? set_prompt : output_message;
        call(xs, xv, nullptr, [&] {
            // Strings may come out of the decoding as null; user functions are given an empty
            // string instead, here and in the cases below.
            if (auto fn = slot<RS_CB_TEXT>(c, s))
                fn(arg.text.text ? arg.text.text : "");
        });
        return;
    }
    case RS_CK_GET_CONSOLE_INPUT: {
        // Declared outside the handler because reply.text points into it and must stay valid until
        // call returns with the reply sent.
        std::string line;
        rs_string reply{nullptr};
        call(xv, xs, &reply, [&] {
            line = console_input_exchange();
            reply.text = line.data();
        });
        return;
    }
    case RS_CK_CREATE_CHIP:
        call(xs, xi, &r, [&] {
            if (auto fn = slot<RS_CB_TEXT>(c, create_chip))
                fn(arg.text.text ? arg.text.text : "");
        });
        return;
    case RS_CK_LOAD_UCODE:
        call(reinterpret_cast<xdrproc_t>(xdr_rs_load_ucode), xi, &r, [&] {
            if (auto fn = slot<RS_CB_LOAD_UCODE>(c, load_ucode))
                fn(arg.load.chip ? arg.load.chip : "", arg.load.engine, arg.load.file ? arg.load.file : "");
        });
        return;
    case RS_CK_BREAKPOINT:
    case RS_CK_BREAKPOINT_EVENT: {
        Slot s = rq->rq_proc == RS_CK_BREAKPOINT ? breakpoint : breakpoint_event;
        call(reinterpret_cast<xdrproc_t>(xdr_rs_breakpoint), xi, &r, [&] {
            if (auto fn = slot<RS_CB_BREAKPOINT>(c, s))
                fn(arg.bp.chip ? arg.bp.chip : "", arg.bp.engine, arg.bp.address, arg.bp.mask_or_context);
        });
        return;
    }
    case RS_CK_STATE_TRANSITION:
    case RS_CK_CANCEL_STATE_TRANSITION: {
        Slot s = rq->rq_proc == RS_CK_STATE_TRANSITION ? state_transition : cancel_state_transition;
        call(reinterpret_cast<xdrproc_t>(xdr_rs_state_transition), xi, &r, [&] {
            if (auto fn = slot<RS_CB_STATE_TRANSITION>(c, s))
                fn(arg.st.handle, arg.st.user_value);
        });
        return;
    }
    case RS_CK_INIT_SIM:
    case RS_CK_SIM_RESET:
    case RS_CK_RESTORE: {
        Slot s = rq->rq_proc == RS_CK_INIT_SIM    ? init_sim
                 : rq->rq_proc == RS_CK_SIM_RESET ? sim_reset
                                                  : restore;
        call(xv, xi, &r, [&] {
            if (auto fn = slot<RS_CB_VOID>(c, s))
                fn();
        });
        return;
    }
    case RS_CK_EXIT:
        // The server's console ended: no reply, the service ends.
        if (svc_getargs(x, xv, nullptr))
            svc_freeargs(x, xv, nullptr);
        // Once the service loop returns, service_main marks the service as ended, and that wakes
        // the loop in RS_DIRA_start_console.
        g_service.stop();
        return;
    case RS_CK_REF_STATUS:
        call(reinterpret_cast<xdrproc_t>(xdr_rs_ref_status), xi, &r, [&] {
            auto fn = slot<RS_CB_REF_STATUS>(c, ref_status);
            if (!fn)
                return;
            const rs_ref_status& a = arg.ref;
            // Lives on this stack frame: a function that wants the record after it returns must
            // copy it. Zeroed first, and a name too long for the field is cut.
            RS_REF_STATUS rec{};
            std::snprintf(rec.name, sizeof rec.name, "%s", a.name ? a.name : "");
            rec.unit = a.unit;
            rec.command = a.command;
            rec.signal_kind = a.signal_kind;
            rec.value0 = a.value0;
            rec.value1 = a.value1;
            rec.value2 = a.value2;
            rec.engine = a.engine;
            rec.context = a.context;
            rec.length = a.length;
            rec.last_address = a.last_address;
            rec.flag = a.flag;
            rec.issue_cycle = a.issue_cycle;
            rec.event = a.event;
            rec.history0 = a.history0;
            rec.history1 = a.history1;
            rec.history2 = a.history2;
            rec.history3 = a.history3;
            rec.history4 = a.history4;
            fn(&rec);
        });
        return;
    case RS_CK_AUTOMATIC_SIM_HALT:
        call(xi, xi, &r, [&] {
            if (auto fn = slot<RS_CB_INT>(c, automatic_sim_halt))
                fn(arg.code);
        });
        return;
    case RS_CK_DEFAULT_GO_CLOCK_DOMAIN:
        call(reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), xi, &r, [&] {
            if (auto fn = slot<RS_CB_INT>(c, default_go_clock_domain))
                fn(arg.domain.value);
        });
        return;
    default: svcerr_noproc(x); return;
    }
}

// Body of the service thread: registers the program, reports the outcome to start_service, serves
// until stopped and then closes. The arguments are copies, so the thread does not depend on the
// connection record for them.
void service_main(std::vector<std::string> where, remote::Host_address server)
{
    // The server's call-backs come over connections that wait through the
    // whole run: the session time-out.
    if (server.valid())
        g_service.hold_peer(server);
    remote::Rpc_server::Result r =
        g_service.start(DIRA_CALLBK, DIRA_CALLBK_VERSION, callback_dispatch, where);
    // Indexed directly by the start result, so the order of the texts must follow that enum; the
    // null entry is not printed.
    static const char* const messages[] = {
        nullptr,
        "cannot create udp service.\n",
        "unable to register DIRA_CALLBK, TL5400VERSION, udp).\n",
        "cannot create tcp service.\n",
        "unable to registerDIRA_CALLBK, TL5400VERSION, tcp).\n",
        "program 1690 is already served on this host by another process.\n"};
    {
        std::lock_guard<std::mutex> hold(g_service_mutex);
        // Published before run(), which does not return while the service lives; start_service is
        // blocked until this changes.
        g_service_state = r == remote::Rpc_server::ok ? Service::running : Service::failed;
        g_service_cv.notify_all();
    }
    if (r != remote::Rpc_server::ok)
        std::fputs(messages[r], stderr);
    else
        g_service.run();
    g_service.close();
    std::lock_guard<std::mutex> hold(g_service_mutex);
    g_service_state = Service::ended;
    g_service_cv.notify_all();
}

// Starts the call-back service unless it runs; true once it serves.
bool start_service()
{
    std::unique_lock<std::mutex> hold(g_service_mutex);
    if (g_service_state == Service::running || g_service_state == Service::starting)
        return true;
    // A thread whose service ended by itself is still joinable, and assigning to a joinable
    // std::thread ends the process. The lock is released for the join because service_main takes
    // it on its way out.
    if (g_service_thread.joinable()) {
        hold.unlock();
        g_service_thread.join();
        hold.lock();
    }
    Rs_connection* c = g_conn.load();
    std::vector<std::string> where;
    // Listen where the server reaches this process.
    if (c && c->local.valid())
        where.push_back(c->local.text());
    g_service_state = Service::starting;
    g_service_thread = std::thread(service_main, where, c ? c->server : remote::Host_address{});
    // Waits for any state but starting, since a failed start may already have moved on from failed
    // to ended by the time this thread wakes.
    g_service_cv.wait(hold, [] { return g_service_state != Service::starting; });
    return g_service_state == Service::running;
}

// Returns only after service_main has finished, so no dispatcher started by it is left using the
// connection record. Does no harm when no service was started.
void stop_service()
{
    g_service.stop();
    std::unique_lock<std::mutex> hold(g_service_mutex);
    if (g_service_thread.joinable()) {
        // service_main needs this mutex to mark its end; holding it through the join would block
        // both threads.
        hold.unlock();
        g_service_thread.join();
        hold.lock();
    }
    g_service_state = Service::idle;
}

// True when the server closed the connection (it ended or crashed).
bool server_hung_up(Rs_connection* c)
{
    // If another thread is in a call, that call will notice a lost connection itself, so the check
    // does not wait. Holding the lock also keeps a call from starting while the socket is
    // examined.
    std::unique_lock<std::mutex> hold(g_call, std::try_to_lock);
    if (!hold.owns_lock())
        return false;
    int fd = -1;
    if (!c->client || !clnt_control(c->client, CLGET_FD, reinterpret_cast<char*>(&fd)) || fd < 0)
        return true;
    // With a time-out of 0 this only looks: no event, or a failed poll, counts as still connected.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) != 1)
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char b;
    // Readable data may be real bytes or the end of the stream. Peeking leaves real bytes in place
    // for the RPC library; a result of 0 means that the peer closed.
    return recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// ---- calls -------------------------------------------------------------------------

Rs_connection* connected()
{
    // A record without a client is what a failed open, or an open in another mode, leaves behind;
    // it counts as no connection.
    Rs_connection* c = g_conn.load();
    return c && c->client ? c : nullptr;
}

// Makes a call and reduces the outcome to yes or no; a time-out, a broken connection and a refusal
// by the server look the same to the caller. The lock is held until the reply is in, so a call
// made from a call-back waits while another thread's call is under way.
bool rpc(Rs_connection* c, unsigned long proc, xdrproc_t xa, const void* arg, xdrproc_t xr, void* res,
         timeval timeout = call_timeout)
{
    std::lock_guard<std::mutex> hold(g_call);
    return clnt_call(c->client, proc, xa, const_cast<caddr_t>(static_cast<const char*>(arg)), xr,
                     static_cast<caddr_t>(res), timeout) == RPC_SUCCESS;
}

const auto xv = remote::xdr_none;
const auto xi = reinterpret_cast<xdrproc_t>(xdr_int);

// The server answers with a truth value: 0 becomes RS_FALSE, and anything else, 1 or -1 alike,
// becomes RS_OK.
int reply_status(int r)
{
    return r != 0 ? RS_OK : RS_FALSE;
}

// A procedure with an int reply, as a status.
int status_call(unsigned long proc, xdrproc_t xa = xv, const void* arg = nullptr)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    int r = 0;
    if (!rpc(c, proc, xa, arg, xi, &r))
        return RS_NO_REPLY;
    return reply_status(r);
}

// A procedure with an int reply passed on as it is.
int raw_call(unsigned long proc, xdrproc_t xa = xv, const void* arg = nullptr)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    int r = 0;
    if (!rpc(c, proc, xa, arg, xi, &r))
        return RS_NO_REPLY;
    return r;
}

// Registers with the server and stores the function only if the server agreed, so a refused
// definition leaves the former function in its slot. A null function is sent and stored like
// another; the dispatcher then skips the slot.
int define(unsigned long proc, Slot s, void* fn, xdrproc_t xa = xv, const void* arg = nullptr)
{
    int status = status_call(proc, xa, arg);
    if (status == RS_OK)
        g_conn.load()->callbacks[s] = fn;
    return status;
}

template <class F>
void* as_ptr(F fn)
{
    return reinterpret_cast<void*>(fn);
}

// Null text is sent as an empty string, since an XDR string cannot express null.
int text_call(unsigned long proc, const char* text)
{
    rs_string arg{const_cast<char*>(text ? text : "")};
    return status_call(proc, reinterpret_cast<xdrproc_t>(xdr_rs_string), &arg);
}

// Calls clnt_call directly instead of through rpc(), because clnt_perror reads the error kept in
// the client and must do so before another thread's call overwrites it. Failures give -1, not an
// RS status, as the result is a handle.
int handle_call(unsigned long proc, const char* name, int index)
{
    Rs_connection* c = connected();
    if (!c)
        return -1;
    rs_name_handle arg{const_cast<char*>(name ? name : ""), index};
    int r = -1;
    std::lock_guard<std::mutex> hold(g_call);
    if (clnt_call(c->client, proc, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle),
                  reinterpret_cast<caddr_t>(&arg), xi, reinterpret_cast<caddr_t>(&r),
                  call_timeout) != RPC_SUCCESS) {
        clnt_perror(c->client, "testtarget");
        return -1;
    }
    return r;
}

// The words of a handle's value (one at least): learnt from the state's
// width once. Status in *status when it cannot be learnt.
int value_words(Rs_connection* c, int handle, int* status)
{
    {
        // Released again before the call below, so a slow server does not hold up lookups of other
        // handles. Two threads may then both ask for the same handle and store its count.
        std::lock_guard<std::mutex> hold(g_widths_mutex);
        auto it = g_widths.find(handle);
        if (it != g_widths.end())
            return it->second;
    }
    char name[65] = "";
    rs_state_info info{name, 0, 0};
    rs_state_info* reply = &info;
    if (!rpc(c, TL_GET_STATE_INFO, xi, &handle, reinterpret_cast<xdrproc_t>(xdr_rs_state_info), reply)) {
        *status = RS_NO_REPLY;
        return -1;
    }
    if (!name[0]) {
        *status = RS_FALSE;  // no such handle
        return -1;
    }
    // Rounds bits up to whole words: width 32 gives 1, width 33 gives (33 + 31) / 32 = 2. The
    // clamp turns width 0 into 1 word and width 2049, which would need 65, into 64.
    int words = std::clamp((info.width + 31) / 32, 1, max_value_words);
    std::lock_guard<std::mutex> hold(g_widths_mutex);
    g_widths[handle] = words;
    return words;
}

// Shared by the plain, array and FIFO reads, which differ in procedure and argument. The caller's
// buffer must have room for value_words words, and it is written only once the reply has arrived.
int read_value(unsigned long proc, xdrproc_t xa, const void* arg, int handle, uint32_t* out)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    if (!out)
        return RS_NULL_ARGUMENT;
    int status = RS_OK;
    int n = value_words(c, handle, &status);
    if (n < 0)
        return status;
    u_int words[max_value_words] = {};
    // Points the reply at the local array, so decoding fills that and there is nothing to free
    // afterwards.
    rs_state_value reply{{max_value_words, words}};
    if (!rpc(c, proc, xa, arg, reinterpret_cast<xdrproc_t>(xdr_rs_state_value), &reply))
        return RS_NO_REPLY;
    // The server may send fewer or more words than the width calls for. With n = 2 and a reply of
    // 1 word, out[0] is copied and out[1] is set to 0; with a reply of 3 words, the third is
    // dropped.
    u_int got = std::min<u_int>(reply.words.words_len, static_cast<u_int>(n));
    std::copy(words, words + got, out);
    std::fill(out + got, out + n, 0u);
    return RS_OK;
}

// Reads value_words words from the caller's buffer, so that buffer must cover the full width of
// the state, not just the part that matters. The index is ignored for a plain state.
int write_value(unsigned long proc, int handle, int index, const uint32_t* in)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    if (!in)
        return RS_NULL_ARGUMENT;
    int status = RS_OK;
    int n = value_words(c, handle, &status);
    if (n < 0)
        return status;
    // The XDR type has no const, but encoding only reads the words.
    u_int* words = const_cast<u_int*>(in);
    int r = 0;
    bool ok;
    if (proc == TL_SET_STATE_VALUE) {
        rs_set_value_args a{handle, {static_cast<u_int>(n), words}};
        ok = rpc(c, proc, reinterpret_cast<xdrproc_t>(xdr_rs_set_value_args), &a, xi, &r);
    } else {
        // Array and FIFO writes share this record; the procedure number alone tells them apart.
        rs_array_value_args a{
            static_cast<u_int>(handle), static_cast<u_int>(index), {static_cast<u_int>(n), words}};
        ok = rpc(c, proc, reinterpret_cast<xdrproc_t>(xdr_rs_array_value_args), &a, xi, &r);
    }
    return ok ? reply_status(r) : RS_NO_REPLY;
}

// raw passes the server's number on; otherwise it is reduced to a status.
int domain_call(unsigned long proc, int domain, bool raw)
{
    rs_int_arg arg{domain};
    return raw ? raw_call(proc, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg)
               : status_call(proc, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg);
}

void forget_widths()
{
    std::lock_guard<std::mutex> hold(g_widths_mutex);
    g_widths.clear();
}

// Callers stop the service first, because callback_dispatch keeps using the pointer it loaded. The
// swap makes a second call find null and do nothing.
void drop_connection()
{
    Rs_connection* c = g_conn.exchange(nullptr);
    if (!c)
        return;
    if (c->client)
        clnt_destroy(c->client);
    delete c;
    forget_widths();
}

// A process that ends with the service running stops it first.
struct Cleanup {
    ~Cleanup()
    {
        stop_service();
        close_exchange();
    }
} g_cleanup;

}  // namespace

namespace simlink {

remote::Dispatch_fn callback_dispatcher()
{
    return callback_dispatch;
}

void open_connection_over(CLIENT* client)
{
    // The old service must be gone before the new record is published, as it was started with the
    // former server's address.
    stop_service();
    close_exchange();
    drop_connection();
    auto* c = new Rs_connection;
    std::snprintf(c->server_name, sizeof c->server_name, "%s", "(a client made by the caller)");
    c->client = client;
    c->server = remote::peer_end(client);
    c->local = remote::local_end(client);
    g_conn = c;
}

}  // namespace simlink

extern "C" {

RS_EXPORT int Open_Connection(const char* server_name, int mode)
{
    if (!server_name)
        return RS_NULL_ARGUMENT;
    // Writing to a socket the server has closed would otherwise end the whole process by signal
    // instead of failing the call.
    remote::ignore_sigpipe();
    // The limit follows from server_name, which holds 127 characters and the terminator.
    if (std::strlen(server_name) > 127) {
        std::fprintf(stderr, "%.127s...: server name longer than 127 characters\n", server_name);
        return RS_NO_CONNECTION;
    }
    stop_service();
    close_exchange();
    drop_connection();
    auto* c = new (std::nothrow) Rs_connection;
    if (!c)
        return RS_NO_MEMORY;
    std::snprintf(c->server_name, sizeof c->server_name, "%s", server_name);
    // Published without a client. If connecting fails below, the record stays, calls report
    // RS_NO_CONNECTION through connected(), and the next open or close frees it.
    g_conn = c;
    if (mode == RS_MODE_SIMULATION) {
        CLIENT* client = clnt_create(c->server_name, TL5400PROG, TL5400VERSION, "tcp");
        if (!client) {
            clnt_pcreateerror(c->server_name);
            return RS_NO_CONNECTION;
        }
        // gethostname may leave a cut name unterminated; it is given 100 of the 101 bytes, so the
        // last one stays 0.
        char host[101] = "";
        if (gethostname(host, 100) != 0) {
            clnt_destroy(client);
            return RS_NO_CONNECTION;
        }
        c->client = client;
        c->server = remote::peer_end(client);
        c->local = remote::local_end(client);
        rs_string arg{host};
        int r = 0;
        // A refusal only prints a warning: calls to the server work without call-backs, so the
        // connection is kept.
        if (!rpc(c, TL_CLIENT_HOST, reinterpret_cast<xdrproc_t>(xdr_rs_string), &arg, xi, &r, host_timeout) ||
            r == 0)
            std::fprintf(stderr, "%s: the server refused this host's name \"%s\" for call-backs\n",
                         c->server_name, host);
        return RS_OK;
    }
    if (mode == RS_MODE_MODEL) {
        // Up to five attempts, one straight after the other. This mode does not send the host's
        // name to the server.
        for (int tries = 0; tries < 5; ++tries) {
            std::printf("retry=%d,server=%s \n", tries, c->server_name);
            CLIENT* client = clnt_create(c->server_name, TL5400PROG, TL5400VERSION, "tcp");
            std::printf("return from clnt_create\n");
            std::fflush(stdout);
            if (client) {
                c->client = client;
                c->server = remote::peer_end(client);
                c->local = remote::local_end(client);
                return RS_OK;
            }
            clnt_pcreateerror(c->server_name);
        }
        clnt_pcreateerror(c->server_name);
        return RS_NO_CONNECTION;
    }
    // Other modes succeed without connecting, so later calls return RS_NO_CONNECTION.
    return RS_OK;
}

// The name is only tested for null, not compared: the process has one connection, and that is the
// one closed.
RS_EXPORT int Close_Connection(const char* server_name)
{
    if (!server_name)
        return RS_NULL_ARGUMENT;
    stop_service();
    close_exchange();
    drop_connection();
    return RS_OK;
}

// Serves call-backs without a console. The input exchange is not opened here, so until
// RS_DIRA_start_console does that, requests for input are answered with an empty line.
RS_EXPORT int CreateDiraCallBackServer(void)
{
    return start_service() ? RS_OK : RS_NO_CONNECTION;
}

RS_EXPORT int RS_DIRA_initialize(void)
{
    return status_call(TL_INITIALIZE);
}

// Blocks the calling thread for the whole console session. It returns RS_OK when the service ended
// and RS_NO_REPLY when the server's side of the connection was closed.
RS_EXPORT int RS_DIRA_start_console(void)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    {
        std::lock_guard<std::mutex> hold(g_input_mutex);
        // Opened before the service starts, so that the first request for input does not find it
        // closed.
        g_exchange_open = true;
    }
    if (!start_service()) {
        close_exchange();
        return RS_NO_CONNECTION;
    }
    // Sent only once the service is up, since the server may call back as soon as its console
    // starts.
    int status = status_call(TL_START_CONSOLE);
    if (status != RS_OK) {
        stop_service();
        close_exchange();
        return status;
    }
    // Until the server says the console ended, or goes away.
    for (;;) {
        std::unique_lock<std::mutex> hold(g_service_mutex);
        // Wakes at once when the service state changes; the 200 ms limit is there for a server
        // that vanishes without a word, which no state change would report.
        if (g_service_cv.wait_for(hold, std::chrono::milliseconds(200),
                                  [] { return g_service_state != Service::running; }))
            break;
        // Released for the check, so that service_main can record its end meanwhile.
        hold.unlock();
        if (server_hung_up(c)) {
            status = RS_NO_REPLY;
            break;
        }
    }
    stop_service();
    close_exchange();
    return status;
}

RS_EXPORT int RS_DIRA_Define_Callback_Set_Prompt(RS_CB_TEXT fn)
{
    return define(TL_DEFINE_SET_PROMPT, set_prompt, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Output_Message(RS_CB_TEXT fn)
{
    return define(TL_DEFINE_OUTPUT_MESSAGE, output_message, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Get_Console_Input(RS_CB_CONSOLE_INPUT fn)
{
    return define(TL_DEFINE_GET_CONSOLE_INPUT, get_console_input, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_get_handle(const char* name, int element)
{
    return handle_call(TL_GET_HANDLE, name, element);
}
RS_EXPORT int RS_DIRA_get_fifo_handle(const char* name, int index)
{
    return handle_call(TL_GET_FIFO_HANDLE, name, index);
}
RS_EXPORT int RS_DIRA_delete_handle(int handle)
{
    return status_call(TL_DELETE_HANDLE, xi, &handle);
}
RS_EXPORT int RS_DIRA_get_state_value(int handle, uint32_t* words)
{
    return read_value(TL_GET_STATE_VALUE, xi, &handle, handle, words);
}
RS_EXPORT int RS_DIRA_get_array_state_value(int handle, int index, uint32_t* words)
{
    rs_handle_index arg{static_cast<u_int>(handle), static_cast<u_int>(index)};
    return read_value(TL_GET_ARRAY_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_rs_handle_index), &arg,
                      handle, words);
}
RS_EXPORT int RS_DIRA_get_fifo_state_value(int handle, int index, uint32_t* words)
{
    rs_handle_index arg{static_cast<u_int>(handle), static_cast<u_int>(index)};
    return read_value(TL_GET_FIFO_STATE_VALUE, reinterpret_cast<xdrproc_t>(xdr_rs_handle_index), &arg, handle,
                      words);
}
RS_EXPORT int RS_DIRA_set_state_value(int handle, const uint32_t* words)
{
    return write_value(TL_SET_STATE_VALUE, handle, 0, words);
}
RS_EXPORT int RS_DIRA_set_array_state_value(int handle, int index, const uint32_t* words)
{
    return write_value(TL_SET_ARRAY_STATE_VALUE, handle, index, words);
}
RS_EXPORT int RS_DIRA_set_fifo_state_value(int handle, int index, const uint32_t* words)
{
    return write_value(TL_SET_FIFO_STATE_VALUE, handle, index, words);
}
RS_EXPORT int RS_DIRA_start_of_cycle(int domain)
{
    return domain_call(TL_START_OF_CYCLE, domain, false);
}
// Returns the cycle count itself, so failures are -1 rather than an RS status.
RS_EXPORT int RS_DIRA_clock_cycle(int domain)
{
    Rs_connection* c = connected();
    if (!c)
        return -1;
    rs_int_arg arg{domain};
    int cycle = -1;
    if (!rpc(c, TL_CLOCK_CYCLE, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg, xi, &cycle))
        return -1;
    return cycle;
}
RS_EXPORT int RS_DIRA_Define_Callback_Create_Chip(RS_CB_TEXT fn)
{
    return define(TL_DEFINE_CREATE_CHIP, create_chip, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Load_Ucode(RS_CB_LOAD_UCODE fn)
{
    return define(TL_DEFINE_LOAD_UCODE, load_ucode, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Breakpoint(RS_CB_BREAKPOINT fn)
{
    return define(TL_DEFINE_BREAKPOINT, breakpoint, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Breakpoint_Event(RS_CB_BREAKPOINT fn)
{
    return define(TL_DEFINE_BREAKPOINT_EVENT, breakpoint_event, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_State_Transition(int handle, int priority, RS_CB_STATE_TRANSITION fn,
                                                       uint32_t user_value)
{
    // The function stays in this process; the server keeps the handle and the user value and sends
    // them back with each transition. One slot serves all handles, so the function accepted last
    // is called for each of them and must tell them apart by these two values.
    rs_state_transition arg{handle, priority, user_value};
    return define(TL_DEFINE_STATE_TRANSITION, state_transition, as_ptr(fn),
                  reinterpret_cast<xdrproc_t>(xdr_rs_state_transition), &arg);
}
RS_EXPORT int RS_DIRA_Define_Cancel_Callback_State_Transition(int handle, RS_CB_STATE_TRANSITION fn)
{
    return define(TL_DEFINE_CANCEL_STATE_TRANSITION, cancel_state_transition, as_ptr(fn), xi, &handle);
}
RS_EXPORT int RS_DIRA_Cancel_State_Transition_Callback(int handle)
{
    return status_call(TL_CANCEL_STATE_TRANSITION, xi, &handle);
}
// Each output may be null if it is not wanted. name needs room for up to 65 bytes with the
// terminator. An empty name is how a handle unknown to the server shows; the return value does not
// tell.
RS_EXPORT int RS_DIRA_get_state_info(int handle, char* name, int* width, int* array_size)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    char buf[65] = "";
    rs_state_info info{buf, 0, 0};
    if (!rpc(c, TL_GET_STATE_INFO, xi, &handle, reinterpret_cast<xdrproc_t>(xdr_rs_state_info), &info))
        return RS_NO_REPLY;
    if (name)
        std::memcpy(name, buf, std::strlen(buf) + 1);
    if (width)
        *width = info.width;
    if (array_size)
        *array_size = info.array_size;
    return RS_OK;
}
RS_EXPORT int RS_DIRA_ExecuteCommandStr(const char* command)
{
    return text_call(TL_EXECUTE_COMMAND_STR, command);
}
RS_EXPORT int RS_DIRA_find_wildcard_state_name(const char* pattern, char* buffer, int buffer_size)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    if (!buffer || buffer_size <= 0)
        return RS_NULL_ARGUMENT;
    rs_string arg{const_cast<char*>(pattern ? pattern : "")};
    char name[65] = "";
    rs_name_handle reply{name, 0};
    if (!rpc(c, TL_FIND_WILDCARD_STATE_NAME, reinterpret_cast<xdrproc_t>(xdr_rs_string), &arg,
             reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &reply))
        return RS_NO_REPLY;
    // Cuts the name to buffer_size - 1 characters. The server's number is then returned as it
    // came, not turned into a status.
    std::snprintf(buffer, static_cast<size_t>(buffer_size), "%s", name);
    return reply.value;
}
RS_EXPORT int RS_DIRA_Define_Callback_Init_Sim(RS_CB_VOID fn)
{
    return define(TL_DEFINE_INIT_SIM, init_sim, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Sim_Reset(RS_CB_VOID fn)
{
    return define(TL_DEFINE_SIM_RESET, sim_reset, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Callback_Restore(RS_CB_VOID fn)
{
    return define(TL_DEFINE_RESTORE, restore, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_get_stat_characteristic(int handle, RS_STAT_CHARACTERISTIC* record)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    if (!record)
        return RS_NULL_ARGUMENT;
    // Zeroed so that title and units begin as null, which makes the XDR decoder allocate them;
    // xdr_free below releases them after they have been copied.
    rs_stat_characteristic reply{};
    if (!rpc(c, TL_GET_STAT_CHARACTERISTIC, xi, &handle,
             reinterpret_cast<xdrproc_t>(xdr_rs_stat_characteristic), &reply))
        return RS_NO_REPLY;
    int status = RS_NO_CONNECTION;
    // The caller's record is filled only when the server reports success.
    if (reply.status != 0) {
        record->min = reply.min;
        record->max = reply.max;
        record->samples = reply.samples;
        record->total = reply.total;
        record->first_bucket_value = reply.first_bucket_value;
        record->last_bucket_value = reply.last_bucket_value;
        record->bucket_width = reply.bucket_width;
        record->bucket_count = reply.bucket_count;
        record->has_bucket_names = reply.has_bucket_names;
        std::snprintf(record->title, sizeof record->title, "%s", reply.title ? reply.title : "");
        std::snprintf(record->units, sizeof record->units, "%s", reply.units ? reply.units : "");
        status = RS_OK;
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_stat_characteristic), reinterpret_cast<char*>(&reply));
    return status;
}
RS_EXPORT int RS_DIRA_get_stat_bucket_data(int handle, int bucket, int* value, char* name)
{
    Rs_connection* c = connected();
    if (!c)
        return RS_NO_CONNECTION;
    rs_bucket_args arg{handle, bucket};
    rs_bucket_data reply{};
    if (!rpc(c, TL_GET_STAT_BUCKET_DATA, reinterpret_cast<xdrproc_t>(xdr_rs_bucket_args), &arg,
             reinterpret_cast<xdrproc_t>(xdr_rs_bucket_data), &reply))
        return RS_NO_REPLY;
    if (value)
        *value = reply.value;
    // The caller's buffer must hold 300 bytes; a longer name is cut to 299 characters and the
    // terminator.
    if (name)
        std::snprintf(name, 300, "%s", reply.name ? reply.name : "");
    int status = reply_status(reply.status);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_bucket_data), reinterpret_cast<char*>(&reply));
    return status;
}
RS_EXPORT int RS_DIRA_stop_execution(void)
{
    return raw_call(TL_STOP_EXECUTION);
}
RS_EXPORT int RS_DIRA_Define_CallbackRef_Status(RS_CB_REF_STATUS fn)
{
    return define(TL_DEFINE_REF_STATUS, ref_status, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_Define_Automatic_Sim_Halt(RS_CB_INT fn)
{
    return define(TL_DEFINE_AUTOMATIC_SIM_HALT, automatic_sim_halt, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_clock_cycle_with_remainder(int domain, double* percent)
{
    Rs_connection* c = connected();
    if (!c)
        return -1;
    rs_int_arg arg{domain};
    u_int words[max_value_words] = {};
    rs_state_value reply{{max_value_words, words}};
    if (!rpc(c, TL_CLOCK_CYCLE_WITH_REMAINDER, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg,
             reinterpret_cast<xdrproc_t>(xdr_rs_state_value), &reply))
        return -1;
    if (percent) {
        // The percentage is a double sent as two words, low word first. For 50.0, whose bits are
        // 0x4049000000000000, words[0] is 0 and words[1] is 0x40490000. A shorter reply gives 0.0.
        uint64_t bits = reply.words.words_len >= 2
                            ? static_cast<uint64_t>(words[0]) | static_cast<uint64_t>(words[1]) << 32
                            : 0;
        std::memcpy(percent, &bits, sizeof bits);
    }
    // The reply carries no cycle count: asked for at once.
    int cycle = -1;
    if (!rpc(c, TL_CLOCK_CYCLE, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg, xi, &cycle))
        return -1;
    return cycle;
}
RS_EXPORT int RS_DIRA_Define_Callback_Default_Go_Clock_Domain(RS_CB_INT fn)
{
    return define(TL_DEFINE_DEFAULT_GO_CLOCK_DOMAIN, default_go_clock_domain, as_ptr(fn));
}
RS_EXPORT int RS_DIRA_stop_execution_at_clk(int domain)
{
    return domain_call(TL_STOP_EXECUTION_AT_CLK, domain, true);
}
RS_EXPORT int RS_DIRA_init_gui_console(void)
{
    return raw_call(TL_INIT_GUI_CONSOLE);
}
RS_EXPORT int RS_DIRA_gui_execute_command(const char* line)
{
    return text_call(TL_GUI_EXECUTE_COMMAND, line);
}

}  // extern "C"
