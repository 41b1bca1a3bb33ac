// The breakpoint hits the framed link's target reads on its call-back
// channel, as the agent's side of the link can send them: the input is
// bursts (a length byte, then that many bytes), each arriving whole on the
// channel, with a pause after each longer than every time-out of the
// reader. The link itself is played in-process (the harness defines the
// link's calls the target makes); the target has a call-back at each of
// the 64 breakpoint ids.
//
// The reader takes the channel in messages of 8 bytes: a hit is a request
// header (100, 1) followed by the hit's record (id, engine, context, the
// user's word); any other header is passed over. Each hit whose two
// messages arrive whole reaches the call-back of its id once, with what
// the record says, and an id past the table reaches none; what a pause
// cuts short is dropped, and the reader is in step again with the next
// burst. The reader never takes more than was sent.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "debugclient/debug_target.h"
#include "debugclient/scomm.h"
#include "fuzz/debug_operations.h"
#include "fuzz/harness.h"
#include "fuzz/scomm_channels.h"

namespace {

using fuzz::callback_channel_handle;
using fuzz::request_channel_handle;
constexpr uint32_t msg_request = 100, msg_ack = 101;

uint32_t rd32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

void put32(std::deque<uint8_t>& q, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        q.push_back(uint8_t(v >> (8 * i)));
}

using Hit = fuzz::Breakpoint_hit;

struct Link {
    std::mutex m;
    std::condition_variable cv;
    std::deque<uint8_t> requests;   // the agent's acknowledgments and answers
    std::deque<uint8_t> callbacks;  // the call-back channel's bytes
    uint32_t proc = 0;              // the request being answered
    uint32_t next_id = 0;           // the id the next breakpoint gets
    bool dry = false;               // the reader asked for more than had come
    std::vector<Hit> hits;          // what reached the call-backs
} link_;

int on_breakpoint(uint16_t id, uint8_t uEng, uint8_t ctx, uint32_t usrData)
{
    std::lock_guard<std::mutex> hold(link_.m);
    link_.hits.push_back({id, uEng, ctx, usrData});
    return 0;
}

// The agent's answer to the request being made, queued when the target
// waits for it.
void answer_locked()
{
    switch (link_.proc) {
    case dbglink::proc_init_lib: put32(link_.requests, 7); break;  // the context's handle
    case dbglink::proc_set_breakpoint:
        // A status, one word, the id.
        put32(link_.requests, 0), put32(link_.requests, 1), put32(link_.requests, 0);
        put32(link_.requests, link_.next_id++);
        break;
    default: put32(link_.requests, 0); break;
    }
}

}  // namespace

namespace dbglink {

// The target's messages: the agent acknowledges each but the target's own
// acknowledgments.
int SComm_Send(int handle, int, const uint8_t* payload, int length, int)
{
    if (handle != request_channel_handle || length <= 0)
        return length;
    std::lock_guard<std::mutex> hold(link_.m);
    if (length == 8 && rd32(payload) == msg_ack)
        return length;
    if (length == 8 && rd32(payload) == msg_request)
        link_.proc = rd32(payload + 4);
    put32(link_.requests, msg_ack), put32(link_.requests, 0);
    return length;
}

int SComm_Receive(int handle, uint8_t* buffer, int length, int)
{
    if (length <= 0)
        return 0;
    std::unique_lock<std::mutex> hold(link_.m);
    std::deque<uint8_t>& q = handle == request_channel_handle ? link_.requests : link_.callbacks;
    if (handle == request_channel_handle && q.size() < size_t(length))
        answer_locked();
    size_t n = std::min(q.size(), size_t(length));
    if (handle == callback_channel_handle && n < size_t(length)) {
        // The burst is spent: the pause that follows outlasts the time-out,
        // so the receive ends with what there is.
        link_.dry = true;
        link_.cv.notify_all();
        if (n == 0) {
            // Nothing comes until the next burst: waits a little, as the
            // link's receive would, without spinning.
            link_.cv.wait_for(hold, std::chrono::milliseconds(1));
            return 0;
        }
    }
    std::copy(q.begin(), q.begin() + long(n), buffer);
    q.erase(q.begin(), q.begin() + long(n));
    return int(n);
}

int SComm_Control(int handle, int op, int, uint8_t*, int, int)
{
    std::lock_guard<std::mutex> hold(link_.m);
    if (op == 11)
        (handle == request_channel_handle ? link_.requests : link_.callbacks).clear();
    return 0;
}

void SComm_SendControl(int, int, int, const uint8_t*) {}

int SComm_Drain(int handle, int, int)
{
    std::lock_guard<std::mutex> hold(link_.m);
    auto& q = handle == request_channel_handle ? link_.requests : link_.callbacks;
    const int n = int(q.size());
    q.clear();
    return n;
}

}  // namespace dbglink

