/*
 * Serves an RPC program over UDP and TCP from one poll loop. start binds the sockets and registers
 * the dispatcher with libtirpc and the portmapper; run accepts connections and gives each a
 * transport whose operations take records from a Record_reader and put replies in a queue.
 * libtirpc calls the dispatcher for a whole record, and serve_call decodes, handles, replies and
 * frees. stop wakes the loop through a pipe, and close then gives up the registration and the
 * sockets. Around this stand helpers that compare addresses, parse options and tune sockets.
 */
#include "remote/protocol/rpc_server.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc_com.h>
#include <rpc/svc_auth.h>
#include <rpc/svc_mt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/seconds.h"
#include "remote/protocol/record_reader.h"

namespace remote {

// When true, serve_call ends the process if arguments cannot be freed; when false it just reports
// it.
bool free_failure_exits = false;

namespace {

// The address bytes of an IPv4 or IPv6 address, IPv4-mapped IPv6 taken as
// IPv4; the family in *family.
bool host_bytes(const Host_address& a, int* family, unsigned char out[16], size_t* n)
{
    if (a.addr.ss_family == AF_INET) {
        auto* s = reinterpret_cast<const sockaddr_in*>(&a.addr);
        std::memcpy(out, &s->sin_addr, 4);
        *n = 4;
        *family = AF_INET;
        return true;
    }
    if (a.addr.ss_family == AF_INET6) {
        auto* s = reinterpret_cast<const sockaddr_in6*>(&a.addr);
        if (IN6_IS_ADDR_V4MAPPED(&s->sin6_addr)) {
            std::memcpy(out, s->sin6_addr.s6_addr + 12, 4);
            *n = 4;
            *family = AF_INET;
        } else {
            std::memcpy(out, s->sin6_addr.s6_addr, 16);
            *n = 16;
            *family = AF_INET6;
        }
        return true;
    }
    return false;
}

// Takes numeric text without a name lookup, IPv4 first and then IPv6. A host name or an empty
// string gives false.
bool make_address(const std::string& text, int port, Host_address* out)
{
    *out = Host_address{};
    sockaddr_in v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&out->addr, &v4, sizeof v4);
        out->len = sizeof v4;
        return true;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&out->addr, &v6, sizeof v6);
        out->len = sizeof v6;
        return true;
    }
    return false;
}

// After a bind to port 0 this is the port the kernel chose; 0 when the socket cannot be asked.
int port_of(int fd)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return 0;
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// The caller owns the descriptor returned; on failure the result is -1 and nothing stays open.
int bound_socket(const std::string& address, int type, int port)
{
    Host_address a;
    if (!make_address(address, port, &a))
        return -1;
    int fd = socket(a.addr.ss_family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.addr.ss_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len) != 0 ||
        // A burst of connections waits in the queue rather than
        // retrying its handshake a second later.
        (type == SOCK_STREAM && listen(fd, SOMAXCONN) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the portmapper on this host. 0 means not registered, or that no portmapper answered.
unsigned short registered_port(unsigned long prog, unsigned long vers, unsigned proto)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, prog, vers, proto);
}

}  // namespace

// Mapped addresses print as plain IPv4, matching how host_bytes compares them; an address of
// another family gives an empty string.
std::string Host_address::text() const
{
    char buf[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, buf, sizeof buf);
    else if (addr.ss_family == AF_INET6) {
        auto* s = reinterpret_cast<const sockaddr_in6*>(&addr);
        if (IN6_IS_ADDR_V4MAPPED(&s->sin6_addr))
            inet_ntop(AF_INET, s->sin6_addr.s6_addr + 12, buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &s->sin6_addr, buf, sizeof buf);
    }
    return buf;
}

bool is_loopback(const Host_address& a)
{
    unsigned char b[16];
    size_t n = 0;
    int family = 0;
    if (!host_bytes(a, &family, b, &n))
        return false;
    if (family == AF_INET)
        return b[0] == 127;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(b, one, 16) == 0;
}

bool same_host(const Host_address& a, const Host_address& b)
{
    unsigned char x[16], y[16];
    size_t nx = 0, ny = 0;
    int fx = 0, fy = 0;
    if (!host_bytes(a, &fx, x, &nx) || !host_bytes(b, &fy, y, &ny))
        return false;
    if (is_loopback(a) && is_loopback(b))
        return true;
    return fx == fy && nx == ny && std::memcmp(x, y, nx) == 0;
}

