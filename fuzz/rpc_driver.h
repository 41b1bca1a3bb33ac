// An ONC RPC service driven in-process: its dispatcher registered on one end
// of a loopback TCP connection, each input sent from the other end as one
// call record, served by libtirpc's own decoding (svc_getreq_common) and
// the service's argument decoders, and the replies read back (call gives
// them, whole records, to the harnesses that check them). What the network
// would hand the service, without a server loop, a portmapper or a second
// process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz/harness.h"

namespace fuzz {

// The two ends of a TCP connection on loopback.
struct Loopback_pair {
    int client, server;
};

inline Loopback_pair loopback_pair()
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        fail("cannot make a loopback listener");
    Loopback_pair ends;
    ends.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ends.client < 0 || connect(ends.client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        fail("cannot connect on loopback");
    ends.server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (ends.server < 0)
        fail("cannot accept on loopback");
    return ends;
}

class Rpc_driver {
public:
    using Dispatch = void (*)(svc_req*, SVCXPRT*);

    Rpc_driver(unsigned long prog, unsigned long vers, Dispatch dispatch)
        : prog_(prog), vers_(vers), dispatch_(dispatch)
    {
        connect_pair();
    }
    ~Rpc_driver() { stop_drain(); }
    Rpc_driver(const Rpc_driver&) = delete;
    Rpc_driver& operator=(const Rpc_driver&) = delete;

    using Record = std::vector<uint8_t>;

    // One call of the procedure with the bytes as its argument, served to
    // its end; the reply records the service sent (none, one, or more). A
    // transport that the call ended is made again.
    std::vector<Record> call(uint32_t proc, const uint8_t* arg, size_t size)
    {
        std::vector<uint8_t> record;
        const uint32_t header[] = {++xid_, 0 /* CALL */, 2, uint32_t(prog_), uint32_t(vers_), proc, 0, 0, 0,
                                   0};
        put(record, 0x80000000u | uint32_t(sizeof header + size));
        for (uint32_t w : header)
            put(record, w);
        record.insert(record.end(), arg, arg + size);
        size_t done = 0;
        while (done < record.size()) {
            ssize_t n = ::write(client_, record.data() + done, record.size() - done);
            if (n <= 0)
                fail("cannot send a call to the service");
            done += size_t(n);
        }
        svc_getreq_common(server_);
        // The service has written its replies: what the drain has not read
        // yet waits in the socket.
        std::vector<Record> replies;
        {
            std::lock_guard<std::mutex> hold(received_m_);
            take_waiting();
            replies = records();
        }
        if (!registered(server_)) {  // the transport died and was closed
            stop_drain();
            connect_pair();
        }
        return replies;
    }
    // The transaction id of the last call sent.
    uint32_t xid() const { return xid_; }

private:
    static void put(std::vector<uint8_t>& v, uint32_t w)
    {
        for (int s = 24; s >= 0; s -= 8)
            v.push_back(uint8_t(w >> s));
    }
    static bool registered(int fd)
    {
        for (int i = 0; i < svc_max_pollfd; ++i)
            if (svc_pollfd[i].fd == fd)
                return true;
        return false;
    }

    static uint32_t get(const std::vector<uint8_t>& v, size_t at)
    {
        return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
    }
    // Reads what waits on the client's end, without waiting. Called with
    // received_m_ held.
    bool take_waiting()
    {
        uint8_t buf[65536];
        for (;;) {
            ssize_t n = ::recv(client_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                received_.insert(received_.end(), buf, buf + n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        }
    }
    // The whole records received (their fragments joined); a part of one
    // stays for later.
    std::vector<Record> records()
    {
        std::vector<Record> out;
        size_t at = 0;
        for (;;) {
            Record r;
            size_t p = at;
            bool last = false;
            while (!last && received_.size() - p >= 4) {
                const uint32_t mark = get(received_, p);
                const size_t n = mark & 0x7FFFFFFFu;
                if (received_.size() - p - 4 < n)
                    break;
                r.insert(r.end(), received_.begin() + long(p + 4), received_.begin() + long(p + 4 + n));
                p += 4 + n;
                last = mark & 0x80000000u;
            }
            if (!last)
                break;
            out.push_back(std::move(r));
            at = p;
        }
        received_.erase(received_.begin(), received_.begin() + long(at));
        return out;
    }

    void connect_pair()
    {
        const Loopback_pair ends = loopback_pair();
        client_ = ends.client, server_ = ends.server;
        SVCXPRT* x = svc_fd_create(server_, 0, 0);
        if (!x || !svc_reg(x, prog_, vers_, dispatch_, nullptr))
            fail("cannot serve the program on the connection");
        // Replies are read as they come, so that a large one never blocks
        // the service.
        stopping_ = false;
        received_.clear();
        drain_ = std::thread([this, fd = client_] {
            while (!stopping_) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                std::lock_guard<std::mutex> hold(received_m_);
                if (!take_waiting())
                    return;
            }
        });
    }
    void stop_drain()
    {
        stopping_ = true;
        if (drain_.joinable())
            drain_.join();
        ::close(client_);
    }

    unsigned long prog_, vers_;
    Dispatch dispatch_;
    int client_ = -1, server_ = -1;
    uint32_t xid_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread drain_;
    std::mutex received_m_;
    std::vector<uint8_t> received_;
};

}  // namespace fuzz
