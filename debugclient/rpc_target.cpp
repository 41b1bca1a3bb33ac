// Connection kind 0: the agent's procedures as ONC RPC program 1691 over
// TCP, and its breakpoint call-backs served here as program 1692.
#include "debugclient/rpc_target.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "debugclient/debug_target.h"
#include "udbg.h"

namespace dbglink {

namespace {

constexpr unsigned long prog_agent = 1691;
constexpr unsigned long prog_callback = 1692;
constexpr unsigned long version = 1;

// Atomic because a host may change it while another thread is inside a call; call() reads it
// afresh for each request.
std::atomic<int> g_call_timeout{15};

// ---- Who may call back ------------------------------------------------------

// The addresses a call-back may come from: the agent's own and, for an
// agent reached through loopback, this host's interface addresses.
struct Allowed_callers {
    // Guards the list between caller_allowed, which walks it for each breakpoint hit, and
    // allow_callers_of, which swaps in a new one when a client connects again.
    std::mutex m;
    std::vector<sockaddr_storage> addrs;
} g_allowed;

// Compares addresses and ignores ports, since a call-back arrives over a connection of its own.
// IPv4 and IPv4-mapped IPv6 addresses are first brought to the same four bytes, so one host
// compares equal whichever form each socket reports.
bool same_ip(const sockaddr* a, const sockaddr* b)
{
    auto unmap = [](const sockaddr* s, in_addr* v4) {
        if (s->sa_family == AF_INET) {
            *v4 = reinterpret_cast<const sockaddr_in*>(s)->sin_addr;
            return true;
        }
        if (s->sa_family == AF_INET6) {
            const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(s)->sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&a6)) {
                // The mapped form keeps the IPv4 address in the last 4 of its 16 bytes, already in
                // network order as sin_addr is.
                std::memcpy(v4, a6.s6_addr + 12, 4);
                return true;
            }
        }
        return false;
    };
    in_addr va, vb;
    bool a4 = unmap(a, &va), b4 = unmap(b, &vb);
    // va and vb are filled in just when their flag is true, so they may be read only when both
    // flags are.
    if (a4 && b4)
        return va.s_addr == vb.s_addr;
    // Two IPv6 addresses that are not both mapped land here; a mapped and a native one differ in
    // their bytes and so come out unequal.
    if (a->sa_family == AF_INET6 && b->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

// For IPv4 the whole 127 network counts, as the top byte is tested after ntohl; for IPv6 it is
// ::1.
bool is_loopback(const sockaddr* s)
{
    if (s->sa_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(s)->sin_addr.s_addr) >> 24) == 127;
    if (s->sa_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(s)->sin6_addr);
    return false;
}

}  // namespace

