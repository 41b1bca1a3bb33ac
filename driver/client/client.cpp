// The client library: one socket connection to qnvcardd per open channel,
// and one receiver thread per connection that hands each completion to the
// request it belongs to, so reads and writes of one handle can be in flight
// from different threads at once.
#include "driver/client/qnvcard.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/client/wire.h"

namespace qnvcard_wire {

// Turns reads, writes and device controls into tagged frames and matches each completion to its
// request by tag. submit puts the qnvcard_io in pending under h->m and sends the frame;
// receive_loop removes it, fills it in, sets done and wakes the waiters on cv. The blocking read
// and write are a start call plus finish_blocking, while the overlapped calls leave the io with
// the caller until qnvcard_io_free. When the connection ends, receive_loop fails what is still
// pending. Free each io before qnvcard_close, because freeing locks the mutex inside the handle.
// An empty environment variable counts as unset for the socket path.
std::string default_socket_path()
{
    const char* s = std::getenv("QNVCARD_SOCKET");
    if (s && *s)
        return s;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run)
        return std::string(run) + "/qnvcard.sock";
    return "/tmp/qnvcard-" + std::to_string(getuid()) + "/qnvcard.sock";
}

}  // namespace qnvcard_wire

// One request, shared by the caller and the receiver thread. pending holds a bare pointer to it,
// so it must neither move nor be freed before done is set. The receiver fills it in but does not
// free it.
struct qnvcard_io {
    qnvcard* h = nullptr;
    uint32_t tag = 0;
    uint8_t* buf = nullptr;  // read destination, or null
    uint32_t len = 0;
    bool done = false;
    bool cancel_sent = false;
    uint32_t status = 0;
    uint32_t information = 0;
    std::vector<uint8_t>* out = nullptr;  // device-control output
};

// m and send_m are not held together, so a send that blocks on a full socket does not keep the
// receiver from completing requests.
struct qnvcard {
    int fd = -1;
    std::thread receiver;
    std::mutex m;  // guards everything below and every io of the handle
    std::condition_variable cv;
    std::mutex send_m;  // one frame on the socket at a time
    std::unordered_map<uint32_t, qnvcard_io*> pending;
    uint32_t next_tag = 1;
    bool broken = false;
    // A counter, not a flag: each waiter compares it with the value seen on entry, so one wake
    // ends all waits in progress and nothing has to be reset.
    uint64_t wake_gen = 0;
};

