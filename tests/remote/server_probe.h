// What the tests of the ONC RPC servers (simserver, qnvagent) do to them as
// an unkind peer would: a connection that stops inside a record mark, a
// thousand connections at once; and what they look at from outside: the
// sockets a server process holds and the addresses it listens on.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server_probe {

// A TCP connection to the loopback port from a local address of the 127/8
// block (from another one than 127.0.0.1, another peer to the server),
// made within two seconds; -1 when it was not.
inline int connect_loopback_from(unsigned short port, const char* from)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in here{};
    here.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &here.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || poll(&p, 1, 2000) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

inline int connect_loopback(unsigned short port)
{
    return connect_loopback_from(port, "127.0.0.1");
}

// A connection that sent the first two bytes of a record mark and then
// nothing: the server has begun a record it cannot finish.
inline int stalled_in_record_mark(unsigned short port, const char* from = "127.0.0.1")
{
    int fd = connect_loopback_from(port, from);
    const unsigned char half[2] = {0x80, 0x00};
    if (fd >= 0 && write(fd, half, sizeof half) != 2) {
        close(fd);
        return -1;
    }
    return fd;
}

// Lets this process (and the servers it starts) hold n descriptors; false
// when the hard limit is lower.
inline bool allow_descriptors(rlim_t n)
{
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_max < n)
        return false;
    if (r.rlim_cur < n) {
        r.rlim_cur = n;
        return setrlimit(RLIMIT_NOFILE, &r) == 0;
    }
    return true;
}

// The inodes of the sockets the process holds.
inline std::set<std::string> socket_inodes(pid_t pid)
{
    std::set<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        char target[256];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = 0;
        std::string t = target;
        if (t.rfind("socket:[", 0) == 0)
            out.insert(t.substr(8, t.size() - 9));
    }
    closedir(d);
    return out;
}

// "address:port" of every TCP socket of the process that listens (IPv4 and
// IPv6 in /proc's hexadecimal form turned into text).
inline std::vector<std::string> listening_addresses(pid_t pid)
{
    const std::set<std::string> mine = socket_inodes(pid);
    std::vector<std::string> out;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            if (state != "0A" || !mine.count(inode))
                continue;
            const std::string hex = local.substr(0, local.find(':'));
            const unsigned port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
            char text[INET6_ADDRSTRLEN] = "";
            if (hex.size() == 8) {
                in_addr a{static_cast<in_addr_t>(std::stoul(hex, nullptr, 16))};
                inet_ntop(AF_INET, &a, text, sizeof text);
            } else {
                in6_addr a{};
                for (int w = 0; w < 4; ++w) {
                    uint32_t v = static_cast<uint32_t>(std::stoul(hex.substr(8 * w, 8), nullptr, 16));
                    std::memcpy(a.s6_addr + 4 * w, &v, 4);
                }
                inet_ntop(AF_INET6, &a, text, sizeof text);
            }
            out.push_back(std::string(text) + ":" + std::to_string(port));
        }
    }
    return out;
}

// Asks until the condition holds, at most the given seconds; its last
// answer.
inline bool eventually(const std::function<bool()>& holds, int seconds = 10)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool_t xdr_nothing(XDR*, void*)
{
    return TRUE;
}
inline xdrproc_t xdr_nothing_proc()
{
    return reinterpret_cast<xdrproc_t>(xdr_nothing);
}

// The null procedure of version 1 answered within five seconds.
inline bool answers_null(CLIENT* c)
{
    timeval t{5, 0};
    return c &&
           clnt_call(c, NULLPROC, xdr_nothing_proc(), nullptr, xdr_nothing_proc(), nullptr, t) == RPC_SUCCESS;
}

// A new client of the program (over the portmapper) answered.
inline bool new_client_answered(unsigned long prog)
{
    CLIENT* c = clnt_create("127.0.0.1", prog, 1, "tcp");
    const bool ok = answers_null(c);
    if (c)
        clnt_destroy(c);
    return ok;
}

// A peer stops inside a record mark: a client connected before and new
// clients are answered all the same.
inline void expect_answers_beside_a_stalled_peer(unsigned long prog, unsigned short port)
{
    CLIENT* before = clnt_create("127.0.0.1", prog, 1, "tcp");
    ASSERT_NE(before, nullptr);
    const int stalled = stalled_in_record_mark(port);
    ASSERT_GE(stalled, 0);
    // The server reads the two bytes before the calls come.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(answers_null(before));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(new_client_answered(prog)) << "client " << i << " beside a peer stalled in a record mark";
    clnt_destroy(before);
    close(stalled);
}