Host_address caller_of(SVCXPRT* xprt)
{
    Host_address a;
    netbuf* nb = xprt ? svc_getrpccaller(xprt) : nullptr;
    // The length test keeps the copy inside a.addr; without a usable caller address the result
    // stays as constructed.
    if (nb && nb->buf && nb->len > 0 && nb->len <= sizeof a.addr) {
        std::memcpy(&a.addr, nb->buf, nb->len);
        a.len = nb->len;
    }
    return a;
}

static Host_address socket_end(CLIENT* client, bool peer)
{
    Host_address a;
    int fd = -1;
    // CLGET_FD lends the client's descriptor: it is queried here but still belongs to the client
    // and must not be closed.
    if (!client || !clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd)) || fd < 0)
        return a;
    socklen_t len = sizeof a.addr;
    int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a.addr), &len)
                 : getsockname(fd, reinterpret_cast<sockaddr*>(&a.addr), &len);
    if (r == 0)
        a.len = len;
    return a;
}

Host_address local_end(CLIENT* client)
{
    return socket_end(client, false);
}
Host_address peer_end(CLIENT* client)
{
    return socket_end(client, true);
}

// True when one of the addresses the name resolves to is the host's, so a machine with several
// addresses matches by a single one. The lookup blocks, and with it the server loop when a handler
// calls this.
bool name_is_host(const char* name, const Host_address& host)
{
    if (!name || !*name || !host.valid())
        return false;
    addrinfo hints{};
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0)
        return false;
    bool found = false;
    for (addrinfo* p = list; p && !found; p = p->ai_next) {
        Host_address a;
        if (p->ai_addrlen > sizeof a.addr)
            continue;
        std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
        a.len = p->ai_addrlen;
        found = same_host(a, host);
    }
    freeaddrinfo(list);
    return found;
}

bool parse_listen(const char* value, std::vector<std::string>* out, std::string* error)
{
    std::string all = value ? value : "";
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Host_address a;
        if (!make_address(one, 0, &a)) {
            *error = "not a numeric address: \"" + one + "\"";
            return false;
        }
        out->push_back(one);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

const char timeout_usage[] =
    "  --idle-timeout SECONDS     close a connection that sends nothing, stops inside a\n"
    "                             call or takes none of its reply for so long (default 30)\n"
    "  --session-timeout SECONDS  the same for the connection of the session, between\n"
    "                             its calls (default 86400); 0: never\n";

// Returns 0 when argv[*i] is not one of these options, 1 when it and its value were taken, and -1
// with *error set when the value is missing or wrong.
int take_timeout_option(int argc, char** argv, int* i, Timeouts* out, std::string* error)
{
    const std::string a = argv[*i];
    std::chrono::milliseconds* to = a == "--idle-timeout"      ? &out->idle
                                    : a == "--session-timeout" ? &out->session
                                                               : nullptr;
    if (!to)
        return 0;
    if (*i + 1 >= argc) {
        *error = a + " needs a number of seconds";
        return -1;
    }
    // Moves the caller's index onto the value, so the caller's loop goes on behind it.
    if (!platform::parse_seconds(argv[++*i], to, error)) {
        *error = a + ": " + *error;
        return -1;
    }
    return 1;
}

// A portmapper entry outlives a process that died without removing it, so the entry alone proves
// nothing: the registered TCP port is tried with a connection over loopback.
bool registration_alive(unsigned long prog, unsigned long vers)
{
    unsigned short port = registered_port(prog, vers, IPPROTO_TCP);
    if (port == 0)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool alive = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        alive = true;
    else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A connect that finishes, well or badly, makes the socket writable; SO_ERROR then tells
        // which. A stale entry gives a refused connection, and no answer within half a second also
        // counts as not alive.
        if (poll(&p, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0)
            alive = err == 0;
    }
    ::close(fd);
    return alive;
}

// ---- connections -------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
using Ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
using Ops2 = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops2)>>;

// Replies waiting for a peer that does not read are bounded: past this,
// no more of its records are served until it takes some.
constexpr size_t reply_backlog_limit = 1 << 20;
// What one connection may be read at a turn of the loop, so that a fast
// sender does not starve the others.
constexpr size_t read_per_turn = 256 << 10;

// The same address (an IPv4-mapped IPv6 address as IPv4), every loopback
// address its own: the share one peer may hold.
bool same_address(const Host_address& a, const Host_address& b)
{
    unsigned char x[16], y[16];
    size_t nx = 0, ny = 0;
    int fx = 0, fy = 0;
    return host_bytes(a, &fx, x, &nx) && host_bytes(b, &fy, y, &ny) && fx == fy && nx == ny &&
           std::memcmp(x, y, nx) == 0;
}

}  // namespace

