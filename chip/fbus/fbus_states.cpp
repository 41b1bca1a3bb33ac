// Registration and reset of the ZE Rav group.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "chip/chip.h"
#include "chip/fbus/fbus.h"
#include "chip/fbus/fbus_internal.h"

namespace {

// Creates the group's registers, queue and delay lines under names built from the unit's prefix,
// sets their start values, and puts the delay lines right after a saved state is loaded.
// Registration has to come first, since it makes objects that the other functions use. Reset and
// restore both walk one cached array of core-side lines, which registration empties so that it is
// filled again from the lines made afterwards.
constexpr STATE_TYPE fbus_kind_R = REGISTER;
constexpr STATE_TYPE fbus_kind_S = SIGNAL;

}  // namespace

Delay* const* fbus_detail::held_lines(Fbi_unit& u)
{
    Delay** held = u.fbus.held;
    // The lines are made after the group is registered: taken at first use.
    if (held[0])
        return held;
    Delay* const lines[] = {
        u.fboxclk_csr_write_done.get(),
        u.fboxclk_rx_rdy_avail.get(),
        u.fboxclk_inc_rx_ready_count.get(),
        u.fboxclk_tx_rdy_avail.get(),
        u.fboxclk_sendq_full.get(),
        u.fboxclk_cint.get(),
        u.fboxclk_update_xmit_outptr.get(),
        u.fboxclk_clear_tfifo_valid.get(),
        u.fboxclk_clear_rec_req_valid.get(),
        u.fboxclk_rec_ctl_we.get(),
        u.fboxclk_inc_collection_count.get(),
        u.fboxclk_fast_rdy_bits.get(),
        u.fboxclk_mode_master.get(),
        u.fboxclk_flowctl_mask_valid.get(),
        u.fboxclk_valid_rdybits.get(),
        u.fboxclk_sample_collection_count.get(),
        u.fboxclk_push_getq.get(),
    };
    // The list and the array must have equal length, or the copy would overrun the array or leave
    // null pointers in it.
    static_assert(sizeof lines / sizeof lines[0] == sizeof u.fbus.held / sizeof u.fbus.held[0]);
    std::copy(std::begin(lines), std::end(lines), held);
    return held;
}

int register_fbus_states(Fbi_unit& u)
{
    Fbi_fbus& f = u.fbus;
    f.prefix = u.prefix + "fbus.";
    f.group = u.prefix + "fbus";
    f.unit = &u;
    std::fill(std::begin(f.held), std::end(f.held), nullptr);  // lines made anew after this
    f.sendq.reset(new Fifo((f.prefix + "sendq").c_str(), 32, 8));
// The kind letter is pasted onto fbus_kind_, so R in the table gives a REGISTER state and S a
// SIGNAL one. Each State receives the address of the field itself.
#define REG_WORD(n, k, w) f.states.emplace_back(new State((f.prefix + #n).c_str(), fbus_kind_##k, w, &f.n));
#define REG_DATA(n, w) f.n.init((f.prefix + #n).c_str(), w, 0, nullptr);
    FBUS_WORDS(REG_WORD, REG_DATA)
#undef REG_WORD
#undef REG_DATA
#define REG_LINE(n)                                                                                          \
    f.n.reset(new Delay((f.prefix + #n).c_str(), 1, 1, Delay::CLK_FBUS, Delay::MODE_UNCHECKED));
    FBUS_LINES(REG_LINE)
#undef REG_LINE
    f.scratch.init(nullptr, 64, 0, nullptr);
    return 1;
}

// The core-side lines must exist by now, since every held pointer is used here.
void reset_fbus_states(Chip& chip)
{
    Fbi_fbus& f = chip.fbi.fbus;
    f.xmit_wait_count = 0;
    f.mux_prepin_portctl_l = 15;
    f.p0_prepin_rdyctl_l = f.p1_prepin_rdyctl_l = f.mux_prepin_rdyctl_l = 31;
    f.next_rdy_pin_ctl_l = 31;
    f.rec_sm_prev_port = f.rec_sm_prev_port_p1 = 63;
    f.next_rdy_pc = f.rdy_synch_count = 0;
    // 0x300 has bit 9 set, so mode64 is true right after reset.
    f.rdybus_template_ctl = 0x300;
    f.fp1_wait_count_csr = f.fp2_wait_count_csr = 6;
    // Nothing pulls the active-low MAC interrupt down until a device does.
    chip.lines.cint_l = 1;
    // The held core-side lines start idle again.
    for (Delay* d : std::span(fbus_detail::held_lines(chip.fbi), 17))
        d->set_default(0, Delay::DEFAULT_HELD);
    f.sendq_lost = 0;
    f.settled = false;
    f.idle_cycles_in_a_row = 0;
}

void fbus_after_restore(Chip& chip)
{
    // The saved ring holds the level: the newest stage driven.
    for (Delay* d : std::span(fbus_detail::held_lines(chip.fbi), 17)) {
        d->wake_up();
        // A mark at write_pos means that stage was already driven; otherwise the newest is the one
        // before it. Adding stage_count first keeps the index from going negative: position 0 of 3
        // steps back to stage 2.
        const int32_t last = d->marks & (1u << d->write_pos)
                                 ? d->write_pos
                                 : (d->write_pos + d->stage_count - 1) % d->stage_count;
        d->set_default(d->stages[last], Delay::DEFAULT_HELD);
    }
    // As in reset, the idle count starts over.
    chip.fbi.fbus.settled = false;
    chip.fbi.fbus.idle_cycles_in_a_row = 0;
}
