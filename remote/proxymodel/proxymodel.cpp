// The remote foreign model: the simulator's model hooks forwarded to a model
// server (program 1099), and the simulator's states served back to that
// server (program 1689 in its second numbering).
//
// The hooks run on the simulation thread, which holds the simulator's lock
// for the whole time slot; the server's state calls arrive on the service
// thread while a hook waits for the server. So while a hook waits, the
// waiting thread itself runs those calls: they answer at once, under the
// lock it already holds.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/dira/dira.h"
#include "remote/protocol/bounded_args.h"
#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_model.h"
#include "remote/protocol/rs_state.h"
#include "remote/proxymodel/state_service.h"

namespace {

// A hook's call waits 25 s and 0 µs for its reply; after that clnt_call gives something other than
// RPC_SUCCESS and model_call returns false.
const timeval model_timeout = {25, 0};
// Bounds every value buffer here: 64 words of 32 bits, so a state of up to 2048 bits fits.
constexpr int value_words = 64;

CLIENT* g_model = nullptr;
// The one peer state_dispatch answers. RemoteInit writes it before the service thread starts and
// disconnect clears it after that thread is joined, which is why it needs no lock.
remote::Host_address g_model_address;
std::mutex g_model_calls;  // one hook call at a time

// ---- the waiting thread runs the server's calls ---------------------------------------

struct Work {
    // Points at the caller's function object; run_dira stays blocked until done is set, so neither
    // the function nor this Work goes out of scope early.
    const std::function<void()>* fn;
    bool done = false;
};

// Guards g_waiting, g_work, g_request and g_caller_quit. It is never held across an RPC or a
// simulator call, because the other threads need it to make progress meanwhile.
std::mutex g_gate;
// Shared by three kinds of waiter: the caller thread, the hook in model_call and the service
// thread in run_dira. Hence notify_all throughout: waking a single thread could pick one whose
// condition is still false.
std::condition_variable g_gate_cv;
// True from the posting of a request until its reply has been taken and g_work is empty; run_dira
// queues work only while it is true.
bool g_waiting = false;
std::deque<Work*> g_work;

// A single slot, not a queue: pending means posted but not yet picked up, done means the reply is
// in. g_model_calls keeps a second hook from overwriting it.
struct Request {
    unsigned long proc = 0;
    std::string text;
    int result = 0;
    bool ok = false;
    bool pending = false;
    bool done = false;
} g_request;
std::thread g_caller;
bool g_caller_quit = false;

// Body of the thread that makes the blocking RPC, so that the hook's own thread stays free to run
// state calls. It sleeps until a request is pending, sends it without the gate, then posts the
// reply and wakes the hook.
void caller_main()
{
    std::unique_lock<std::mutex> hold(g_gate);
    for (;;) {
        g_gate_cv.wait(hold, [] { return g_request.pending || g_caller_quit; });
        // Quit is tested before the request, so one still pending at shutdown is not sent.
        if (g_caller_quit)
            return;
        // Cleared on pick-up; otherwise the next pass of the loop would send the same request
        // again.
        g_request.pending = false;
        unsigned long proc = g_request.proc;
        // A private copy, which gives rs_string a writable buffer that stays put once the gate is
        // released.
        std::string text = g_request.text;
        // With the gate held through the RPC, model_call could not take up the state calls the
        // server makes before it replies, and both sides would wait until the time-out.
        hold.unlock();
        rs_string arg{text.data()};
        int result = 0;
        bool ok = clnt_call(g_model, proc, reinterpret_cast<xdrproc_t>(xdr_rs_string),
                            reinterpret_cast<caddr_t>(&arg), reinterpret_cast<xdrproc_t>(xdr_int),
                            reinterpret_cast<caddr_t>(&result), model_timeout) == RPC_SUCCESS;
        hold.lock();
        g_request.result = result;
        g_request.ok = ok;
        g_request.done = true;
        g_gate_cv.notify_all();
    }
}

// Calls the model server; meanwhile this thread runs the state calls that
// the server makes. False when no reply came.
bool model_call(unsigned long proc, const std::string& text, int* result)
{
    // Held for the whole call and not recursive: work run from the loop below must not call
    // model_call itself.
    std::lock_guard<std::mutex> one(g_model_calls);
    std::unique_lock<std::mutex> hold(g_gate);
    // The thread starts with the first call, and again after stop_caller has joined it. The quit
    // flag must be reset first, or the new thread would end at once.
    if (!g_caller.joinable()) {
        g_caller_quit = false;
        g_caller = std::thread(caller_main);
    }
    g_request.proc = proc;
    g_request.text = text;
    g_request.done = false;
    g_request.pending = true;
    g_waiting = true;
    g_gate_cv.notify_all();
    for (;;) {
        g_gate_cv.wait(hold, [] { return g_request.done || !g_work.empty(); });
        // Queued work goes before the reply. If a state call and the reply are both there on
        // waking, the work runs, the loop comes round, and only then does the call return, so no
        // run_dira is left waiting.
        if (!g_work.empty()) {
            Work* w = g_work.front();
            g_work.pop_front();
            // Released while the function runs, so that the caller thread can post its reply and
            // further work can be queued.
            hold.unlock();
            (*w->fn)();
            hold.lock();
            // Set under the gate and the last use of w: once the service thread sees it, run_dira
            // returns and the Work on its stack is gone.
            w->done = true;
            g_gate_cv.notify_all();
            continue;
        }
        break;
    }
    // Cleared under the same hold of the gate that found g_work empty, so no work can slip in
    // between and be stranded.
    g_waiting = false;
    if (result)
        *result = g_request.result;
    return g_request.ok;
}

// Runs a state call: on the thread that waits for the model server when
// there is one, else here.
void run_dira(const std::function<void()>& fn)
{
    // The test of g_waiting and the push happen under one hold of the gate; a hook that finishes
    // at this moment either sees the work or has already cleared the flag.
    std::unique_lock<std::mutex> hold(g_gate);
    if (g_waiting) {
        Work w{&fn};
        g_work.push_back(&w);
        g_gate_cv.notify_all();
        g_gate_cv.wait(hold, [&] { return w.done; });
        return;
    }
    // No hook is waiting, so the function runs on the calling thread, with the gate released so
    // that a hook starting now is not held up by it.
    hold.unlock();
    fn();
}

// Ends the caller thread. The flag is set under the gate so that the thread cannot miss it between
// testing its condition and going to sleep. An RPC in progress is not interrupted; the join waits
// for it to return.
void stop_caller()
{
    {
        std::lock_guard<std::mutex> hold(g_gate);
        g_caller_quit = true;
        g_gate_cv.notify_all();
    }
    if (g_caller.joinable())
        g_caller.join();
}

// ---- the state service -----------------------------------------------------------------

remote::Rpc_server g_service;
std::thread g_service_thread;
std::mutex g_service_mutex;
std::condition_variable g_service_cv;
// Guarded by g_service_mutex. Rpc_server's results count from ok = 0, so -1 cannot be mistaken for
// one.
int g_service_start = -1;  // -1 starting, else the start result
char g_host_name[100];

// Words needed for the handle's value, rounded up: 32 bits give 1, 33 give (33 + 31) / 32 = 2.
// Gives -1 when the simulator has no information on the handle or the value needs more than
// value_words, so a result of 0 or more fits the buffers here.
int words_of(int handle)
{
    int width = 0;
    if (DIRA_get_state_info(handle, nullptr, 0, &width, nullptr) != 1)
        return -1;
    int w = (width + 31) / 32;
    return w > value_words ? -1 : w;
}

// Copies a value from the wire into a full-size zeroed buffer. A 40-bit state needs 2 words: 1
// word sent is refused with a message, 3 words sent have the third ignored.
bool wire_words(int handle, const u_int* in, u_int count, uint32_t out[value_words])
{
    std::memset(out, 0, value_words * sizeof *out);
    int need = words_of(handle);
    if (need < 0)
        return true;
    // A width of 0 still asks for one word.
    if (need < 1)
        need = 1;
    if (count < static_cast<u_int>(need)) {
        std::fprintf(stderr, "proxymodel: %u words sent for handle %d, whose value has %d\n", count, handle,
                     need);
        return false;
    }
    std::memcpy(out, in, static_cast<size_t>(need) * sizeof *out);
    return true;
}

void state_dispatch(struct svc_req* rq, SVCXPRT* x)
{
    // Only the model server this plug-in talks to may call.
    if (!remote::same_host(remote::caller_of(x), g_model_address)) {
        svcerr_weakauth(x);
        return;
    }
    // One request carries one kind of argument, so they share storage. serve_call is given the
    // size of the whole union, so all of it is zeroed before decoding, whichever member is used.
    union {
        rs_name_handle name_handle;
        int handle;
        rs_int_arg domain;
        rs_handle_index handle_index;
        rs_set_value_args set_value;
        rs_array_value_args array_value;
        rs_string text;
        rs_bucket_args bucket;
    } arg;
    int r = 0;
    uint32_t words[value_words] = {};
    // Replies with a state value send all 64 words; those the simulator does not fill stay zero.
    rs_state_value value{{value_words, words}};
    auto xv = remote::xdr_none;
    auto xi = reinterpret_cast<xdrproc_t>(xdr_int);
    auto xnh = reinterpret_cast<xdrproc_t>(xdr_rs_name_handle);
    auto xdom = reinterpret_cast<xdrproc_t>(xdr_rs_int_arg);
    auto xhi = reinterpret_cast<xdrproc_t>(xdr_rs_handle_index);
    auto xav = reinterpret_cast<xdrproc_t>(remote::xdr_array_value_args_in);
    auto xs = reinterpret_cast<xdrproc_t>(xdr_rs_string);
    auto xsv = reinterpret_cast<xdrproc_t>(xdr_rs_state_value);
    // Decodes into arg, runs fn through run_dira and sends res. Because run_dira returns only
    // after fn has run, the functions may capture this frame by reference even when another thread
    // runs them. A reply goes out whatever the simulator answered; a failure shows in the result
    // itself.
    auto serve = [&](xdrproc_t xa, xdrproc_t xr, void* res, const std::function<void()>& fn) {
        remote::serve_call(x, xa, &arg, sizeof arg, xr, res, [&] {
            run_dira(fn);
            return true;
        });
    };
    switch (rq->rq_proc) {
    // A ping is answered directly, without waiting for the simulation thread.
    case NULLPROC: remote::serve_call(x, xv, nullptr, 0, xv, nullptr, [] { return true; }); return;
    case MS_GET_HANDLE:
        serve(xnh, xi, &r, [&] { r = DIRA_get_handle(arg.name_handle.name, arg.name_handle.value); });
        return;
    case MS_GET_FIFO_HANDLE:
        serve(xnh, xi, &r, [&] { r = DIRA_get_fifo_handle(arg.name_handle.name, arg.name_handle.value); });
        return;
    case MS_DELETE_HANDLE: serve(xi, xi, &r, [&] { r = DIRA_delete_handle(arg.handle); }); return;
    case MS_GET_STATE_VALUE:
        serve(xi, xsv, &value, [&] {
            // Reading a value wider than the buffer would write past words; such a handle, like an
            // unknown one, is answered with zeros.
            if (words_of(arg.handle) >= 0)
                DIRA_get_state_value(arg.handle, words);
        });
        return;
    case MS_START_OF_CYCLE: serve(xdom, xi, &r, [&] { r = DIRA_start_of_cycle(arg.domain.value); }); return;
    case MS_CLOCK_CYCLE:
        serve(xdom, xi, &r, [&] { r = static_cast<int>(DIRA_clock_cycle(arg.domain.value)); });
        return;
    case MS_GET_STATE_INFO: {
        char name[65] = "";
        // The result points at the local name, so what the simulator writes there is what gets
        // encoded.
        rs_state_info info{name, 0, 0};
        serve(xi, reinterpret_cast<xdrproc_t>(xdr_rs_state_info), &info,
              [&] { DIRA_get_state_info(arg.handle, name, sizeof name, &info.width, &info.array_size); });
        return;
    }
    case MS_GET_ARRAY_STATE_VALUE:
    case MS_GET_FIFO_STATE_VALUE: {
        bool fifo = rq->rq_proc == MS_GET_FIFO_STATE_VALUE;
        serve(xhi, xsv, &value, [&] {
            int h = static_cast<int>(arg.handle_index.handle);
            int i = static_cast<int>(arg.handle_index.index);
            if (words_of(h) >= 0)
                fifo ? DIRA_get_fifo_state_value(h, i, words) : DIRA_get_array_state_value(h, i, words);
        });
        return;
    }
    case MS_SET_STATE_VALUE:
        serve(reinterpret_cast<xdrproc_t>(remote::xdr_set_value_args_in), xi, &r, [&] {
            uint32_t in[value_words];
            auto& a = arg.set_value;
            // Too few words sent gives 0 without touching the simulator; otherwise the reply is
            // the setter's own result.
            r = wire_words(a.handle, a.words.words_val, a.words.words_len, in)
                    ? DIRA_set_state_value(a.handle, in)
                    : 0;
        });
        return;
    case MS_SET_ARRAY_STATE_VALUE:
    case MS_SET_FIFO_STATE_VALUE: {
        bool fifo = rq->rq_proc == MS_SET_FIFO_STATE_VALUE;
        serve(xav, xi, &r, [&] {
            uint32_t in[value_words];
            auto& a = arg.array_value;
            int h = static_cast<int>(a.handle);
            int i = static_cast<int>(a.index);
            if (!wire_words(h, a.words.words_val, a.words.words_len, in))
                r = 0;
            else
                r = fifo ? DIRA_set_fifo_state_value(h, i, in) : DIRA_set_array_state_value(h, i, in);
        });
        return;
    }
    case MS_CLIENT_HOST:
        // Does not go through run_dira, since it touches only this file's buffer and no simulator
        // state.
        remote::serve_call(x, xs, &arg, sizeof arg, xi, &r, [&] {
            std::snprintf(g_host_name, sizeof g_host_name, "%s", arg.text.text ? arg.text.text : "");
            r = 1;
            return true;
        });
        return;
    case MS_FIND_WILDCARD_STATE_NAME: {
        char name[65] = "";
        rs_name_handle found{name, 0};
        serve(xs, xnh, &found, [&] {
            // A string on the wire cannot be null, so an empty one is passed to the simulator as
            // null.
            const char* pattern = arg.text.text && *arg.text.text ? arg.text.text : nullptr;
            found.value = DIRA_find_wildcard_state_name(pattern, name, sizeof name);
        });
        return;
    }
    case MS_GET_STAT_CHARACTERISTIC: {
        DIRA_STAT_CHARACTERISTIC rec{};
        rs_stat_characteristic out{};
        // The reply shares rec's text buffers, so the handler copies only the numbers.
        out.title = rec.title;
        out.units = rec.units;
        serve(xi, reinterpret_cast<xdrproc_t>(xdr_rs_stat_characteristic), &out, [&] {
            out.status = DIRA_get_stat_characteristic(arg.handle, &rec);
            // The encoder reads both texts up to their terminator, so one is forced at the end of
            // each buffer; on failure both are sent empty.
            rec.title[sizeof rec.title - 1] = rec.units[sizeof rec.units - 1] = 0;
            if (!out.status) {
                rec.title[0] = rec.units[0] = 0;
                return;
            }
            out.min = rec.min;
            out.max = rec.max;
            out.samples = rec.samples;
            out.total = rec.total;
            out.first_bucket_value = rec.first_bucket_value;
            out.last_bucket_value = rec.last_bucket_value;
            out.bucket_width = rec.bucket_width;
            out.bucket_count = rec.bucket_count;
            out.has_bucket_names = rec.has_bucket_names;
        });
        return;
    }
    case MS_GET_STAT_BUCKET_DATA: {
        char name[300] = "";
        rs_bucket_data out{0, name, 0};
        serve(reinterpret_cast<xdrproc_t>(xdr_rs_bucket_args),
              reinterpret_cast<xdrproc_t>(xdr_rs_bucket_data), &out, [&] {
                  int32_t count = 0;
                  out.status = DIRA_get_stat_bucket_data(arg.bucket.handle, arg.bucket.bucket, &count, name,
                                                         sizeof name);
                  out.value = count;
              });
        return;
    }
    case MS_BUS_DATA_VALIDITY:
        // The reply is the validity flag, not the call's own return value; it is 0 when the call
        // leaves the flag unset.
        serve(xi, xi, &r, [&] {
            int valid = 0;
            DIRA_bus_data_validity(arg.handle, &valid);
            r = valid;
        });
        return;
    case MS_EXIT_TRANSACTOR: serve(xv, xi, &r, [&] { r = DIRA_exit_transactor(); }); return;
    default: svcerr_noproc(x); return;
    }
}

}  // namespace

