// The agent's records are encoded here by hand, field by field, apart from
// the client's generated routines, so that one misreading of the record
// layouts cannot hide in both sides.
#include "debugclient/agent/agent_rpc.h"

#include <rpc/rpc.h>

#include "remote/protocol/rpc_server.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dbgagent {

namespace {

constexpr unsigned long prog_agent = 1691;
constexpr unsigned long prog_callback = 1692;
constexpr unsigned long version = 1;
// The limits are checked against a count before anything is allocated for it, so a corrupt count
// fails the decode instead of asking for gigabytes.
constexpr uint32_t max_words = 65536;
constexpr uint32_t max_bytes = 4u << 20;
constexpr uint32_t max_host = 255;

// ---- XDR units ----------------------------------------------------------------

struct Unit_reader {
    XDR* x;
    // Failure sticks: after the first bad read each later one returns 0 without touching the
    // stream. Callers can therefore read a whole record and leave the test of ok to get_args.
    bool ok = true;
    uint32_t u()
    {
        u_int v = 0;
        if (ok && !xdr_u_int(x, &v))
            ok = false;
        return v;
    }
    int32_t i() { return static_cast<int32_t>(u()); }
    // A counted array: the length first, then one unit per element. A count above the limit fails
    // the whole request and is not cut down to fit.
    std::vector<uint32_t> words()
    {
        uint32_t n = u();
        std::vector<uint32_t> v;
        if (!ok || n > max_words) {
            ok = false;
            return v;
        }
        v.resize(n);
        for (uint32_t k = 0; k < n && ok; ++k)
            v[k] = u();
        return v;
    }
    std::vector<uint16_t> shorts()
    {
        uint32_t n = u();
        std::vector<uint16_t> v;
        if (!ok || n > 64) {
            ok = false;
            return v;
        }
        for (uint32_t k = 0; k < n && ok; ++k)
            v.push_back(static_cast<uint16_t>(u()));
        return v;
    }
    // The characters are packed, unlike those of bytes(), and xdr_opaque also consumes the padding
    // to a multiple of four: a name of 5 characters takes 4 + 5 + 3 = 12 bytes.
    std::string text()
    {
        uint32_t n = u();
        std::string s;
        if (!ok || n > max_host) {
            ok = false;
            return s;
        }
        s.resize(n);
        if (n && !xdr_opaque(x, s.data(), n))
            ok = false;
        return s;
    }
    // One unit per byte, the byte sign-extended.
    std::vector<uint8_t> bytes()
    {
        uint32_t n = u();
        std::vector<uint8_t> v;
        if (!ok || n > max_bytes) {
            ok = false;
            return v;
        }
        v.resize(n);
        // The cast drops the sign extension: unit 0xFFFFFF80 becomes byte 0x80.
        for (uint32_t k = 0; k < n && ok; ++k)
            v[k] = static_cast<uint8_t>(u());
        return v;
    }
};

struct Unit_writer {
    XDR* x;
    // Sticks like the reader's: once a unit fails to encode, nothing more is written and the coder
    // reports failure.
    bool ok = true;
    void u(uint32_t v)
    {
        u_int w = v;
        if (ok && !xdr_u_int(x, &w))
            ok = false;
    }
    void i(int32_t v) { u(static_cast<uint32_t>(v)); }
    // An empty vector still sends its count, a single zero unit.
    void words(const std::vector<uint32_t>& v)
    {
        u(static_cast<uint32_t>(v.size()));
        for (uint32_t w : v)
            u(w);
    }
};

// svc_getargs and svc_sendreply take a routine and one pointer: the
// pointer is a Coder that holds the real work.
struct Coder {
    std::function<bool(XDR*)> fn;
};
// The one routine handed to the RPC library for arguments, replies and call-backs. Decoded values
// land in the callers' own variables, so a free pass has nothing to release and must not run fn,
// which would try to decode again.
bool_t run_coder(XDR* x, void* p)
{
    if (x->x_op == XDR_FREE)
        return TRUE;
    return static_cast<Coder*>(p)->fn(x) ? TRUE : FALSE;
}

// Runs read over the request's arguments; read stores into the caller's locals by reference. On
// false those locals may be half filled, so the caller must answer with a decode error and go no
// further.
bool get_args(SVCXPRT* xprt, const std::function<bool(Unit_reader&)>& read)
{
    Coder c{[&](XDR* x) {
        Unit_reader r{x};
        return read(r) && r.ok;
    }};
    return svc_getargs(xprt, reinterpret_cast<xdrproc_t>(run_coder), reinterpret_cast<char*>(&c));
}

// The result of svc_sendreply is dropped, so a reply that cannot be encoded or sent is not
// reported to the caller.
void reply(SVCXPRT* xprt, const std::function<void(Unit_writer&)>& write)
{
    Coder c{[&](XDR* x) {
        Unit_writer w{x};
        write(w);
        return w.ok;
    }};
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(run_coder), reinterpret_cast<char*>(&c));
}

