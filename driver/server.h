// The daemon's server: the driver's channel devices on a Unix socket. One
// connection is one open handle; the peer's process and user come from
// SO_PEERCRED, so slots belong to client processes and the controls that
// reset a chip or write settings can be kept for the owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace qnvdrv {

class Server {
public:
    Server(Driver& driver, std::string socket_path);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens. False with a message when the socket cannot be made.
    bool start(std::string& error);
    // Serves until stop().
    void run();
    // Safe from any thread and from a signal handler.
    void stop();

    const std::string& socket_path() const { return path_; }
    size_t connections() const;

    // Limits that keep one client from exhausting the daemon: connections
    // in all and of one process, requests a connection may have running,
    // and replies waiting for a client that does not read (past it, no
    // more of its frames are read until it takes some).
    static constexpr size_t max_connections = 256;
    static constexpr size_t max_connections_per_process = 64;
    static constexpr size_t max_pending_per_connection = 64;
    static constexpr size_t reply_backlog_limit = 1 << 20;

    // A connection that has opened no handle, stops inside a frame or takes
    // none of its replies for the idle time-out (default 30 s) is closed;
    // one whose handle is open and has nothing running is given the session
    // time-out (default 24 hours); one with a request running is never
    // closed for it. Zero: never.
    using Duration = std::chrono::milliseconds;
    void set_idle_timeout(Duration d) { idle_timeout_ = d; }
    void set_session_timeout(Duration d) { session_timeout_ = d; }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        Client client;
        Clock::time_point last_activity = Clock::now();
        std::vector<uint8_t> in, out;
        std::shared_ptr<File> file;
        bool opened = false;
        bool closing = false;
        std::map<uint32_t, std::shared_ptr<Request>> requests;  // by tag
    };
    struct Completed {
        uint64_t connection;
        uint32_t tag, status, information;
        std::vector<uint8_t> data;
    };

    void accept_one();
    bool read_from(Connection& c);
    bool handle(Connection& c, uint8_t type, const std::vector<uint8_t>& body);
    void submit(Connection& c, uint32_t tag, uint8_t type, const std::vector<uint8_t>& body);
    void reply_done(Connection& c, uint32_t tag, uint32_t status, uint32_t information,
                    const std::vector<uint8_t>& data);
    void flush(Connection& c);
    void drop(Connection& c);
    void drain_completions();
    Completion on_done(uint64_t connection, uint32_t tag);
    Duration time_out_of(const Connection& c) const;

    Driver& driver_;
    std::string path_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    uint64_t next_id_ = 1;
    Duration idle_timeout_ = std::chrono::seconds(30);
    Duration session_timeout_ = std::chrono::hours(24);
    std::map<uint64_t, std::unique_ptr<Connection>> conns_;
    mutable std::mutex conns_m_;  // guards conns_ for connections()
    // Completions arrive on the driver's threads and may still be running
    // while the server goes away: they hold the queue, not the server.
    struct Done_queue {
        std::mutex m;
        std::vector<Completed> items;
        int fd = -1;  // eventfd that wakes run()
        ~Done_queue();
    };
    std::shared_ptr<Done_queue> done_ = std::make_shared<Done_queue>();
};

}  // namespace qnvdrv
