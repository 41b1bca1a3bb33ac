// qnvagent's framed-link requests: the agent's link front end on a stream
// (as on a board channel) with a fresh agent each input, whose context the
// harness opens first as the debug client does. The input is what the
// client's side then sends, as records (the first byte of each picks its
// kind): a request (its procedure, its chunks, the context's handle put in
// front of the first one or not, and whether the client acknowledges the
// answer chunks), a data frame of any bytes, a control frame, bytes with
// no framing, a frame for another channel, a restart of the link. The
// harness waits until the agent has taken in each one.
//
// Every frame the agent writes is whole, with its CRC, from its channel 2;
// the free control-store regions stay inside the store; and after any
// input, once the client resets the agent's channel, a request gets its
// acknowledgments and the answer the agent's core gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"
#include "driver/agent/agent_scomm.h"
#include "fuzz/harness.h"
#include "fuzz/link_frames.h"

namespace {

constexpr int agent_channel = 2, client_channel = 0;
constexpr int wait_ms = 20000;

void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t get32(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

bool is_ack(const fuzz::Link_frame& f)
{
    return f.kind == 0 && f.payload.size() == 8 && get32(f.payload, 0) == 101 && get32(f.payload, 4) == 0;
}

// The client's end of the link.
class Client {
public:
    explicit Client(dbgagent::AgentCore& core)
        : link_(dbgagent::ScommAgent::open_stream(core, [this](const uint8_t* p, size_t n) { written(p, n); },
                                                  {}))
    {
    }

    // Bytes to the agent; then what it wrote once it has taken them in.
    std::vector<fuzz::Link_frame> send(const std::vector<uint8_t>& wire)
    {
        link_->feed(wire.data(), wire.size());
        return settle();
    }
    std::vector<fuzz::Link_frame> data(const std::vector<uint8_t>& payload, int source = client_channel,
                                       int destination = agent_channel)
    {
        return send(fuzz::wire_frame(0, destination, source, payload.data(), payload.size()));
    }
    std::vector<fuzz::Link_frame> restart()
    {
        link_->restart();
        return settle();
    }
    // One whole exchange as the debug client makes it: the header, each
    // chunk acknowledged, then the answer chunks, each acknowledged; the
    // answer chunks.
    std::vector<std::vector<uint8_t>> exchange(uint32_t proc, const std::vector<std::vector<uint8_t>>& chunks)
    {
        std::vector<uint8_t> head;
        put32(head, 100), put32(head, proc);
        expect_ack(data(head), "the request's header");
        for (size_t i = 0; i < chunks.size(); ++i) {
            std::vector<fuzz::Link_frame> got = data(chunks[i]);
            if (i + 1 < chunks.size())
                expect_ack(got, "a chunk of the request");
            else
                return answers(got);
        }
        return {};
    }
    // The answer chunks that follow, each acknowledged.
    std::vector<std::vector<uint8_t>> answers(std::vector<fuzz::Link_frame> got)
    {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> ack;
        put32(ack, 101), put32(ack, 0);
        for (;;) {
            std::vector<fuzz::Link_frame> chunks;
            for (const fuzz::Link_frame& f : got)
                if (!is_ack(f) && f.kind == 0 && f.destination == client_channel)
                    chunks.push_back(f);
            if (chunks.empty())
                return out;
            for (const fuzz::Link_frame& f : chunks)
                out.push_back(f.payload);
            got = data(ack);
        }
    }

private:
    void written(const uint8_t* p, size_t n)
    {
        std::lock_guard<std::mutex> hold(m_);
        out_.insert(out_.end(), p, p + n);
    }
    std::vector<fuzz::Link_frame> settle()
    {
        if (!link_->wait_until_waiting(wait_ms))
            fuzz::fail("the agent did not take in what it was sent");
        std::vector<uint8_t> wire;
        {
            std::lock_guard<std::mutex> hold(m_);
            wire.swap(out_);
        }
        std::vector<fuzz::Link_frame> frames;
        if (std::getenv("KIT_FUZZ_VERBOSE"))
            std::fprintf(stderr, "agent wrote %zu bytes\n", wire.size());
        if (!fuzz::split_frames(wire, frames))
            fuzz::fail("the agent wrote something that is no frame with its CRC");
        for (const fuzz::Link_frame& f : frames) {
            if (f.source != agent_channel || f.kind > 1 || (f.kind == 1 && f.payload.size() != 8) ||
                f.payload.size() > 1024)
                fuzz::fail("the agent wrote a frame of kind %d from channel %d with %zu bytes", f.kind,
                           f.source, f.payload.size());
        }
        return frames;
    }
    static void expect_ack(const std::vector<fuzz::Link_frame>& got, const char* what)
    {
        if (got.size() != 1 || !is_ack(got[0]) || got[0].destination != client_channel)
            fuzz::fail("%s got %zu frames, not the agent's acknowledgment", what, got.size());
    }

    std::mutex m_;
    std::vector<uint8_t> out_;
    std::unique_ptr<dbgagent::ScommAgent> link_;
};

// The input, read from the front.
struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t byte()
    {
        if (!left)
            return 0;
        --left;
        return *p++;
    }
    uint32_t u16()
    {
        const uint32_t lo = byte();
        return lo | uint32_t(byte()) << 8;
    }
    std::vector<uint8_t> bytes(size_t n)
    {
        n = std::min(n, left);
        std::vector<uint8_t> v(p, p + n);
        p += n, left -= n;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("agent_link");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dbgagent::AgentCore core;
    Client client(core);
    std::vector<uint8_t> rec, name(40, 0);
    for (uint32_t w : {0u, 0u, 0u, 0u, 0u})
        put32(rec, w);
    std::memcpy(name.data(), "fuzz", 4);
    const auto opened = client.exchange(1, {rec, name});
    if (opened.size() != 1 || opened[0].size() != 4 || !core.handle_ok(int32_t(get32(opened[0], 0))))
        fuzz::fail("the agent did not open a context for the client");
    const uint32_t handle = get32(opened[0], 0);

    Input in{data, size};
    while (in.left) {
        const uint8_t kind = in.byte();
        switch (kind % 6) {
        case 0: {
            std::vector<uint8_t> head;
            put32(head, 100), put32(head, in.byte());
            std::vector<fuzz::Link_frame> got = client.data(head);
            const int chunks = in.byte() % 8;
            for (int i = 0; i < chunks; ++i) {
                std::vector<uint8_t> c = in.bytes(in.u16() % 4200);
                if (i == 0 && kind & 0x80 && c.size() >= 4)
                    for (int b = 0; b < 4; ++b)
                        c[size_t(b)] = uint8_t(handle >> (8 * b));
                got = client.data(c);
            }
            if (kind & 0x40)
                client.answers(got);
            break;
        }
        case 1: {
            const std::vector<uint8_t> payload = in.bytes(in.u16() % 1100);
            client.data(payload, in.byte() & 0x7F);
            break;
        }
        case 2: {
            std::vector<uint8_t> control = in.bytes(8);
            control.resize(8);
            client.send(fuzz::wire_frame(1, agent_channel, client_channel, control.data(), 8));
            break;
        }
        case 3: client.send(in.bytes(in.byte())); break;
        case 4: {
            const std::vector<uint8_t> payload = in.bytes(in.byte());
            client.data(payload, client_channel, in.byte() & 0x7F);
            break;
        }
        default: client.restart(); break;
        }
    }

    // The client gives up what it was doing, and asks again: two frame ends
    // close whatever frame the input left open (a 01 at its end would take
    // the next frame's start for an escaped 01), then it resets the agent's
    // channel.
    client.send({0x01, 0x03, 0x01, 0x03});
    const uint8_t reset[8] = {1, 3, 0, 0, 0, 0, 0, 0};
    client.send(fuzz::wire_frame(1, agent_channel, client_channel, reset, 8));
    std::vector<uint8_t> ask;
    put32(ask, handle);
    const auto answer = client.exchange(51, {ask});
    std::vector<uint8_t> expected(24, 0);
    if (core.handle_ok(int32_t(handle))) {
        uint32_t v[5] = {};
        expected.clear();
        put32(expected, uint32_t(core.get_sys_mem_size(v)));
        for (uint32_t x : v)
            put32(expected, x);
    } else {
        expected[1] = 0x81;
    }
    if (answer.size() != 1 || answer[0] != expected)
        fuzz::fail("after a reset, the memory sizes were answered with %zu chunks, not the agent's",
                   answer.size());
    core.update_free_ustore(0x3F);
    return 0;
}