// One accepted connection and its transport, which libtirpc dispatches
// through the operations below: the records come from our reader, the
// replies go to a queue that the loop writes as the peer takes them.
struct Rpc_server::Connection {
    Rpc_server* server = nullptr;
    // Unlike a descriptor, not reused by a later connection, so run can look a connection up by it
    // after others have closed.
    uint64_t id = 0;
    int fd = -1;
    // libtirpc keeps a pointer to this and xp_p1 points back at the Connection, so the object must
    // stay at one address while registered; the map therefore holds it by unique_ptr.
    SVCXPRT xprt{};
    SVCXPRT_EXT ext{};
    sockaddr_storage peer_addr{}, local_addr{};
    Host_address peer;
    Record_reader reader{max_record_bytes};
    // in decodes straight from these bytes, so they must stay unchanged until the arguments have
    // been decoded.
    std::vector<unsigned char> current;  // the record being served
    XDR in{};                            // decodes current
    XDR out{};                           // record marking into pending
    bool out_made = false;
    std::vector<char> pending;  // replies not yet written
    // How much at the front of pending the socket has taken already; it does not exceed
    // pending.size().
    size_t sent = 0;
    // The transaction id of the call being served, which the reply must repeat so that the client
    // can match it.
    uint32_t xid = 0;
    char verf_body[MAX_AUTH_BYTES] = {};
    // Moves forward when bytes are received or sent and when a reply is queued; the time-outs
    // count from here.
    Clock::time_point last_activity = Clock::now();
    // Gives the connection held_timeout_ instead of idle_timeout_ while it is quiet between calls.
    bool held = false;
    bool ended = false;      // the peer closed its side
    bool dead = false;       // to be closed
    bool destroyed = false;  // libtirpc destroyed the transport

    size_t backlog() const { return pending.size() - sent; }
    bool may_serve() const { return !dead && reader.has_record() && backlog() < reply_backlog_limit; }
    void write_some();
    void read_some();
    void tear_down();
};