namespace proxymodel {

// Gives out the dispatcher without connecting to a model server. The accepted peer is one global,
// so the latest call, or a later RemoteInit, decides who is answered.
Dispatch state_dispatcher(const remote::Host_address& model)
{
    g_model_address = model;
    return state_dispatch;
}

}  // namespace proxymodel

namespace {

// Body of the service thread: start, report the result to start_service, then serve until
// stop_service. Both arguments are copies, independent of the starting thread's variables.
void service_main(std::string where, remote::Host_address model)
{
    // The model server's calls come over a connection that waits through
    // the whole run: the session time-out.
    if (model.valid())
        g_service.hold_peer(model);
    int r = g_service.start(TL5400PROG, TL5400VERSION, state_dispatch, {where});
    {
        // Reported before run(), which does not return until stopped; start_service would
        // otherwise wait for the whole session.
        std::lock_guard<std::mutex> hold(g_service_mutex);
        g_service_start = r;
        g_service_cv.notify_all();
    }
    if (r == remote::Rpc_server::ok) {
        g_service.run();
    } else {
        // Indexed by Rpc_server::Result, so the order must follow that enum: ok = 0 has no text,
        // in_use = 5 is the last. A new result needs its message at the same position.
        static const char* const messages[] = {
            nullptr,
            "cannot create udp service.\n",
            "unable to register (TL5400PROG, TL5400VERSION, udp).\n",
            "cannot create tcp service.\n",
            "unable to register (TL5400PROG, TL5400VERSION, tcp).\n",
            "program 1689 is already served on this host by another process; the remote model "
            "cannot reach this simulator.\n"};
        std::fputs(messages[r], stderr);
    }
    // Reached after a failed start too, to drop whatever transports were created before the
    // failure.
    g_service.close();
}

// Starts the service thread and waits until its start has succeeded or failed. After a failure the
// thread is still joinable, so the caller must go on to disconnect, as RemoteInit does.
bool start_service(const std::string& where)
{
    std::unique_lock<std::mutex> hold(g_service_mutex);
    g_service_start = -1;
    g_service_thread = std::thread(service_main, where, g_model_address);
    // The wait releases the mutex; until then the new thread cannot publish its result, so the
    // wake-up is not lost.
    g_service_cv.wait(hold, [] { return g_service_start != -1; });
    return g_service_start == remote::Rpc_server::ok;
}

void stop_service()
{
    g_service.stop();
    if (g_service_thread.joinable())
        g_service_thread.join();
}

// The order matters: the service stops first, so no state call arrives any more; then the caller
// thread, which uses g_model; only then is the client destroyed. The address goes last, as
// state_dispatch reads it. With nothing connected the joins and the destroy are skipped.
void disconnect()
{
    stop_service();
    stop_caller();
    if (g_model)
        clnt_destroy(g_model);
    g_model = nullptr;
    g_model_address = remote::Host_address{};
}

// The console function: connects to the model server on the node.
int RemoteInit(const char* node, int program)
{
    // Returns 1 on every path; failures are told on stderr only.
    if (!node)
        return 1;
    remote::ignore_sigpipe();
    // One client and one service at a time: the old connection is given up before the new one is
    // tried, so a failed attempt leaves none.
    if (g_model)
        disconnect();
    CLIENT* c = clnt_create(node, static_cast<unsigned long>(program), RSSIMEXTVERS, "tcp");
    if (!c) {
        clnt_pcreateerror(node);
        return 1;
    }
    // Set before the service starts, as disconnect needs it to destroy the client if that start
    // fails.
    g_model = c;
    g_model_address = remote::peer_end(c);
    // Served where the model server reaches this process, and told that
    // address, so it calls back exactly there.
    std::string here = remote::local_end(c).text();
    // The service must be up before the initialisation call, since the model may ask for states
    // while it handles that call.
    if (!start_service(here)) {
        disconnect();
        return 1;
    }
    int r = 0;
    // No reply and a reply of 0 are both reported as failure, yet the connection and the service
    // stay up.
    if (!model_call(RS_FOREIGN_MODEL_INIT, here, &r) || r == 0)
        std::fprintf(stderr, "%s: the remote model's initialisation failed\n", node);
    return 1;
}

int foreign_model_initialize()
{
    // Makes repeated calls register the function once. It is set only on success, so a failed
    // registration is tried again at the next call.
    static bool registered = false;
    if (registered)
        return 1;
    if (!DIRA_register_console_function("RemoteInit", reinterpret_cast<DIRA_CONSOLE_FUNCTION>(RemoteInit), 1,
                                        1)) {
        std::fputs("DIRA_register_console_function() failed\n", stderr);
        return 0;
    }
    registered = true;
    return 1;
}

// Passes a hook on to the model when one is connected and prints the line either way. The model's
// answer is ignored: an unreachable model does not make the hook fail.
int forward(unsigned long proc, const char* line)
{
    if (g_model)
        model_call(proc, "", nullptr);
    DIRA_output_to_console(line);
    return 1;
}

int foreign_model_pre_sim()
{
    return forward(RS_FOREIGN_MODEL_PRE_SIM, "foreign_model_pre_sim called\n");
}
int foreign_model_post_sim()
{
    return forward(RS_FOREIGN_MODEL_POST_SIM, "foreign_model_post_sim called\n");
}
int foreign_model_exit()
{
    // The model is told first, while the client and the state service still exist; disconnect then
    // takes both down.
    if (g_model) {
        model_call(RS_FOREIGN_MODEL_EXIT, "", nullptr);
        disconnect();
    }
    DIRA_output_to_console("foreign_model_exit called\n");
    return 1;
}
// Handled here alone: the model server is not told of a reset.
int foreign_model_reset()
{
    DIRA_output_to_console("foreign_model_reset called\n");
    return 1;
}

}  // namespace

