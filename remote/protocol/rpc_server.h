// The plumbing every remote program shares: a service of one ONC RPC
// program on addresses of our choice (loopback unless told otherwise),
// served by our own poll loop that a stop pipe ends, with a bounded number
// of connections, each read without blocking so that a peer that stops
// inside a record holds up nobody else; the portmapper handled so
// that nobody else's registration is removed; peer address checks; and one
// dispatch helper that decodes, answers and frees.
#pragma once

#include <rpc/rpc.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace remote {

// XDR for "no argument" or "no result", in the form the calls take.
inline bool_t xdr_nothing(XDR*, void*)
{
    return TRUE;
}
inline const xdrproc_t xdr_none = reinterpret_cast<xdrproc_t>(xdr_nothing);

using Dispatch_fn = void (*)(struct svc_req*, SVCXPRT*);

// The largest record a connection may send: the largest request of our
// programs (an image of 4 MiB for the board agent) with room to spare.
constexpr int max_record_bytes = 8 << 20;

// One socket address, comparable by host.
struct Host_address {
    sockaddr_storage addr{};
    socklen_t len = 0;
    bool valid() const { return len != 0; }
    std::string text() const;  // numeric host, no port
};

// Same host: equal addresses, or both on this machine's loopback.
bool same_host(const Host_address& a, const Host_address& b);
bool is_loopback(const Host_address& a);
// The caller of a request.
Host_address caller_of(SVCXPRT* xprt);
// Both ends of a connected client's socket.
Host_address local_end(CLIENT* client);
Host_address peer_end(CLIENT* client);
// True when one of the name's addresses is the given host.
bool name_is_host(const char* name, const Host_address& host);

// Parses the --listen option's value: addresses separated by commas.
// False with a message when one is not a numeric address.
bool parse_listen(const char* value, std::vector<std::string>* out, std::string* error);

class Rpc_server {
public:
    Rpc_server() = default;
    ~Rpc_server();
    Rpc_server(const Rpc_server&) = delete;
    Rpc_server& operator=(const Rpc_server&) = delete;

    // Creates a UDP and a TCP transport on each address (127.0.0.1 when
    // none), registers the program with the dispatcher, and with the local
    // portmapper after removing a stale registration. The messages name the
    // program as the caller's texts do ("%s" is "udp" or "tcp").
    // With tcp_only, no UDP transport (a program served over TCP alone).
    enum Result { ok, no_udp, udp_refused, no_tcp, tcp_refused, in_use };
    enum Transports { udp_and_tcp, tcp_only };
    Result start(unsigned long prog, unsigned long vers, Dispatch_fn dispatch,
                 const std::vector<std::string>& addresses, Transports transports = udp_and_tcp);

    // The most connections served at once (default 128): one more is
    // accepted and closed at once, and the first of a run of refusals says
    // so on stderr.
    void set_max_connections(size_t n) { max_connections_ = n; }
    size_t connections() const { return connections_.size(); }

    // Serves until stop() (from any thread, or from inside a handler).
    void run();
    void stop();
    // Drops the transports and the portmapper registration, when it is
    // still ours.
    void close();

    int tcp_port() const { return tcp_port_; }
    int udp_port() const { return udp_port_; }

private:
    bool is_listener(int fd) const;
    void accept_or_refuse(int listener);

    unsigned long prog_ = 0, vers_ = 0;
    std::vector<SVCXPRT*> xprts_;
    std::vector<int> listeners_;    // the TCP rendezvous
    std::vector<int> connections_;  // accepted through them, sorted
    size_t max_connections_ = 128;
    bool refusing_ = false;
    int tcp_port_ = 0, udp_port_ = 0;
    bool registered_ = false;
    int stop_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
};

// Prints what a failed start means, naming the program as its server does
// ("TL5400PROG, TL5400VERSION"; "simserver: program 1689"). True on ok.
bool report_start(Rpc_server::Result r, const char* prog_and_vers, const char* server_and_program);

// A registered program whose ports nobody answers on is stale: removed.
// True when the program is registered and alive on this host.
bool registration_alive(unsigned long prog, unsigned long vers);

// One request: decode into a zeroed argument, run the handler (false: no
// reply), send the result, free the argument. Garbage gets the decode
// error, and what its decoding allocated is freed; a failed reply gets the
// system error.
// The standalone servers end on a failed free, as their callers expect; a
// plug-in never ends its host.
extern bool free_failure_exits;

bool serve_call(SVCXPRT* xprt, xdrproc_t xdr_arg, void* arg, size_t arg_size, xdrproc_t xdr_res, void* res,
                const std::function<bool()>& handler);

// A peer that goes away must not end this process: a write to its socket
// fails instead of raising SIGPIPE (left alone when the host handles it).
void ignore_sigpipe();

// Sets TCP keep-alive on a client's socket, so a vanished peer is noticed
// within a minute or so.
void keep_alive(CLIENT* client);

}  // namespace remote
