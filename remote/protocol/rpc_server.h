// The plumbing every remote program shares: a service of one ONC RPC
// program on addresses of our choice (loopback unless told otherwise),
// served by our own poll loop that a stop pipe ends; the portmapper handled
// so that nobody else's registration is removed; peer address checks; and
// one dispatch helper that decodes, answers and frees.
//
// The loop keeps its TCP connections itself, so that no peer holds up the
// others: each is read without blocking (a record is served once whole),
// each reply is queued and written as the peer takes it, a connection that
// sends nothing for a while is closed, and one peer address holds at most a
// share of the connections.
#pragma once

#include <rpc/rpc.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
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

// The time-outs every server takes from its command line.
struct Timeouts {
    std::chrono::milliseconds idle = std::chrono::seconds(30);
    std::chrono::milliseconds session = std::chrono::hours(24);
};
// 1 when argv[*i] is --idle-timeout or --session-timeout (its value taken,
// *i moved past it), 0 when it is neither, -1 (the message in *error) when
// its value is missing or bad.
int take_timeout_option(int argc, char** argv, int* i, Timeouts* out, std::string* error);
// Their lines of a usage text.
extern const char timeout_usage[];

class Rpc_server {
public:
    Rpc_server();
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

    // The most connections served at once (default 128), and the most one
    // peer address may hold (default 32): one more is accepted and closed
    // at once, and the first of a run of refusals says so on stderr.
    static constexpr size_t default_max_connections = 128;
    static constexpr size_t default_max_per_peer = 32;
    void set_max_connections(size_t n) { max_connections_ = n; }
    void set_max_per_peer(size_t n) { max_per_peer_ = n; }
    size_t connections() const { return connections_.size(); }

    // A connection that sends nothing, stops inside a record or takes none
    // of its reply for idle_timeout (default 30 s) is closed. A held one
    // (the connection of a peer whose session or call runs) waiting
    // between records is given held_timeout (default 24 hours) instead.
    // Zero: never.
    using Duration = std::chrono::milliseconds;
    static constexpr Duration default_idle_timeout = Timeouts{}.idle;
    static constexpr Duration default_held_timeout = Timeouts{}.session;
    void set_idle_timeout(Duration d) { idle_timeout_ = d; }
    void set_held_timeout(Duration d) { held_timeout_ = d; }
    void set_timeouts(const Timeouts& t)
    {
        idle_timeout_ = t.idle;
        held_timeout_ = t.session;
    }
    // Holds (or lets go of) the connection a call came over; a transport
    // that is not one of a server's connections is left alone.
    static void hold(SVCXPRT* xprt, bool held = true);
    // Holds that connection and lets go of every other of its server (a
    // service of one session at a time).
    static void hold_alone(SVCXPRT* xprt);
    // Holds every connection from the host (a plug-in's call-back service
    // and the one server it talks to).
    void hold_peer(const Host_address& host);

    // Serves until stop() (from any thread, or from inside a handler).
    void run();
    void stop();
    // Drops the transports and the portmapper registration, when it is
    // still ours.
    void close();

    int tcp_port() const { return tcp_port_; }
    int udp_port() const { return udp_port_; }

    struct Connection;

private:
    bool is_listener(int fd) const;
    void accept_or_refuse(int listener);
    void serve(Connection& c);
    void drop(Connection& c);
    Duration time_out_of(const Connection& c) const;

    unsigned long prog_ = 0, vers_ = 0;
    std::vector<SVCXPRT*> xprts_;
    std::vector<int> listeners_;                                   // the TCP rendezvous
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;  // accepted through them
    uint64_t next_connection_ = 1;
    std::vector<Host_address> held_peers_;
    size_t max_connections_ = default_max_connections;
    size_t max_per_peer_ = default_max_per_peer;
    Duration idle_timeout_ = default_idle_timeout;
    Duration held_timeout_ = default_held_timeout;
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