extern "C" {

// Hands the host the five hooks; a null pointer skips that hook. Exported by name with default
// visibility, so it stays findable when the library is built with hidden symbols.
__attribute__((visibility("default"))) int GetForeignModelFunctions(DIRA_FOREIGN_MODEL_FN* initialize,
                                                                    DIRA_FOREIGN_MODEL_FN* pre_sim,
                                                                    DIRA_FOREIGN_MODEL_FN* post_sim,
                                                                    DIRA_FOREIGN_MODEL_FN* exit,
                                                                    DIRA_FOREIGN_MODEL_FN* reset)
{
    if (initialize)
        *initialize = foreign_model_initialize;
    if (pre_sim)
        *pre_sim = foreign_model_pre_sim;
    if (post_sim)
        *post_sim = foreign_model_post_sim;
    if (exit)
        *exit = foreign_model_exit;
    if (reset)
        *reset = foreign_model_reset;
    return 1;
}

// Connects as RemoteInit does, with the program number fixed to RSSIMEXTPROG; like it, returns 1
// even when the connection fails.
__attribute__((visibility("default"))) int SetRemoteNodeName(const char* node)
{
    return RemoteInit(node, RSSIMEXTPROG);
}

}  // extern "C"

namespace {

// A host that ends without the exit hook still stops the threads first.
struct Cleanup {
    // g_cleanup is defined last, so it is destroyed before this file's other globals, while the
    // mutexes, the service and the threads still exist. A std::thread destroyed while still
    // joinable would terminate the process.
    ~Cleanup() { disconnect(); }
} g_cleanup;

}  // namespace