// Takes the peer of the client's own socket and replaces the whole list, so the address of a
// former connection does not linger. When the socket or its peer cannot be had, the list becomes
// empty and caller_allowed then refuses every hit until a later call fills it.
void allow_callers_of(CLIENT* clnt)
{
    std::vector<sockaddr_storage> v;
    int fd = -1;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (clnt_control(clnt, CLGET_FD, reinterpret_cast<char*>(&fd)) && fd >= 0 &&
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        v.push_back(peer);
        // An agent on this host may call back from the address of another interface than the
        // loopback one the client connected to, so the host's own addresses are added.
        if (is_loopback(reinterpret_cast<sockaddr*>(&peer))) {
            ifaddrs* list = nullptr;
            if (getifaddrs(&list) == 0) {
                for (ifaddrs* i = list; i; i = i->ifa_next) {
                    // getifaddrs also lists interfaces that have no address; their ifa_addr is
                    // null.
                    if (!i->ifa_addr)
                        continue;
                    int f = i->ifa_addr->sa_family;
                    // Skips link-layer entries and the like: same_ip could not match them, and the
                    // copy below knows the size of these two families only.
                    if (f != AF_INET && f != AF_INET6)
                        continue;
                    sockaddr_storage s{};
                    std::memcpy(&s, i->ifa_addr, f == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
                    v.push_back(s);
                }
                freeifaddrs(list);
            }
        }
    }
    // The lock is taken only for the swap, so the socket and interface queries above do not hold
    // up a hit being checked.
    std::lock_guard<std::mutex> g(g_allowed.m);
    g_allowed.addrs = std::move(v);
}

namespace {

bool caller_allowed(SVCXPRT* xprt)
{
    netbuf* nb = svc_getrpccaller(xprt);
    // The family field must be there, as same_ip decides by it how to read the rest.
    if (!nb || !nb->buf || nb->len < sizeof(sa_family_t))
        return false;
    const sockaddr* caller = static_cast<const sockaddr*>(nb->buf);
    std::lock_guard<std::mutex> g(g_allowed.m);
    for (const sockaddr_storage& a : g_allowed.addrs)
        if (same_ip(caller, reinterpret_cast<const sockaddr*>(&a)))
            return true;
    return false;
}

// ---- The call-back service (program 1692) ------------------------------------

SVCXPRT* g_service = nullptr;  // made once, kept for the process
// Set by callback_dispatch and looked at by callback_thread after each round, which then ends; the
// next thread clears it when it starts.
std::atomic<bool> g_free_failed{false};

// Runs on whichever thread calls svc_getreqset, here callback_thread. Procedure 0 answers with
// nothing, the usual ping of an RPC program; procedure 1 brings a breakpoint hit; other numbers
// get the library's "no such procedure" error.
void callback_dispatch(svc_req* rq, SVCXPRT* xprt)
{
    switch (rq->rq_proc) {
    case 0:
        svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
        return;
    case 1: {
        // Zeroed because XDR decoders allocate memory for a null pointer but write through one
        // that is already set.
        udbg_breakpoint_hit hit{};
        if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_udbg_breakpoint_hit),
                         reinterpret_cast<char*>(&hit))) {
            svcerr_decode(xprt);
            return;
        }
        // The agent never waits for an answer: none is sent.
        if (caller_allowed(xprt))
            breakpoint_dispatch({hit.id, hit.uEng, hit.ctx, hit.usrData});
        // Done for refused callers as well: the arguments were decoded before the check, and
        // whatever the decoder allocated has to go back each time.
        if (!svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_udbg_breakpoint_hit),
                          reinterpret_cast<char*>(&hit))) {
            std::fprintf(stderr, "unable to free arguments\n");
            g_free_failed = true;
        }
        return;
    }
    default: svcerr_noproc(xprt);
    }
}

std::atomic<bool> g_registered{false};

// The registration lasts while a target exists: closing the connection, and
// the end of the program, take it away, as long as the portmapper still
// hands out our port (another client may have taken the program since).
void callback_service_unregister()
{
    // The exchange lets one caller through per successful start, so the target's destructor and
    // the handler at program end do not both take the registration away.
    if (!g_registered.exchange(false) || !g_service)
        return;
    sockaddr_in ours{};
    socklen_t len = sizeof ours;
    if (getsockname(g_service->xp_fd, reinterpret_cast<sockaddr*>(&ours), &len) != 0)
        return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // pmap_getport returns the port in host order, hence ntohs on ours, and 0 when nothing is
    // registered. As our bound port is not 0, svc_unreg is skipped both when the entry is gone and
    // when it names another port.
    if (pmap_getport(&local, prog_callback, version, IPPROTO_TCP) == ntohs(ours.sin_port))
        svc_unreg(prog_callback, version);
}