namespace {

Rpc_server::Connection* connection_of(SVCXPRT* x);

// Called by libtirpc from svc_getreq_common for the next call. Takes one whole record from the
// reader and decodes the call header; FALSE means there is no call to dispatch.
bool_t connection_recv(SVCXPRT* x, rpc_msg* msg)
{
    Rpc_server::Connection* c = connection_of(x);
    if (!c->may_serve())
        return FALSE;
    c->reader.next(&c->current);
    xdrmem_create(&c->in, reinterpret_cast<char*>(c->current.data()), static_cast<u_int>(c->current.size()),
                  XDR_DECODE);
    if (!xdr_callmsg(&c->in, msg)) {
        // Not a call: the stream is not ours to follow any further.
        c->dead = true;
        return FALSE;
    }
    c->xid = msg->rm_xid;
    return TRUE;
}

// libtirpc asks this after a call: XPRT_MOREREQS makes it go on with the next record at once,
// XPRT_IDLE returns to the loop, and XPRT_DIED makes it destroy the transport, which ends in
// connection_destroy.
enum xprt_stat connection_stat(SVCXPRT* x)
{
    Rpc_server::Connection* c = connection_of(x);
    if (c->dead)
        return XPRT_DIED;
    return c->may_serve() ? XPRT_MOREREQS : XPRT_IDLE;
}

bool_t connection_getargs(SVCXPRT* x, xdrproc_t proc, void* where)
{
    Rpc_server::Connection* c = connection_of(x);
    c->in.x_op = XDR_DECODE;
    // Goes on in the record where connection_recv stopped behind the call header; the caller's
    // authentication flavour unwraps the arguments before proc decodes them.
    return SVCAUTH_UNWRAP(&SVC_XP_AUTH(x), &c->in, proc, static_cast<caddr_t>(where));
}

bool_t connection_freeargs(SVCXPRT* x, xdrproc_t proc, void* where)
{
    Rpc_server::Connection* c = connection_of(x);
    // With XDR_FREE the same routine walks the decoded structure and releases what it allocated;
    // it reads no bytes of the record.
    c->in.x_op = XDR_FREE;
    return (*proc)(&c->in, where);
}

// Encoded into the queue, never onto the socket: a peer that takes none of
// its replies holds up nobody.
bool_t connection_reply(SVCXPRT* x, rpc_msg* msg)
{
    Rpc_server::Connection* c = connection_of(x);
    msg->rm_xid = c->xid;
    xdrproc_t results = nullptr;
    caddr_t where = nullptr;
    const bool has_results =
        msg->rm_reply.rp_stat == MSG_ACCEPTED && msg->rm_reply.rp_acpt.ar_stat == SUCCESS;
    if (has_results) {
        // xdr_replymsg would encode the results itself, right behind the header. They are taken
        // out and replaced by an empty body, then encoded through SVCAUTH_WRAP, so that the
        // authentication flavour can wrap them.
        results = msg->acpted_rply.ar_results.proc;
        where = msg->acpted_rply.ar_results.where;
        msg->acpted_rply.ar_results.proc =
            reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
        msg->acpted_rply.ar_results.where = nullptr;
    }
    c->out.x_op = XDR_ENCODE;
    const bool ok = xdr_replymsg(&c->out, msg) &&
                    (!has_results || SVCAUTH_WRAP(&SVC_XP_AUTH(x), &c->out, results, where));
    // TRUE flushes the record: it passes through append_to_pending into the queue now, not when
    // the stream's buffer fills up.
    xdrrec_endofrecord(&c->out, TRUE);
    c->last_activity = Clock::now();
    // A short reply normally leaves here at once; what the socket does not take stays in pending
    // until run sees POLLOUT.
    c->write_some();
    return ok ? TRUE : FALSE;
}

void connection_destroy(SVCXPRT* x)
{
    Rpc_server::Connection* c = connection_of(x);
    c->tear_down();
    // The object is marked and not deleted, because serve and run still use it when
    // svc_getreq_common returns; run erases it then.
    c->destroyed = true;
}

bool_t connection_control(SVCXPRT*, const u_int, void*)
{
    return FALSE;
}

// Filled by position, so the order must stay that of the xp_ops structure: receive, status,
// arguments, reply, free, destroy.
const Ops connection_ops = {connection_recv,  connection_stat,     connection_getargs,
                            connection_reply, connection_freeargs, connection_destroy};
const Ops2 connection_ops2 = {connection_control};

Rpc_server::Connection* connection_of(SVCXPRT* x)
{
    return static_cast<Rpc_server::Connection*>(x->xp_p1);
}

int append_to_pending(void* handle, void* data, int length)
{
    auto* c = static_cast<Rpc_server::Connection*>(handle);
    const char* p = static_cast<const char*>(data);
    // Takes the whole piece, since a shorter count would tell the record stream that writing
    // failed. The backlog limit is tested before a call is served, not here, so one reply may
    // carry the queue past it.
    c->pending.insert(c->pending.end(), p, p + length);
    return length;
}

// out is used for encoding alone; an attempt to read from it gets an error.
int read_nothing(void*, void*, int)
{
    return -1;
}

}  // namespace

void Rpc_server::Connection::write_some()
{
    while (sent < pending.size()) {
        // MSG_DONTWAIT keeps a full socket from stalling the loop, and MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE.
        const ssize_t n =
            ::send(fd, pending.data() + sent, pending.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            last_activity = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Marked here and closed later by run, because this can be called from connection_reply,
        // in the middle of a libtirpc dispatch.
        dead = true;
        return;
    }
    if (sent == pending.size()) {
        pending.clear();
        sent = 0;
    } else if (sent > (1 << 16) && sent > pending.size() / 2) {
        // Moving the unsent rest forward costs a copy, so it waits until more than 64 KiB and more
        // than half have gone: 100000 sent of 150000 are cut off, 100000 of 300000 are not yet.
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(sent));
        sent = 0;
    }
}

void Rpc_server::Connection::read_some()
{
    unsigned char chunk[65536];
    size_t taken = 0;
    // Reading stops once a whole record is there. Further bytes wait in the kernel, whose flow
    // control then slows the sender, so a peer cannot pile up calls in memory.
    while (taken < read_per_turn && !reader.has_record()) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            taken += static_cast<size_t>(n);
            last_activity = Clock::now();
            // A record longer than the limit ends its connection.
            if (!reader.take(chunk, static_cast<size_t>(n))) {
                dead = true;
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The peer is gone (or broke the connection): what it sent whole is
        // still served, then the connection closes.
        ended = true;
        return;
    }
}

