/*
 * Offers the simulator's DIRA functions to a remote client as RPC procedures and carries the
 * simulator's call-backs back to it. serve() starts the RPC server; dispatch() decodes each
 * request, calls the matching DIRA function and replies. A client gives its host name, defines its
 * call-backs and then starts the console, whose thread connects back to that host; from then on
 * the fwd_* forwarders send through the shared g_callback. While a call-back waits for its reply,
 * g_nested lets the waiting thread run the requests that come in. When the console ends, its
 * thread sets the exit code and stops the server.
 */
#include "remote/simserver/sim_service.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "kernel/dira/dira.h"
#include "platform/sync.h"
#include "remote/protocol/bounded_args.h"
#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_sim.h"

namespace simserver {
namespace {

// A client that stops answering must not hold the simulation: every
// call-back has a limit, console input (a person typing) a long one.
const timeval callback_timeout = {30, 0};
// One day, 86400 seconds: a prompt left unanswered that long counts as a lost client, see
// console_line().
const timeval console_input_timeout = {24 * 3600, 0};
// Five microseconds: console_thread() announces the exit and does not really wait for the answer,
// whose status it ignores.
const timeval exit_timeout = {0, 5};
// In milliseconds, the same 30 seconds as callback_timeout: a call-back waits for its turn about
// as long as the one before it may take.
const uint32_t callback_lock_ms = 30000;
// Limit of a value in 32-bit words, so states of up to 2048 bits can be transferred. The buffers
// in dispatch() have this size, and value_words_of() turns down wider states.
constexpr int value_words = 64;

Options g_options;
remote::Rpc_server g_server;
// Stays 1 unless the console session ends or SIGTERM arrives, so a server loop that returns by
// itself counts as a failure.
std::atomic<int> g_exit_code{1};

// The client's host: the verified address of the caller of procedure 23.
std::mutex g_host_mutex;
// Guarded by g_host_mutex. Set by TL_CLIENT_HOST; console_thread() copies it once, so a later
// change does not move a connection already made.
std::string g_client_address;

// The call-back connection, made by the console thread.
CLIENT* g_callback = nullptr;
// Held by send_callback() for the whole exchange, because g_nested has room for a single job and a
// single reply.
platform::Semaphore g_callback_lock(1, 10);
// Once set, no call-back and no request for a console line is sent; serve() clears it before the
// server starts.
std::atomic<bool> g_client_gone{false};
// Decides which console console_thread() runs, so it has to be set before that thread looks at it.
std::atomic<bool> g_console_input_defined{false};
std::thread g_console;
// Never cleared: a process starts one console thread at most.
std::atomic<bool> g_console_started{false};

// clnt_perror() reports the last error kept in the client handle, so this has to run before the
// next call on g_callback; send_callback() still holds the call-back lock here. The flush puts the
// message out before the error text, which goes to stderr.
void print_call_error(const char* failure)
{
    std::printf("%s", failure);
    std::fflush(stdout);
    std::lock_guard<std::mutex> hold(g_host_mutex);
    clnt_perror(g_callback, g_client_address.c_str());
}

// A call-back is raised by the simulation with its lock held, and the
// client answers it only after the calls it makes inside it (a debugger
// reads the clocks and the threads' states on every cycle) have been
// served. The service thread cannot take the lock meanwhile, so the
// thread that raised the call-back runs those calls itself while a sender
// thread waits for the reply.
class Nested_calls {
public:
    // send_loop() looks at quit_ only between calls, so the join can last until a call in progress
    // gets its reply or times out. A joinable std::thread that is destroyed would end the program,
    // hence the join.
    ~Nested_calls()
    {
        {
            std::lock_guard<std::mutex> hold(m_);
            quit_ = true;
            cv_.notify_all();
        }
        if (sender_.joinable())
            sender_.join();
    }

    // Sends the call on the sender thread and runs the tasks handed in
    // until its reply (or failure) is in.
    enum clnt_stat call(CLIENT* c, unsigned long proc, xdrproc_t xa, caddr_t arg, xdrproc_t xr, caddr_t res,
                        timeval timeout)
    {
        // The pointers in the job refer to the caller's variables. They stay valid because this
        // method does not return before send_loop() has set replied_.
        std::unique_lock<std::mutex> hold(m_);
        // The sender is started by the first call and kept for the later ones.
        if (!sender_.joinable())
            sender_ = std::thread([this] { send_loop(); });
        job_ = {c, proc, xa, arg, xr, res, timeout};
        has_job_ = true;
        replied_ = false;
        // Set together with waiting_ under the lock, so run() and inside_call() never see a new
        // wait paired with an old thread id.
        raiser_ = std::this_thread::get_id();
        waiting_ = true;
        cv_.notify_all();
        for (;;) {
            // Tasks come before the reply check: a task handed in just before the reply arrived is
            // still run, otherwise its run() would wait for task_done_ with nobody left to set it.
            if (task_) {
                const std::function<void()>* t = task_;
                // Unlocked so that the sender can store the reply and the task can itself use this
                // object. task_ stays set meanwhile, which keeps other threads in run() from
                // overwriting it.
                hold.unlock();
                (*t)();
                hold.lock();
                task_ = nullptr;
                task_done_ = true;
                cv_.notify_all();
                continue;
            }
            if (replied_)
                break;
            cv_.wait(hold);
        }
        // The lock has been held since task_ was found empty, so no task can slip in before
        // waiting_ turns false. The wake-up frees threads queued in run(), which then do their
        // work themselves.
        waiting_ = false;
        cv_.notify_all();
        return status_;
    }