// Registers program 1692 and returns 0, or UDBG_ERR_CONNECTION when the transport or the
// registration fails. The transport is made on the first success and used again by later targets,
// so the port stays the same for the life of the process.
int32_t callback_service_start()
{
    static std::once_flag at_exit;
    // Targets can be made many times in one process; the handler for program end is wanted once.
    std::call_once(at_exit, [] { std::atexit(callback_service_unregister); });
    // Clears an earlier entry for the program first, as a stale one naming another port could make
    // svc_reg fail.
    svc_unreg(prog_callback, version);
    netconfig* nconf = getnetconfigent("tcp");
    if (!nconf)
        return UDBG_ERR_CONNECTION;
    // RPC_ANYFD lets the library open and bind a socket of its own choice.
    if (!g_service)
        g_service = svc_tli_create(RPC_ANYFD, nconf, nullptr, 0, 0);
    bool ok = g_service && svc_reg(g_service, prog_callback, version, callback_dispatch, nconf);
    freenetconfigent(nconf);
    // Also stored after a failure, so that callback_service_unregister then finds nothing to take
    // away.
    g_registered = ok;
    return ok ? 0 : UDBG_ERR_CONNECTION;
}

// Serves call-backs until stop becomes nonzero, select fails for another reason than a signal, or
// arguments could not be freed. With no traffic a stop request is noticed within half a second,
// the time-out of select.
void callback_thread(std::atomic<int>* stop)
{
    g_free_failed = false;
    while (stop->load() == 0) {
        // Set and time-out are made anew each round: select overwrites the set and may change the
        // time-out, and svc_fdset itself changes as connections come and go.
        fd_set ready = svc_fdset;
        timeval tv{0, 500000};
        int n = select(FD_SETSIZE, &ready, nullptr, nullptr, &tv);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Reads the waiting requests and runs callback_dispatch on this thread, so a slow
        // breakpoint handler also delays the next look at stop.
        if (n > 0)
            svc_getreqset(&ready);
        if (g_free_failed)
            return;
    }
}

// ---- The target ---------------------------------------------------------------

class RpcDebugTarget final : public DebugTarget {
public:
    // Without call-backs, no call-back service is started for it, nor
    // its thread.
    RpcDebugTarget(DebugConnection* conn, bool callbacks)
        : DebugTarget(conn, kind_ethernet), callbacks_(callbacks)
    {
    }

    // Opens the agent's context. The call-back service is registered and the permitted callers are
    // set before proc_init_lib tells the agent about this host, so a hit sent right after that
    // finds both in place. On false, constructed_ stays unset and the destructor sends no
    // proc_dele_lib.
    bool build(const udbg_free_ustore* table)
    {
        // A copy, because the argument record takes a pointer to writable characters; it has to
        // live until the call returns.
        std::string host = conn_->local_host;
        udbg_open_args args{};
        args.host = host.data();
        // Row 0 of the table holds six starts and row 1 six sizes. The arrays are declared outside
        // the if because args points into them until the call is done; without a table both go out
        // with length 0.
        uint16_t starts[6], sizes[6];
        if (table) {
            std::copy(table->row[0], table->row[0] + 6, starts);
            std::copy(table->row[1], table->row[1] + 6, sizes);
            args.starts = {6, starts};
            args.sizes = {6, sizes};
        }
        if (callbacks_ && callback_service_start() != 0)
            return false;
        if (client())
            allow_callers_of(client());
        int handle = 0;
        if (!call(proc_init_lib, xdr_udbg_open_args, &args, xdr_int, &handle))
            return false;
        // From here on each request carries this handle, which is how the agent tells its contexts
        // apart.
        agent_handle_ = handle;
        if (callbacks_)
            start_callback_thread(callback_thread);
        constructed_ = true;
        return true;
    }

    ~RpcDebugTarget() override
    {
        // The agent's context goes first, while a client can still reach it; then the thread, then
        // the registration. The answer is ignored, since teardown goes on either way. After an
        // earlier failed call, this one may open a new connection just to deliver the request.
        if (constructed_ && agent_handle_ != 0) {
            udbg_handle_rec a{agent_handle_};
            int ignored = 0;
            call(proc_dele_lib, xdr_udbg_handle_rec, &a, xdr_int, &ignored);
        }
        stop_callback_thread();
        if (callbacks_)
            callback_service_unregister();
    }