// ---- Call-backs -----------------------------------------------------------------

class Callback_sender {
public:
    // The thread starts in the constructor and lives as long as the object.
    Callback_sender(AgentCore& core) : core_(core), thread_([this] { run(); }) {}
    ~Callback_sender()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            // Set under the lock, so that the thread cannot test the condition, miss the change
            // and then sleep through the notification.
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Only queues the hit, so the thread that reports it does not wait for a connection or a send.
    // The queue has no upper limit.
    void post(uint16_t id, uint8_t e, uint8_t c, uint32_t usr)
    {
        {
            std::lock_guard<std::mutex> g(m_);
            queue_.push_back({id, e, c, usr});
        }
        cv_.notify_all();
    }

private:
    // The fields are widened to 32 bits because each travels as one unit.
    struct Hit {
        uint32_t id, e, c, usr;
    };
    void run()
    {
        // The client handle belongs to this thread alone and is kept from hit to hit, which is why
        // it needs no lock.
        CLIENT* clnt = nullptr;
        std::string clnt_host;
        for (;;) {
            Hit h;
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
                // Leaves only when the queue is empty, not as soon as stop_ is set: hits posted
                // before the destructor are still taken up. The copy and pop below happen under
                // the lock, the network work after it is released.
                if (queue_.empty())
                    break;
                h = queue_.front();
                queue_.pop_front();
            }
            // Asked anew for each hit, since a new context can name another host. With no host the
            // hit is dropped.
            std::string host = core_.host();
            if (host.empty())
                continue;
            if (!clnt || host != clnt_host) {
                if (clnt)
                    clnt_destroy(clnt);
                clnt = clnt_create(host.c_str(), prog_callback, version, "tcp");
                clnt_host = host;
                // The hit is lost, but the null handle makes the next one try to connect again.
                if (!clnt) {
                    std::fprintf(stderr, "qnvagent: no call-back service on %s\n", host.c_str());
                    continue;
                }
            }
            Coder c{[&](XDR* x) {
                Unit_writer w{x};
                w.u(h.id), w.u(h.e), w.u(h.c), w.u(h.usr);
                return w.ok;
            }};
            // The client never answers a hit: send and do not wait.
            timeval zero{0, 0};
            // With a zero time-out the TCP client returns RPC_TIMEDOUT once the call is sent, so
            // that is the usual result here. The result routine is xdr_void and not null because a
            // null one lets the library hold the message back in its buffer.
            clnt_stat st =
                clnt_call(clnt, 1, reinterpret_cast<xdrproc_t>(run_coder), reinterpret_cast<char*>(&c),
                          reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr, zero);
            // Any other status means the connection cannot be relied on. It is dropped and the
            // next hit opens a new one; this hit is not sent again.
            if (st != RPC_SUCCESS && st != RPC_TIMEDOUT) {
                clnt_destroy(clnt);
                clnt = nullptr;
            }
        }
        if (clnt)
            clnt_destroy(clnt);
    }

    AgentCore& core_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Hit> queue_;
    bool stop_ = false;
    // Must stay the last member: members are built in the order of declaration, and run() uses the
    // mutex, the queue and stop_ as soon as the thread starts.
    std::thread thread_;
};

