// A bench for the SB read buffer's core side alone: the issue box's
// strobes and the execute stage's address presented in the low half, a
// data side that takes what is presented when it enters its idle state and
// stays in its stall state while the buffer stalls it, and the core clock's
// edges and evaluations in their order (latch, rise, high, latch, fall,
// low). The bus side's end of a fill is the bus latch sb_rclkA_last,
// standing one bus cycle: one core cycle, or two with the core clock at
// twice the bus clock.
#pragma once

#include <cstdint>
#include <deque>
#include <set>

#include "core/core_model.h"
#include "core/dside.h"

namespace core_test {

struct Sb_rig {
    enum Kind { LOAD_ENT, INV_ENT, INV_ALL, LOAD };
    struct Op {
        Kind kind;
        uint32_t bn = 0, dl = 0, addr = 0;
    };

    Core_model m;
    Core_signals& c = m.c;
    std::deque<Op> ops;               // presented in turn, each until the box takes it
    std::set<int> fill_ends;          // core cycles whose rising edge ends a fill
    std::set<int> fill_errors;        // ... with a bus error
    int core_per_bus = 1;             // 2: the core clock at twice the bus clock
    uint32_t pa_offset = 0x10000000;  // what the translation adds
    int cycle = 0;
    int taken = 0;  // operations the box has taken

    Sb_rig()
    {
        m.cycles_out_of_reset = 100;
        sbox_reset(m);
        c.set_didle_state = c.didle_state = 1;
        c.d_mmu_ok = 1;
        low();
    }

    uint32_t req(uint32_t k) const { return pick(k, c.sb_req0, c.sb_req1, c.sb_req2, c.sb_req3); }
    uint32_t done(uint32_t k) const { return pick(k, c.sb_done0, c.sb_done1, c.sb_done2, c.sb_done3); }
    uint32_t abort(uint32_t k) const { return pick(k, c.sb_abort0, c.sb_abort1, c.sb_abort2, c.sb_abort3); }
    uint32_t tag(uint32_t k) const { return pick(k, c.sb_tag0, c.sb_tag1, c.sb_tag2, c.sb_tag3); }
    uint32_t msk(uint32_t k) const
    {
        return pick(k, c.sb_cmp_msk0, c.sb_cmp_msk1, c.sb_cmp_msk2, c.sb_cmp_msk3);
    }
    uint32_t pa(uint32_t k) const { return pick(k, c.sb_pa0, c.sb_pa1, c.sb_pa2, c.sb_pa3); }
    uint32_t inv(uint32_t k) const
    {
        return pick(k, c.sb_inv_ent_0, c.sb_inv_ent_1, c.sb_inv_ent_2, c.sb_inv_ent_3);
    }
    uint32_t hit(uint32_t k) const { return pick(k, c.sb_hit_0, c.sb_hit_1, c.sb_hit_2, c.sb_hit_3); }

    // The rising edge, the high half and the falling edge; the low half
    // presents the next operation.
    void rise()
    {
        ++cycle;
        c.cycle = static_cast<uint32_t>(cycle);
        c.phiA = 1;
        sbox_latch(m);
        const bool took = c.phiA_sb_didle && !ops.empty();
        // The data side's state latches and the access's address.
        c.didle_state = c.set_didle_state;
        c.sb_stall_state = !c.set_didle_state;
        if (took)
            c.d_hold = ops.front().addr;
        // The bus side's end of fill, a bus-clock latch: it stands a bus
        // cycle, from a rising edge the core shares with the bus.
        // Its error flag stands until the next burst starts.
        if (fill_ends.count(cycle)) {
            c.sb_rclkA_last = 1;
            c.sb_abort_flg = fill_errors.count(cycle) ? 1 : 0;
        } else if (core_per_bus == 1 || !fill_ends.count(cycle - 1)) {
            c.sb_rclkA_last = 0;
        }
        sbox_rise(m);
        sbox_eval(m);
        if (took) {
            ops.pop_front();
            ++taken;
        }
        sbox_eval(m);  // the high half
    }
    void fall()
    {
        c.phiA = 0;
        sbox_latch(m);
        sbox_fall(m);
        sbox_eval(m);
    }
    void low()
    {
        // The data side goes idle at the next edge unless the buffer stalls
        // it; the translation of the access it holds.
        c.set_didle_state = !c.sb_stall;
        c.d_pa = c.d_hold + pa_offset;
        c.i_qual_buf_ld_do_mcr = c.i_sb_load = c.i_sb_inv_ent = c.i_sb_inv_all = 0;
        c.e_ls_read = c.raw_ls_req = 0;
        c.i_sb_bn = c.i_sb_dl = 0;
        if (!ops.empty()) {
            const Op& o = ops.front();
            c.e_new_ls_addr = o.addr;
            c.i_sb_bn = o.bn;
            c.i_sb_dl = o.dl;
            if (o.kind == LOAD) {
                c.e_ls_read = c.raw_ls_req = 1;
            } else {
                c.i_qual_buf_ld_do_mcr = 1;
                c.i_sb_load = o.kind == LOAD_ENT;
                c.i_sb_inv_ent = o.kind == INV_ENT;
                c.i_sb_inv_all = o.kind == INV_ALL;
            }
        }
        sbox_eval(m);
        sbox_low(m);
    }
    void step()
    {
        rise();
        fall();
        low();
    }
    // Ends the fill at the head of the queue at the next rising edge and
    // steps until the entry has it (two edges more).
    void end_fill(bool error = false)
    {
        fill_ends.insert(cycle + 1);
        if (error)
            fill_errors.insert(cycle + 1);
        for (int i = 0; i < 3; ++i)
            step();
    }
    // Steps until every presented operation is taken and nothing stalls.
    void settle(int limit = 50)
    {
        for (int i = 0; i < limit && (!ops.empty() || c.sb_stall || !c.set_didle_state); ++i)
            step();
        step();
    }

private:
    static uint32_t pick(uint32_t k, uint32_t a, uint32_t b, uint32_t d, uint32_t e)
    {
        const uint32_t v[4] = {a, b, d, e};
        return v[k & 3];
    }
};

}  // namespace core_test
