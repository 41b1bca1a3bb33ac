// A core model stepped as the chip's clock generator steps it, with the
// core clock following the bus clock (as while the core is in reset or on
// the bus clock), and a small ASB slave: memory at any address, with a
// number of wait cycles per transfer and an error response on request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core_model.h"

namespace core_test {

struct Core_rig {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;
    uint32_t rclk = 0;
    uint32_t last_rclk = 0, last_phi = 0;
    uint32_t reset_pin = 1;  // 1: the chip holds the core in reset
    uint32_t cclk = 0;
    // The core clock on its own: one whole period per chip core cycle, two
    // per bus clock period (otherwise it follows the bus clock). As on the
    // chip, the core is back on the bus clock while it asks for it
    // (y_switch_to_bus_clock_h, its own bus transfers) and in reset; the
    // switch happens while the gated bus clock is low. fast_core stands
    // for the caches and the clock switch being enabled.
    bool fast_core = false;
    uint32_t phi = 0;
    uint32_t cce = 0, rce = 0;  // core-clock and bus-clock enables
    uint32_t cset = 0, cclr = 0, rset = 0, rclr = 0;
    // On the bus clock a high phase of the core clock is withheld when the
    // core's nWAIT was low at the end of the low phase before it.
    uint32_t buf_wait = 0;
    // The bus-side tests drive the masters' requests themselves.
    Core_rig() { m.issue_off = true; }

    // The slave.
    bool slave_on = false;
    std::map<uint32_t, uint32_t> memory;
    int waits_per_beat = 0;
    int waits_left = 0;
    bool error = false;
    struct Beat {
        uint32_t address, size, write, data, dsel, tran, bs;
    };
    std::vector<Beat> beats;

    void write_clocks()
    {
        c.old_rclkA = last_rclk;
        c.old_phiA = last_phi;
        c.rclkA = rclk;
        c.phiA = fast_core ? core_clock() : rclk && !buf_wait;
        c.k_rclk2_h = rclk;
        c.core_rst_l = !reset_pin;
        c.j__test_mode_h = 0;
        c.deskew_clk = !cclk;
        last_rclk = rclk;
        last_phi = c.phiA;
    }
    uint32_t core_clock() const
    {
        const uint32_t iclk = rclk && !buf_wait;
        return reset_pin ? iclk : ((cce && phi) || (iclk && rce));
    }
    // The enables' set and clear terms, after the first half's steps.
    void switch_terms()
    {
        core_clock_enable_terms(fast_core, c.y_switch_to_bus_clock_h, rclk && !buf_wait, reset_pin, cset,
                                cclr, rset, rclr);
    }
    void switch_clock() { core_clock_enables_take(cce, rce, cset, cclr, rset, rclr); }
    void edge() { core_model_edge_step(m); }
    void level() { core_model_level_step(m); }
    // Called after each half of a chip core cycle, with its levels settled.
    std::function<void(Core_rig&)> after_half;
    // One chip core cycle: the bus clock toggles in the first half.
    void cycle()
    {
        cclk = 1;
        if (!rclk)
            buf_wait = !c.nWAIT;
        rclk ^= 1;
        phi = 1;
        write_clocks();
        edge();
        write_clocks();
        level();
        if (after_half)
            after_half(*this);
        if (slave_on)
            slave();
        switch_terms();
        cclk = 0;
        phi = 0;
        switch_clock();
        write_clocks();
        edge();
        write_clocks();
        level();
        if (after_half)
            after_half(*this);
    }
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i)
            cycle();
    }
    // Releases the core's reset and runs until the core is out of it.
    void run_out_of_reset()
    {
        cycles(4);
        reset_pin = 0;
        for (int i = 0; i < 20 && c.c_reset; ++i)
            cycle();
    }

    // The slave, pipelined as the ASB is: a beat's address is taken in one
    // bus cycle's high phase; its wait and error answers stand in the low
    // phase before the rising edge that ends its data phase, so the core
    // sees them at that edge; read data follows in the high phase after
    // an edge with no wait (the core takes it at the falling edge).
    // waits_for, when set, gives the wait cycles of beat index (0 to
    // count - 1) of a burst of count beats; otherwise waits_per_beat.
    std::function<int(const Beat& beat, int index, int count)> waits_for;
    struct Pending {
        bool valid = false;
        Beat beat{};
    } pending;
    int burst_index = 0, burst_count = 1;
    void slave()
    {
        if (!rclk) {
            // The answer for the rising edge to come.
            const bool waiting = pending.valid && waits_left > 0;
            if (waiting)
                --waits_left;
            c.B_WAIT = waiting ? 1 : 0;
            c.B_ERROR = pending.valid && !waiting && error ? 1 : 0;
            return;
        }
        if (pending.valid && !c.B_WAIT) {
            Beat& b = pending.beat;
            const uint32_t a = b.address & ~3u;
            if (b.write) {
                // Only the lanes of the transfer's size change.
                const uint32_t lanes = b.size == 0 ? 0xFFu : b.size == 1 ? 0xFFFFu : ~0u;
                const uint32_t mask = lanes << (8 * (b.address & (b.size == 1 ? 2 : 3)));
                uint32_t& w = memory[a];
                w = (w & ~mask) | (c.B_D & mask);
            } else {
                auto it = memory.find(a);
                c.B_D = it == memory.end() ? 0xD0000000u | (a & 0xFFFFFF) : it->second;
            }
            b.data = c.B_D;
            beats.push_back(b);
            pending.valid = false;
        }
        if (!pending.valid && c.B_TRAN >= 2 && c.D_SEL != 0) {
            pending.valid = true;
            pending.beat = {c.B_A, c.B_SIZE, c.B_WRITE, 0, c.D_SEL, c.B_TRAN, c.B_BS};
            if (c.B_TRAN == 2) {
                burst_index = 0;
                burst_count = static_cast<int>(c.B_BS) + 1;
            } else {
                ++burst_index;
            }
            waits_left = waits_for ? waits_for(pending.beat, burst_index, burst_count) : waits_per_beat;
        }
    }
};

// The offsets of the words in which two records differ, "" for none.
inline std::string differing_words(const Core_signals& a, const Core_signals& b)
{
    const auto* x = reinterpret_cast<const uint32_t*>(&a);
    const auto* y = reinterpret_cast<const uint32_t*>(&b);
    std::string s;
    for (std::size_t i = 0; i < sizeof(Core_signals) / 4; ++i)
        if (x[i] != y[i])
            s += std::to_string(i) + " ";
    return s;
}

}  // namespace core_test