    int32_t ResetUeng(uint32_t m, uint32_t v) override { return status2(proc_reset_ueng, m, v); }
    int32_t UpdateFreeUstore(uint32_t m) override { return status1(proc_update_free_ustore, m); }
    int32_t DefineFreeUstore(uint32_t m, uint32_t s, uint32_t z) override
    {
        return status3(proc_define_free_ustore, m, s, z);
    }
    int32_t ClrResetUeng(uint32_t m) override { return status1(proc_clr_reset_ueng, m); }
    int32_t StartUeng(uint32_t m) override { return status1(proc_start_ueng, m); }
    int32_t PauseUeng(uint32_t m, uint32_t d) override { return status2(proc_pause_ueng, m, d); }
    int32_t ResumeUeng(uint32_t m) override { return status1(proc_resume_ueng, m); }
    int32_t GetActiveUengs(uint32_t m) override { return status1(proc_get_active_uengs, m); }
    int32_t IsUengActive(uint32_t m) override { return status1(proc_is_ueng_active, m); }
    int32_t GetUthreadPC(uint32_t e, uint32_t c, uint32_t* upc) override
    {
        // Engine and context numbers travel as single bytes: 0x101 would go out as 1.
        udbg_thread_args a{agent_handle_, static_cast<u_char>(e), static_cast<u_char>(c), {0, nullptr}};
        return words_call(proc_get_uthread_pc, xdr_udbg_thread_args, &a, upc, 1);
    }
    int32_t SetUthreadsPC(uint32_t m, uint32_t cm, uint32_t upc) override
    {
        return status3(proc_set_uthreads_pc, m, cm, upc);
    }
    int32_t SetUengPCs(uint32_t e, const uint32_t pcs[4]) override
    {
        return words_args_status(proc_set_ueng_pcs, e, pcs, 4);
    }
    int32_t GetUengPCs(uint32_t e, uint32_t pcs[4]) override
    {
        udbg_args1 a{agent_handle_, e};
        return words_call(proc_get_ueng_pcs, xdr_udbg_args1, &a, pcs, 4);
    }
    int32_t GetUword(uint32_t e, uint32_t addr, uint32_t* d) override
    {
        udbg_uword_args a{agent_handle_, e, addr, 0, {0, nullptr}};
        return words_call(proc_get_uword, xdr_udbg_uword_args, &a, d, 1);
    }
    int32_t SetUword(uint32_t m, uint32_t addr, uint32_t d) override
    {
        // The single word travels as an array of one that points at the parameter itself, which
        // works because the call ends before this method returns.
        udbg_uword_args a{agent_handle_, m, addr, 0, {1, &d}};
        return status_call(proc_set_uword, xdr_udbg_uword_args, &a);
    }
    int32_t GetNumUword(uint32_t e, uint32_t addr, uint32_t cnt, uint32_t* d) override
    {
        udbg_uword_args a{agent_handle_, e, addr, static_cast<u_short>(cnt), {0, nullptr}};
        // The mask agrees with the 16-bit count in the request: a cnt of 0x10002 asks for 2 words
        // and accepts at most 2.
        return words_call(proc_get_num_uword, xdr_udbg_uword_args, &a, d, cnt & 0xFFFF);
    }
    int32_t SetNumUword(uint32_t m, uint32_t addr, uint32_t cnt, const uint32_t* d) override
    {
        // The cut count serves both as the count field and as the array length, so the two agree:
        // 0x10002 sends 2 words.
        u_short n = static_cast<u_short>(cnt);
        udbg_uword_args a{agent_handle_, m, addr, n, {n, const_cast<u_int*>(d)}};
        return status_call(proc_set_num_uword, xdr_udbg_uword_args, &a);
    }
    int32_t GetCSR(uint32_t addr, uint32_t* d) override
    {
        udbg_words_args a{agent_handle_, addr, {0, nullptr}};
        return words_call(proc_get_csr, xdr_udbg_words_args, &a, d, 1);
    }
    int32_t SetCSR(uint32_t addr, uint32_t d) override
    {
        return words_args_status(proc_set_csr, addr, &d, 1);
    }
    int32_t SetBreakpoint(udbg_breakpoint* bp) override
    {
        udbg_set_breakpoint_args a{};
        a.handle = agent_handle_;
        a.breakpoint = {0, 0, bp->ctxMask, bp->uAddr, bp->uEng, bp->usrData, bp->onCtxMask, bp->uEngMask};
        udbg_words_result r{};
        if (!call(proc_set_breakpoint, xdr_udbg_set_breakpoint_args, &a, xdr_udbg_words_result, &r))
            return last_error_;
        int32_t status = r.status;
        // The first word carries the new identifier in its low 16 bits: 0x00010005 yields 5. An
        // answer without words leaves the caller's breakpoint as it was.
        if (r.words.words_len > 0)
            store_breakpoint_id(bp, r.words.words_val[0] & 0xFFFF);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_udbg_words_result), reinterpret_cast<char*>(&r));
        return status;
    }
    int32_t ShowBreakpoints(uint32_t m, udbg_breakpoint_list* list) override
    {
        udbg_args1 a{agent_handle_, m};
        udbg_breakpoints_result r{};
        if (!call(proc_show_breakpoints, xdr_udbg_args1, &a, xdr_udbg_breakpoints_result, &r))
            return last_error_;
        int32_t status = r.status;
        if (list) {
            // The smallest of three numbers: what the agent claims, what it sent, and what the
            // caller's list can hold. A claim of 5 with 3 records gives 3.
            unsigned n = std::min<unsigned>({r.bps.n, r.bps.list.list_len, UDBG_MAX_BREAKPOINTS});
            list->count = static_cast<uint16_t>(n);
            list->reserved = 0;
            for (unsigned i = 0; i < n; ++i) {
                const udbg_bp_rec& s = r.bps.list.list_val[i];
                list->list[i] = {nullptr, s.id,      s.ctxMask,   s.uAddr,   s.uEng,
                                 0,       s.usrData, s.onCtxMask, s.uEngMask};
            }
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_udbg_breakpoints_result), reinterpret_cast<char*>(&r));
        return status;
    }
    int32_t ClearAllBreakpoints(uint32_t m) override { return status1(proc_clear_all_breakpoints, m); }
    int32_t ClearBreakpoint(int16_t id) override
    {
        // Sign-extended on purpose of the two casts: an id of -1 goes out as 0xFFFFFFFF, not as
        // 0x0000FFFF.
        return status1(proc_clear_breakpoint, static_cast<uint32_t>(static_cast<int32_t>(id)));
    }
    int32_t WriteMem32(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        return words_args_status(proc_write_mem32, addr, d, len);
    }
    int32_t ReadMem32(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        return read_words(proc_read_mem32, addr, d, len);
    }
    int32_t WriteMem64(uint32_t addr, const uint32_t* d, uint32_t len) override
    {
        // len counts 64-bit values while the request counts 32-bit words, so 3 values send 6
        // words.
        return words_args_status(proc_write_mem64, addr, d, 2 * len);
    }
    int32_t ReadMem64(uint32_t addr, uint32_t* d, uint32_t len) override
    {
        return read_words(proc_read_mem64, addr, d, 2 * len);
    }
    int32_t PutRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, const uint32_t* d,
                   uint32_t n) override
    {
        udbg_rel_reg_args args{
            agent_handle_, static_cast<u_char>(e), static_cast<u_char>(c), a, r, {n, const_cast<u_int*>(d)}};
        return status_call(p, xdr_udbg_rel_reg_args, &args);
    }
    int32_t GetRel(Proc p, uint32_t e, uint32_t c, uint32_t a, uint32_t r, uint32_t* d, uint32_t n) override
    {
        // The request carries the caller's buffer: its length says how many.
        udbg_rel_reg_args args{agent_handle_, static_cast<u_char>(e), static_cast<u_char>(c), a, r, {n, d}};
        return words_call(p, xdr_udbg_rel_reg_args, &args, d, n);
    }
    int32_t HopUeng(uint32_t* io, uint32_t v) override
    {
        // io is both input and output: its value goes out and the first word of the answer
        // replaces it. With a null io a 0 is sent and nothing is copied back.
        udbg_args2 a{agent_handle_, io ? *io : 0, v};
        return words_call(proc_hop_ueng, xdr_udbg_args2, &a, io, io ? 1 : 0);
    }
    int32_t GetUengStatus(uint32_t e, udbg_ueng_status* st) override
    {
        udbg_args1 a{agent_handle_, e};
        udbg_status_result r{};
        if (!call(proc_get_ueng_status, xdr_udbg_args1, &a, xdr_udbg_status_result, &r))
            return last_error_;
        // Filled in whenever an answer arrived, whatever its status, with each field cut to the
        // width of the caller's record; after a failed call st is untouched.
        if (st) {
            st->state = static_cast<uint8_t>(r.ueng.state);
            st->ctx = static_cast<uint8_t>(r.ueng.ctx);
            st->enables = static_cast<uint8_t>(r.ueng.enables);
            st->breakId = static_cast<uint8_t>(r.ueng.breakId);
            st->pc = static_cast<uint16_t>(r.ueng.pc);
        }
        return r.status;
    }
    int32_t WriteFIFO_Tx(uint8_t a, uint32_t b, const uint32_t* d, uint32_t n, uint32_t e) override
    {
        // n counts pairs of words: 4 sends 8 words, and n itself goes along as a separate field.
        udbg_fifo_args args{agent_handle_, a, b, {2 * n, const_cast<u_int*>(d)}, n, e};
        return status_call(proc_write_fifo_tx, xdr_udbg_fifo_args, &args);
    }
    int32_t ReadFIFO_Rx(uint8_t a, uint32_t b, uint32_t* d, uint32_t n) override
    {
        udbg_fifo_args args{agent_handle_, a, b, {2 * n, d}, n, 0};
        return words_call(proc_read_fifo_rx, xdr_udbg_fifo_args, &args, d, 2 * n);
    }
    int32_t GetSysMemSize(uint32_t out[5]) override
    {
        udbg_handle_rec a{agent_handle_};
        udbg_mem_size_result r{};
        if (!call(proc_get_sys_mem_size, xdr_udbg_handle_rec, &a, xdr_udbg_mem_size_result, &r))
            return last_error_;
        // Written for each answer that arrives, even one with an error status, so the caller has
        // to look at the status before using the sizes.
        out[0] = r.s0, out[1] = r.s1, out[2] = r.s2, out[3] = r.s3, out[4] = r.s4;
        return r.status;
    }
    int32_t CNTL_InitUof(const uint8_t* image, uint32_t length) override
    {
        // The library's char coder stores each byte back, also when encoding:
        // it works on a copy, never on the caller's (possibly read-only) image.
        std::vector<char> copy(image, image + length);
        udbg_bytes a{{length, copy.data()}};
        return status_call(proc_cntl_init_uof, xdr_udbg_bytes, &a);
    }
    int32_t CNTL_Reset(uint32_t a, uint32_t b, uint32_t c) override
    {
        return status3(proc_cntl_reset, a, b, c);
    }
    int32_t CNTL_Hop(uint32_t* io, uint32_t b, uint32_t c) override
    {
        udbg_args3 a{agent_handle_, io ? *io : 0, b, c};
        return words_call(proc_cntl_hop, xdr_udbg_args3, &a, io, io ? 1 : 0);
    }
    int32_t CNTL_Pause(uint32_t a, uint32_t b, uint32_t c) override
    {
        return status3(proc_cntl_pause, a, b, c);
    }
    int32_t CNTL_Resume(uint32_t a, uint32_t b) override { return status2(proc_cntl_resume, a, b); }
    int32_t CNTL_Start(uint32_t a, uint32_t b) override { return status2(proc_cntl_start, a, b); }