namespace {

using namespace qnvcard_wire;

// A stream socket may take part of a frame, so the loop continues from at. MSG_NOSIGNAL makes a
// closed peer an error return; SIGPIPE would by default end the host program.
bool send_all(int fd, const std::vector<uint8_t>& v)
{
    size_t at = 0;
    while (at < v.size()) {
        ssize_t n = ::send(fd, v.data() + at, v.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += size_t(n);
    }
    return true;
}

// Setting broken in the same locked step as emptying pending makes later submits fail at once, so
// no request is registered after the thread that would complete it has gone.
void fail_all(qnvcard* h)
{
    // caller holds h->m
    h->broken = true;
    for (auto& [tag, io] : h->pending) {
        if (!io->done) {
            io->done = true;
            io->status = QNVCARD_STATUS_PIPE_BROKEN;
            io->information = 0;
        }
    }
    h->pending.clear();
    h->cv.notify_all();
}

void receive_loop(qnvcard* h)
{
    std::vector<uint8_t> buf;
    std::vector<Frame> frames;
    uint8_t chunk[65536];
    for (;;) {
        ssize_t n = ::recv(h->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buf.insert(buf.end(), chunk, chunk + n);
        frames.clear();
        if (!take_frames(buf, frames))
            break;
        std::lock_guard<std::mutex> lk(h->m);
        for (const Frame& f : frames) {
            // Tag, status and information take 12 bytes; data, if any, follows them.
            if (f.type != done || !f.has(12))
                continue;
            auto it = h->pending.find(f.word(0));
            if (it == h->pending.end())
                continue;
            qnvcard_io* io = it->second;
            h->pending.erase(it);
            io->status = f.word(1);
            io->information = f.word(2);
            size_t data = f.body.size() - 12;
            if (io->buf) {
                // Keeps the copy inside the caller's buffer: with len 100 and 120 data bytes, take
                // is 100 and an information of 120 is cut to 100.
                size_t take = data < io->len ? data : io->len;
                if (take)
                    std::memcpy(io->buf, f.body.data() + 12, take);
                if (io->information > take)
                    io->information = uint32_t(take);
            } else if (io->out) {
                io->out->assign(f.body.begin() + 12, f.body.end());
            }
            // Set last and still under h->m, since a waiter that sees it may free the io and its
            // buffer.
            io->done = true;
        }
        h->cv.notify_all();
    }
    std::lock_guard<std::mutex> lk(h->m);
    fail_all(h);
}

// Registers io under a new tag and sends its frame; a dead connection
// completes it at once.
void submit(qnvcard* h, qnvcard_io* io, std::vector<uint8_t>& frame)
{
    {
        std::lock_guard<std::mutex> lk(h->m);
        io->h = h;
        io->tag = h->next_tag++;
        // After tag 0xFFFFFFFF the counter wraps, and 0 is skipped.
        if (h->next_tag == 0)
            h->next_tag = 1;
        if (h->broken) {
            io->done = true;
            io->status = QNVCARD_STATUS_PIPE_BROKEN;
            return;
        }
        // Registered before sending, because the completion can arrive before send_all returns.
        h->pending[io->tag] = io;
    }
    // The tag is the first body word of read, write and ioctl frames, so it fills bytes 5 to 8;
    // tag 0x0102 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        frame[header_size + i] = uint8_t(io->tag >> (8 * i));
    finish(frame);
    std::lock_guard<std::mutex> sl(h->send_m);
    if (!send_all(h->fd, frame))
        ::shutdown(h->fd, SHUT_RDWR);  // the receiver fails it
}

// Sends at most one cancel per request and does not complete it: the io stays pending until a done
// frame or fail_all ends it, so callers still have to wait.
void send_cancel(qnvcard_io* io)
{
    qnvcard* h = io->h;
    {
        std::lock_guard<std::mutex> lk(h->m);
        if (io->done || io->cancel_sent || h->broken)
            return;
        io->cancel_sent = true;
    }
    std::vector<uint8_t> f = begin(qnvcard_wire::cancel);
    put_u32(f, io->tag);
    finish(f);
    std::lock_guard<std::mutex> sl(h->send_m);
    send_all(h->fd, f);
}

void wait_done(qnvcard_io* io)
{
    std::unique_lock<std::mutex> lk(io->h->m);
    io->h->cv.wait(lk, [io] { return io->done; });
}

// Waits for a blocking request; on time-out cancels it and takes whatever
// completion follows.
uint32_t finish_blocking(qnvcard_io* io, int timeout_ms, uint32_t* done)
{
    bool timed_out = false;
    if (timeout_ms >= 0) {
        std::unique_lock<std::mutex> lk(io->h->m);
        if (!io->h->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [io] { return io->done; }))
            timed_out = true;
    }
    if (timed_out)
        send_cancel(io);
    // Waits without limit even after a time-out, because the receiver may write to the caller's
    // buffer until done is set.
    wait_done(io);
    uint32_t status = io->status;
    // A request that completed before the cancel took effect keeps its own status and data.
    if (timed_out && status == QNVCARD_STATUS_CANCELLED)
        status = QNVCARD_STATUS_IO_TIMEOUT;
    if (done)
        *done = io->information;
    return status;
}

std::vector<uint8_t> rw_frame(qnvcard_wire::Type t, uint32_t len, const void* data)
{
    std::vector<uint8_t> f = begin(t);
    put_u32(f, 0);  // tag, filled in by submit
    if (t == qnvcard_wire::read) {
        put_u32(f, len);
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        f.insert(f.end(), p, p + len);
    }
    return f;
}

bool parse_name(const char* name)
{
    if (!name)
        return false;
    std::string s = name;
    if (s.rfind("\\\\.\\", 0) == 0)
        s = s.substr(4);
    // Nine characters are the prefix and two digits: QNVCARD00 passes, QNVCARD1 does not. Only the
    // form is checked here; the daemon decides whether the channel exists.
    if (s.size() < 9 || strncasecmp(s.c_str(), "QNVCARD", 7) != 0)
        return false;
    for (size_t i = 7; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

}  // namespace

extern "C" {

const char* qnvcard_socket_path(void)
{
    // The returned pointer stays good until the next call on the same thread.
    static thread_local std::string path;
    path = default_socket_path();
    return path.c_str();
}

uint32_t qnvcard_open(const char* name, unsigned access, qnvcard** out)
{
    if (!out)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    if (!parse_name(name) || (access & ~(QNVCARD_READ | QNVCARD_WRITE)))
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    std::string path = default_socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, as the copy below includes the terminating null.
    if (path.size() >= sizeof addr.sun_path)
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QNVCARD_STATUS_INSUFFICIENT_RESOURCES;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;  // no daemon: no such device
    }
    std::vector<uint8_t> f = begin(qnvcard_wire::open);
    put_u32(f, access);
    f.insert(f.end(), name, name + std::strlen(name));
    finish(f);
    if (!send_all(fd, f)) {
        ::close(fd);
        return QNVCARD_STATUS_PIPE_BROKEN;
    }
    // The answer to the open comes before anything else on the connection.
    std::vector<uint8_t> buf;
    std::vector<Frame> frames;
    uint32_t status = QNVCARD_STATUS_PIPE_BROKEN;
    while (frames.empty()) {
        pollfd p{fd, POLLIN, 0};
        // The 10 seconds apply to each wait, not to the whole answer; running out leaves status at
        // PIPE_BROKEN.
        int r = ::poll(&p, 1, 10000);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        uint8_t chunk[64];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buf.insert(buf.end(), chunk, chunk + n);
        if (!take_frames(buf, frames))
            break;
    }
    if (!frames.empty() && frames[0].type == opened && frames[0].has(4))
        status = frames[0].word(0);
    // The receiver starts with an empty buffer of its own, so bytes left over here would be lost
    // and every later frame boundary would be wrong.
    if (status != QNVCARD_STATUS_SUCCESS || !buf.empty()) {
        ::close(fd);
        return status == QNVCARD_STATUS_SUCCESS ? QNVCARD_STATUS_PIPE_BROKEN : status;
    }
    qnvcard* h = new qnvcard;
    h->fd = fd;
    h->receiver = std::thread(receive_loop, h);
    *out = h;
    return QNVCARD_STATUS_SUCCESS;
}

// The shutdown makes the receiver's recv return, and the thread fails what is pending before it
// exits. Only after the join may the descriptor be closed and the handle deleted, as the thread
// uses both.
void qnvcard_close(qnvcard* h)
{
    if (!h)
        return;
    ::shutdown(h->fd, SHUT_RDWR);
    if (h->receiver.joinable())
        h->receiver.join();
    ::close(h->fd);
    delete h;
}

uint32_t qnvcard_start_read(qnvcard* h, void* buf, uint32_t len, qnvcard_io** io)
{
    if (!h || !io || (len && !buf))
        return QNVCARD_STATUS_INVALID_PARAMETER;
    if (len > QNVCARD_MAX_TRANSFER)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    qnvcard_io* r = new qnvcard_io;
    r->buf = static_cast<uint8_t*>(buf);
    r->len = len;
    std::vector<uint8_t> f = rw_frame(qnvcard_wire::read, len, nullptr);
    // A dead connection does not show in the return value: the caller gets SUCCESS and an io that
    // is already done with PIPE_BROKEN, and must free it as usual.
    submit(h, r, f);
    *io = r;
    return QNVCARD_STATUS_SUCCESS;
}

uint32_t qnvcard_start_write(qnvcard* h, const void* buf, uint32_t len, qnvcard_io** io)
{
    if (!h || !io || (len && !buf))
        return QNVCARD_STATUS_INVALID_PARAMETER;
    if (len > QNVCARD_MAX_TRANSFER)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    qnvcard_io* r = new qnvcard_io;
    std::vector<uint8_t> f = rw_frame(qnvcard_wire::write, len, buf);
    submit(h, r, f);
    *io = r;
    return QNVCARD_STATUS_SUCCESS;
}

int qnvcard_io_wait(qnvcard_io* io, int timeout_ms)
{
    qnvcard* h = io->h;
    std::unique_lock<std::mutex> lk(h->m);
    // Taken under the lock, so a wake that came before this call does not end the wait.
    uint64_t gen = h->wake_gen;
    auto ready = [io, h, gen] { return io->done || h->wake_gen != gen; };
    if (timeout_ms < 0)
        h->cv.wait(lk, ready);
    else if (!h->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), ready))
        return 0;
    // Completion wins when a wake happens as well.
    return io->done ? 1 : -1;
}

void qnvcard_io_cancel(qnvcard_io* io)
{
    if (io)
        send_cancel(io);
}

// A request still in flight gives INVALID_DEVICE_REQUEST and a count of 0.
uint32_t qnvcard_io_result(const qnvcard_io* io, uint32_t* done)
{
    std::lock_guard<std::mutex> lk(io->h->m);
    if (done)
        *done = io->done ? io->information : 0;
    return io->done ? io->status : QNVCARD_STATUS_INVALID_DEVICE_REQUEST;
}

void qnvcard_io_free(qnvcard_io* io)
{
    if (!io)
        return;
    send_cancel(io);
    wait_done(io);
    delete io;
}

void qnvcard_wake(qnvcard* h)
{
    if (!h)
        return;
    std::lock_guard<std::mutex> lk(h->m);
    ++h->wake_gen;
    h->cv.notify_all();
}

uint32_t qnvcard_read(qnvcard* h, void* buf, uint32_t len, uint32_t* done, int timeout_ms)
{
    if (done)
        *done = 0;
    qnvcard_io* io = nullptr;
    uint32_t s = qnvcard_start_read(h, buf, len, &io);
    if (s != QNVCARD_STATUS_SUCCESS)
        return s;
    s = finish_blocking(io, timeout_ms, done);
    delete io;
    return s;
}

uint32_t qnvcard_write(qnvcard* h, const void* buf, uint32_t len, uint32_t* done, int timeout_ms)
{
    if (done)
        *done = 0;
    qnvcard_io* io = nullptr;
    uint32_t s = qnvcard_start_write(h, buf, len, &io);
    if (s != QNVCARD_STATUS_SUCCESS)
        return s;
    s = finish_blocking(io, timeout_ms, done);
    delete io;
    return s;
}

uint32_t qnvcard_ioctl(qnvcard* h, uint32_t code, const void* in, uint32_t in_len, void* out,
                       uint32_t out_len, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!h || (in_len && !in) || (out_len && !out))
        return QNVCARD_STATUS_INVALID_PARAMETER;
    if (in_len > QNVCARD_MAX_TRANSFER || out_len > QNVCARD_MAX_TRANSFER)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    std::vector<uint8_t> result;
    // The io and result can live on this stack because wait_done returns only after the receiver
    // has dropped its pointer. There is no time-out: the call lasts until the daemon answers or
    // the connection ends.
    qnvcard_io io;
    io.out = &result;
    std::vector<uint8_t> f = begin(qnvcard_wire::ioctl);
    put_u32(f, 0);
    put_u32(f, code);
    put_u32(f, out_len);
    const uint8_t* p = static_cast<const uint8_t*>(in);
    if (in_len)
        f.insert(f.end(), p, p + in_len);
    submit(h, &io, f);
    wait_done(&io);
    uint32_t n = io.information;
    // The count is limited by the caller's room and by the bytes that arrived: information 220
    // with out_len 64 copies and reports 64.
    if (n > out_len)
        n = out_len;
    if (n > result.size())
        n = uint32_t(result.size());
    if (n)
        std::memcpy(out, result.data(), n);
    if (done)
        *done = n;
    return io.status;
}

}  // extern "C"