    // True on the thread that waits for a call-back's reply: a call-back
    // raised by one of its tasks cannot be sent (the client is busy with
    // the first) and is dropped.
    bool inside_call()
    {
        std::lock_guard<std::mutex> hold(m_);
        return waiting_ && raiser_ == std::this_thread::get_id();
    }

    // Runs fn on the thread that waits for a call-back's reply, when one
    // does and it is not this one; else here.
    void run(const std::function<void()>& fn)
    {
        // Blocks until fn has finished, whichever thread runs it; callers rely on this because
        // their functions capture local variables by reference.
        std::unique_lock<std::mutex> hold(m_);
        // The waiting thread must not hand a task to itself: it would block here and never get
        // back to the loop in call() that runs it.
        if (waiting_ && raiser_ != std::this_thread::get_id()) {
            // There is one task slot. Waits until it is free, or until the call-back is over and
            // the work can be done here.
            cv_.wait(hold, [this] { return !task_ || !waiting_; });
            if (waiting_) {
                // Only the address is stored; fn outlives its use because this method stays until
                // task_done_ is set.
                task_ = &fn;
                task_done_ = false;
                cv_.notify_all();
                cv_.wait(hold, [this] { return task_done_; });
                return;
            }
        }
        // fn may raise a call-back, which comes back into inside_call() and call(), and both lock
        // the mutex. Holding it here would deadlock.
        hold.unlock();
        fn();
    }

private:
    void send_loop()
    {
        std::unique_lock<std::mutex> hold(m_);
        for (;;) {
            // The thread sleeps here between call-backs. has_job_ is cleared as soon as the job is
            // taken, so each job is sent once.
            cv_.wait(hold, [this] { return quit_ || has_job_; });
            if (quit_)
                return;
            const Job j = job_;
            has_job_ = false;
            hold.unlock();
            // Made without the lock, so that call() can run tasks during the exchange. This is
            // what lets the client make calls from inside a call-back.
            enum clnt_stat st = clnt_call(j.client, j.proc, j.xa, j.arg, j.xr, j.res, j.timeout);
            hold.lock();
            // Stored before replied_ and under the same lock, so call() returns the status of its
            // own job.
            status_ = st;
            replied_ = true;
            cv_.notify_all();
        }
    }

