// The back end: an ONC RPC client whose transport sends each call as one
// framed packet (serial-line framing, a pseudo IPv4/UDP header in front) on
// a board channel and reads framed packets back.
#include "utils/wdbcard/wdbcard.h"

#include <rpc/rpc.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/client/qnvcard.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t frame_end = 0xC0, frame_esc = 0xDB, esc_end = 0xDC, esc_esc = 0xDD;
constexpr size_t header_size = 28;
constexpr size_t buffer_size = (1500 + 3) / 4 * 4;
constexpr uint32_t program = 0x55555555;
constexpr uint32_t version = 1;
constexpr size_t read_size = 2048;
// While the board is offline a request is tried again every millisecond,
// for this long at most.
constexpr int offline_tries = 10000;
constexpr int refreshes = 2;

// ---------------------------------------------------------------- options

char default_device[] = "QNVCARD02";
char* device_option = default_device;
int timeout_option = 1;
int resend_option = 3;

WDBCARD_FLAG flags[] = {
    {"-device", "-d", flagName, &device_option,
     "-d[evice] device\tHost tty device to use.  (default QNVCARD02)."},
    {"-Btimeout", "-Bt", flagInt, &timeout_option,
     "-Bt[imeout] value\tWDB Serial Backend request timeout (default 1 sec)."},
    {"-Bresend", "-Br", flagInt, &resend_option,
     "-Br[esend] number\tWDB Serial Backend request re-send number (default 3)."},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

char backend_name[] = "WDB Agent across serial line";

// ---------------------------------------------------------------- channel

// One channel per process, shared by whoever waits for input and whoever
// sends: the mutex serialises them, and a sender wakes a waiting reader so
// it lets go.
class Channel {
public:
    // The channel lives as long as the back end is loaded.
    ~Channel()
    {
        if (io_)
            qnvcard_io_free(io_);
        if (h_)
            qnvcard_close(h_);
    }
    bool open(const char* option);
    bool is_open() const { return h_ != nullptr; }
    int input_wait(int timeout_ms);
    int take(uint8_t* to, size_t n, int timeout_ms);
    int write(const uint8_t* p, size_t n);

private:
    bool start_read();
    // Waits for the pending read; 1 with bytes, 0 on time-out or wake, -1
    // on failure. Called with m_ held.
    int complete_read(int timeout_ms);

    std::mutex m_;
    qnvcard* h_ = nullptr;
    qnvcard_io* io_ = nullptr;
    uint8_t buf_[read_size];
    uint32_t count_ = 0, taken_ = 0;
};

Channel channel;

bool Channel::open(const char* option)
{
    std::lock_guard<std::mutex> lk(m_);
    if (h_)
        return true;
    // The board and channel digits follow the driver's name in the option.
    std::string opt = option ? option : "";
    if (opt.size() < 9)
        return false;
    std::string name = "\\\\.\\QNVCARD" + opt.substr(7, 2);
    if (qnvcard_open(name.c_str(), QNVCARD_READ | QNVCARD_WRITE, &h_) != QNVCARD_STATUS_SUCCESS) {
        h_ = nullptr;
        return false;
    }
    if (!start_read()) {
        qnvcard_close(h_);
        h_ = nullptr;
        return false;
    }
    return true;
}

bool Channel::start_read()
{
    count_ = taken_ = 0;
    return qnvcard_start_read(h_, buf_, sizeof buf_, &io_) == QNVCARD_STATUS_SUCCESS;
}

int Channel::complete_read(int timeout_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int offline = 0;
    for (;;) {
        int left = timeout_ms;
        if (timeout_ms >= 0) {
            left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            if (left < 0)
                left = 0;
        }
        int w = qnvcard_io_wait(io_, left);
        if (w <= 0)
            return 0;  // time-out, or a sender wants the channel
        uint32_t got = 0;
        uint32_t s = qnvcard_io_result(io_, &got);
        qnvcard_io_free(io_);
        io_ = nullptr;
        if (qnvcard_read_ok(s)) {
            count_ = got;
            taken_ = 0;
            if (got)
                return 1;
            if (!start_read())
                return -1;
            continue;
        }
        // Aborted, or the board is offline (a reset): read again.
        if (s == QNVCARD_STATUS_DEVICE_OFF_LINE) {
            if (++offline > offline_tries)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else if (s != QNVCARD_STATUS_CANCELLED) {
            return -1;
        }
        if (!start_read())
            return -1;
    }
}

int Channel::input_wait(int timeout_ms)
{
    std::lock_guard<std::mutex> lk(m_);
    if (!h_)
        return -1;
    if (taken_ < count_)
        return 1;
    return complete_read(timeout_ms);
}

int Channel::take(uint8_t* to, size_t n, int timeout_ms)
{
    std::lock_guard<std::mutex> lk(m_);
    if (!h_)
        return -1;
    if (taken_ >= count_) {
        int r = complete_read(timeout_ms);
        if (r <= 0)
            return r;
    }
    size_t k = std::min<size_t>(n, count_ - taken_);
    std::memcpy(to, buf_ + taken_, k);
    taken_ += uint32_t(k);
    if (taken_ >= count_ && !start_read())
        return -1;
    return int(k);
}

int Channel::write(const uint8_t* p, size_t n)
{
    if (!h_)
        return -1;
    qnvcard_wake(h_);  // a reader waiting for input lets go of the channel
    std::lock_guard<std::mutex> lk(m_);
    int offline = 0;
    for (;;) {
        uint32_t done = 0;
        uint32_t s = qnvcard_write(h_, p, uint32_t(n), &done, -1);
        if (s == QNVCARD_STATUS_SUCCESS)
            return int(done);
        if (s == QNVCARD_STATUS_DEVICE_OFF_LINE && ++offline <= offline_tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (s == QNVCARD_STATUS_CANCELLED)
            continue;
        return -1;
    }
}

// The server's input wait: seconds, -1 for no limit.
int input_wait(int timeout)
{
    return channel.input_wait(timeout < 0 ? -1 : timeout * 1000);
}

// ---------------------------------------------------------------- client

struct Private {
    timeval wait{};         // per try
    timeval total{-1, -1};  // -1: use the call's time-out
    rpc_err error{};
    XDR xdrs{};
    u_int header_length = 0;
    char out[buffer_size];
    char in[buffer_size];
};

Private* priv(CLIENT* c)
{
    return static_cast<Private*>(c->cl_private);
}

int64_t ms_of(const timeval& t)
{
    return int64_t(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

// Frames a message: END, the escaped pseudo header and message, END.
int tty_send(const char* msg, size_t n)
{
    uint8_t header[header_size] = {};
    header[0] = 0x45;   // IPv4, five-word header
    header[9] = 17;     // UDP
    header[22] = 0x43;  // destination port 0x4321
    header[23] = 0x21;
    std::vector<uint8_t> frame;
    frame.reserve(2 * (header_size + n) + 2);
    frame.push_back(frame_end);
    auto put = [&frame](uint8_t b) {
        if (b == frame_end) {
            frame.push_back(frame_esc);
            frame.push_back(esc_end);
        } else if (b == frame_esc) {
            frame.push_back(frame_esc);
            frame.push_back(esc_esc);
        } else {
            frame.push_back(b);
        }
    };
    for (uint8_t b : header)
        put(b);
    for (size_t i = 0; i < n; ++i)
        put(uint8_t(msg[i]));
    frame.push_back(frame_end);
    size_t at = 0;
    for (int tries = 0; tries < 8 && at < frame.size(); ++tries) {
        int w = channel.write(frame.data() + at, frame.size() - at);
        if (w < 0) {
            wpwrLogErr("\nclnttty_send: write failed\n");
            return 0;
        }
        at += size_t(w);
    }
    if (at < frame.size()) {
        wpwrLogErr("\nclnttty_send: didn't send all bytes\n");
        return 0;
    }
    return int(n);
}

// One packet into to[0..size): the bytes after the pseudo header; 0 for a
// frame of the header alone (or none), -1 when reading failed.
int tty_rcv(char* to, size_t size, int timeout_ms)
{
    size_t got = 0, stored = 0;
    auto byte = [&](uint8_t& b) { return channel.take(&b, 1, timeout_ms); };
    for (size_t passed = 0; passed < size + header_size;) {
        uint8_t b;
        int r = byte(b);
        if (r == 0) {
            wpwrLogErr("clnttty_rcv: read timed out");
            return 0;
        }
        if (r < 0)
            return -1;
        if (b == frame_end) {
            if (got == 0)
                continue;  // the frame's opening END
            return got > header_size ? int(stored) : 0;
        }
        if (b == frame_esc) {
            r = byte(b);
            if (r <= 0) {
                wpwrLogErr("clnttty_rcv: read failed");
                return -1;
            }
            if (b == esc_end)
                b = frame_end;
            else if (b == esc_esc)
                b = frame_esc;
            else
                wpwrLogErr("clnttty_rcv: bad escape sequence\n");
        }
        ++passed;
        if (got++ < header_size)
            continue;  // the pseudo header is dropped
        if (stored < size)
            to[stored++] = char(b);
    }
    wpwrLogErr("clnttty_rcv: no end of frame in input\n");
    return int(stored);
}

enum clnt_stat tty_call(CLIENT* c, rpcproc_t proc, xdrproc_t xargs, void* args, xdrproc_t xres, void* res,
                        timeval timeout)
{
    Private* p = priv(c);
    XDR* xdrs = &p->xdrs;
    int64_t total = p->total.tv_sec >= 0 ? ms_of(p->total) : ms_of(timeout);
    int64_t wait = ms_of(p->wait);
    if (wait <= 0)
        wait = 1;
    int refresh_left = refreshes;
call_again:
    xdrs->x_op = XDR_ENCODE;
    p->error.re_status = RPC_SUCCESS;
    XDR_SETPOS(xdrs, p->header_length);
    {
        // A new transaction id.
        uint8_t* o = reinterpret_cast<uint8_t*>(p->out);
        uint16_t id = uint16_t(o[0] | o[1] << 8);
        ++id;
        o[0] = uint8_t(id);
        o[1] = uint8_t(id >> 8);
    }
    int32_t procedure = int32_t(proc);
    if (!XDR_PUTINT32(xdrs, &procedure) || !AUTH_MARSHALL(c->cl_auth, xdrs) || !xargs(xdrs, args)) {
        return p->error.re_status = RPC_CANTENCODEARGS;
    }
    u_int out_length = XDR_GETPOS(xdrs);
    int64_t spent = 0;
send_again:
    if (tty_send(p->out, out_length) != int(out_length))
        return p->error.re_status = RPC_CANTSEND;
    if (total == 0)
        return p->error.re_status = RPC_TIMEDOUT;
    for (;;) {
        int r = channel.input_wait(int(wait));
        if (r == 0) {
            spent += wait;
            if (spent < total)
                goto send_again;
            return p->error.re_status = RPC_TIMEDOUT;
        }
        if (r < 0) {
            p->error.re_errno = EIO;
            return p->error.re_status = RPC_CANTRECV;
        }
        int n = tty_rcv(p->in, sizeof p->in, int(wait));
        if (n < 0) {
            p->error.re_errno = EIO;
            return p->error.re_status = RPC_CANTRECV;
        }
        if (n > 3 && std::memcmp(p->in, p->out, 4) == 0) {
            // Ours: decode it.
            XDR reply_xdrs;
            xdrmem_create(&reply_xdrs, p->in, u_int(n), XDR_DECODE);
            rpc_msg reply{};
            reply.acpted_rply.ar_verf = _null_auth;
            reply.acpted_rply.ar_results.where = static_cast<char*>(res);
            reply.acpted_rply.ar_results.proc = xres;
            // The verifier's body is the decoder's: freed whatever the
            // reply says (one of an error, or one the decoder stopped
            // after, was kept for good).
            // Only an accepted reply has one: a denied reply's fields share
            // its place in the reply's union.
            // (The status is read as the word the decoder stored: a forged
            // reply may put any number there.)
            auto free_verifier = [&] {
                int stat = 0;
                std::memcpy(&stat, &reply.rm_reply.rp_stat, sizeof stat);
                if (stat == MSG_ACCEPTED && reply.acpted_rply.ar_verf.oa_base) {
                    reply_xdrs.x_op = XDR_FREE;
                    xdr_opaque_auth(&reply_xdrs, &reply.acpted_rply.ar_verf);
                    reply.acpted_rply.ar_verf.oa_base = nullptr;
                }
            };
            if (!xdr_replymsg(&reply_xdrs, &reply)) {
                free_verifier();
                return p->error.re_status = RPC_CANTDECODERES;
            }
            _seterr_reply(&reply, &p->error);
            if (p->error.re_status == RPC_SUCCESS) {
                if (!AUTH_VALIDATE(c->cl_auth, &reply.acpted_rply.ar_verf)) {
                    p->error.re_status = RPC_AUTHERROR;
                    p->error.re_why = auth_stat(106);
                }
                free_verifier();
            } else {
                free_verifier();
                if (refresh_left-- > 0 && AUTH_REFRESH(c->cl_auth, &reply))
                    goto call_again;
            }
            return p->error.re_status;
        }
        // Not the reply to this call: dropped, and the wait goes on.
    }
}

void tty_abort(CLIENT*) {}

void tty_geterr(CLIENT* c, rpc_err* e)
{
    *e = priv(c)->error;
}

bool_t tty_freeres(CLIENT*, xdrproc_t xres, void* res)
{
    XDR x;
    x.x_op = XDR_FREE;
    return xres(&x, res);
}

void tty_destroy(CLIENT* c)
{
    Private* p = priv(c);
    XDR_DESTROY(&p->xdrs);
    if (c->cl_auth)
        AUTH_DESTROY(c->cl_auth);
    delete p;
    delete c;  // the channel stays open for the process
}

bool_t tty_control(CLIENT* c, u_int request, void* info)
{
    Private* p = priv(c);
    timeval* t = static_cast<timeval*>(info);
    switch (request) {
    case CLSET_TIMEOUT: p->total = *t; return TRUE;
    case CLGET_TIMEOUT: *t = p->total; return TRUE;
    case CLSET_RETRY_TIMEOUT: p->wait = *t; return TRUE;
    case CLGET_RETRY_TIMEOUT: *t = p->wait; return TRUE;
    default: return FALSE;
    }
}

CLIENT::clnt_ops ops = {tty_call, tty_abort, tty_geterr, tty_freeres, tty_destroy, tty_control};

CLIENT* clnttty_create(uint32_t prog, uint32_t vers, timeval wait, const char* device)
{
    CLIENT* c = new (std::nothrow) CLIENT{};
    Private* p = c ? new (std::nothrow) Private{} : nullptr;
    if (!c || !p) {
        wpwrLogErr("clnttty_create: out of memory\n");
        rpc_createerr.cf_stat = RPC_SYSTEMERROR;
        rpc_createerr.cf_error.re_errno = ENOMEM;
        delete c;
        return nullptr;
    }
    p->wait = wait;
    rpc_msg call{};
    call.rm_xid = uint32_t(getpid()) ^ uint32_t(time(nullptr));
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    call.rm_call.cb_prog = prog;
    call.rm_call.cb_vers = vers;
    xdrmem_create(&p->xdrs, p->out, sizeof p->out, XDR_ENCODE);
    if (!xdr_callhdr(&p->xdrs, &call)) {
        XDR_DESTROY(&p->xdrs);
        delete p;
        delete c;
        rpc_createerr.cf_stat = RPC_CANTENCODEARGS;
        return nullptr;
    }
    p->header_length = XDR_GETPOS(&p->xdrs);
    if (!channel.open(device)) {
        wpwrLogErr("clnttty_bufcreate can't open %s\n", device ? device : "");
        rpc_createerr.cf_stat = RPC_SYSTEMERROR;
        rpc_createerr.cf_error.re_errno = errno ? errno : ENODEV;
        XDR_DESTROY(&p->xdrs);
        delete p;
        delete c;
        return nullptr;
    }
    c->cl_ops = &ops;
    c->cl_private = p;
    c->cl_auth = authnone_create();
    return c;
}

}  // namespace

EXPORT WDBCARD_FLAG* wdbcardFlagsGet(void)
{
    return flags;
}

EXPORT int wdbcardInitialize(int, WDBCARD_BACKEND_DESC* backend, WDBCARD_INPUT_DESC* input)
{
    timeval wait{timeout_option, 0};
    CLIENT* c = nullptr;
    for (int i = 0; i < resend_option && !c; ++i)
        c = clnttty_create(program, version, wait, device_option);
    if (!c) {
        errno = 0x1001B;
        wpwrLogErr("%s\n", clnt_spcreateerror("wdbcard backend client create"));
        return -1;
    }
    rpcCoreInit(c, timeout_option, resend_option, backend);
    if (backend) {
        backend->name = backend_name;
        backend->kind = 2;
        backend->flags = 0;
    }
    if (input) {
        input->size = 0x20000;
        input->kind = 2;
        input->input_wait = input_wait;
    }
    return 0;
}