// ---- Dispatch -----------------------------------------------------------------

AgentCore* g_core = nullptr;
// The RPC library calls dispatch as a plain function, so the core and the options reach it through
// these two pointers. They must be set before the first request, and both objects must outlive the
// serving.
const RpcOptions* g_options = nullptr;

void answer_status(SVCXPRT* xprt, int32_t status)
{
    reply(xprt, [&](Unit_writer& w) { w.i(status); });
}

// On a failed status the words are replaced by an empty array, so callers can pass their output
// variable without testing the status first.
void answer_words(SVCXPRT* xprt, int32_t status, const std::vector<uint32_t>& words)
{
    reply(xprt, [&](Unit_writer& w) {
        w.i(status);
        w.words(status == st_ok ? words : std::vector<uint32_t>{});
    });
}

// Meant for procedures 29 to 36 only: the writes 29 to 32 and the reads 33 to 36 name the same
// four register sets in the same order. Numbers 32 and 36 take the default.
Xfer xfer_of(unsigned proc)
{
    switch (proc) {
    case 29:
    case 33: return Xfer::sram_wr;
    case 30:
    case 34: return Xfer::sdram_wr;
    case 31:
    case 35: return Xfer::sram_rd;
    default: return Xfer::sdram_rd;
    }
}

// Each request is decoded, then dropped if silent, then refused if its handle is wrong, and only
// then passed to the core. Procedures with a form of their own do all this inside the first
// switch. The others leave their arguments in h, a, b, c and words, break out, and are carried out
// by the second switch.
void dispatch(svc_req* rq, SVCXPRT* xprt)
{
    AgentCore& core = *g_core;
    const unsigned proc = static_cast<unsigned>(rq->rq_proc);
    // Procedure 0 is the customary RPC ping: it is answered before any option is looked at.
    if (proc == 0) {
        svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
        return;
    }
    // A silent request is still decoded, and a malformed one still gets its error, but it returns
    // before the core is called, so it has no effect besides the missing answer.
    bool silent = g_options->no_answer.count(proc) != 0;
    auto bad = [&] { svcerr_decode(xprt); };
    // A request whose handle is not the open context is refused.
    const bool refuse = g_options->refuse.count(proc) != 0;
    // Procedures 1 and 40 carry no handle: one opens the context, the other brings only an image.
    auto refused = [&](int32_t handle) {
        return proc != 1 && proc != 40 && (refuse || !core.handle_ok(handle));
    };

    int32_t h = 0;
    uint32_t a = 0, b = 0, c = 0;
    std::vector<uint32_t> words;
    switch (proc) {
    case 1: {
        std::string host;
        std::vector<uint16_t> starts, sizes;
        if (!get_args(xprt, [&](Unit_reader& r) {
                // The comma operator runs left to right, which fixes the order of the reads. As
                // arguments of one function call they could run in any order and mix up the
                // fields.
                host = r.text(), starts = r.shorts(), sizes = r.shorts();
                return true;
            }))
            return bad();
        if (silent)
            return;
        // The handle itself is the answer; 0 means that no context was opened, and the connection
        // then keeps its ordinary time-out.
        int32_t handle = core.init_lib(origin_rpc, host, starts, sizes);
        // The debug context's connection waits as long as its user does:
        // the session time-out, until the context is closed.
        if (handle != 0)
            remote::Rpc_server::hold_alone(xprt);
        return answer_status(xprt, handle);
    }
    case 2:
    case 51:
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i();
                return true;
            }))
            return bad();
        break;
    case 4:
    case 6:
    case 7:
    case 8:
    case 12:
    case 22:
    case 23:
    case 24:
    case 37:
    case 46:
    case 48:
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i(), a = r.u();
                return true;
            }))
            return bad();
        break;
    case 3:
    case 5:
    case 38:
    case 43:
    case 44:
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i(), a = r.u(), b = r.u();
                return true;
            }))
            return bad();
        break;
    case 10:
    case 41:
    case 42:
    case 45:
    case 47:
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i(), a = r.u(), b = r.u(), c = r.u();
                return true;
            }))
            return bad();
        break;
    case 9: {
        if (!get_args(xprt, [&](Unit_reader& r) {
                // Bytes travel sign-extended, so the mask brings 0xFFFFFF81 back to 0x81. The
                // array is decoded but not used; the answer carries its own single word.
                h = r.i(), a = r.u() & 0xFF, b = r.u() & 0xFF, words = r.words();
                return true;
            }))
            return bad();
        if (silent)
            return;
        if (refused(h))
            return answer_words(xprt, st_failed, {});
        uint32_t pc = 0;
        int32_t s = core.get_uthread_pc(a, b, &pc);
        return answer_words(xprt, s, {pc});
    }
    case 11:
    case 17:
    case 18:
    case 19:
    case 20:
    case 25:
    case 26:
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i(), a = r.u(), words = r.words();
                return true;
            }))
            return bad();
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        if (!get_args(xprt, [&](Unit_reader& r) {
                // The third number is a 16-bit count, hence the mask.
                h = r.i(), a = r.u(), b = r.u(), c = r.u() & 0xFFFF, words = r.words();
                return true;
            }))
            return bad();
        break;
    case 21: {
        Breakpoint bp;
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i();
                r.i();  // the client's call-back: not ours to use
                r.u();  // id: assigned here
                bp.ctxMask = static_cast<uint16_t>(r.u());
                bp.uAddr = static_cast<uint16_t>(r.u());
                bp.uEng = static_cast<uint8_t>(r.u());
                bp.usrData = r.u();
                bp.onCtxMask = r.u();
                bp.uEngMask = r.u();
                return true;
            }))
            return bad();
        if (silent)
            return;
        // A refusal has the same form as the normal answer, here status and array, so that the
        // client can decode it.
        if (refused(h))
            return answer_words(xprt, st_failed, {});
        uint32_t id = 0;
        int32_t s = core.set_breakpoint(bp, &id);
        return answer_words(xprt, s, {id});
    }
    // These ten share one argument layout. Only 27 and 28 use a; the transfer register calls pass
    // b alone.
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: {
        uint32_t e = 0, x = 0;
        if (!get_args(xprt, [&](Unit_reader& r) {
                h = r.i(), e = r.u() & 0xFF, x = r.u() & 0xFF, a = r.u(), b = r.u(), words = r.words();
                return true;
            }))
            return bad();
        if (silent)
            return;
        if (refused(h))
            return answer_status(xprt, st_failed);
        std::vector<uint32_t> out;
        switch (proc) {
        case 27: return answer_status(xprt, core.put_gpr(e, x, a, b, words));
        case 28: {
            // For a read, the array sent with the request serves only by its length, which is the
            // number of registers wanted; its contents are ignored.
            int32_t s = core.get_gpr(e, x, a, b, static_cast<uint32_t>(words.size()), &out);
            return answer_words(xprt, s, out);
        }
        case 29:
        case 30:
        case 31:
        case 32: return answer_status(xprt, core.put_xfer(xfer_of(proc), e, x, b, words));
        default: {
            int32_t s = core.get_xfer(xfer_of(proc), e, x, b, static_cast<uint32_t>(words.size()), &out);
            return answer_words(xprt, s, out);
        }
        }
    }
    case 40: {
        std::vector<uint8_t> image;
        if (!get_args(xprt, [&](Unit_reader& r) {
                image = r.bytes();
                return true;
            }))
            return bad();
        if (silent)
            return;
        return answer_status(xprt, core.cntl_init_uof(image));
    }
    case 49:
    case 50: {
        uint32_t d = 0;
        if (!get_args(xprt, [&](Unit_reader& r) {
                // The last two numbers follow the array on the wire, so they cannot be read
                // together with a and b.
                h = r.i(), a = r.u() & 0xFF, b = r.u(), words = r.words(), c = r.u(), d = r.u();
                return true;
            }))
            return bad();
        if (silent)
            return;
        if (refused(h))
            return answer_status(xprt, st_failed);
        if (proc == 49)
            return answer_status(xprt, core.write_fifo_tx(static_cast<uint8_t>(a), b, words, c, d));
        std::vector<uint32_t> out;
        int32_t s = core.read_fifo_rx(static_cast<uint8_t>(a), b, c, &out);
        return answer_words(xprt, s, out);
    }
    default: svcerr_noproc(xprt); return;
    }
    if (silent)
        return;

    // Requests of the plain forms, now decoded.
    const bool words_answer = proc == 12 || proc == 13 || proc == 15 || proc == 18 || proc == 20 ||
                              proc == 25 || proc == 38 || proc == 45;
    // The refusal must match each procedure's result layout. A new procedure that answers with
    // words also has to be added to words_answer, or its refusal would lack the array count.
    if (refused(h)) {
        if (proc == 22)
            return reply(xprt, [&](Unit_writer& w) { w.i(st_failed), w.u(0), w.u(0); });
        if (proc == 37)
            return reply(xprt, [&](Unit_writer& w) {
                w.i(st_failed);
                for (int k = 0; k < 5; ++k)
                    w.i(0);
            });
        if (proc == 51)
            return reply(xprt, [&](Unit_writer& w) {
                w.i(st_failed);
                for (int k = 0; k < 5; ++k)
                    w.u(0);
            });
        return words_answer ? answer_words(xprt, st_failed, {}) : answer_status(xprt, st_failed);
    }
    std::vector<uint32_t> out;
    int32_t s = st_ok;
    switch (proc) {
    case 2:
        s = core.dele_lib(h);
        // Ends the hold that procedure 1 put on this connection, but only if the context was
        // really closed; after a failed close the connection stays held.
        if (s == st_ok)
            remote::Rpc_server::hold(xprt, false);
        return answer_status(xprt, s);
    case 3: return answer_status(xprt, core.reset_ueng(a, b));
    case 4: return answer_status(xprt, core.start_ueng(a));
    case 5: return answer_status(xprt, core.pause_ueng(a, b));
    case 6: return answer_status(xprt, core.resume_ueng(a));
    case 7: return answer_status(xprt, core.is_ueng_active(a));
    case 8: return answer_status(xprt, core.get_active_uengs(a));
    case 10: return answer_status(xprt, core.set_uthreads_pc(a, b, c));
    case 11: return answer_status(xprt, core.set_ueng_pcs(a, words));
    case 12: {
        uint32_t pcs[4] = {};
        s = core.get_ueng_pcs(a, pcs);
        return answer_words(xprt, s, {pcs[0], pcs[1], pcs[2], pcs[3]});
    }
    // The single-word form of 15: the count is fixed at 1 and c is left unused.
    case 13: s = core.get_uwords(a, b, 1, &out); return answer_words(xprt, s, out);
    case 14: return answer_status(xprt, core.set_uwords(a, b, words));
    case 15: s = core.get_uwords(a, b, c, &out); return answer_words(xprt, s, out);
    case 16:
        // The count is sent apart from the array and must agree with it: a count of 3 with two
        // words is refused before the core sees it.
        if (words.size() != c)
            return answer_status(xprt, st_failed);
        return answer_status(xprt, core.set_uwords(a, b, words));
    case 17:
    case 19: return answer_status(xprt, core.write_mem(a, words));
    case 18:
    case 20:
        // As in the register reads, the length of the request's array says how many words to read.
        s = core.read_mem(a, static_cast<uint32_t>(words.size()), &out);
        return answer_words(xprt, s, out);
    case 22: {
        std::vector<Breakpoint> bps;
        s = core.show_breakpoints(a, &bps);
        return reply(xprt, [&](Unit_writer& w) {
            w.i(s);
            // The count goes out twice, then eight units for each breakpoint, in the field order
            // that procedure 21 reads; the leading 0 stands in the call-back's place.
            w.u(static_cast<uint32_t>(bps.size()));
            w.u(static_cast<uint32_t>(bps.size()));
            for (const Breakpoint& bp : bps) {
                w.i(0), w.u(bp.id), w.u(bp.ctxMask), w.u(bp.uAddr), w.u(bp.uEng);
                w.u(bp.usrData), w.u(bp.onCtxMask), w.u(bp.uEngMask);
            }
        });
    }
    case 23: return answer_status(xprt, core.clear_all_breakpoints(a));
    case 24: return answer_status(xprt, core.clear_breakpoint(static_cast<int32_t>(a)));
    case 25: {
        uint32_t v = 0;
        s = core.get_csr(a, &v);
        return answer_words(xprt, s, {v});
    }
    case 26:
        // The value arrives as an array, which must hold exactly one word.
        if (words.size() != 1)
            return answer_status(xprt, st_failed);
        return answer_status(xprt, core.set_csr(a, words[0]));
    case 37: {
        // Zeroed first, because all five fields are sent even when the call fails.
        EngineStatus st{};
        s = core.get_ueng_status(a, &st);
        return reply(xprt, [&](Unit_writer& w) {
            w.i(s);
            // chars and the short travel sign-extended
            w.i(static_cast<int8_t>(st.state)), w.i(static_cast<int8_t>(st.ctx));
            w.i(static_cast<int8_t>(st.enables)), w.i(static_cast<int8_t>(st.breakId));
            w.i(static_cast<int16_t>(st.pc));
        });
    }
    // The core gets a by address and may change it, and the answer carries the value after the
    // call. The call must therefore stay a statement of its own, ahead of the answer.
    case 38: s = core.hop_ueng(&a, b); return answer_words(xprt, s, {a});
    case 41: return answer_status(xprt, core.cntl_reset(a, b, c));
    case 42: return answer_status(xprt, core.cntl_pause(a, b, c));
    case 43: return answer_status(xprt, core.cntl_resume(a, b));
    case 44: return answer_status(xprt, core.cntl_start(a, b));
    case 45: s = core.cntl_hop(&a, b, c); return answer_words(xprt, s, {a});
    case 46: return answer_status(xprt, core.clr_reset_ueng(a));
    case 47: return answer_status(xprt, core.define_free_ustore(a, b, c));
    case 48: return answer_status(xprt, core.update_free_ustore(a));
    case 51: {
        uint32_t v[5] = {};
        s = core.get_sys_mem_size(v);
        return reply(xprt, [&](Unit_writer& w) {
            w.i(s);
            for (uint32_t x : v)
                w.u(x);
        });
    }
    }
    // Each number that breaks out of the first switch has a case above, so this line answers only
    // one that is added there and forgotten here.
    svcerr_noproc(xprt);
}

}  // namespace