    // Guards every member below except sender_, which the destructor joins after releasing it.
    std::mutex m_;
    std::condition_variable cv_;
    std::thread sender_;
    // One RPC call as clnt_call() takes it. The pointers belong to the caller of call(); nothing
    // here frees them.
    struct Job {
        CLIENT* client;
        unsigned long proc;
        xdrproc_t xa;
        caddr_t arg;
        xdrproc_t xr;
        caddr_t res;
        timeval timeout;
    } job_{};
    bool has_job_ = false;
    enum clnt_stat status_ = RPC_SUCCESS;
    bool replied_ = false, waiting_ = false, quit_ = false, task_done_ = false;
    // Means something only while waiting_ is true; the id of the last raiser remains afterwards.
    std::thread::id raiser_;
    // Not owned. Non-null from the moment run() hands the task in until it has finished, not just
    // until it starts.
    const std::function<void()>* task_ = nullptr;
};

// Shared by both directions: send_callback() waits in it and serve_call() hands it the requests.
Nested_calls g_nested;

// Nobody will stop a run for a client that went away: it stops now, and
// the console, finding no more input, ends the server.
void client_gone()
{
    // Set before the stop, so that a call-back raised by stopping is dropped and not sent to the
    // lost client.
    g_client_gone = true;
    DIRA_stop_execution();
}

// Sends one call-back under the call-back lock; without a connection
// nothing is sent. A failure prints its message, or marks the client gone.
void send_callback(unsigned long proc, xdrproc_t xdr_arg, void* arg, const char* failure)
{
    // Call-backs raised before console_thread() has connected are dropped, not queued for later.
    if (!g_callback || g_client_gone || g_nested.inside_call())
        return;
    // Another thread's call-back may be in progress. If the lock does not come free in time, the
    // client is treated as lost and nothing is sent.
    if (!g_callback_lock.wait(callback_lock_ms)) {
        client_gone();
        return;
    }
    // Receives the integer the client answers with. It has to be decoded, but its value is not
    // used.
    int result = 0;
    // The two text call-backs are answered without a result, the others with an integer. The
    // decoder must match: reading an integer from an empty reply would make a delivered call-back
    // look failed.
    xdrproc_t xdr_res = proc == RS_CK_SET_PROMPT || proc == RS_CK_OUTPUT_MESSAGE
                            ? remote::xdr_none
                            : reinterpret_cast<xdrproc_t>(xdr_int);
    enum clnt_stat st = g_nested.call(g_callback, proc, xdr_arg, static_cast<caddr_t>(arg), xdr_res,
                                      reinterpret_cast<caddr_t>(&result), callback_timeout);
    // The failure text chooses the outcome: with one, the error is printed and the simulation goes
    // on; with null, the client is given up and the run stops.
    if (st != RPC_SUCCESS) {
        if (failure)
            print_call_error(failure);
        else
            client_gone();
    }
    g_callback_lock.release();
}

void send_text(unsigned long proc, const char* text, const char* failure)
{
    // XDR cannot encode a null string, so null travels as an empty one. The cast only satisfies
    // the generated type; encoding does not write to the text.
    rs_string arg{const_cast<char*>(text ? text : "")};
    send_callback(proc, reinterpret_cast<xdrproc_t>(xdr_rs_string), &arg, failure);
}

void send_none(unsigned long proc, const char* failure)
{
    send_callback(proc, remote::xdr_none, nullptr, failure);
}

// ---- forwarders: the simulator's call-backs --------------------------------------------

void fwd_set_prompt(const char* prompt)
{
    send_text(RS_CK_SET_PROMPT, prompt, nullptr);
}
void fwd_output(const char* text)
{
    send_text(RS_CK_OUTPUT_MESSAGE, text, nullptr);
}
void fwd_create_chip(const char* chip)
{
    send_text(RS_CK_CREATE_CHIP, chip, "RS_CK_CREATE_CHIP call failure\n");
}
void fwd_load_ucode(const char* chip, int engine, int loaded)
{
    // The simulator names no file: a text that is not empty tells the
    // client that the engine holds microcode, the empty one that its
    // pages were freed.
    rs_load_ucode arg{const_cast<char*>(chip ? chip : ""), engine, const_cast<char*>(loaded ? "*" : "")};
    send_callback(RS_CK_LOAD_UCODE, reinterpret_cast<xdrproc_t>(xdr_rs_load_ucode), &arg,
                  "RS_CK_LOAD_UCODE call failure\n");
}
// Both breakpoint call-backs share this record. They differ in what a failed call does:
// RS_CK_BREAKPOINT prints a message, RS_CK_BREAKPOINT_EVENT gives the client up.
void send_breakpoint(unsigned long proc, const char* chip, int engine, int address, int x,
                     const char* failure)
{
    rs_breakpoint arg{const_cast<char*>(chip ? chip : ""), engine, address, x};
    send_callback(proc, reinterpret_cast<xdrproc_t>(xdr_rs_breakpoint), &arg, failure);
}
void fwd_breakpoint(const char* chip, int engine, int address, int x)
{
    send_breakpoint(RS_CK_BREAKPOINT, chip, engine, address, x, "RS_CK_BREAKPOINT call failure\n");
}
void fwd_breakpoint_event(const char* chip, int engine, int address, int x)
{
    send_breakpoint(RS_CK_BREAKPOINT_EVENT, chip, engine, address, x, nullptr);
}
int send_transition(unsigned long proc, DIRA_HANDLE handle, void* user)
{
    // user is no address but the client's own 32-bit number, widened to a pointer when
    // TL_DEFINE_STATE_TRANSITION registered it. Here it is narrowed back, so 7 registered arrives
    // as 7. The 0 fills the priority, which matters only when registering.
    rs_state_transition arg{handle, 0, static_cast<u_int>(reinterpret_cast<uintptr_t>(user))};
    send_callback(proc, reinterpret_cast<xdrproc_t>(xdr_rs_state_transition), &arg, nullptr);
    // Returned whether or not the call-back reached the client.
    return 1;
}
int fwd_transition(DIRA_HANDLE h, void* user)
{
    return send_transition(RS_CK_STATE_TRANSITION, h, user);
}
int fwd_cancel(DIRA_HANDLE h, void* user)
{
    return send_transition(RS_CK_CANCEL_STATE_TRANSITION, h, user);
}
void fwd_init_sim()
{
    send_none(RS_CK_INIT_SIM, "RS_CK_INIT_SIM call failure\n");
}
void fwd_sim_reset()
{
    send_none(RS_CK_SIM_RESET, "RS_CK_SIM_RESET call failure\n");
}
void fwd_restore()
{
    send_none(RS_CK_RESTORE, "RS_CK_RESTORE call failure\n");
}
void fwd_ref_status(const char* chip_name, uint32_t* record)
{
    // Zeroed, so a null record goes out as the name with zeros in all numbers.
    rs_ref_status arg{};
    // The protocol's name holds at most 64 characters.
    char name[65] = "";
    if (chip_name)
        std::snprintf(name, sizeof name, "%s", chip_name);
    arg.name = name;
    if (record) {
        // Lists the destinations of record words 1 to 18 in order: entry i takes word i + 1, so
        // unit gets word 1 and history4 word 18. Word 0 is not sent. Entry 11 is null because word
        // 12 is the unsigned issue_cycle, copied separately below. The record must therefore hold
        // at least 19 words.
        int* fields[18] = {&arg.unit,     &arg.command,  &arg.signal_kind, &arg.value0,   &arg.value1,
                           &arg.value2,   &arg.engine,   &arg.context,     &arg.length,   &arg.last_address,
                           &arg.flag,     nullptr,       &arg.event,       &arg.history0, &arg.history1,
                           &arg.history2, &arg.history3, &arg.history4};
        for (int i = 0; i < 18; ++i) {
            if (fields[i])
                *fields[i] = static_cast<int>(record[i + 1]);
        }
        arg.issue_cycle = record[12];
    }
    send_callback(RS_CK_REF_STATUS, reinterpret_cast<xdrproc_t>(xdr_rs_ref_status), &arg,
                  "RS_CK_REF_STATUS call failure\n");
}
void fwd_halt(int code)
{
    send_callback(RS_CK_AUTOMATIC_SIM_HALT, reinterpret_cast<xdrproc_t>(xdr_int), &code, nullptr);
}
void fwd_go_domain(int domain)
{
    rs_int_arg arg{domain};
    send_callback(RS_CK_DEFAULT_GO_CLOCK_DOMAIN, reinterpret_cast<xdrproc_t>(xdr_rs_int_arg), &arg, nullptr);
}

// One console line from the client; none when the call fails. Sent
// without the call-back lock: the other call-backs go on meanwhile.
std::optional<std::string> console_line()
{
    if (!g_callback || g_client_gone)
        return std::nullopt;
    // The text pointer starts as null, which makes the decoder allocate the string; xdr_free()
    // below releases it once it has been copied.
    rs_string reply{};
    enum clnt_stat st = clnt_call(g_callback, RS_CK_GET_CONSOLE_INPUT, remote::xdr_none, nullptr,
                                  reinterpret_cast<xdrproc_t>(xdr_rs_string),
                                  reinterpret_cast<caddr_t>(&reply), console_input_timeout);
    // A failed or timed-out request is treated as a lost client, which also ends the loop in
    // console_thread().
    if (st != RPC_SUCCESS) {
        client_gone();
        return std::nullopt;
    }
    std::string line = reply.text ? reply.text : "";
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_string), reinterpret_cast<char*>(&reply));
    return line;
}

