// A chip as the switch tests drive it: its transmit side sends one packet
// per cell on lane 0 of its link, each packet on a flow (its virtual queue)
// that is free again once the peer received the flow's last packet; its
// receive side collects the bytes that the switch marks through the port
// number.
//
// Cells are full (16 body bytes): a segment announces its cell in its own
// slot of the poll rotation, and only a cell whose body still runs when
// that slot comes round is announced; a short cell in an upper segment
// would wait in its queue for good.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "models/xsw/adaptors.h"

namespace xsw_test {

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
    uint32_t marks = 0;  // the port number's marks of the last cycles, newest in bit 0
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
    // A byte is on lane 0 `lag` cycles after the port number marked it.
    void receive(const xsw::Link_io& io, int lag = 1)
    {
        const bool marked = (marks >> (lag - 1)) & 1;
        marks = (marks << 1) | (io.port_number == 1 ? 1u : 0u);
        if (marked && io.rx_data.driving) {
            partial.push_back(static_cast<uint8_t>(io.rx_data.value & 0xFF));
            if (partial.size() == cell_bytes) {
                if (partial[0] > cell_bytes)
                    partial[0] = cell_bytes;  // reported as a mismatch below
                partial.resize(partial[0]);
                received.push_back(partial);
                partial.clear();
            }
        }
    }
};

// Checks what a chip received from its peer: each packet the next of its
// flow, byte for byte; frees the flow for the sender.
inline void check_delivered(Chip& rx, Chip& tx, std::map<int, uint32_t>& expect, uint32_t& delivered)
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

}  // namespace xsw_test