private:
    // A write to an agent that went away raises SIGPIPE: the call keeps it
    // blocked on this thread and takes a pending one back, so the host
    // program sees a failed call, not a signal.
    struct Sigpipe_guard {
        sigset_t old;
        bool was_pending = false;
        Sigpipe_guard()
        {
            sigset_t s, pending;
            sigemptyset(&s);
            sigaddset(&s, SIGPIPE);
            sigpending(&pending);
            // Remembers a SIGPIPE that was waiting before the call; it belongs to the host program
            // and the destructor leaves it pending.
            was_pending = sigismember(&pending, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &s, &old);
        }
        ~Sigpipe_guard()
        {
            sigset_t s, pending;
            sigemptyset(&s);
            sigaddset(&s, SIGPIPE);
            sigpending(&pending);
            // Must come before the old mask is restored, or the signal raised by our own write
            // would be delivered at that moment. The zero time-out makes sigtimedwait return at
            // once.
            if (!was_pending && sigismember(&pending, SIGPIPE)) {
                timespec zero{0, 0};
                sigtimedwait(&s, nullptr, &zero);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    };

    // The path of each request to the agent. On true, res holds the decoded answer and the caller
    // frees its variable parts; on false they are already freed, last_error_ is UDBG_ERR_NO_ANSWER
    // and the connection has no client, so the next call connects again.
    template <class A, class R>
    bool call(uint32_t proc, bool_t (*xa)(XDR*, A*), A* args, bool_t (*xr)(XDR*, R*), R* res)
    {
        // Bounds clnt_call only; the connection attempt in reconnect does not receive it.
        timeval tv{g_call_timeout.load(), 0};
        // Stands ahead of reconnect so that SIGPIPE is blocked for the connection attempt as well.
        Sigpipe_guard guard;
        if (!client() && !reconnect()) {
            last_error_ = UDBG_ERR_NO_ANSWER;
            return false;
        }
        clnt_stat st =
            clnt_call(client(), proc, reinterpret_cast<xdrproc_t>(xa), reinterpret_cast<char*>(args),
                      reinterpret_cast<xdrproc_t>(xr), reinterpret_cast<char*>(res), tv);
        if (st != RPC_SUCCESS) {
            // A decoder that stopped halfway may already have allocated part of the answer.
            xdr_free(reinterpret_cast<xdrproc_t>(xr), reinterpret_cast<char*>(res));
            last_error_ = UDBG_ERR_NO_ANSWER;
            // After a failed call the client's record stream may be one
            // record out of step (a late answer, or one it skipped): the
            // next call goes over a new connection.
            clnt_destroy(client());
            conn_->rpc_client = nullptr;
            return false;
        }
        last_error_ = 0;
        return true;
    }

    // Returns the agent's own status when it answered and last_error_ when it did not, so callers
    // get both kinds of failure through one value.
    template <class A>
    int32_t status_call(uint32_t proc, bool_t (*xa)(XDR*, A*), A* args)
    {
        int r = 0;
        return call(proc, xa, args, xdr_int, &r) ? r : last_error_;
    }
    int32_t status1(uint32_t proc, uint32_t a)
    {
        udbg_args1 x{agent_handle_, a};
        return status_call(proc, xdr_udbg_args1, &x);
    }
    int32_t status2(uint32_t proc, uint32_t a, uint32_t b)
    {
        udbg_args2 x{agent_handle_, a, b};
        return status_call(proc, xdr_udbg_args2, &x);
    }
    int32_t status3(uint32_t proc, uint32_t a, uint32_t b, uint32_t c)
    {
        udbg_args3 x{agent_handle_, a, b, c};
        return status_call(proc, xdr_udbg_args3, &x);
    }
    int32_t words_args_status(uint32_t proc, uint32_t a, const uint32_t* d, uint32_t n)
    {
        udbg_words_args x{agent_handle_, a, {n, const_cast<u_int*>(d)}};
        return status_call(proc, xdr_udbg_words_args, &x);
    }
    // d serves twice: the request encodes its n words, whose number tells the agent how much to
    // read, and the answer is copied over them. It must therefore be readable as well as writable.
    int32_t read_words(uint32_t proc, uint32_t a, uint32_t* d, uint32_t n)
    {
        udbg_words_args x{agent_handle_, a, {n, d}};
        return words_call(proc, xdr_udbg_words_args, &x, d, n);
    }
    // A call answered with a status and words: at most max words copied out,
    // and only when the answer arrived.
    template <class A>
    int32_t words_call(uint32_t proc, bool_t (*xa)(XDR*, A*), A* args, uint32_t* out, uint32_t max)
    {
        udbg_words_result r{};
        if (!call(proc, xa, args, xdr_udbg_words_result, &r))
            return last_error_;
        // Neither side's number is enough alone: 10 words answered to a request for 4 copy 4, and
        // 2 words answered copy 2 and leave the rest of out as it was.
        uint32_t n = std::min<uint32_t>(r.words.words_len, max);
        if (out)
            std::copy(r.words.words_val, r.words.words_val + n, out);
        int32_t status = r.status;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_udbg_words_result), reinterpret_cast<char*>(&r));
        return status;
    }

    // Connects to the host name kept by rpc_open and renews the permitted callers. The agent's
    // handle is not asked for again, so later requests carry the old one. On failure rpc_client
    // stays null and the next call tries once more.
    bool reconnect()
    {
        CLIENT* c = clnt_create(conn_->agent_host.c_str(), prog_agent, version, "tcp");
        conn_->rpc_client = c;
        if (c)
            allow_callers_of(c);
        return c != nullptr;
    }

    // The connection's client of the agent: the one the connection was
    // opened with, or the one made after a failed call.
    CLIENT* client() const { return static_cast<CLIENT*>(conn_->rpc_client); }

    bool callbacks_;
};

}  // namespace