// Serves the simulator when it asks for a line itself. Returns 1 with the line or 0 when there is
// none; a line that is too long is cut to size - 1 characters and the terminator.
int fwd_console_input(char* buffer, int size)
{
    std::optional<std::string> line = console_line();
    if (!line || !buffer || size <= 0)
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", line->c_str());
    return 1;
}

// Ignores case, surrounding blanks and a // comment: "  EXIT // done" becomes "  exit " and then
// "exit", which matches. "exit 1" does not match and goes to the simulator as a command.
bool is_exit_line(const std::string& line)
{
    std::string t;
    // Through unsigned char, because tolower() is undefined for the negative values a plain char
    // can have.
    for (char c : line)
        t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    size_t comment = t.find("//");
    if (comment != std::string::npos)
        t.erase(comment);
    // For a blank line find_first_not_of() gives npos and everything is erased; on the next line
    // npos + 1 is 0, which is harmless on the empty string.
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    return t == "exit";
}

// The remote console: lines from the client when it asked to give them,
// else the server's own standard input.
void console_thread()
{
    // Copied so that the mutex is not held during the connection attempts, which can take long.
    std::string host;
    {
        std::lock_guard<std::mutex> hold(g_host_mutex);
        host = g_client_address;
    }
    CLIENT* c = nullptr;
    // Up to five attempts, one straight after the other.
    for (int tries = 0; tries < 5 && !c; ++tries)
        c = clnt_create(host.c_str(), DIRA_CALLBK, DIRA_CALLBK_VERSION, "tcp");
    if (!c) {
        std::printf("cann't creat a connection\n");
        std::fflush(stdout);
        clnt_pcreateerror(host.c_str());
        return;
    }
    remote::keep_alive(c);
    // From here on send_callback() sends, so the connection is stored before any console command
    // can raise a call-back.
    g_callback = c;
    if (!g_client_gone) {
        // With the client giving the lines, each one is run as a command until "exit" or a failed
        // request; the simulator's own console below then only has to shut down.
        if (g_console_input_defined) {
            DIRA_init_gui_console();
            while (std::optional<std::string> line = console_line()) {
                if (is_exit_line(*line))
                    break;
                DIRA_gui_execute_command(line->c_str());
            }
            // The simulator's own console with nothing to read ends at once
            // and shuts the simulator down.
            int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            // Descriptor 0 itself is replaced, so that whatever reads standard input finds its end
            // at once.
            if (null_fd >= 0) {
                dup2(null_fd, 0);
                close(null_fd);
            }
            // Drops an end-of-file or error mark left in the stream, so the next read goes to the
            // new descriptor.
            clearerr(stdin);
        }
        // Runs in both cases. Without client input this is the real session and returns when that
        // console ends.
        DIRA_start_console();
        int none = 0;
        clnt_call(c, RS_CK_EXIT, remote::xdr_none, nullptr, reinterpret_cast<xdrproc_t>(xdr_int),
                  reinterpret_cast<caddr_t>(&none), exit_timeout);
    }
    // Set before stop(), because serve() reads it as soon as the server loop returns. A session
    // cut short by a lost client ends with 0 as well.
    g_exit_code = 0;
    g_server.stop();
}

