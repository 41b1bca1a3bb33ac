// The agent's answers as the debug client's targets decode them: the
// first byte picks the target (even: the ONC RPC target, odd: the framed
// link's), then each following byte picks an operation of the debug
// interface, called with buffers of exactly the size it is given, and the
// input answers what the target sends.
//
// RPC: each call is answered by a status and, for a success, the result's
// bytes (fuzz/fake_client.h). Framed link (the link itself played
// in-process: the harness defines the link's calls the target makes): the
// agent acknowledges each message of a request, or sends bytes of its own
// instead, or nothing; when the target waits for an answer, the next
// answer chunk of the input comes.
//
// No answer writes past the caller's buffers (the sanitizers see it), a
// breakpoint list holds at most 64; a failed RPC call drops its client,
// so that the next goes over a new connection; a failed exchange on the
// link resets the agent's channel and empties the target's, so that a late
// answer is never taken for the next request's.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debugclient/debug_target.h"
#include "debugclient/rpc_target.h"
#include "debugclient/scomm.h"
#include "fuzz/debug_operations.h"
#include "fuzz/fake_client.h"
#include "fuzz/harness.h"
#include "fuzz/scomm_channels.h"

namespace {

// The input as the agent's side of the exchange reads it.
class Script {
public:
    void start(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> hold(m_);
        data_ = data, left_ = size;
    }
    bool empty()
    {
        std::lock_guard<std::mutex> hold(m_);
        return left_ == 0;
    }
    uint8_t byte()
    {
        std::lock_guard<std::mutex> hold(m_);
        return take();
    }
    uint32_t u16()
    {
        std::lock_guard<std::mutex> hold(m_);
        const uint32_t lo = take();
        return lo | uint32_t(take()) << 8;
    }
    std::vector<uint8_t> bytes(size_t n)
    {
        std::lock_guard<std::mutex> hold(m_);
        n = std::min(n, left_);
        std::vector<uint8_t> v(data_, data_ + n);
        data_ += n, left_ -= n;
        return v;
    }
    std::vector<uint8_t> chunk() { return bytes(u16()); }

private:
    uint8_t take()
    {
        if (!left_)
            return 0;
        --left_;
        return *data_++;
    }
    std::mutex m_;
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
};

Script script;

// ---- the framed link, as the serial target uses it ----

using fuzz::request_channel_handle;
constexpr uint8_t ack_bytes[8] = {101, 0, 0, 0, 0, 0, 0, 0};

struct Link {
    std::mutex m;
    std::map<int, std::deque<uint8_t>> queues;
    bool reset_sent = false;  // the agent's channel was told to reset
    bool emptied = false;     // and the target's emptied after it
} link_;

void queue(int handle, const uint8_t* p, size_t n)
{
    auto& q = link_.queues[handle];
    q.insert(q.end(), p, p + n);
}

}  // namespace