// Zero and negative values bring back the 15 seconds.
void rpc_set_call_timeout(int seconds)
{
    g_call_timeout = seconds > 0 ? seconds : 15;
}

// conn is filled in only after both the client and the local host name are there, so a failure
// leaves it as it was.
int32_t rpc_open(DebugConnection* conn, const char* host)
{
    if (!host)
        return UDBG_ERR_CONNECTION;
    CLIENT* clnt = clnt_create(host, prog_agent, version, "tcp");
    if (!clnt) {
        std::fprintf(stderr, "%s", clnt_spcreateerror(host));
        return UDBG_ERR_CONNECTION;
    }
    // The zeroed array and the length one short of it keep the name terminated even if gethostname
    // cuts it.
    char name[100] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        clnt_destroy(clnt);
        return UDBG_ERR_CONNECTION;
    }
    conn->rpc_client = clnt;
    conn->agent_host = host;
    conn->local_host = name;
    return 0;
}

// Setting the pointer to null makes a second close do nothing. Targets are best destroyed before
// this: one destroyed later finds no client and connects again to send its proc_dele_lib.
void rpc_close(DebugConnection* conn)
{
    if (conn->rpc_client)
        clnt_destroy(static_cast<CLIENT*>(conn->rpc_client));
    conn->rpc_client = nullptr;
}

std::unique_ptr<DebugTarget> make_rpc_target(DebugConnection* conn, const udbg_free_ustore* table)
{
    auto t = std::make_unique<RpcDebugTarget>(conn, true);
    // Returning here destroys t, whose destructor takes away a call-back registration that build
    // may already have made.
    if (!t->build(table))
        return nullptr;
    return t;
}

std::unique_ptr<DebugTarget> make_rpc_target_without_callbacks(DebugConnection* conn)
{
    auto t = std::make_unique<RpcDebugTarget>(conn, false);
    if (!t->build(nullptr))
        return nullptr;
    return t;
}

Rpc_dispatch callback_dispatcher()
{
    return callback_dispatch;
}

}  // namespace dbglink
