// Registration and reset of the ZE Rav group.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "chip/fbi/fbus.h"
#include "chip/fbi/fbus_internal.h"

namespace {

// Creates the unit's registers, signals, data words, delay lines and send queue under one name
// prefix, and gives them their starting values. The wires must be connected before a reset, which
// writes through them.
constexpr STATE_TYPE fbus_kind_R = REGISTER;
constexpr STATE_TYPE fbus_kind_S = SIGNAL;

}  // namespace

int register_fbus_states(Fbi_fbus& f, const std::string& fbi_prefix)
{
    f.prefix = fbi_prefix + "fbus.";
    f.group = fbi_prefix + "fbus";
    f.sendq.reset(new Fifo((f.prefix + "sendq").c_str(), 32, 8));
// The kind letter is pasted onto fbus_kind_, so R makes a REGISTER and S a SIGNAL.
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

void connect_fbus(Fbi_fbus& f, const Fbus_wires& wires)
{
    f.wires = wires;
}

void reset_fbus_states(Fbi_fbus& f)
{
    f.xmit_wait_count = 0;
    f.mux_prepin_portctl_l = 15;
    // With all five bits high, full_state_update sets rdy_nop_drive_p0.
    f.p0_prepin_rdyctl_l = f.p1_prepin_rdyctl_l = f.mux_prepin_rdyctl_l = 31;
    f.next_rdy_pin_ctl_l = 31;
    f.rec_sm_prev_port = f.rec_sm_prev_port_p1 = 63;
    f.next_rdy_pc = f.rdy_synch_count = 0;
    // Sets bits 8 (ready-bus master) and 9 (64-bit mode); the step after a reset cycle rewrites
    // bit 8 from the token input.
    f.rdybus_template_ctl = 0x300;
    f.fp1_wait_count_csr = f.fp2_wait_count_csr = 6;
    // Nothing pulls the active-low MAC interrupt down until a device does.
    *f.wires.cint_l = 1;
    // The held core-side lines start idle again.
    for (Delay* d : std::span(fbus_detail::held_lines(f), FH_COUNT))
        d->set_default(0, Delay::DEFAULT_HELD);
    f.sendq_lost = 0;
    f.settled = false;
    f.idle_cycles_in_a_row = 0;
}

void fbus_after_restore(Fbi_fbus& f)
{
    // The saved ring holds the level: the newest stage driven.
    for (Delay* d : std::span(fbus_detail::held_lines(f), FH_COUNT)) {
        d->wake_up();
        // If write_pos is unmarked, the stage before it is newest; adding stage_count avoids a
        // negative index, so position 0 of 3 gives 2.
        const int32_t last = d->marks & (1u << d->write_pos)
                                 ? d->write_pos
                                 : (d->write_pos + d->stage_count - 1) % d->stage_count;
        d->set_default(d->stages[last], Delay::DEFAULT_HELD);
    }
    // The recorded phases predate the restore, so skipping must wait for settle to see matching
    // full cycles again.
    f.settled = false;
    f.idle_cycles_in_a_row = 0;
}
