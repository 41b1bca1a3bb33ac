// A chip as the switch tests drive it: its transmit side sends one packet
// per cell on lane 0 of its link, each packet on a flow (its virtual queue)
// that is free again once the peer received the flow's last packet; its
// receive side makes fast-port requests as the chip's receive machine does
// (in 32-bit mode, without status cycles): a request starts only when the
// port number (fast_rx1) was 1 in the cycle before, else it is cancelled
// and asked again; a request of n words holds rdyctl_4_l low for n cycles,
// the word of each low cycle is the one on the pins three cycles later, and
// the next request may start while the last words are still on their way.
// Each request begins with a cell or with what an earlier request left of
// one; the words after a cell's last byte carry nothing.
//
// Cells are full (16 body bytes): a segment announces its cell in its own
// slot of the poll rotation, and only a cell whose body still runs when
// that slot comes round is announced; a short cell in an upper segment
// would wait in its queue for good.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
    // The output port's descriptor FIFO holds eight cells (a ninth
    // announced to it writes over the oldest).
    int max_in_flight = 8;
    // Receive side.
    int words_per_request = 16;  // one receive FIFO element in 32-bit mode
    int request_gap = 1;         // cycles of rdyctl_4_l high between two requests
    int retry_gap = 6;           // after a cancelled request
    int words_left = 0;          // of the request being presented
    int wait = 0;
    uint32_t ready_history = 0;  // rdyctl_4_l low in the last cycles, newest in bit 0
    uint32_t first_history = 0;  // the first word of a request, likewise
    uint32_t last_port_number = 0;
    uint32_t undriven = 0;  // words taken while the switch left the pins
    uint32_t requests = 0;
    bool cell_done = false;  // the request's cell ended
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
    // Queues the next packet on a free flow when the line is idle and fewer
    // than max_in_flight packets are on their way.
    void offer(uint32_t limit, std::map<int, uint32_t>& next_seq)
    {
        if (!out.empty() || sent >= limit ||
            std::count(queue_busy.begin(), queue_busy.end(), true) >= max_in_flight)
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
        io.slave_ready_control = (ready_history & 1) ? 0 : 1;
        io.ready_control = 15;
    }
    // One cycle of the receive side, with what the switch drives in it.
    void receive(const xsw::Link_io& io)
    {
        if ((ready_history >> 2) & 1) {
            if (!io.rx_data.driving)
                ++undriven;
            take(static_cast<uint8_t>(io.rx_data.value & 0xFF), (first_history >> 2) & 1);
        }
        bool ready = false, first = false;
        if (words_left > 0) {
            ready = true;
            if (--words_left == 0)
                wait = request_gap;
        } else if (wait > 0) {
            --wait;
        } else if (last_port_number == 1) {
            ready = first = true;
            words_left = words_per_request - 1;
            if (words_left == 0)
                wait = request_gap;
            ++requests;
        } else {
            wait = retry_gap;  // cancelled: asked again
        }
        ready_history = (ready_history << 1) | (ready ? 1u : 0u);
        first_history = (first_history << 1) | (first ? 1u : 0u);
        last_port_number = io.port_number;
    }
    void take(uint8_t byte, bool first)
    {
        // A request begins with a cell or with what the last one left of
        // it; the words after the cell's last byte are padding.
        if (first)
            cell_done = false;
        if (!cell_done && (first || !partial.empty())) {
            partial.push_back(byte);
            if (partial.size() == cell_bytes) {
                if (partial[0] > cell_bytes)
                    partial[0] = cell_bytes;  // reported as a mismatch below
                partial.resize(partial[0]);
                received.push_back(partial);
                partial.clear();
                cell_done = true;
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