// ---- procedures --------------------------------------------------------------------------

// Words of a handle's value; -1 for a bad handle or one wider than a reply.
int value_words_of(int handle)
{
    // Rounds up to whole words: a width of 32 gives 1, 33 gives 2, 2048 gives 64, and 2049 would
    // need 65 and gives -1.
    int width = 0;
    if (DIRA_get_state_info(handle, nullptr, 0, &width, nullptr) != 1)
        return -1;
    int words = (width + 31) / 32;
    return words > value_words ? -1 : words;
}

// Words from the wire for a write: as many as the state is wide (one at
// least), never fewer.
bool wire_words(int handle, const u_int* words, u_int count, uint32_t out[value_words])
{
    std::fill(out, out + value_words, 0u);
    int need = value_words_of(handle);
    if (need < 0)
        return true;  // the simulator reports the handle itself
    // A state of width 0 still takes one word.
    need = std::max(need, 1);
    // A state 40 bits wide needs 2 words: a request with 1 is refused, and of one with 5 the first
    // 2 are used.
    if (count < static_cast<u_int>(need)) {
        std::fprintf(stderr, "simserver: %u words sent for handle %d, whose value has %d\n", count, handle,
                     need);
        return false;
    }
    std::copy(words, words + need, out);
    return true;
}

// One request whose handler runs where the simulation lets it (see
// Nested_calls).
bool serve_call(SVCXPRT* x, xdrproc_t xa, void* arg, size_t size, xdrproc_t xr, void* res,
                const std::function<bool()>& handler)
{
    return remote::serve_call(x, xa, arg, size, xr, res, [&] {
        bool reply = true;
        // run() returns only after the handler has finished, on whichever thread, so the captured
        // references stay valid and reply is set.
        g_nested.run([&] { reply = handler(); });
        return reply;
    });
}