// A thousand connections at once: those past the server's limit are
// refused with a message (err() is what the server wrote), a client it
// served before is still answered, and once they close the server holds
// no socket more than before and takes new clients again.
inline void expect_connections_bounded_and_closed(unsigned long prog, unsigned short port, pid_t server,
                                                  const std::function<std::string()>& err)
{
    CLIENT* before = clnt_create("127.0.0.1", prog, 1, "tcp");
    ASSERT_TRUE(answers_null(before));
    const size_t held = socket_inodes(server).size();
    std::vector<int> many;
    for (int i = 0; i < 1100; ++i) {
        const int fd = connect_loopback(port);
        if (fd >= 0)
            many.push_back(fd);
    }
    EXPECT_TRUE(eventually([&] { return err().find("refused a connection") != std::string::npos; })) << err();
    EXPECT_TRUE(answers_null(before));
    for (int fd : many)
        close(fd);
    EXPECT_TRUE(eventually([&] { return socket_inodes(server).size() <= held; }))
        << socket_inodes(server).size() << " sockets held, " << held << " before";
    EXPECT_TRUE(new_client_answered(prog));
    clnt_destroy(before);
}

// A peer that opens connections and sends nothing on them, and one more
// that stops inside a record mark: all closed when it goes.
class Idle_holder {
public:
    Idle_holder(unsigned short port, const char* from, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = connect_loopback_from(port, from);
            if (fd >= 0)
                fds_.push_back(fd);
        }
        const int stalled = stalled_in_record_mark(port, from);
        if (stalled >= 0)
            fds_.push_back(stalled);
    }
    ~Idle_holder()
    {
        for (int fd : fds_)
            close(fd);
    }
    Idle_holder(const Idle_holder&) = delete;
    Idle_holder& operator=(const Idle_holder&) = delete;
    size_t size() const { return fds_.size(); }
    // How many the server has closed (refused at once or timed out).
    size_t closed_by_server() const
    {
        size_t n = 0;
        for (int fd : fds_) {
            char b;
            const ssize_t r = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
            n += r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return n;
    }

private:
    std::vector<int> fds_;
};

// Seconds until a new client of the program is answered, tried every
// 50 ms; negative when it was not within the limit.
inline double seconds_until_answered(unsigned long prog, double limit)
{
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (seconds() < limit) {
        if (new_client_answered(prog))
            return seconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// A peer holding 200 idle connections and one stopped inside a record does
// not lock a new client out: it is answered within the given seconds. From
// another address than the client's, the share one address may hold leaves
// room at once; from the client's own, the idle time-out (short in the
// test) frees it, and every one of the peer's connections is closed.
struct Holder_case {
    const char* what;
    const char* holder_address;
    double answered_within;
    bool all_timed_out;
};

// The two holders every server meets, and the options it is started with
// for each: one at another address than the client's, under the default
// time-outs; one at the client's own, with a short idle time-out.
struct Holder_run {
    std::vector<std::string> args;
    Holder_case c;
};
inline std::vector<Holder_run> holder_runs()
{
    return {
        {{}, {"a peer at another address", "127.0.0.2", 2.0, false}},
        {{"--idle-timeout", "1"},
         {"a peer at the client's address, a short idle time-out", "127.0.0.1", 5.0, true}},
    };
}

inline void expect_answered_beside_an_idle_holder(unsigned long prog, unsigned short port,
                                                  const Holder_case& c)
{
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(allow_descriptors(1024));
    Idle_holder holder(port, c.holder_address, 200);
    ASSERT_GT(holder.size(), 100u);
    const double s = seconds_until_answered(prog, c.answered_within + 10);
    EXPECT_GE(s, 0) << "never answered beside the holder";
    EXPECT_LE(s, c.answered_within);
    if (c.all_timed_out)
        EXPECT_TRUE(eventually([&] { return holder.closed_by_server() == holder.size(); }, 15))
            << holder.closed_by_server() << " of " << holder.size() << " closed";
}

}  // namespace server_probe