namespace dbglink {

// A message of the target: the agent answers it as the input says.
int SComm_Send(int handle, int, const uint8_t* payload, int length, int)
{
    if (handle != request_channel_handle || length <= 0)
        return length;
    // The target's acknowledgment of an answer chunk needs no answer.
    if (length == 8 && std::memcmp(payload, ack_bytes, 8) == 0)
        return length;
    const uint8_t act = script.empty() ? 0 : script.byte() % 8;
    std::lock_guard<std::mutex> hold(link_.m);
    if (act < 6) {
        queue(handle, ack_bytes, 8);
    } else if (act == 6) {
        const std::vector<uint8_t> other = script.bytes(8);
        queue(handle, other.data(), other.size());
    }
    return length;
}

int SComm_Receive(int handle, uint8_t* buffer, int length, int)
{
    if (length <= 0)
        return 0;
    std::unique_lock<std::mutex> hold(link_.m);
    auto& q = link_.queues[handle];
    if (handle == request_channel_handle && q.size() < size_t(length)) {
        // The target waits: the agent's next answer chunk comes.
        hold.unlock();
        const std::vector<uint8_t> answer = script.chunk();
        hold.lock();
        queue(handle, answer.data(), answer.size());
    }
    if (q.empty() && handle != request_channel_handle) {
        // The call-back channel's thread waits for hits, of which none
        // comes: it goes round again soon, without spinning.
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    }
    const size_t n = std::min(q.size(), size_t(length));
    std::copy(q.begin(), q.begin() + long(n), buffer);
    q.erase(q.begin(), q.begin() + long(n));
    return int(n);
}

int SComm_Control(int handle, int op, int, uint8_t*, int, int)
{
    std::lock_guard<std::mutex> hold(link_.m);
    if (op == 11) {
        link_.queues[handle].clear();
        link_.emptied = link_.reset_sent;
    }
    return 0;
}

void SComm_SendControl(int, int, int, const uint8_t payload[8])
{
    std::lock_guard<std::mutex> hold(link_.m);
    if (payload[0] == 1 && payload[1] == 3)
        link_.reset_sent = true;
}

int SComm_Drain(int handle, int, int)
{
    std::lock_guard<std::mutex> hold(link_.m);
    auto& q = link_.queues[handle];
    const int n = int(q.size());
    q.clear();
    return n;
}

}  // namespace dbglink

namespace {

using dbglink::DebugTarget;

// ---- the RPC target's answers ----

CLIENT* new_client()
{
    return fuzz::Fake_client::make([](rpcproc_t, const std::vector<uint8_t>&, std::vector<uint8_t>& result) {
        const uint8_t act = script.empty() ? 7 : script.byte() % 8;
        if (act == 6)
            return RPC_TIMEDOUT;
        if (act == 7)
            return RPC_CANTRECV;
        result = script.chunk();
        return RPC_SUCCESS;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("debug_answers");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    script.start(data + 1, size - 1);
    auto conn = std::make_unique<dbglink::DebugConnection>();
    conn->open = true;
    std::unique_ptr<DebugTarget> target;
    const bool rpc = data[0] % 2 == 0;
    {
        std::lock_guard<std::mutex> hold(link_.m);
        link_.queues.clear();
        link_.reset_sent = link_.emptied = false;
    }
    if (rpc) {
        conn->kind = dbglink::kind_ethernet;
        conn->rpc_client = new_client();
        target = dbglink::make_rpc_target_without_callbacks(conn.get());
    } else {
        conn->kind = dbglink::kind_framed;
        conn->device = "com9";
        conn->channel = request_channel_handle;
        target = dbglink::make_serial_target(conn.get(), nullptr);
    }
    while (target && !script.empty()) {
        {
            std::lock_guard<std::mutex> hold(link_.m);
            link_.reset_sent = link_.emptied = false;
        }
        const uint8_t op = script.byte();
        fuzz::operate(*target, op, script, [](int32_t, const std::vector<uint32_t>&) {});
        if (std::getenv("KIT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "operation %u: %s\n", op % 24,
                         target->last_error() == UDBG_ERR_NO_ANSWER ? "no answer" : "answered");
        if (target->last_error() != UDBG_ERR_NO_ANSWER)
            continue;
        if (rpc) {
            if (conn->rpc_client)
                fuzz::fail("a failed call kept its client");
            conn->rpc_client = new_client();
        } else {
            std::lock_guard<std::mutex> hold(link_.m);
            if (!link_.emptied)
                fuzz::fail("a failed exchange did not reset the agent's channel and empty the target's");
            if (!link_.queues[request_channel_handle].empty())
                fuzz::fail("a failed exchange left %zu bytes for the next",
                           link_.queues[request_channel_handle].size());
        }
    }
    target.reset();
    if (conn->rpc_client)
        clnt_destroy(static_cast<CLIENT*>(conn->rpc_client));
    return 0;
}