// May be called again: a descriptor of -1 means the work is done. drop, close, start and
// connection_destroy all come through here.
void Rpc_server::Connection::tear_down()
{
    if (fd < 0)
        return;
    // Before the descriptor is closed: the kernel may give the same number to the next connection,
    // and libtirpc must not still find this transport under it.
    xprt_unregister(&xprt);
    if (out_made)
        XDR_DESTROY(&out);
    out_made = false;
    ::close(fd);
    fd = -1;
}

Rpc_server::Rpc_server() = default;

Rpc_server::~Rpc_server()
{
    close();
}

// The order matters: sockets first, then the check for a live server, then the portmapper. On a
// failure the sockets already opened stay in the members for close to release. Connections left
// from an earlier start are dropped first.
Rpc_server::Result Rpc_server::start(unsigned long prog, unsigned long vers, Dispatch_fn dispatch,
                                     const std::vector<std::string>& addresses, Transports transports)
{
    prog_ = prog;
    vers_ = vers;
    stopping_ = false;
    refusing_ = false;
    for (auto& [id, c] : connections_)
        c->tear_down();
    connections_.clear();
    // Connections accepted from here on read what has come and return: a
    // record is served once it is whole, and one larger than this ends its
    // connection.
    int max_record = max_record_bytes;
    rpc_control(RPC_SVC_CONNMAXREC_SET, &max_record);
    if (stop_pipe_[0] < 0 && pipe2(stop_pipe_, O_CLOEXEC) != 0)
        return no_udp;
    std::vector<std::string> where = addresses;
    if (where.empty())
        where.push_back("127.0.0.1");

    // Every address shares one UDP and one TCP port: the portmapper knows one
    // of each.
    for (const std::string& a : transports == udp_and_tcp ? where : std::vector<std::string>{}) {
        int fd = bound_socket(a, SOCK_DGRAM, udp_port_);
        SVCXPRT* x = fd < 0 ? nullptr : svcudp_create(fd);
        if (!x) {
            if (fd >= 0)
                ::close(fd);
            return no_udp;
        }
        xprts_.push_back(x);
        // When no port was set, the first bind gets one from the kernel; keeping it here makes the
        // next address bind the same number.
        udp_port_ = port_of(fd);
        // Protocol 0 enters the dispatcher in libtirpc's own table without telling the portmapper;
        // that follows below, once per protocol and not once per address.
        if (!svc_register(x, prog, vers, dispatch, 0))
            return udp_refused;
    }
    for (const std::string& a : where) {
        int fd = bound_socket(a, SOCK_STREAM, tcp_port_);
        // This transport stands for the listening socket. run accepts from it through
        // accept_or_refuse, so libtirpc does not accept connections itself.
        SVCXPRT* x = fd < 0 ? nullptr : svctcp_create(fd, 0, 0);
        if (!x) {
            if (fd >= 0)
                ::close(fd);
            return no_tcp;
        }
        xprts_.push_back(x);
        listeners_.push_back(fd);
        tcp_port_ = port_of(fd);
        if (!svc_register(x, prog, vers, dispatch, 0))
            return tcp_refused;
    }

    // A live registration is another process's: leave it alone.
    if (registration_alive(prog, vers))
        return in_use;
    // Clears what a dead process left behind, because pmap_set refuses a program and version that
    // are already mapped.
    pmap_unset(prog, vers);
    // Set before the two pmap_set calls, so that close also cleans up when just the first of them
    // succeeds.
    registered_ = true;
    if (transports == udp_and_tcp &&
        !pmap_set(prog, vers, IPPROTO_UDP, static_cast<unsigned short>(udp_port_)))
        return udp_refused;
    if (!pmap_set(prog, vers, IPPROTO_TCP, static_cast<unsigned short>(tcp_port_)))
        return tcp_refused;
    return ok;
}

bool Rpc_server::is_listener(int fd) const
{
    return std::find(listeners_.begin(), listeners_.end(), fd) != listeners_.end();
}