namespace {
// At file level so that stop_rpc_agent can reach the server that run_rpc_agent is running.
remote::Rpc_server g_server;
}

// Serves until the server's run() returns. False means the server could not be started; ready has
// then not been called and no hit sink was set.
bool run_rpc_agent(AgentCore& core, const RpcOptions& options, const std::function<void()>& ready)
{
    g_core = &core;
    g_options = &options;
    g_server.set_timeouts(options.timeouts);
    if (!remote::report_start(
            g_server.start(prog_agent, version, dispatch, options.listen, remote::Rpc_server::tcp_only),
            "1691, 1", "qnvagent: program 1691")) {
        g_server.close();
        return false;
    }
    {
        // The inner block ends the sender, and joins its thread, before the server is closed.
        Callback_sender sender(core);
        core.set_hit_sink(
            origin_rpc, [&](uint16_t id, uint8_t e, uint8_t c, uint32_t usr) { sender.post(id, e, c, usr); });
        // Called once the server has started and the hit sink is in place, but before requests are
        // served, as run() blocks.
        if (ready)
            ready();
        g_server.run();
        // The sink holds a reference to sender, so it must be taken out before the block ends and
        // destroys it.
        core.set_hit_sink(origin_rpc, nullptr);
    }
    g_server.close();
    return true;
}

void stop_rpc_agent()
{
    g_server.stop();
}

// For a caller that serves the requests itself: it gets the bare dispatch function, with no
// time-outs or hit sink set here. The two pointers are shared with run_rpc_agent, so the later
// call of either decides which core answers.
Rpc_dispatch rpc_dispatcher(AgentCore& core, const RpcOptions& options)
{
    g_core = &core;
    g_options = &options;
    return dispatch;
}

}  // namespace dbgagent