void dispatch(struct svc_req* rq, SVCXPRT* x)
{
    // Holds the decoded argument of the one request being served. Each case must pass the decoder
    // of the very member its handler reads.
    union {
        rs_name_handle name_handle;
        int handle;
        rs_int_arg domain;
        rs_state_transition transition;
        rs_handle_index handle_index;
        rs_set_value_args set_value;
        rs_array_value_args array_value;
        rs_string text;
        rs_bucket_args bucket;
    } arg;
    int r = 0;
    // Zeroed, so words that the simulator does not write reach the client as 0.
    uint32_t words[value_words] = {};
    // State reads answer with all 64 words, however narrow the state is.
    rs_state_value value{{value_words, words}};
    auto xv = remote::xdr_none;
    auto xi = reinterpret_cast<xdrproc_t>(xdr_int);
    // For procedures that answer with an integer: the handler stores it in r, and the encoder is
    // given the address of r.
    auto int_proc = [&](xdrproc_t xa, const std::function<int()>& fn) {
        serve_call(x, xa, &arg, sizeof arg, xi, &r, [&] {
            r = fn();
            return true;
        });
    };
    // For procedures that answer with words: fn fills the array that value points to.
    auto value_proc = [&](xdrproc_t xa, const std::function<void()>& fn) {
        serve_call(x, xa, &arg, sizeof arg, reinterpret_cast<xdrproc_t>(xdr_rs_state_value), &value, [&] {
            fn();
            return true;
        });
    };
    auto xnh = reinterpret_cast<xdrproc_t>(xdr_rs_name_handle);
    auto xdom = reinterpret_cast<xdrproc_t>(xdr_rs_int_arg);
    auto xhi = reinterpret_cast<xdrproc_t>(xdr_rs_handle_index);
    auto xav = reinterpret_cast<xdrproc_t>(remote::xdr_array_value_args_in);
    auto xs = reinterpret_cast<xdrproc_t>(xdr_rs_string);

    switch (rq->rq_proc) {
    case NULLPROC: serve_call(x, xv, nullptr, 0, xv, nullptr, [] { return true; }); return;
    case TL_INITIALIZE: int_proc(xv, [] { return DIRA_initialize(); }); return;
    case TL_START_CONSOLE:
        // Answers at once while the console runs on its own thread; this thread has to stay free
        // for the calls the client makes during the session. A repeated start also answers 1 and
        // starts nothing.
        int_proc(xv, [] {
            bool expected = false;
            if (g_console_started.compare_exchange_strong(expected, true))
                g_console = std::thread(console_thread);
            return 1;
        });
        return;
    case TL_DEFINE_SET_PROMPT:
        int_proc(xv, [] { return DIRA_Define_Callback_Set_Prompt(fwd_set_prompt); });
        return;
    case TL_DEFINE_OUTPUT_MESSAGE:
        int_proc(xv, [] { return DIRA_Define_Callback_Output_Message(fwd_output); });
        return;
    case TL_DEFINE_GET_CONSOLE_INPUT:
        int_proc(xv, [] {
            int ok = DIRA_Define_Callback_Get_Console_Input(fwd_console_input);
            // Set only when the simulator accepted the registration; otherwise console_thread()
            // keeps to the server's standard input.
            if (ok)
                g_console_input_defined = true;
            return ok;
        });
        return;
    case TL_GET_HANDLE:
        int_proc(xnh, [&] { return DIRA_get_handle(arg.name_handle.name, arg.name_handle.value); });
        return;
    case TL_GET_FIFO_HANDLE:
        int_proc(xnh, [&] { return DIRA_get_fifo_handle(arg.name_handle.name, arg.name_handle.value); });
        return;
    case TL_DELETE_HANDLE: int_proc(xi, [&] { return DIRA_delete_handle(arg.handle); }); return;
    case TL_GET_STATE_VALUE:
        value_proc(xi, [&] {
            // Keeps a state wider than the buffer from being read into it. For such a handle, or
            // an unknown one, the reply is all zeros and carries no error.
            if (value_words_of(arg.handle) >= 0)
                DIRA_get_state_value(arg.handle, words);
        });
        return;
    case TL_START_OF_CYCLE: int_proc(xdom, [&] { return DIRA_start_of_cycle(arg.domain.value); }); return;
    case TL_CLOCK_CYCLE:
        int_proc(xdom, [&] { return static_cast<int>(DIRA_clock_cycle(arg.domain.value)); });
        return;
    case TL_DEFINE_CREATE_CHIP:
        int_proc(xv, [] { return DIRA_Define_Callback_Create_Chip(fwd_create_chip); });
        return;
    case TL_DEFINE_LOAD_UCODE:
        int_proc(xv, [] { return DIRA_Define_Callback_Load_Ucode(fwd_load_ucode); });
        return;
    case TL_DEFINE_BREAKPOINT:
        int_proc(xv, [] { return DIRA_Define_Callback_Breakpoint(fwd_breakpoint); });
        return;
    case TL_DEFINE_BREAKPOINT_EVENT:
        int_proc(xv, [] { return DIRA_Define_Callback_Breakpoint_Event(fwd_breakpoint_event); });
        return;
    case TL_DEFINE_STATE_TRANSITION:
        int_proc(reinterpret_cast<xdrproc_t>(xdr_rs_state_transition), [&] {
            return DIRA_Define_Callback_State_Transition(
                arg.transition.handle, arg.transition.priority, fwd_transition,
                reinterpret_cast<void*>(static_cast<uintptr_t>(arg.transition.user_value)));
        });
        return;
    case TL_DEFINE_CANCEL_STATE_TRANSITION:
        int_proc(xi, [&] { return DIRA_Define_Cancel_Callback_State_Transition(arg.handle, fwd_cancel); });
        return;
    case TL_CANCEL_STATE_TRANSITION:
        int_proc(xi, [&] { return DIRA_Cancel_State_Transition_Callback(arg.handle); });
        return;
    case TL_GET_STATE_INFO: {
        // Room for 64 characters and the terminator. The simulator's result is not sent, so where
        // the call writes nothing the client sees an empty name, width 0 and array size 0.
        char name[65] = "";
        rs_state_info info{name, 0, 0};
        serve_call(x, xi, &arg, sizeof arg, reinterpret_cast<xdrproc_t>(xdr_rs_state_info), &info, [&] {
            DIRA_get_state_info(arg.handle, name, sizeof name, &info.width, &info.array_size);
            return true;
        });
        return;
    }
    case TL_GET_ARRAY_STATE_VALUE:
        value_proc(xhi, [&] {
            int h = static_cast<int>(arg.handle_index.handle);
            if (value_words_of(h) >= 0)
                DIRA_get_array_state_value(h, static_cast<int>(arg.handle_index.index), words);
        });
        return;
    case TL_GET_FIFO_STATE_VALUE:
        value_proc(xhi, [&] {
            int h = static_cast<int>(arg.handle_index.handle);
            if (value_words_of(h) >= 0)
                DIRA_get_fifo_state_value(h, static_cast<int>(arg.handle_index.index), words);
        });
        return;
    case TL_SET_STATE_VALUE:
        int_proc(reinterpret_cast<xdrproc_t>(remote::xdr_set_value_args_in), [&] {
            uint32_t in[value_words];
            auto& a = arg.set_value;
            // Too few words: the state is left alone and the answer is 0, as if the simulator had
            // refused the write.
            if (!wire_words(a.handle, a.words.words_val, a.words.words_len, in))
                return 0;
            return DIRA_set_state_value(a.handle, in);
        });
        return;
    case TL_SET_ARRAY_STATE_VALUE:
    case TL_SET_FIFO_STATE_VALUE: {
        bool fifo = rq->rq_proc == TL_SET_FIFO_STATE_VALUE;
        int_proc(xav, [&] {
            uint32_t in[value_words];
            auto& a = arg.array_value;
            int h = static_cast<int>(a.handle);
            if (!wire_words(h, a.words.words_val, a.words.words_len, in))
                return 0;
            int i = static_cast<int>(a.index);
            return fifo ? DIRA_set_fifo_state_value(h, i, in) : DIRA_set_array_state_value(h, i, in);
        });
        return;
    }
    case TL_EXECUTE_COMMAND_STR: int_proc(xs, [&] { return DIRA_ExecuteCommandStr(arg.text.text); }); return;
    case TL_CLIENT_HOST:
        // Call-backs go only to the host that makes the calls.
        int_proc(xs, [&] {
            // The name sent is only checked against the caller. What gets stored is the address
            // the request came from, so the call-back connection does not depend on looking the
            // name up again.
            remote::Host_address caller = remote::caller_of(x);
            if (!remote::name_is_host(arg.text.text, caller)) {
                std::fprintf(stderr, "simserver: host name \"%.99s\" is not the caller's address %s\n",
                             arg.text.text ? arg.text.text : "", caller.text().c_str());
                return 0;
            }
            std::lock_guard<std::mutex> hold(g_host_mutex);
            g_client_address = caller.text();
            // The client's connection waits through the console session
            // (a person typing, a long run): it gets the session time-out.
            remote::Rpc_server::hold_alone(x);
            return 1;
        });
        return;
    case TL_FIND_WILDCARD_STATE_NAME: {
        char name[65] = "";
        rs_name_handle found{name, 0};
        serve_call(x, xs, &arg, sizeof arg, reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), &found, [&] {
            // A null pattern cannot travel as an XDR string, so an empty text stands for it and
            // continues the search that an earlier pattern began.
            const char* pattern = arg.text.text && *arg.text.text ? arg.text.text : nullptr;
            found.value = DIRA_find_wildcard_state_name(pattern, name, sizeof name);
            return true;
        });
        return;
    }
    case TL_DEFINE_INIT_SIM: int_proc(xv, [] { return DIRA_Define_Callback_Init_Sim(fwd_init_sim); }); return;
    case TL_DEFINE_SIM_RESET:
        int_proc(xv, [] { return DIRA_Define_Callback_Sim_Reset(fwd_sim_reset); });
        return;
    case TL_DEFINE_RESTORE: int_proc(xv, [] { return DIRA_Define_Callback_Restore(fwd_restore); }); return;
    case TL_GET_STAT_CHARACTERISTIC: {
        DIRA_STAT_CHARACTERISTIC rec{};
        rs_stat_characteristic out{};
        // The reply points straight into rec, so texts written there by the handler are encoded
        // without a copy; rec has to live until serve_call() returns.
        out.title = rec.title;
        out.units = rec.units;
        serve_call(x, xi, &arg, sizeof arg, reinterpret_cast<xdrproc_t>(xdr_rs_stat_characteristic), &out,
                   [&] {
                       out.status = DIRA_get_stat_characteristic(arg.handle, &rec);
                       if (out.status) {
                           // The encoder measures the texts up to their terminator, so one is
                           // forced into the last place of each.
                           rec.title[sizeof rec.title - 1] = 0;
                           rec.units[sizeof rec.units - 1] = 0;
                           out.min = rec.min;
                           out.max = rec.max;
                           out.samples = rec.samples;
                           out.total = rec.total;
                           out.first_bucket_value = rec.first_bucket_value;
                           out.last_bucket_value = rec.last_bucket_value;
                           out.bucket_width = rec.bucket_width;
                           out.bucket_count = rec.bucket_count;
                           out.has_bucket_names = rec.has_bucket_names;
                       } else {
                           // On failure the texts are emptied and the numbers in out keep their
                           // zeros, so nothing half filled is sent.
                           rec.title[0] = rec.units[0] = 0;
                       }
                       return true;
                   });
        return;
    }
    case TL_GET_STAT_BUCKET_DATA: {
        char name[300] = "";
        rs_bucket_data out{0, name, 0};
        serve_call(x, reinterpret_cast<xdrproc_t>(xdr_rs_bucket_args), &arg, sizeof arg,
                   reinterpret_cast<xdrproc_t>(xdr_rs_bucket_data), &out, [&] {
                       int32_t count = 0;
                       // Writes the name into the buffer that out already points to; status and
                       // count are copied by hand.
                       out.status = DIRA_get_stat_bucket_data(arg.bucket.handle, arg.bucket.bucket, &count,
                                                              name, sizeof name);
                       out.value = count;
                       return true;
                   });
        return;
    }
    case TL_STOP_EXECUTION: int_proc(xv, [] { return DIRA_stop_execution(); }); return;
    case TL_DEFINE_REF_STATUS:
        int_proc(xv, [] { return DIRA_Define_Callback_Ref_Status(fwd_ref_status); });
        return;
    case TL_DEFINE_AUTOMATIC_SIM_HALT:
        int_proc(xv, [] { return DIRA_Define_Automatic_Sim_Halt(fwd_halt); });
        return;
    case TL_CLOCK_CYCLE_WITH_REMAINDER:
        // The double's bit pattern, low-order word first, whatever this
        // host's byte order.
        value.words.words_len = 2;
        value_proc(xdom, [&] {
            double percent = 0;
            DIRA_clock_cycle_with_remainder(arg.domain.value, &percent);
            uint64_t bits;
            std::memcpy(&bits, &percent, sizeof bits);
            // 50.0 has the bit pattern 0x4049000000000000, so words[0] is 0 and words[1] is
            // 0x40490000. The reply carries these two words instead of the usual 64.
            words[0] = static_cast<uint32_t>(bits);
            words[1] = static_cast<uint32_t>(bits >> 32);
        });
        return;
    case TL_DEFINE_DEFAULT_GO_CLOCK_DOMAIN:
        int_proc(xv, [] { return DIRA_Define_Callback_Default_Go_Clock_Domain(fwd_go_domain); });
        return;
    case TL_STOP_EXECUTION_AT_CLK:
        int_proc(xdom, [&] { return DIRA_stop_execution_at_clk(arg.domain.value); });
        return;
    case TL_INIT_GUI_CONSOLE: int_proc(xv, [] { return DIRA_init_gui_console(); }); return;
    case TL_GUI_EXECUTE_COMMAND:
        int_proc(xs, [&] { return DIRA_gui_execute_command(arg.text.text); });
        return;
    default: svcerr_noproc(x); return;
    }
}