// Takes one connection per call; if more are waiting, poll reports the listener again in the next
// turn. A connection over a limit is accepted and closed, since left in the queue it would keep
// the listener ready and the loop spinning.
void Rpc_server::accept_or_refuse(int listener)
{
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    Host_address from;
    std::memcpy(&from.addr, &peer, sizeof peer);
    from.len = len;
    size_t of_peer = 0;
    for (const auto& [id, c] : connections_)
        of_peer += same_address(c->peer, from);
    // libtirpc keeps no transport for a descriptor past FD_SETSIZE.
    const char* refusal = nullptr;
    size_t count = 0;
    if (connections_.size() >= max_connections_ || fd >= FD_SETSIZE) {
        refusal = "connections are open, the most served at once";
        count = connections_.size();
    } else if (max_per_peer_ && of_peer >= max_per_peer_) {
        // A max_per_peer_ of 0 switches this limit off.
        refusal = "connections are open from that address, the most one peer may hold";
        count = of_peer;
    }
    if (refusal) {
        ::close(fd);
        // One line for a run of refusals: the flag is cleared when a connection is next accepted,
        // so a flood does not fill the log.
        if (!refusing_)
            std::fprintf(stderr,
                         "%s: program %lu: refused a connection from %s: %zu %s; more are refused until one "
                         "closes\n",
                         program_invocation_short_name, prog_, from.text().c_str(), count, refusal);
        refusing_ = true;
        return;
    }
    refusing_ = false;

    int one = 1;
    // Replies are often small; without this the kernel may hold one back until the peer
    // acknowledges earlier data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A held peer that vanishes without a word is noticed within minutes.
    int idle = 60, interval = 10, probes = 6;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    // 60 seconds of silence and then 6 probes 10 seconds apart: a peer that is gone is given up
    // after about two minutes, even where the session time-out is off.
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);

    auto c = std::make_unique<Connection>();
    c->server = this;
    c->id = next_connection_++;
    c->fd = fd;
    c->peer = from;
    c->peer_addr = peer;
    socklen_t local_len = sizeof c->local_addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&c->local_addr), &local_len);
    // Hosts named to hold_peer earlier apply to their later connections too.
    for (const Host_address& h : held_peers_)
        c->held |= same_host(h, from);

    SVCXPRT& x = c->xprt;
    x.xp_fd = fd;
    x.xp_port = 0;
    x.xp_ops = &connection_ops;
    x.xp_ops2 = &connection_ops2;
    // Limited to the size of the fixed field xp_raddr; the whole address is in xp_rtaddr below.
    x.xp_addrlen = static_cast<int>(std::min<socklen_t>(len, sizeof x.xp_raddr));
    std::memcpy(&x.xp_raddr, &peer, static_cast<size_t>(x.xp_addrlen));
    x.xp_netid = const_cast<char*>(peer.ss_family == AF_INET6 ? "tcp6" : "tcp");
    // These buffers belong to the Connection and live as long as the transport; caller_of reads
    // the peer's address from here.
    x.xp_rtaddr.buf = &c->peer_addr;
    x.xp_rtaddr.len = x.xp_rtaddr.maxlen = len;
    x.xp_ltaddr.buf = &c->local_addr;
    x.xp_ltaddr.len = x.xp_ltaddr.maxlen = local_len;
    x.xp_verf.oa_flavor = AUTH_NONE;
    x.xp_verf.oa_base = c->verf_body;
    x.xp_verf.oa_length = 0;
    // connection_of and hold rely on this pointer.
    x.xp_p1 = c.get();
    // Where SVC_XP_AUTH finds the authentication state that the argument and reply operations use.
    x.xp_p3 = &c->ext;
    x.xp_type = 0;
    xdrrec_create(&c->out, 0, 0, c.get(), read_nothing, append_to_pending);
    c->out_made = true;
    // Comes after the fields are filled: from here on svc_getreq_common finds the transport by its
    // descriptor.
    xprt_register(&x);
    // Moves the ownership and not the object, so the pointers given to libtirpc and to out stay
    // valid.
    connections_[c->id] = std::move(c);
}

// svc_getreq_common goes on while connection_stat reports more, so one call may serve several
// records. A peer that closed its side is marked dead once its whole records are used up.
void Rpc_server::serve(Connection& c)
{
    if (c.may_serve())
        svc_getreq_common(c.fd);
    if (!c.destroyed && c.ended && !c.reader.has_record())
        c.dead = true;
}

// The erase destroys the connection, so c must not be touched afterwards.
void Rpc_server::drop(Connection& c)
{
    c.tear_down();
    connections_.erase(c.id);
}

Rpc_server::Duration Rpc_server::time_out_of(const Connection& c) const
{
    // The session time-out covers quiet between calls alone. A held peer that stops inside a
    // record or leaves its reply unread gets the idle time-out like the others.
    if (c.backlog() > 0 || c.reader.mid_record() || !c.held)
        return idle_timeout_;
    return held_timeout_;
}

