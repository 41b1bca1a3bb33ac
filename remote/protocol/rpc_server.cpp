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
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace remote {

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

// The descriptors libtirpc has a transport for, sorted.
std::vector<int> registered_descriptors()
{
    std::vector<int> out;
    for (int i = 0; i < svc_max_pollfd; ++i)
        if (svc_pollfd[i].fd >= 0)
            out.push_back(svc_pollfd[i].fd);
    std::sort(out.begin(), out.end());
    return out;
}

unsigned short registered_port(unsigned long prog, unsigned long vers, unsigned proto)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return pmap_getport(&local, prog, vers, proto);
}

}  // namespace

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

bool name_is_host(const char* name, const Host_address& host)
{
    if (!name || !*name || !host.valid())
        return false;
    addrinfo hints{};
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
        if (poll(&p, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0)
            alive = err == 0;
    }
    ::close(fd);
    return alive;
}

Rpc_server::~Rpc_server()
{
    close();
}

Rpc_server::Result Rpc_server::start(unsigned long prog, unsigned long vers, Dispatch_fn dispatch,
                                     const std::vector<std::string>& addresses, Transports transports)
{
    prog_ = prog;
    vers_ = vers;
    stopping_ = false;
    refusing_ = false;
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
        udp_port_ = port_of(fd);
        if (!svc_register(x, prog, vers, dispatch, 0))
            return udp_refused;
    }
    for (const std::string& a : where) {
        int fd = bound_socket(a, SOCK_STREAM, tcp_port_);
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
    pmap_unset(prog, vers);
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

void Rpc_server::accept_or_refuse(int listener)
{
    // libtirpc keeps no transport for a descriptor past FD_SETSIZE: a
    // connection accepted there would stay open unserved.
    int lowest_free = fcntl(listener, F_DUPFD_CLOEXEC, 0);
    if (lowest_free >= 0)
        ::close(lowest_free);
    if (connections_.size() < max_connections_ && lowest_free >= 0 && lowest_free < FD_SETSIZE) {
        refusing_ = false;
        // The transport made for the new connection is the one descriptor
        // that libtirpc registered meanwhile.
        const std::vector<int> before = registered_descriptors();
        svc_getreq_common(listener);
        for (int fd : registered_descriptors())
            if (!std::binary_search(before.begin(), before.end(), fd))
                connections_.insert(std::upper_bound(connections_.begin(), connections_.end(), fd), fd);
        return;
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ::close(fd);
    if (!refusing_) {
        Host_address a;
        std::memcpy(&a.addr, &peer, sizeof peer);
        a.len = len;
        std::fprintf(stderr,
                     "%s: program %lu: refused a connection from %s: %zu connections are open, the most "
                     "served at once; more are refused until one closes\n",
                     program_invocation_short_name, prog_, a.text().c_str(), connections_.size());
        refusing_ = true;
    }
}

void Rpc_server::run()
{
    std::vector<pollfd> ready;
    while (!stopping_) {
        // Connections whose transport ended (the peer closed, a broken or
        // oversized record) are gone from libtirpc's table: forget them.
        const std::vector<int> registered = registered_descriptors();
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [&](int fd) {
                                              return !std::binary_search(registered.begin(), registered.end(),
                                                                         fd);
                                          }),
                           connections_.end());
        ready.clear();
        ready.push_back({stop_pipe_[0], POLLIN, 0});
        for (SVCXPRT* x : xprts_)
            ready.push_back({x->xp_fd, POLLIN, 0});
        for (int fd : connections_)
            ready.push_back({fd, POLLIN, 0});
        int n = poll(ready.data(), ready.size(), -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready[0].revents)
            break;
        for (size_t i = 1; i < ready.size() && !stopping_; ++i) {
            if (!ready[i].revents)
                continue;
            if (is_listener(ready[i].fd))
                accept_or_refuse(ready[i].fd);
            else
                svc_getreq_common(ready[i].fd);
        }
    }
}

void Rpc_server::stop()
{
    stopping_ = true;
    if (stop_pipe_[1] >= 0) {
        char c = 1;
        ssize_t r = write(stop_pipe_[1], &c, 1);
        (void)r;
    }
}

void Rpc_server::close()
{
    if (registered_) {
        // Removed only while the portmapper still hands out our ports.
        if (registered_port(prog_, vers_, IPPROTO_TCP) == tcp_port_ ||
            registered_port(prog_, vers_, IPPROTO_UDP) == udp_port_)
            pmap_unset(prog_, vers_);
        registered_ = false;
    }
    for (SVCXPRT* x : xprts_)
        svc_destroy(x);
    xprts_.clear();
    listeners_.clear();
    connections_.clear();
    tcp_port_ = udp_port_ = 0;
    for (int& fd : stop_pipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool serve_call(SVCXPRT* xprt, xdrproc_t xdr_arg, void* arg, size_t arg_size, xdrproc_t xdr_res, void* res,
                const std::function<bool()>& handler)
{
    if (arg_size)
        std::memset(arg, 0, arg_size);
    if (!svc_getargs(xprt, xdr_arg, static_cast<char*>(arg))) {
        // What the decoder allocated before it stopped (an array, a
        // string) is freed: each request of garbage leaked it.
        svc_freeargs(xprt, xdr_arg, static_cast<char*>(arg));
        svcerr_decode(xprt);
        return false;
    }
    bool reply = handler();
    if (reply && !svc_sendreply(xprt, xdr_res, static_cast<char*>(res)))
        svcerr_systemerr(xprt);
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
    int on = 1, idle = 30, interval = 10, count = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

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