// SIGTERM ends the service cleanly: the portmapper forgets it.
std::atomic<bool> g_terminated{false};
void on_terminate(int)
{
    // Set before stop(), so that serve() finds it when the loop returns and reports exit code 0.
    g_terminated = true;
    g_server.stop();
}

}  // namespace

bool system_allowed()
{
    // Reflects the options passed to serve(); before that call it gives the default.
    return g_options.allow_system;
}

Dispatch dispatcher()
{
    return dispatch;
}

int serve(const Options& options)
{
    g_options = options;
    struct sigaction sa {};
    sa.sa_handler = on_terminate;
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the client has closed would otherwise raise SIGPIPE and end the
    // process.
    remote::ignore_sigpipe();
    g_client_gone = false;
    g_server.set_timeouts(options.timeouts);
    if (!remote::report_start(g_server.start(TL5400PROG, TL5400VERSION, dispatch, options.listen),
                              "TL5400PROG, TL5400VERSION", "simserver: program 1689"))
        return 1;
    // Blocks until console_thread() or on_terminate() stops the server, or the loop ends by
    // itself.
    g_server.run();
    if (g_terminated)
        g_exit_code = 0;
    // The loop ended without a finished console or SIGTERM. Marking the client as gone keeps the
    // console thread from asking for more lines, so that the join below can end.
    if (g_exit_code != 0) {
        std::fputs("svc_run returned\n", stderr);
        g_client_gone = true;
    }
    // Joined before the server is closed and the connection destroyed, because the console thread
    // uses both.
    if (g_console.joinable())
        g_console.join();
    g_server.close();
    if (g_callback)
        clnt_destroy(g_callback);
    return g_exit_code;
}

}  // namespace simserver