void Rpc_server::hold(SVCXPRT* xprt, bool held)
{
    // UDP transports have the same type but no Connection behind xp_p1; comparing the operations
    // tells them apart.
    if (xprt && xprt->xp_ops == &connection_ops)
        connection_of(xprt)->held = held;
}

// Makes this connection the one held among those open and returns the others to the idle time-out.
// Hosts given to hold_peer stay listed, so their later connections are held again.
void Rpc_server::hold_alone(SVCXPRT* xprt)
{
    if (!xprt || xprt->xp_ops != &connection_ops)
        return;
    Connection* mine = connection_of(xprt);
    for (auto& [id, c] : mine->server->connections_)
        c->held = c.get() == mine;
}

void Rpc_server::hold_peer(const Host_address& host)
{
    held_peers_.push_back(host);
    for (auto& [id, c] : connections_)
        c->held |= same_host(host, c->peer);
}

// One turn builds the poll list, waits, handles the listening and UDP sockets, and then reads,
// serves, writes and perhaps closes the connections. It returns after stop or when poll fails for
// a reason other than a signal.
void Rpc_server::run()
{
    std::vector<pollfd> ready;
    std::vector<uint64_t> ids;
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        // The poll waits for the nearest time-out at most, and not at all
        // when a connection has records it may serve now.
        long long wait_ms = -1;
        ready.clear();
        ids.clear();
        // The list holds the stop pipe at 0, then the sockets of xprts_, then the connections in
        // the order of ids, so ready[first_connection + k] belongs to ids[k].
        ready.push_back({stop_pipe_[0], POLLIN, 0});
        for (SVCXPRT* x : xprts_)
            ready.push_back({x->xp_fd, POLLIN, 0});
        const size_t first_connection = ready.size();
        for (auto& [id, c] : connections_) {
            short events = 0;
            // Not polled for input while a record waits, while replies are backed up or after the
            // peer closed; the unread data or the end of file would wake poll again and again.
            if (!c->reader.has_record() && c->backlog() < reply_backlog_limit && !c->ended)
                events |= POLLIN;
            if (c->backlog() > 0)
                events |= POLLOUT;
            ready.push_back({c->fd, events, 0});
            ids.push_back(id);
            if (c->may_serve())
                wait_ms = 0;
            const Duration limit = time_out_of(*c);
            if (limit.count() > 0 && wait_ms != 0) {
                const long long left =
                    std::chrono::duration_cast<Duration>(c->last_activity + limit - now).count();
                // The cast drops fractions: 29.6 ms left become 29, and the added 1 wakes the loop
                // at 30, past the limit instead of just short of it.
                const long long w = std::max(0LL, left) + 1;
                wait_ms = wait_ms < 0 ? w : std::min(wait_ms, w);
            }
        }
        // A wait of -1 passes through min unchanged and means no limit. Waking after an hour is
        // harmless, as the next turn works the times out anew.
        const int n = poll(ready.data(), ready.size(), static_cast<int>(std::min(wait_ms, 3600000LL)));
        if (n < 0) {
            // A signal handler may have called stop; going back to the loop condition notices
            // that.
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready[0].revents)
            break;
        for (size_t i = 1; i < first_connection && !stopping_; ++i) {
            if (!ready[i].revents)
                continue;
            // TCP listeners are accepted here; the other sockets are UDP, whose datagrams libtirpc
            // reads and dispatches itself.
            if (is_listener(ready[i].fd))
                accept_or_refuse(ready[i].fd);
            else
                svc_getreq_common(ready[i].fd);
        }
        const Clock::time_point after = Clock::now();
        for (size_t k = 0; k < ids.size() && !stopping_; ++k) {
            // Looked up anew by id, since the map may have changed since the list was built.
            // Connections accepted in this turn are not in ids and wait for the next.
            auto it = connections_.find(ids[k]);
            if (it == connections_.end())
                continue;
            Connection& c = *it->second;
            const short revents = ready[first_connection + k].revents;
            if (revents & POLLOUT)
                c.write_some();
            if (revents & (POLLIN | POLLHUP | POLLERR))
                c.read_some();
            // Called even without an event: whole records may be left from an earlier turn, held
            // back by a backlog that has just drained.
            serve(c);
            // libtirpc has already closed this one through connection_destroy, so just the object
            // is left to remove.
            if (c.destroyed) {
                connections_.erase(it);
                continue;
            }
            c.write_some();
            // Only a connection that had nothing to say in this turn is
            // timed out: one whose bytes waited while a long call ran is
            // served first.
            const Duration limit = time_out_of(c);
            // A reply sent in this turn can make last_activity later than after; the difference is
            // then negative and no time-out applies.
            if (c.dead ||
                (!revents && !c.may_serve() && limit.count() > 0 && after - c.last_activity >= limit))
                drop(c);
        }
    }
}

