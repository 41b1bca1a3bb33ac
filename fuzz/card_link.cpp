// The client library's functions over the harness's board (card_link.h).
// What a status means (qnvcard_errno, qnvcard_read_ok) is the library's
// own, from its archive.
#include "fuzz/card_link.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "driver/client/qnvcard.h"

// Plays the client library in-process, with the attached board, the messages waiting for the tool
// and a pending reset kept in the one global g. A write reaches the board's on_write during the
// call that starts it, while a read is only recorded at its start and gets its message in take,
// once it is waited for. The blocking read and write go through the same start and result
// functions as the asynchronous ones. A board must be attached before a channel can open.
struct qnvcard {
    bool open = true;
};

struct qnvcard_io {
    qnvcard* h = nullptr;
    uint8_t* buf = nullptr;  // a read's destination; null for a write
    uint32_t len = 0;
    // Until this is set, status and information are not results yet, and qnvcard_io_result does
    // not hand them out.
    bool done = false;
    bool cancelled = false;
    uint32_t status = 0;
    uint32_t information = 0;
};

namespace fuzz {
namespace {

struct Link {
    Card_board* board = nullptr;
    std::deque<std::vector<uint8_t>> messages;
    // Goes back to 0 whenever the front message is popped or the queue is cleared, since it counts
    // within that message alone.
    size_t taken = 0;  // of the front message
    bool offline = false;
    int open = 0;
    std::string name;
} g;

// Completes a read from what is queued; false when nothing is.
bool take(qnvcard_io* io)
{
    // The board is asked before the tests below because on_idle may queue a message or call
    // go_offline, and this same read must see either.
    if (g.messages.empty() && !g.offline && g.board)
        g.board->on_idle();
    // A reset comes ahead of queued messages, which stay for later reads. Clearing the flag makes
    // one call alone meet it.
    if (g.offline) {
        g.offline = false;
        io->done = true;
        io->status = QNVCARD_STATUS_DEVICE_OFF_LINE;
        return true;
    }
    if (g.messages.empty())
        return false;
    const std::vector<uint8_t>& m = g.messages.front();
    const size_t left = m.size() - g.taken;
    // A 10-byte message read with a len of 4 gives 4 and 4 bytes with BUFFER_OVERFLOW, then the
    // last 2 with SUCCESS. An empty message completes its read with SUCCESS and 0 bytes.
    const size_t n = std::min<size_t>(left, io->len);
    if (n)
        std::memcpy(io->buf, m.data() + g.taken, n);
    io->done = true;
    io->information = uint32_t(n);
    if (n < left) {
        g.taken += n;
        io->status = QNVCARD_STATUS_BUFFER_OVERFLOW;
    } else {
        g.messages.pop_front();
        g.taken = 0;
        io->status = QNVCARD_STATUS_SUCCESS;
    }
    return true;
}

// Nothing came and nothing will: what the wait ends with.
void nothing_came(qnvcard_io* io, int timeout_ms)
{
    io->done = true;
    io->information = 0;
    // Cancellation is tested first, so a cancelled read reports CANCELLED whatever its time limit.
    io->status = io->cancelled     ? QNVCARD_STATUS_CANCELLED
                 : timeout_ms >= 0 ? QNVCARD_STATUS_IO_TIMEOUT
                                   : QNVCARD_STATUS_PIPE_BROKEN;
}

}  // namespace

namespace card_link {

void attach(Card_board* board)
{
    // The open count and last name are kept, so a harness can detach with null and still check
    // that its channels were closed.
    g.board = board;
    g.messages.clear();
    g.taken = 0;
    g.offline = false;
}

void queue(const uint8_t* data, size_t size)
{
    g.messages.emplace_back(data, data + size);
}

void queue(const std::string& text)
{
    queue(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void go_offline()
{
    g.offline = true;
}

size_t queued()
{
    return g.messages.size();
}

int open_channels()
{
    return g.open;
}

const std::string& last_name()
{
    return g.name;
}

}  // namespace card_link
}  // namespace fuzz

using fuzz::g;

extern "C" {

uint32_t qnvcard_open(const char* name, unsigned, qnvcard** out)
{
    if (!g.board || !name)
        return QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
    g.name = name;
    ++g.open;
    *out = new qnvcard;
    return QNVCARD_STATUS_SUCCESS;
}

void qnvcard_close(qnvcard* h)
{
    if (!h)
        return;
    --g.open;
    delete h;
}

uint32_t qnvcard_start_read(qnvcard* h, void* buf, uint32_t len, qnvcard_io** io)
{
    if (!h || !io)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    *io = new qnvcard_io{h, static_cast<uint8_t*>(buf), len};
    return QNVCARD_STATUS_SUCCESS;
}

uint32_t qnvcard_start_write(qnvcard* h, const void* buf, uint32_t len, qnvcard_io** io)
{
    if (!h || !io)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    auto* w = new qnvcard_io{h, nullptr, len};
    // Finished from the start, so a wait returns 1 at once and never calls take, which would copy
    // into the null buf.
    w->done = true;
    // The board does not see a write that meets the reset. The start itself still succeeds, and
    // the failure is in the request's status.
    if (g.offline) {
        g.offline = false;
        w->status = QNVCARD_STATUS_DEVICE_OFF_LINE;
    } else {
        w->status =
            g.board ? g.board->on_write(static_cast<const uint8_t*>(buf), len) : QNVCARD_STATUS_PIPE_BROKEN;
        w->information = w->status == QNVCARD_STATUS_SUCCESS ? len : 0;
    }
    *io = w;
    return QNVCARD_STATUS_SUCCESS;
}

int qnvcard_io_wait(qnvcard_io* io, int timeout_ms)
{
    // A queued message wins over a cancellation: a cancelled read still completes with data if
    // take finds some.
    if (!io->done && !fuzz::take(io)) {
        // A wait with a limit ends as one; a wait without one would not
        // end: the daemon is taken to have gone.
        if (timeout_ms >= 0 && !io->cancelled)
            return 0;
        fuzz::nothing_came(io, timeout_ms);
    }
    return 1;
}

void qnvcard_io_cancel(qnvcard_io* io)
{
    // Only marks the request; the next wait completes it. A finished request keeps its result.
    if (io && !io->done)
        io->cancelled = true;
}

uint32_t qnvcard_io_result(const qnvcard_io* io, uint32_t* done)
{
    if (done)
        *done = io->done ? io->information : 0;
    return io->done ? io->status : QNVCARD_STATUS_INVALID_DEVICE_REQUEST;
}

void qnvcard_io_free(qnvcard_io* io)
{
    delete io;
}

void qnvcard_wake(qnvcard*) {}  // no wait is ever in progress

uint32_t qnvcard_read(qnvcard* h, void* buf, uint32_t len, uint32_t* done, int timeout_ms)
{
    if (done)
        *done = 0;
    qnvcard_io* io = nullptr;
    uint32_t s = qnvcard_start_read(h, buf, len, &io);
    if (s != QNVCARD_STATUS_SUCCESS)
        return s;
    // The time limit is never slept through; it only picks the status when nothing is queued.
    if (!fuzz::take(io))
        fuzz::nothing_came(io, timeout_ms);
    s = qnvcard_io_result(io, done);
    delete io;
    return s;
}

uint32_t qnvcard_write(qnvcard* h, const void* buf, uint32_t len, uint32_t* done, int)
{
    if (done)
        *done = 0;
    qnvcard_io* io = nullptr;
    uint32_t s = qnvcard_start_write(h, buf, len, &io);
    if (s != QNVCARD_STATUS_SUCCESS)
        return s;
    s = qnvcard_io_result(io, done);
    delete io;
    return s;
}

uint32_t qnvcard_ioctl(qnvcard* h, uint32_t code, const void*, uint32_t, void*, uint32_t, uint32_t* done)
{
    if (done)
        *done = 0;
    if (!h)
        return QNVCARD_STATUS_INVALID_PARAMETER;
    return code == IOCTL_QNVCARD_NOP ? QNVCARD_STATUS_SUCCESS : QNVCARD_STATUS_NOT_SUPPORTED;
}

const char* qnvcard_socket_path(void)
{
    return "(the harness's board)";
}

}  // extern "C"
