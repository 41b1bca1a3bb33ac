// Two chips on slave links of one switch device exchange packets: each
// packet is one cell, its flow is its virtual queue, and every packet must
// arrive once, in order per flow, byte for byte.
//
// Cells are full (16 body bytes): a segment announces its cell in its own
// slot of the poll rotation, and only a cell whose body still runs when
// that slot comes round is announced; a short cell in an upper segment
// would wait in its queue for good.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "xsw_harness.h"

namespace {

using xsw_test::Harness;

constexpr size_t cell_bytes = 16;

struct Word {
    uint32_t data;
    bool start, end, valid;
};

// One chip's transmit side (lane 0 of its link) and receive side.
struct Chip {
    explicit Chip(int port) : dest_port(port) {}
    int dest_port;  // the switch port that feeds the other chip
    std::deque<Word> out;
    std::vector<bool> queue_busy = std::vector<bool>(16, false);
    int next_queue = 0;
    uint32_t sent = 0;
    // Receive side.
    bool was_valid = false;
    std::vector<uint8_t> partial;
    std::vector<std::vector<uint8_t>> received;

    void csr_write(uint32_t a, uint32_t d)
    {
        out.push_back({a, true, false, true});
        out.push_back({d, false, true, true});
        out.push_back({0, false, false, false});
    }
    // A packet: length, flow, sequence number, then a pattern of the three.
    static std::vector<uint8_t> packet(int flow, uint32_t seq)
    {
        const int len = 3 + static_cast<int>((seq * 7 + flow) % 10);
        std::vector<uint8_t> p(len);
        p[0] = static_cast<uint8_t>(len);
        p[1] = static_cast<uint8_t>(flow);
        p[2] = static_cast<uint8_t>(seq);
        for (int i = 3; i < len; ++i)
            p[i] = static_cast<uint8_t>(seq * 31 + flow * 5 + i);
        return p;
    }
    // Queues the next packet on a free flow when the line is idle.
    void offer(uint32_t limit, std::map<int, uint32_t>& next_seq)
    {
        if (!out.empty() || sent >= limit)
            return;
        for (int i = 0; i < 16; ++i) {
            const int q = (next_queue + i) & 15;
            if (queue_busy[q])
                continue;
            next_queue = (q + 1) & 15;
            queue_busy[q] = true;
            const std::vector<uint8_t> p = packet(q, next_seq[q]++);
            // The idle word lets the chip announce the header a cycle ahead.
            out.push_back({0, false, false, false});
            out.push_back({0xC0u | q, true, false, true});
            out.push_back({static_cast<uint32_t>(dest_port << 5), false, false, true});
            for (size_t b = 0; b < cell_bytes; ++b)
                out.push_back({b < p.size() ? p[b] : 0xEEu, false, b + 1 == cell_bytes, true});
            out.push_back({0, false, false, false});
            ++sent;
            return;
        }
    }
    void transmit(xsw::Link_io& io)
    {
        Word w{0, false, false, false};
        if (!out.empty()) {
            w = out.front();
            out.pop_front();
        }
        io.tx_data = w.data;
        io.tx_start = w.start;
        io.tx_end = w.end;
        // The chip announces a valid word one cycle ahead.
        io.gpio = !out.empty() && out.front().valid;
        io.slave_ready_control = 0;
        io.ready_control = 15;
    }
    // A byte is on lane 0 in the cycle after the port number marked it.
    void receive(const xsw::Link_io& io)
    {
        if (was_valid && io.rx_data.driving) {
            partial.push_back(static_cast<uint8_t>(io.rx_data.value & 0xFF));
            if (partial.size() == cell_bytes) {
                if (partial[0] > cell_bytes)
                    partial[0] = cell_bytes;  // reported as a mismatch below
                partial.resize(partial[0]);
                received.push_back(partial);
                partial.clear();
            }
        }
        was_valid = io.port_number == 1;
    }
};

// Checks what a chip received from its peer: each packet the next of its
// flow, byte for byte; frees the flow for the sender.
void check_delivered(Chip& rx, Chip& tx, std::map<int, uint32_t>& expect, uint32_t& delivered)
{
    for (const std::vector<uint8_t>& p : rx.received) {
        const int flow = p[1];
        ASSERT_LT(flow, 16);
        const uint32_t seq = expect[flow]++;
        ASSERT_EQ(p, Chip::packet(flow, seq)) << "flow " << flow << " packet " << seq;
        tx.queue_busy[flow] = false;
        ++delivered;
    }
    rx.received.clear();
}

TEST(Traffic, ThousandPacketsCrossTheSwitchIntactAndInOrder)
{
    Harness h(1, {true, true});
    // a on link 0 sends to port 4, which feeds link 1; b the other way.
    Chip a(4), b(0);
    a.csr_write(3 << 3, 0x40);  // enable the switch's drive of the receive pins
    const uint32_t per_chip = 500;
    std::map<int, uint32_t> seq_a, seq_b, from_a, from_b;
    uint32_t to_b = 0, to_a = 0;
    for (int cycle = 0; cycle < 100000 && (to_a < per_chip || to_b < per_chip); ++cycle) {
        h.sys.step();
        xsw::drive_adaptor(h.sys, h.io);
        if (h.dev().csr.enable()) {
            a.receive(h.io[0]);
            b.receive(h.io[1]);
        }
        check_delivered(b, a, from_a, to_b);
        check_delivered(a, b, from_b, to_a);
        if (HasFatalFailure())
            return;
        a.offer(per_chip, seq_a);
        b.offer(per_chip, seq_b);
        a.transmit(h.io[0]);
        b.transmit(h.io[1]);
        xsw::sample_adaptor(h.sys, h.io);
    }
    EXPECT_EQ(to_b, per_chip);
    EXPECT_EQ(to_a, per_chip);
    EXPECT_TRUE(a.partial.empty() && b.partial.empty()) << "no stray bytes";
    EXPECT_EQ(xsw_test::messages(), "fbus> Creating XSW 0\n") << "no queue errors";
}

}  // namespace