void Rpc_server::stop()
{
    stopping_ = true;
    // The byte is needed besides the flag: a signal that lands between the loop's test and poll
    // would otherwise leave poll waiting. write may be called from a signal handler.
    if (stop_pipe_[1] >= 0) {
        char c = 1;
        ssize_t r = write(stop_pipe_[1], &c, 1);
        (void)r;
    }
}

// May be called more than once, as the destructor calls it too: the flag, the empty lists and the
// descriptors of -1 make a second call do nothing.
void Rpc_server::close()
{
    if (registered_) {
        // Removed only while the portmapper still hands out our ports.
        if (registered_port(prog_, vers_, IPPROTO_TCP) == tcp_port_ ||
            registered_port(prog_, vers_, IPPROTO_UDP) == udp_port_)
            pmap_unset(prog_, vers_);
        registered_ = false;
    }
    for (auto& [id, c] : connections_)
        c->tear_down();
    connections_.clear();
    held_peers_.clear();
    for (SVCXPRT* x : xprts_)
        svc_destroy(x);
    xprts_.clear();
    listeners_.clear();
    // Lets a later start take fresh ports from the kernel.
    tcp_port_ = udp_port_ = 0;
    for (int& fd : stop_pipe_) {
        if (fd >= 0)
            ::close(fd);
        // Tells start to make a new pipe, and stop that there is none to write to.
        fd = -1;
    }
}

bool serve_call(SVCXPRT* xprt, xdrproc_t xdr_arg, void* arg, size_t arg_size, xdrproc_t xdr_res, void* res,
                const std::function<bool()>& handler)
{
    // XDR decoders allocate where they find a null pointer and write through one that is not null,
    // so the argument must start as zeros. That also lets the free below work on a half-decoded
    // argument.
    if (arg_size)
        std::memset(arg, 0, arg_size);
    if (!svc_getargs(xprt, xdr_arg, static_cast<char*>(arg))) {
        // What the decoder allocated before it stopped (an array, a
        // string) is freed: each request of garbage leaked it.
        svc_freeargs(xprt, xdr_arg, static_cast<char*>(arg));
        svcerr_decode(xprt);
        return false;
    }
    // When the handler returns false, nothing is sent from here.
    bool reply = handler();
    if (reply && !svc_sendreply(xprt, xdr_res, static_cast<char*>(res)))
        svcerr_systemerr(xprt);
    // Freed after the reply has been encoded, so a result may point into the arguments.
    if (!svc_freeargs(xprt, xdr_arg, static_cast<char*>(arg))) {
        std::fputs("unable to free arguments\n", stderr);
        if (free_failure_exits)
            std::exit(1);
    }
    return reply;
}

void ignore_sigpipe()
{
    struct sigaction old {};
    // Changes the default action alone, which would end the process on a write to a closed peer; a
    // handler the program installed is kept. With SA_SIGINFO the handler is in another field,
    // hence the test of the flag.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO)) {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, nullptr);
    }
}

void keep_alive(CLIENT* client)
{
    int fd = -1;
    if (!client || !clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd)) || fd < 0)
        return;
    // 30 seconds of silence and then 3 probes 10 seconds apart: a server that vanished is noticed
    // after about a minute.
    int on = 1, idle = 30, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// True for ok; otherwise one line on stderr gives the reason and the caller gets false, so it can
// test the call directly and exit.
bool report_start(Rpc_server::Result r, const char* prog_and_vers, const char* server_and_program)
{
    switch (r) {
    case Rpc_server::ok: return true;
    case Rpc_server::no_udp: std::fputs("cannot create udp service.\n", stderr); break;
    case Rpc_server::udp_refused:
        std::fprintf(stderr, "unable to register (%s, udp).\n", prog_and_vers);
        break;
    case Rpc_server::no_tcp: std::fputs("cannot create tcp service.\n", stderr); break;
    case Rpc_server::tcp_refused:
        std::fprintf(stderr, "unable to register (%s, tcp).\n", prog_and_vers);
        break;
    case Rpc_server::in_use:
        std::fprintf(stderr, "%s is already served on this host; not started.\n", server_and_program);
        break;
    }
    return false;
}

}  // namespace remote