namespace {

dbglink::DebugConnection* connection = nullptr;

// The hits a burst carries, taken in messages of 8 bytes from its start.
void expected_hits(const uint8_t* p, size_t n, std::vector<Hit>& out)
{
    size_t at = 0;
    while (n - at >= 8) {
        const uint8_t* head = p + at;
        at += 8;
        if (rd32(head) != msg_request || rd32(head + 4) != 1)
            continue;
        if (n - at < 8)
            break;
        const uint8_t* hit = p + at;
        at += 8;
        const Hit h{uint16_t(hit[0] | hit[1] << 8), hit[2], hit[3], rd32(hit + 4)};
        if (h.id < UDBG_MAX_BREAKPOINTS)
            out.push_back(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("framed_hits");
    connection = new dbglink::DebugConnection;
    connection->open = true;
    connection->kind = dbglink::kind_framed;
    connection->device = "com9";
    connection->channel = request_channel_handle;
    auto target = dbglink::make_serial_target(connection, nullptr);
    if (!target)
        fuzz::fail("the target was not made");
    for (int i = 0; i < UDBG_MAX_BREAKPOINTS; ++i) {
        udbg_breakpoint bp{};
        bp.callback = on_breakpoint;
        if (target->SetBreakpoint(&bp) != 0 || bp.id != i)
            fuzz::fail("breakpoint %d got id %u", i, bp.id);
    }
    connection->target = std::move(target);
    dbglink::set_current_connection(connection);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<Hit> expected;
    {
        std::lock_guard<std::mutex> hold(link_.m);
        link_.hits.clear();
    }
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        const uint8_t* burst = data + at + 1;
        at += 1 + n;
        expected_hits(burst, n, expected);
        std::unique_lock<std::mutex> hold(link_.m);
        link_.callbacks.assign(burst, burst + n);
        link_.dry = false;
        link_.cv.notify_all();
        // The reader has taken the burst once it asks for more than is left.
        if (!link_.cv.wait_for(hold, std::chrono::seconds(60), [] { return link_.dry; }))
            fuzz::fail("the call-back channel's reader no longer reads");
        if (!link_.callbacks.empty())
            fuzz::fail("the reader left %zu bytes of a burst", link_.callbacks.size());
    }
    std::lock_guard<std::mutex> hold(link_.m);
    if (std::getenv("KIT_FUZZ_VERBOSE"))
        std::fprintf(stderr, "%zu hits reached the call-backs\n", link_.hits.size());
    if (link_.hits.size() != expected.size())
        fuzz::fail("%zu hits reached the call-backs, %zu were sent", link_.hits.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (!(link_.hits[i] == expected[i]))
            fuzz::fail(
                "hit %zu reached call-back %u with engine %u context %u data %08X, it said %u %u %u %08X", i,
                link_.hits[i].id, link_.hits[i].uEng, link_.hits[i].ctx, link_.hits[i].usrData,
                expected[i].id, expected[i].uEng, expected[i].ctx, expected[i].usrData);
    return 0;
}
