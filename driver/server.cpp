/*
 * Serves driver channels to other processes over a Unix stream socket. One thread polls the stop
 * event, the completion event, the listener and the clients; it cuts input into frames, passes
 * requests to the driver and buffers replies until the socket takes them. Driver completions don't
 * touch connections: they put a record in a shared queue and signal an eventfd, and the poll loop
 * turns the records into replies. start() must succeed before run() is called, and stop() makes
 * run() return.
 */
#include "driver/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "driver/client/wire.h"

namespace qnvdrv {

namespace wire = qnvcard_wire;

Server::Server(Driver& driver, std::string socket_path) : driver_(driver), path_(std::move(socket_path)) {}

Server::~Server()
{
    for (auto& [id, c] : conns_) {
        if (c->file) {
            driver_.cleanup(c->file);
            driver_.close(c->file);
        }
        ::close(c->fd);
    }
    conns_.clear();
    // listen_fd_ is -1 if the address could not be bound, so a server refused because another one
    // is alive does not remove that one's socket file.
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    if (stop_fd_ >= 0)
        ::close(stop_fd_);
}

// The completions share ownership of the queue, so its eventfd stays open until the last of them
// is gone, even if the Server went first.
Server::Done_queue::~Done_queue()
{
    if (fd >= 0)
        ::close(fd);
}

bool Server::start(std::string& error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero, which the memcpy below copies along.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
        error = "socket path too long: " + path_;
        return false;
    }
    // mkdir() makes a single level, so a path with several missing folders fails here. EEXIST
    // covers a folder that appears between the test and the call.
    std::filesystem::path p(path_);
    if (p.has_parent_path() && !std::filesystem::exists(p.parent_path())) {
        // A folder of our own, closed to others.
        if (::mkdir(p.parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + p.parent_path().string() + ": " + std::strerror(errno);
            return false;
        }
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    // Non-blocking, so that accept4() returns instead of hanging when a client has left between
    // the poll and the accept.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
        // A socket left by a daemon that died is taken over; a live one is not.
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connecting succeeds only if some process is listening; a socket file left without its
        // process refuses.
        bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0)
            ::close(probe);
        if (alive) {
            error = "another daemon serves " + path_;
            ::close(listen_fd_);
            listen_fd_ = -1;
            return false;
        }
        ::unlink(path_.c_str());
        rc = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0) {
        error = "bind " + path_ + ": " + std::strerror(errno);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    ::chmod(path_.c_str(), 0660);
    // From here on a failure leaves listen_fd_ set, and the destructor closes it and removes the
    // socket file.
    if (::listen(listen_fd_, 64) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        return false;
    }
    stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    done_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop_fd_ < 0 || done_->fd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Also called from a signal handler, so it must stay limited to calls allowed there. The event
// wakes poll(), and run() tests it ahead of the other descriptors.
void Server::stop()
{
    if (stop_fd_ < 0)
        return;
    uint64_t one = 1;
    ssize_t n = ::write(stop_fd_, &one, sizeof one);
    (void)n;
}

// The lock is for callers on other threads. The poll loop reads the map without it, because while
// it runs only its own thread adds and removes connections, and it does that under the lock.
size_t Server::connections() const
{
    std::lock_guard<std::mutex> lk(conns_m_);
    return conns_.size();
}

// Zero means no time-out, and the order of the tests matters: a running request suspends the limit
// whatever else is buffered. Without one, a connection that is not opened, has unconsumed input or
// has unsent replies gets the idle limit, even if its handle is open.
Server::Duration Server::time_out_of(const Connection& c) const
{
    if (!c.requests.empty())
        return Duration(0);
    if (!c.opened || !c.in.empty() || !c.out.empty())
        return idle_timeout_;
    return session_timeout_;
}

// Rebuilds the poll set each turn: entries 0 to 2 are stop, completions and listener, and entry 3
// + i belongs to the connection ids[i].
void Server::run()
{
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    for (;;) {
        fds.clear();
        ids.clear();
        fds.push_back({stop_fd_, POLLIN, 0});
        fds.push_back({done_->fd, POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        // The poll waits for the nearest time-out at most.
        const Clock::time_point now = Clock::now();
        long long wait_ms = -1;
        for (auto& [id, c] : conns_) {
            // A client that does not collect its replies is no longer read once its backlog
            // reaches the limit, so it cannot make the buffer grow with further requests.
            short ev = c->out.size() < reply_backlog_limit ? POLLIN : 0;
            if (!c->out.empty())
                ev |= POLLOUT;
            fds.push_back({c->fd, ev, 0});
            ids.push_back(id);
            const Duration limit = time_out_of(*c);
            if (limit.count() > 0) {
                const long long left =
                    std::chrono::duration_cast<Duration>(c->last_activity + limit - now).count();
                // The cast drops fractions, so one is added to avoid waking just before the
                // deadline: 0.4 ms left becomes 0, then a wait of 1.
                const long long w = std::max(0LL, left) + 1;
                wait_ms = wait_ms < 0 ? w : std::min(wait_ms, w);
            }
        }
        // The cap of one hour keeps the value within int; a longer limit only means extra
        // wake-ups. With no limit at all, wait_ms is -1, which passes through min() and makes
        // poll() wait indefinitely.
        if (::poll(fds.data(), nfds_t(fds.size()), int(std::min(wait_ms, 3600000LL))) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            // The counter is reset before the queue is emptied. A completion added later signals
            // again, so none is left waiting; at worst a turn finds the queue empty.
            ssize_t n = ::read(done_->fd, &v, sizeof v);
            (void)n;
            drain_completions();
        }
        if (fds[2].revents & POLLIN)
            accept_one();
        // A connection accepted in this turn is not in ids and is first served after the next
        // poll.
        for (size_t i = 0; i < ids.size(); ++i) {
            auto it = conns_.find(ids[i]);
            if (it == conns_.end())
                continue;
            Connection& c = *it->second;
            short rev = fds[3 + i].revents;
            bool keep = true;
            // Hang-ups and errors also go through recv(), which takes data still buffered and then
            // reports the end or the error.
            if (rev & (POLLIN | POLLHUP | POLLERR))
                keep = read_from(c);
            if (keep && (rev & POLLOUT))
                flush(c);
            // Only a connection that had nothing to say in this turn is
            // timed out.
            const Duration limit = time_out_of(c);
            if (keep && !rev && limit.count() > 0 && Clock::now() - c.last_activity >= limit)
                keep = false;
            // A refused open leaves the connection closing until its reply has been sent. drop()
            // destroys c, so nothing may use it afterwards.
            if (!keep || (c.closing && c.out.empty()))
                drop(c);
        }
    }
}

void Server::accept_one()
{
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The process and user ids come from the kernel, not from anything the client sends. A
    // connection over a limit is closed without a reply.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || conns_.size() >= max_connections) {
        ::close(fd);
        return;
    }
    // One process holds a share of the connections at most.
    size_t of_process = 0;
    for (const auto& [id, c] : conns_)
        of_process += c->client.pid == cred.pid;
    if (of_process >= max_connections_per_process) {
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Connection>();
    // Ids come from a counter, unlike descriptors, which the system reuses. A late completion for
    // a dropped connection therefore does not reach a newer one.
    c->id = next_id_++;
    c->fd = fd;
    c->client.pid = cred.pid;
    c->client.uid = cred.uid;
    std::lock_guard<std::mutex> lk(conns_m_);
    conns_[c->id] = std::move(c);
}

// Returns false when the connection is to be dropped: the peer closed, recv() failed, or a frame
// was not acceptable.
bool Server::read_from(Connection& c)
{
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
            return false;
        c.last_activity = Clock::now();
        c.in.insert(c.in.end(), chunk, chunk + n);
        // A short read means the socket is most likely empty. If more has arrived, the next poll()
        // reports it.
        if (size_t(n) < sizeof chunk)
            break;
    }
    std::vector<wire::Frame> frames;
    if (!wire::take_frames(c.in, frames))
        return false;  // not our protocol
    for (const wire::Frame& f : frames)
        if (!handle(c, f.type, f.body))
            return false;
    flush(c);
    return true;
}

// The first frame must be an open, and only one is accepted; after it come requests and cancels.
// False ends the connection, whereas a refused open or request is answered with a status.
bool Server::handle(Connection& c, uint8_t type, const std::vector<uint8_t>& body)
{
    if (type == wire::open) {
        if (c.opened || body.size() < 4)
            return false;
        c.opened = true;
        uint32_t access = wire::get_u32(body.data());
        // Four bytes of access come first and the rest is the name, without a terminator: a
        // 10-byte body holds a 6-character name.
        std::string name(body.begin() + 4, body.end());
        uint32_t status = driver_.open(name, access, c.client, c.file);
        std::vector<uint8_t> f = wire::begin(wire::opened);
        wire::put_u32(f, status);
        wire::finish(f);
        c.out.insert(c.out.end(), f.begin(), f.end());
        if (status != status_success) {
            c.file.reset();
            c.closing = true;
        }
        return true;
    }
    if (!c.opened || c.closing)
        return false;
    switch (type) {
    case wire::read:
    case wire::write:
    case wire::ioctl: {
        if (body.size() < 4)
            return false;
        submit(c, wire::get_u32(body.data()), type, body);
        return true;
    }
    case wire::cancel: {
        if (body.size() < 4)
            return false;
        // An unknown tag is ignored, since the request may have completed while the cancel was on
        // its way.
        auto it = c.requests.find(wire::get_u32(body.data()));
        if (it != c.requests.end()) {
            std::shared_ptr<Request> r = it->second;
            driver_.cancel(r);
        }
        return true;
    }
    default: return false;
    }
}

// The completion captures the queue, the connection id and the tag, but no reference to the
// connection, which may be gone when it runs. For a control request with information 40 and
// out_length 16, at most 16 bytes are copied while information still says 40. Writes return no
// data.
Completion Server::on_done(uint64_t connection, uint32_t tag)
{
    return [q = done_, connection, tag](Request& r) {
        Completed d{connection, tag, r.status, r.information, {}};
        uint32_t n = 0;
        if (r.major == Major::read)
            n = r.information;
        if (r.major == Major::device_control)
            n = std::min(r.information, r.out_length);
        if (n > r.buffer.size())
            n = uint32_t(r.buffer.size());
        d.data.assign(r.buffer.begin(), r.buffer.begin() + n);
        {
            std::lock_guard<std::mutex> lk(q->m);
            q->items.push_back(std::move(d));
        }
        // Signalled after the record is queued, so the loop finds it when it wakes.
        uint64_t one = 1;
        ssize_t w = ::write(q->fd, &one, sizeof one);
        (void)w;
    };
}

// Checks a request and starts it. Refusals made here are answered directly with reply_done() and
// never reach the driver.
void Server::submit(Connection& c, uint32_t tag, uint8_t type, const std::vector<uint8_t>& body)
{
    // Completions are matched by tag alone within a connection, so a tag in use cannot be given to
    // a second request.
    if (c.requests.count(tag)) {
        reply_done(c, tag, status_invalid_parameter, 0, {});
        return;
    }
    if (c.requests.size() >= max_pending_per_connection) {
        reply_done(c, tag, status_insufficient_resources, 0, {});
        return;
    }
    std::shared_ptr<Request> r;
    if (type == wire::read) {
        if (body.size() < 8) {
            reply_done(c, tag, status_invalid_parameter, 0, {});
            return;
        }
        uint32_t len = wire::get_u32(body.data() + 4);
        if (len > QNVCARD_MAX_TRANSFER) {
            reply_done(c, tag, status_invalid_parameter, 0, {});
            return;
        }
        c.requests[tag] = nullptr;  // a completion inside the call finds its slot
        r = driver_.read(c.file, len, on_done(c.id, tag));
    } else if (type == wire::write) {
        std::vector<uint8_t> data(body.begin() + 4, body.end());
        c.requests[tag] = nullptr;
        r = driver_.write(c.file, std::move(data), on_done(c.id, tag));
    } else {
        // A control body is tag, code and output length, 4 bytes each, followed by the input,
        // which may be empty.
        if (body.size() < 12) {
            reply_done(c, tag, status_invalid_parameter, 0, {});
            return;
        }
        uint32_t code = wire::get_u32(body.data() + 4);
        uint32_t out_len = wire::get_u32(body.data() + 8);
        if (out_len > QNVCARD_MAX_TRANSFER) {
            reply_done(c, tag, status_invalid_parameter, 0, {});
            return;
        }
        std::vector<uint8_t> in(body.begin() + 12, body.end());
        c.requests[tag] = nullptr;
        r = driver_.device_control(c.file, code, std::move(in), out_len, on_done(c.id, tag));
    }
    // The completion may already have run, but it only queued a record. drain_completions() runs
    // on this same thread, so the entry is still there and this does not bring back an erased one.
    c.requests[tag] = r;
}

// Only appends to the output buffer; sending is left to a later flush().
void Server::reply_done(Connection& c, uint32_t tag, uint32_t status, uint32_t information,
                        const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = wire::begin(wire::done);
    wire::put_u32(f, tag);
    wire::put_u32(f, status);
    wire::put_u32(f, information);
    f.insert(f.end(), data.begin(), data.end());
    wire::finish(f);
    c.out.insert(c.out.end(), f.begin(), f.end());
}

void Server::drain_completions()
{
    std::vector<Completed> done;
    {
        // Swapping keeps the lock short, so driver completions do not wait while replies are sent.
        std::lock_guard<std::mutex> lk(done_->m);
        done.swap(done_->items);
    }
    for (Completed& d : done) {
        auto it = conns_.find(d.connection);
        if (it == conns_.end())
            continue;  // the client went away
        Connection& c = *it->second;
        // The tag is freed before the reply goes out, so the client can use it again as soon as it
        // sees the reply.
        c.requests.erase(d.tag);
        // The time-out counts from the end of the client's last request.
        c.last_activity = Clock::now();
        reply_done(c, d.tag, d.status, d.information, d.data);
        flush(c);
    }
}

// Sends until the buffer is empty or the socket takes no more. If 600 of 1000 bytes are accepted,
// the remaining 400 move to the front and are tried next. Each accepted part counts as activity,
// so a slow reader that makes progress is not timed out.
void Server::flush(Connection& c)
{
    while (!c.out.empty()) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // full (POLLOUT later) or broken (POLLHUP later)
        c.last_activity = Clock::now();
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
}

void Server::drop(Connection& c)
{
    // Closing the handle: its pending reads and writes end, its slots go.
    if (c.file) {
        // Completions that this brings on are queued as usual; drain_completions() discards them
        // because the id is no longer in the map.
        driver_.cleanup(c.file);
        driver_.close(c.file);
        c.file.reset();
    }
    ::close(c.fd);
    std::lock_guard<std::mutex> lk(conns_m_);
    // This destroys c itself, so it has to be the last step.
    conns_.erase(c.id);
}

}  // namespace qnvdrv
