// The targets: the eight-state machine that claims transactions in a
// device's window, answers them from sparse memories and misbehaves on
// request per phase, per transaction sequence or per address.
#include <algorithm>

#include "chip/pcit/pcit_bus.h"

namespace {

constexpr Pcit_module MOD = PCIT_MOD_SLAVE;

// An entry packs the phase in bits 24-31 and the slip in bits 16-23: 0x03050000 asks for 5 slips
// in phase 3.
uint32_t slip_field(uint32_t entry)
{
    return (entry >> 16) & 0xFF;
}

// The behaviour-table entry of a phase, 0 when there is none.
uint32_t behavior_of(const Pcit_device& d, int phase)
{
    for (int i = 0; i < d.cfg.behavior_count && i < PCIT_BEHAVIORS; ++i)
        if (static_cast<int>(d.cfg.behavior[i] >> 24) == phase)
            return d.cfg.behavior[i];
    return 0;
}

// TRDY slip of a phase: the all-phases entry's when it has one.
int32_t slip_of(const Pcit_device& d, int phase)
{
    const uint32_t all = slip_field(behavior_of(d, 0));
    return static_cast<int32_t>(all ? all : slip_field(behavior_of(d, phase & 0xFF)));
}

bool wide(const Pcit_bus& b)
{
    return b.pins.ACK64 == 0;
}

bool in_window(uint32_t v, uint32_t lo, uint32_t hi)
{
    return v >= lo && v <= hi;
}

// Tests the running address, which moves on with each word, so a burst that starts below the
// window is aborted when it reaches it; hence the calls after a data phase as well as at the
// claim. The high word counts for 64-bit addresses alone.
bool in_target_abort_window(const Pcit_device& d)
{
    const Pcit_config& c = d.cfg;
    if (!c.ta_enable || !in_window(d.s.addr_lo, c.ta_bor_lo, c.ta_tor_lo))
        return false;
    return !d.s.addr64 || in_window(d.s.addr_hi, c.ta_bor_hi, c.ta_tor_hi);
}

void enable_target_drives(Pcit_slave& S)
{
    S.en_TRDY = S.en_DEVSEL = S.en_STOP = S.en_ACK64 = 1;
}

void assert_devsel(Pcit_bus& b, Pcit_device& d)
{
    enable_target_drives(d.s);
    b.pins.DEVSEL = 0;
    // A 64-bit transfer needs both a slave configured for it and a master that asked with REQ64#
    // low. From here wide() is true and phases count in twos.
    if (d.cfg.bit64_slave && b.s.REQ64 == 0)
        b.pins.ACK64 = 0;
}

// The target-abort actions. TRDY# goes high whatever was sampled: the abort
// often comes in the clock that has just asserted it, and a target abort
// with TRDY# low would hand the master the abort cycle's data as well.
void target_abort(Pcit_bus& b, Pcit_slave& S)
{
    b.pins.STOP = 0;
    b.pins.DEVSEL = 1;
    b.pins.ACK64 = 1;
    b.pins.TRDY = 1;
    S.state = S_DEASSERT;
}

// Raises the target's lines but leaves their enables on, so they are driven high before they are
// released in a later clock. STOP# is not touched; the callers that had it low raise it first.
void end_transaction(Pcit_bus& b, Pcit_slave& S)
{
    b.pins.TRDY = 1;
    b.pins.DEVSEL = 1;
    b.pins.ACK64 = 1;
    S.en_AD_lo = S.en_AD_hi = 0;
    S.state = S_IDLE;
}

// Tells whether the running entry applies to this phase. An entry for phase 0 applies to each
// phase. Wide transfers count phases 1, 3, 5, so an entry for phase 2 would be passed over; the
// last test makes it fire at 3.
bool seq_fires(const Pcit_bus& b, const Pcit_slave& S)
{
    if (S.seq_count >= PCIT_NO_SEQ || S.seq_kind == 0)
        return false;
    return S.seq_phase == S.phase || S.seq_phase == 0 || (wide(b) && S.seq_phase == S.phase - 1);
}

// Kinds that act on a transaction: target abort, retry, disconnect with
// data; any other kind does nothing.
bool seq_acts(const Pcit_bus& b, const Pcit_slave& S)
{
    return seq_fires(b, S) && S.seq_kind >= 1 && S.seq_kind <= 3;
}

// Runs once per claim; count is the number of transactions an entry lasts. A count of 2 is loaded
// and lowered to 1 at the first claim, lowered to 0 at the second, and found 0 at the third, which
// moves on. With two or more entries the queue is a ring that repeats without end; a lone entry is
// removed once used up.
void advance_sequence(Pcit_device& d)
{
    Pcit_slave& S = d.s;
    if (!d.seq.empty() && S.seq_at < 0) {
        S.seq_at = 0;
        S.seq_kind = d.seq[0].kind;
        S.seq_count = d.seq[0].count;
        S.seq_phase = d.seq[0].phase;
    }
    if (S.seq_count == 0) {
        if (d.seq.size() >= 2) {
            S.seq_at = (S.seq_at + 1) % static_cast<int32_t>(d.seq.size());
            const Pcit_seq_entry& e = d.seq[static_cast<size_t>(S.seq_at)];
            S.seq_kind = e.kind;
            S.seq_count = e.count;
            S.seq_phase = e.phase;
        } else {
            d.seq.clear();
            S.seq_at = -1;
            S.seq_kind = 0;
            S.seq_count = PCIT_NO_SEQ;
            S.seq_phase = PCIT_NO_SEQ;
        }
    }
    --S.seq_count;
}

void fetch(Pcit_bus& b, int sl);
void write_data(Pcit_bus& b, int sl);

// A sequence behaviour during a data phase.
void apply_sequence(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    switch (S.seq_kind) {
    case 1:
        p.DEVSEL = 1;
        p.ACK64 = 1;
        p.STOP = 0;
        p.TRDY = 1;
        S.state = S_DEASSERT;
        break;
    case 2:
        p.STOP = 0;
        p.TRDY = 1;
        S.state = S_DEASSERT;
        break;
    // Hands over one last word, so a read must have its data on AD when TRDY# goes low. A write is
    // stored by disconnect_state once the word has been sampled.
    case 3:
        if (pcit_is_read(S.command)) {
            fetch(b, sl);
            S.en_AD_lo = 1;
            if (wide(b))
                S.en_AD_hi = 1;
        }
        p.STOP = 0;
        p.TRDY = 0;
        S.state = S_DISCONNECT;
        break;
    default: break;
    }
}

// A sequence behaviour when the transaction is claimed.
void apply_sequence_at_claim(Pcit_bus& b, int sl)
{
    Pcit_slave& S = b.dev[sl].s;
    switch (S.seq_kind) {
    // DEVSEL# has just gone low; S_ABORT puts off target_abort until the next clock, so the master
    // sees it asserted before it is withdrawn.
    case 1: S.state = S_ABORT; break;
    case 2:
        b.pins.STOP = 0;
        S.state = S_DISCONNECT;
        break;
    case 3:
        if (pcit_is_read(S.command)) {
            S.data_driven = 0;
            S.state = S_READ;
        } else {
            apply_sequence(b, sl);
        }
        break;
    default: break;
    }
}

// Takes the word from the AD pins the slave drives and the byte enables from the sampled bus, and
// leaves a request that PcitS_Main serves at its end. So PAR follows the data by one clock, as PCI
// requires.
void record_read_parity(Pcit_bus& b, Pcit_device& d)
{
    Pcit_slave& S = d.s;
    const bool w = wide(b);
    S.rd.data_lo = b.pins.AD_lo;
    S.rd.data_hi = b.pins.AD_hi;
    S.rd.cbe_lo = b.s.CBE & 0xF;
    S.rd.cbe_hi = (b.s.CBE >> 4) & 0xF;
    S.rd.inject_lo = (behavior_of(d, S.phase & 0xFF) >> 8) & 1;
    // Bit 8 of a phase's entry asks for injection in the low half. For the high half of a wide
    // transfer it is bit 9 of the same entry or bit 8 of the next phase's: at phase 3 either
    // 0x03000200 or 0x04000100 does it.
    S.rd.inject_hi =
        w ? (((behavior_of(d, (S.phase + 1) & 0xFF) >> 8) | (behavior_of(d, S.phase & 0xFF) >> 9)) & 1) : 0;
    S.rd.bit64 = w;
    S.rd.address = 0;
    S.rd.request = 1;
}

// Puts the next word, or two in a wide transfer, on the pins and moves S.addr_lo past what it
// read. So during a read the address runs one step ahead of the data on the bus, which read_state
// and address_behaviors both allow for.
void fetch(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    const int space = pcit_space_of(S.command, S.addr_lo, S.config_type1);
    if (S.command == 0) {
        p.AD_lo = d.cfg.int_vector & pcit_byte_mask(b.s.CBE & 0xF);
        p.AD_hi = 0;
    } else {
        const uint32_t w = pcit_mem_read(d, space, S.addr_lo);
        if (pcit_print_slave_rw())
            pcit_stdout(pcit_format("SLAVE Read(%X) data=%X\n", {S.addr_lo, w}));
        p.AD_lo = w;
        if (slip_field(behavior_of(d, 0)))
            p.AD_lo &= pcit_byte_mask(p.CBE_lo & 0xF);
    }
    S.addr_lo += 4;
    if (S.command != 10 && p.ACK64 != 1) {
        const uint32_t w = pcit_mem_read(d, space, S.addr_lo);
        if (pcit_print_slave_rw())
            pcit_stdout(pcit_format("SLAVE Read(%X) data=%X\n", {S.addr_lo, w}));
        p.AD_hi = w;
        S.addr_lo += 4;
    }
}

// Merges the enabled bytes into the stored word, since pcit_mem_write replaces all of it. The
// address moves on even if the command has no space, so later words of the burst keep their
// places.
void write_word(Pcit_bus& b, int sl, uint32_t data, uint32_t enables_l)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    const int space = pcit_space_of(S.command, S.addr_lo, S.config_type1);
    if (space >= 0) {
        const uint32_t mask = pcit_byte_mask(enables_l);
        const uint32_t w = (pcit_mem_read(d, space, S.addr_lo) & ~mask) | (data & mask);
        pcit_mem_write(d, space, S.addr_hi, S.addr_lo, w);
        if (pcit_print_slave_rw())
            pcit_stdout(pcit_format("SLAVE Write(%X) data=%X\n", {S.addr_lo, w}));
    }
    S.addr_lo += 4;
}

// Stores the sampled word and, with slave_parity set, leaves a parity record, which PcitS_Main
// checks at its next call because PAR comes a clock after its data. The low half goes first, since
// write_word moves the address on to that of the high half.
void write_data(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    write_word(b, sl, b.s.AD_lo, b.s.CBE & 0xF);
    if (d.cfg.slave_parity) {
        S.wr.data_lo = b.s.AD_lo;
        S.wr.cbe_lo = b.s.CBE & 0xF;
        S.wr.data_hi = b.s.AD_hi;
        S.wr.cbe_hi = (b.s.CBE >> 4) & 0xF;
        S.wr.bit64 = wide(b);
        S.wr.address = 0;
        S.wr.request = 1;
    }
    if (S.command != 11 && b.pins.ACK64 != 1)
        write_word(b, sl, b.s.AD_hi, (b.s.CBE >> 4) & 0xF);
}

// Claims the transaction the idle slave decoded (command and address set).
void claim(Pcit_bus& b, int sl, uint32_t cmd)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    S.command = cmd;
    advance_sequence(d);
    S.phase = 1;
    S.claimed_fast = 0;
    S.waited = 0;
    // LOCK# high in the address phase marks the target as held, and PcitS_Main clears the mark
    // when LOCK# and FRAME# are both high. If the mark is still set and LOCK# is low in a later
    // address phase, the lock belongs to someone else, and the access gets a retry: DEVSEL# and
    // STOP# low with TRDY# high.
    if (b.s.LOCK == 1) {
        S.locked_by_other = 1;
    } else if (S.locked_by_other) {
        // Locked by another master: retry.
        S.en_DEVSEL = S.en_STOP = 1;
        p.DEVSEL = 0;
        p.STOP = 0;
        p.TRDY = 1;
        S.state = S_DEASSERT;
        return;
    }
    if (d.cfg.slave_mode) {
        enable_target_drives(S);
        p.DEVSEL = 0;
        S.slip = 0;
    } else {
        S.slip = slip_of(d, 1);
        int32_t delay = static_cast<int32_t>(d.cfg.devsel_delay);
        // AD needs a clock between the master's address and the slave's data, so reads go through
        // S_WAIT even with a delay of 0.
        if (pcit_is_read(cmd) && delay < 1)
            delay = 1;
        if (delay == 0) {
            assert_devsel(b, d);
            // Tells address_behaviors that DEVSEL# has not been seen low yet, so it must not abort
            // in this very clock.
            S.claimed_fast = 1;
            if (seq_acts(b, S) && S.slip <= 0) {
                apply_sequence_at_claim(b, sl);
                return;
            }
        } else {
            // One clock is spent by going to S_WAIT at all. A delay of 3 stores 2: wait_state
            // counts down twice and asserts DEVSEL# on its third call.
            S.devsel_delay = delay - 1;
            S.state = S_WAIT;
            return;
        }
    }
    if (in_target_abort_window(d)) {
        pcit_info_v(b, MOD, __LINE__, "Access to Device target abort window  T#", sl,
                    "Aborting transaction...");
        S.state = S_ABORT;
        return;
    }
    if (pcit_is_write(cmd)) {
        if (d.cfg.slave_mode || S.slip <= 0)
            p.TRDY = 0;
        S.state = S_WRITE;
    } else {
        S.data_driven = 0;
        S.state = S_READ;
    }
}

void read_state(Pcit_bus& b, int sl);

void idle_state(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    const Pcit_sample& s = b.s;
    // The second address phase of a dual address cycle has no new falling edge of FRAME#, so
    // dac_pending takes the place of that test.
    if (!S.dac_pending) {
        if (!b.double_step)
            S.en_TRDY = S.en_DEVSEL = S.en_STOP = S.en_ACK64 = 0;
        if (!(s.FRAME == 0 && s.prev_FRAME == 1))
            return;
    }
    uint32_t cmd = s.CBE & 0xF;
    // Device 0 alone records address parity, so an address phase is checked once for the bus and
    // not by each target.
    if (sl == 0 && d.cfg.slave_parity) {
        const bool dac64 = cmd == 13 && s.REQ64 == 0;
        S.wr = Pcit_parity{
            dac64 ? s.AD_hi : 0u, s.AD_lo, dac64 ? (s.CBE >> 4) & 0xF : 0u, s.CBE & 0xF, 0, 0, 1, 1, dac64};
    }
    if (cmd == 1) {
        if (sl == 0)
            S.state = S_SPECIAL;
        return;
    }
    if (cmd == 4 || cmd == 5 || cmd == 8 || cmd == 9) {
        pcit_info_v(b, MOD, __LINE__, "PcitS_IdleSH: Unsupported Transaction T#", sl, "Ignoring...");
        S.dac_pending = 0;
        return;
    }
    // A reserved burst order from a master outside the transactor.
    if (pcit_is_memory(cmd) && !S.dac_pending && b.bus_owner == 0 && (s.AD_lo & 3) != 0) {
        S.command = cmd;
        S.state = S_ABORT;
        return;
    }
    if (cmd == 10 || cmd == 11) {
        if (sl != 0)
            return;
        S.phase = 1;
        S.addr_hi = 0;
        S.addr_lo = s.AD_lo;
        S.addr64 = 0;
        pcit_info(b, MOD, __LINE__, "Config Transaction", "Parameters Follow...");
        pcit_info_v(b, MOD, __LINE__, "    ... Bus Number", (s.AD_lo >> 16) & 0xFF, "");
        pcit_info_v(b, MOD, __LINE__, "    ... Dev Number", (s.AD_lo >> 11) & 0x1F, "");
        pcit_info_v(b, MOD, __LINE__, "    ... Fnc Number", (s.AD_lo >> 8) & 0x7, "");
        pcit_info_v(b, MOD, __LINE__, "    ... Reg Number", (s.AD_lo >> 2) & 0x3F, "");
        if (s.AD_lo & 1) {
            if (!b.type1_enable) {
                pcit_info(b, MOD, __LINE__, "Type 1 Config disabled: Command not accepted by slave ", "");
                return;
            }
            S.addr_lo &= ~3u;
            S.config_type1 = 1;
            if (((S.addr_lo >> 16) & 0xFF) == 0) {
                pcit_error(b, MOD, __LINE__,
                           "Type 1 Config: Addressed to bus 0. Should use Type 0 config instead. ", "");
                return;
            }
        } else {
            S.config_type1 = 0;
            int selected = 0;
            // Clamped to 0..31 so that the shift below stays within the word. Exactly one bit of
            // the range must be set: with 11 to 13, AD bit 12 alone selects a device, while bits
            // 11 and 12 together are an error.
            const int lo = std::max(0, d.cfg.idsel_lo);
            const int hi = std::min(31, d.cfg.idsel_hi);
            for (int bit = lo; bit <= hi; ++bit)
                if (s.AD_lo & (1u << bit))
                    ++selected;
            if (selected > 1) {
                pcit_error(b, MOD, __LINE__, "Type 0 Config:  Multiple devices  selected within (AD<31:11>) ",
                           "");
                return;
            }
            if (selected == 0) {
                pcit_info(b, MOD, __LINE__, "Type 0 Config:  No devices selected  (AD<31:11>)", "");
                return;
            }
        }
        claim(b, sl, cmd);
        return;
    }
    const Pcit_config& c = d.cfg;
    if (S.dac_pending) {
        // Second address phase: the high word on AD low, the real command.
        S.dac_pending = 0;
        if (sl == 0)
            return;
        // A comparison made in the first phase is used if there was one; otherwise the high word
        // is compared now, and DEVSEL# must still be high, meaning that no other target has
        // claimed.
        const bool high_ok =
            S.dac_high_checked ? S.dac_high_match : (in_window(s.AD_lo, c.bor_hi, c.tor_hi) && s.DEVSEL == 1);
        if (!S.dac_low_match || !high_ok)
            return;
        S.addr_hi = s.AD_lo;
        S.addr_lo = S.dac_addr_lo;
        S.addr64 = 1;
        S.config_type1 = 0;
        claim(b, sl, cmd);
        return;
    }
    if (cmd == 13) {
        S.dac_low_match = in_window(s.AD_lo, c.bor_lo, c.tor_lo);
        S.dac_addr_lo = s.AD_lo;
        S.dac_pending = 1;
        S.dac_high_checked = 0;
        if (sl == 0)
            return;
        // With REQ64# low the master shows the high address on the upper half of AD in the first
        // phase already, so it can be checked a clock early.
        if (c.bit64_slave && s.REQ64 == 0) {
            S.dac_high_checked = 1;
            S.dac_high_match = in_window(s.AD_hi, c.bor_hi, c.tor_hi);
        }
        return;
    }
    if (cmd == 0) {
        if (sl != 0)
            return;
        if (b.filter_enable && (s.AD_lo & ~0x3Fu) == b.filter_value)
            return;
    } else {
        if (sl == 0)
            return;
        // A single address phase carries 32 bits, so a window with high words other than 0 can be
        // reached by a dual address cycle alone.
        if (!in_window(s.AD_lo, c.bor_lo, c.tor_lo) || c.bor_hi != 0 || c.tor_hi != 0)
            return;
    }
    S.addr_hi = 0;
    S.addr_lo = s.AD_lo;
    S.addr64 = 0;
    S.config_type1 = 0;
    claim(b, sl, cmd);
}

void wait_state(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    if (d.cfg.slave_mode) {
        enable_target_drives(S);
        b.pins.DEVSEL = 0;
    } else {
        if (S.devsel_delay > 0) {
            --S.devsel_delay;
            return;
        }
        assert_devsel(b, d);
        if (seq_acts(b, S) && S.slip <= 0) {
            apply_sequence_at_claim(b, sl);
            return;
        }
        if (S.slip > 0) {
            S.waited = 1;
            // A slip of 2 costs one more call: the first lowers it to 1 and returns, the second
            // lowers it to 0 and falls through, and TRDY# may go low in that clock.
            if (--S.slip > 0)
                return;
        }
        if (pcit_is_write(S.command) && seq_acts(b, S)) {
            apply_sequence(b, sl);
            return;
        }
    }
    if (in_target_abort_window(d)) {
        pcit_info_v(b, MOD, __LINE__, "Access to Device target abort window  T#", sl,
                    "Aborting transaction...");
        S.state = S_ABORT;
        return;
    }
    if (pcit_is_read(S.command)) {
        S.state = S_READ;
        S.data_driven = 0;
        read_state(b, sl);
        return;
    }
    if (d.cfg.slave_mode || S.slip < 1)
        b.pins.TRDY = 0;
    S.state = S_WRITE;
}

void write_state(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    if (b.s.IRDY == 0 && b.s.TRDY == 0) {
        pcit_info_v2(b, MOD, __LINE__, "PcitS_WriteSH: Current P# {CBE}", S.phase, b.s.CBE, "");
        write_data(b, sl);
        if (b.s.FRAME == 1) {
            end_transaction(b, S);
            return;
        }
        S.phase += wide(b) ? 2 : 1;
        if (in_target_abort_window(d)) {
            pcit_info_v(b, MOD, __LINE__, "Access to Device target abort window  T#", sl,
                        "Aborting transaction...");
            target_abort(b, S);
            return;
        }
        if (!d.cfg.slave_mode) {
            // Looks up the slip of the phase that comes next. With 2, TRDY# goes high here, stays
            // high on the next call as the slip falls to 1, and goes low on the one after.
            S.slip = slip_of(d, S.phase);
            if (S.slip > 0) {
                p.TRDY = 1;
                return;
            }
        }
    } else if (!d.cfg.slave_mode && S.slip > 0) {
        S.waited = 1;
        if (--S.slip > 0) {
            p.TRDY = 1;
            return;
        }
    }
    if (!d.cfg.slave_mode && seq_acts(b, S)) {
        apply_sequence(b, sl);
        return;
    }
    p.TRDY = 0;
}

// data_driven tells whether a word is already on AD. If it is, this call first settles that word,
// taken or not, and goes on to the next phase once it was taken; if not, it starts at the slips
// below.
void read_state(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    if (S.data_driven) {
        if (b.s.IRDY == 1 || b.s.TRDY == 1) {
            // Not taken yet: the same data again.
            S.addr_lo -= wide(b) ? 8 : 4;
            fetch(b, sl);
            if (d.cfg.slave_parity) {
                S.rd.data_lo = p.AD_lo;
                S.rd.data_hi = p.AD_hi;
            }
            enable_target_drives(S);
            return;
        }
        if (d.cfg.slave_parity)
            record_read_parity(b, d);
        if (b.s.FRAME == 1) {
            end_transaction(b, S);
            return;
        }
        S.phase += wide(b) ? 2 : 1;
        S.data_driven = 0;
        if (in_target_abort_window(d)) {
            pcit_info_v(b, MOD, __LINE__, "Access to Device target abort window  T#", sl,
                        "Aborting transaction...");
            target_abort(b, S);
            return;
        }
        if (!d.cfg.slave_mode) {
            S.slip = slip_of(d, S.phase);
            if (S.slip >= 1) {
                p.TRDY = 1;
                enable_target_drives(S);
                return;
            }
        }
    }
    if (!d.cfg.slave_mode) {
        if (S.slip > 0) {
            S.waited = 1;
            --S.slip;
        }
        if (seq_acts(b, S)) {
            if (S.slip < 1)
                apply_sequence(b, sl);
            else
                S.state = S_WAIT;
            return;
        }
        if (S.slip > 0) {
            p.TRDY = 1;
            return;
        }
    }
    pcit_info_v2(b, MOD, __LINE__, "PcitS_ReadSH: Current P# {CBE}", S.phase, b.s.CBE, "");
    p.TRDY = 0;
    fetch(b, sl);
    S.data_driven = 1;
    S.en_AD_lo = 1;
    if (wide(b))
        S.en_AD_hi = 1;
    enable_target_drives(S);
}

// TRDY# sampled low means that a last word is on offer with STOP#. It moves when IRDY# is low.
// After it TRDY# goes high, so nothing more is transferred, and STOP# stays low until the master
// raises FRAME#.
void disconnect_state(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    if (b.s.TRDY == 0) {
        if (pcit_is_read(S.command) && d.cfg.slave_parity)
            record_read_parity(b, d);
        if (b.s.IRDY == 1)
            return;
        if (pcit_is_write(S.command))
            write_data(b, sl);
    }
    if (b.s.FRAME == 1) {
        b.pins.STOP = 1;
        end_transaction(b, S);
    } else {
        b.pins.TRDY = 1;
    }
}

// Address behaviours: counters follow the address of the transaction.
void address_behaviors(Pcit_bus& b, int sl)
{
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    Pcit_pins& p = b.pins;
    const bool claimed_now = S.prev_state == S_IDLE && S.state != S_IDLE;
    // A new address, or a claim of the same address again, starts a new generation of counters:
    // S.absb[0] belongs to the current address, [1] to the one before and [2] to the one before
    // that.
    if (claimed_now || (S.state != S_IDLE && (S.addr_hi != S.last_hi || S.addr_lo != S.last_lo))) {
        std::copy(std::begin(S.absb[1]), std::end(S.absb[1]), std::begin(S.absb[2]));
        std::copy(std::begin(S.absb[0]), std::end(S.absb[0]), std::begin(S.absb[1]));
        std::fill(std::begin(S.absb[0]), std::end(S.absb[0]), 0);
        S.last_hi = S.addr_hi;
        S.last_lo = S.addr_lo;
        for (auto it = d.addr_behaviors.begin(); it != d.addr_behaviors.end(); ++it) {
            if (it->addr_hi != S.addr_hi || (it->addr_lo & ~3u) != (S.addr_lo & ~3u))
                continue;
            const int k = it->kind;
            // These kinds spend one count per visit to the address, so a count of 3 acts on three
            // visits. The others spend it all at once: a TRDY slip of 3 becomes three waits on a
            // single visit.
            if (k == 1 || k == 2 || k == 3 || k == 8 || k == 9) {
                S.absb[0][k] += 1;
                --it->count;
            } else {
                S.absb[0][k] += it->count;
                it->count = 0;
            }
            pcit_message(
                2, MOD, __LINE__,
                pcit_format("PCIT Bus %d Slave %d   Found %d copies of %s for Addr 0X "
                            "%08X-%08X \n",
                            {b.number, sl, S.absb[0][k], PcitS_BehaviorName(k), S.addr_hi, S.addr_lo}));
            // Erasing makes the iterator invalid, so the loop must end here; the break also limits
            // an address to one entry per visit.
            if (it->count <= 0)
                d.addr_behaviors.erase(it);
            break;
        }
        // 0 has to mean a wait about to expire below, so the lack of a slip is stored as -1.
        if (S.absb[0][ABSB_TrdySlip] == 0)
            S.absb[0][ABSB_TrdySlip] = -1;
    }
    if (claimed_now && S.absb[0][ABSB_MasterAbor] > 0) {
        // Dropped: the master sees no target.
        S.state = S_IDLE;
        S.dac_pending = 0;
        S.absb[0][ABSB_MasterAbor] = 0;
        p.DEVSEL = 1;
        p.TRDY = 1;
        p.ACK64 = 1;
        S.en_TRDY = S.en_DEVSEL = S.en_STOP = S.en_ACK64 = 0;
        return;
    }
    if (S.state == S_IDLE)
        return;
    const bool read = pcit_is_read(S.command);
    // A read's address is already one step ahead of the word on AD, as fetch moves it on, so the
    // counters for that word are those of the generation before. A write's address is moved when
    // the word is taken, so it uses the current ones.
    int32_t* now = read ? S.absb[1] : S.absb[0];
    int32_t& wait = now[ABSB_TrdySlip];
    // A slip of 2 keeps TRDY# high for two calls, at 1 and 0, and lets it go low at -1; after that
    // the test fails and the pin is left to the state machine.
    if (wait >= 0) {
        --wait;
        if (wait >= 0) {
            p.TRDY = 1;
            S.waited = 1;
            pcit_message(
                2, MOD, __LINE__,
                pcit_format(read ? "PCIT Bus %d Slave %d %s %s==>%s DPh %d Doing read Trdy "
                                   "wait %d \n"
                                 : "PCIT Bus %d Slave %d %s %s==>%s DPh %d Doing write "
                                   "Trdy wait %d \n",
                            {b.number, sl, Pcit_CommandName(S.command), PcitS_StateName(S.prev_state),
                             PcitS_StateName(S.state), S.phase, wait + 1}));
        } else {
            p.TRDY = 0;
        }
    }
    // Stop behaviours act in the clock that would hand over data, so they come after any waits. At
    // most one is used per call, with target abort first.
    if (p.TRDY == 0) {
        if (now[ABSB_TargetAbort] > 0) {
            // After a fast claim DEVSEL# goes low in this same call. TRDY# is held back once more;
            // wait = 0 makes the next call lower it, and waited then sends that call to the abort.
            if (S.phase == 1 && S.claimed_fast && !S.waited) {
                p.TRDY = 1;
                wait = 0;
                S.waited = 1;
            } else {
                now[ABSB_TargetAbort] = 0;
                target_abort(b, S);
            }
        } else if (now[ABSB_DisconWithData] > 0) {
            now[ABSB_DisconWithData] = 0;
            p.STOP = 0;
            S.en_STOP = 1;
            S.state = S_DISCONNECT;
        } else if (now[ABSB_DisconNoData] > 0) {
            now[ABSB_DisconNoData] = 0;
            p.STOP = 0;
            p.TRDY = 1;
            S.en_STOP = 1;
            S.state = S_DEASSERT;
        }
    }
    // Parity is driven a clock after its data, when the address has moved on once more, hence the
    // oldest generation. PcitS_Main drives S.rd after this function returns.
    if (read && S.absb[2][ABSB_CreatePerr] > 0) {
        S.rd.request = 1;
        S.rd.inject_lo = 1;
        S.absb[2][ABSB_CreatePerr] = 0;
    }
    // S.wr is checked at the next PcitS_Main; the address flag set here keeps that call from
    // enabling PERR#.
    if (S.absb[0][ABSB_ReportSerr] > 0) {
        S.wr.request = 1;
        S.wr.inject_lo = 1;
        S.wr.address = 1;
        S.absb[0][ABSB_ReportSerr] = 0;
    }
    if (!read && S.absb[0][ABSB_ReportPerr] > 0) {
        S.wr.request = 1;
        S.wr.inject_lo = 1;
        S.absb[0][ABSB_ReportPerr] = 0;
    }
}

void dump(const Pcit_bus& b, int sl, const char* title)
{
    const Pcit_device& d = b.dev[sl];
    const Pcit_slave& S = d.s;
    pcit_print_bus(b, title);
    const int space = pcit_space_of(S.command, S.addr_lo, S.config_type1);
    std::string t =
        pcit_format("   SLAVE:   %d  %s %s==>%s DPh %d Ad 0X %08X-%08X data %08X \n",
                    {sl, Pcit_CommandName(S.command), PcitS_StateName(S.prev_state), PcitS_StateName(S.state),
                     S.phase, S.addr_hi, S.addr_lo, pcit_mem_read(d, space, S.addr_lo)});
    if (b.slave_debug >= 2) {
        auto f = [](bool on, const char* up, const char* down) { return on ? up : down; };
        t += pcit_format("            DevSelDly %d SlipCnt %d  %s %s %s %s %s %s \n",
                         {S.devsel_delay, S.slip, f(S.dac_pending, "DAC2", "dac2"),
                          f(S.config_type1, "CFG1", "cfg1"), f(S.addr64, "AD64", "ad64"),
                          f(S.locked_by_other, "LOCKED", "locked"), f(S.data_driven, "DRIVEN", "driven"),
                          f(d.cfg.slave_mode, "SMODE", "smode")});
        t += pcit_format("   ENABLES: %s %s   %s %s %s   %s %s   %s %s %s \n",
                         {f(S.en_AD_lo, "LOEN", "loen"), f(S.en_AD_hi, "HIEN", "hien"),
                          f(S.en_TRDY, "TRDYEN", "trdyen"), f(S.en_DEVSEL, "DEVSELEN", "devselen"),
                          f(S.en_STOP, "STOPEN", "stopen"), f(S.en_REQ64, "REQ64EN", "req64en"),
                          f(S.en_ACK64, "ACK64EN", "ack64en"), f(S.en_PAR, "PAREN", "paren"),
                          f(S.en_PAR64, "PAR64EN", "par64en"), f(S.en_PERR, "PERREN", "perren")});
        for (const auto* r : {&S.rd, &S.wr})
            t += pcit_format(r == &S.rd ? "   RD  PAR: Hi %08X Lo %08X Hicbe %01X Locbe %01X %s %s "
                                          "%s %s %s \n"
                                        : "   WR  PAR: Hi %08X Lo %08X Hicbe %01X Locbe %01X %s %s "
                                          "%s %s %s \n",
                             {r->data_hi, r->data_lo, r->cbe_hi, r->cbe_lo, f(r->inject_hi, "INJHI", "injhi"),
                              f(r->inject_lo, "INJLO", "injlo"), f(r->request, "REQ", "req"),
                              f(r->address, "ADDR", "addr"), f(r->bit64, "B64", "b64")});
        t +=
            pcit_format("   SPL BEH: type %d persist %d phase %d \n", {S.seq_kind, S.seq_count, S.seq_phase});
        for (const Pcit_seq_entry& e : d.seq)
            t += pcit_format("   SPLBEHQ: type %d persist %d phase %d \n", {e.kind, e.count, e.phase});
        const char* const gens[3] = {"   ABSB DD: ", "   ABSB  D:", "   ABSB   :"};
        for (int g = 2; g >= 0; --g) {
            t += gens[2 - g];
            for (int k = 0; k < PCIT_KINDS; ++k)
                if (S.absb[g][k])
                    t += pcit_format(" %s-%d %d ", {PcitS_BehaviorName(k), k, S.absb[g][k]});
            t += "\n";
        }
        t += "   ABSB Q : \n";
        for (const Pcit_addr_behavior& a : d.addr_behaviors)
            t += pcit_format("            Addr 0X %08X-%08X %s-%d \n",
                             {a.addr_hi, a.addr_lo, PcitS_BehaviorName(a.kind), a.count});
        t += pcit_format("            Prior Addr 0X %08X-%08X data %08X \n\n",
                         {S.last_hi, S.last_lo, pcit_mem_read(d, space, S.last_lo)});
    }
    pcit_stdout(t);
}

}  // namespace

const char* PcitS_StateName(int code)
{
    static const char* const names[] = {"S_IDLE", "S_WRITE",    "S_READ",       "S_ABORT",
                                        "S_WAIT", "S_DEASSERT", "S_DISCONNECT", "S_SPECIAL"};
    return code >= 0 && code <= S_SPECIAL ? names[code] : "Bad Slave State!!!";
}

const char* PcitS_BehaviorName(int code)
{
    static const char* const names[] = {"ABSB_NoBeh",          "ABSB_TargetAbort", "ABSB_DisconNoData",
                                        "ABSB_DisconWithData", "ABSB_ReportSerr",  "ABSB_ReportPerr",
                                        "ABSB_CreatePerr",     "ABSB_TrdySlip",    "ABSB_SearchBarrier",
                                        "ABSB_MasterAbor",     "ABSB_Dummy"};
    return code >= 0 && code < PCIT_KINDS ? names[code] : "Bad Spec Beh Code!!!";
}

// Maps PCI commands to a memory: 2 and 3 are I/O, 6, 7, 12, 14 and 15 memory, 10 and 11
// configuration. Type 1 shows in address bit 0, but idle_state clears that bit when it claims, so
// the flag carries it from then on. -1 means no space.
int pcit_space_of(uint32_t command, uint32_t address_lo, bool config_type1)
{
    switch (command) {
    case 2:
    case 3: return SPACE_IO;
    case 6:
    case 7:
    case 12:
    case 14:
    case 15: return SPACE_MEM;
    case 10:
    case 11: return (config_type1 || (address_lo & 1)) ? SPACE_CFG1 : SPACE_CFG0;
    default: return -1;
    }
}

uint32_t pcit_mem_read(const Pcit_device& d, int space, uint32_t address_lo)
{
    const uint32_t a = address_lo & ~3u;
    // An unknown space reads like an unwritten word, so callers such as dump may pass the -1 of a
    // command without a space.
    if (space < 0 || space >= SPACE_COUNT)
        return a;
    const auto& words = d.space[space].words;
    auto it = words.find(a);
    return it == words.end() ? a : it->second;
}

void pcit_mem_write(Pcit_device& d, int space, uint32_t address_hi, uint32_t address_lo, uint32_t value)
{
    if (space < 0 || space >= SPACE_COUNT)
        return;
    Pcit_space& sp = d.space[space];
    const uint32_t a = address_lo & ~3u;
    sp.words[a] = value;
    const uint64_t key = (uint64_t{address_hi} << 32) | a;
    // A second write to the same address keeps its place in the list, so it is still reported
    // once. The list is keyed by both address words though the data is stored under the low one:
    // writes to high words 1 and 2 with low word 0x100 share a word but make two entries.
    if (!sp.written_at.count(key)) {
        sp.written.emplace_back(address_hi, a);
        sp.written_at[key] = std::prev(sp.written.end());
    }
}

void pcit_written_remove(Pcit_space& sp, uint32_t address_hi, uint32_t address_lo)
{
    const uint64_t key = (uint64_t{address_hi} << 32) | (address_lo & ~3u);
    auto it = sp.written_at.find(key);
    if (it == sp.written_at.end())
        return;
    sp.written.erase(it->second);
    sp.written_at.erase(it);
}

void PcitS_Init(Pcit_bus& b, int device)
{
    Pcit_device& d = b.dev[device];
    d.s = Pcit_slave{};
    d.seq.clear();
    d.addr_behaviors.clear();
    for (Pcit_space& sp : d.space)
        sp = Pcit_space{};
}

// Finds the entry for a phase or inserts an empty one, keeping the table sorted. With phases 1 and
// 4 present, asking for 3 stops at index 1, moves 4 to index 2 and stores 0x03000000 in its place.
// The pointer leads into the table, so a later insert may shift another entry under it. A full
// table gives null.
uint32_t* FindSlaveBehavior(Pcit_bus& b, int device, int phase)
{
    Pcit_config& c = b.dev[device].cfg;
    const uint32_t key = static_cast<uint32_t>(phase) & 0xFF;
    int at = 0;
    for (; at < c.behavior_count; ++at) {
        const uint32_t p = c.behavior[at] >> 24;
        if (p == key)
            return &c.behavior[at];
        if (p > key)
            break;
    }
    if (c.behavior_count >= PCIT_BEHAVIORS) {
        pcit_error_v2(b, MOD, __LINE__, "FindSlaveBehavior: ConfigSpace exhausted for T# {P#}", device, key,
                      "Can't allocate...");
        return nullptr;
    }
    for (int i = c.behavior_count; i > at; --i)
        c.behavior[i] = c.behavior[i - 1];
    c.behavior[at] = key << 24;
    ++c.behavior_count;
    return &c.behavior[at];
}

// Runs one clock of one slave, chosen by cur_slave. The order matters: parity of the previous
// clock is checked first, then the state machine sets the pins, then address_behaviors may
// overrule them, and last the parity of a read word is driven.
void PcitS_Main(Pcit_bus& b)
{
    const int sl = b.cur_slave;
    Pcit_device& d = b.dev[sl];
    Pcit_slave& S = d.s;
    const Pcit_sample& s = b.s;
    S.dumped = 0;
    if ((S.state || S.prev_state) && b.slave_debug >= 1) {
        dump(b, sl, "Before Slave Update");
        S.dumped = 1;
    }
    S.en_PERR = 0;
    if (d.cfg.slave_parity && S.wr.request) {
        pcit_check_parity(b, S.wr);
        if (!S.wr.address)
            S.en_PERR = 1;
        S.wr.request = S.wr.inject_lo = S.wr.inject_hi = S.wr.address = 0;
    }
    // An idle bus ends whatever the slave was doing, so a transaction the master gave up does not
    // leave it stuck.
    if (s.IRDY == 1 && s.FRAME == 1) {
        S.state = S_IDLE;
        S.en_AD_lo = S.en_AD_hi = 0;
        S.en_TRDY = S.en_DEVSEL = 0;
        b.pins.ACK64 = 1;
    }
    if (s.LOCK == 1 && s.FRAME == 1)
        S.locked_by_other = 0;
    S.prev_state = S.state;
    switch (S.state) {
    case S_IDLE: idle_state(b, sl); break;
    case S_WRITE: write_state(b, sl); break;
    case S_READ: read_state(b, sl); break;
    case S_ABORT: target_abort(b, S); break;
    case S_WAIT: wait_state(b, sl); break;
    case S_DEASSERT:
        if (s.FRAME == 1) {
            b.pins.STOP = 1;
            end_transaction(b, S);
        }
        break;
    case S_DISCONNECT: disconnect_state(b, sl); break;
    case S_SPECIAL:
        if (s.IRDY == 0) {
            // The broadcast word becomes the vector that fetch returns for command 0.
            b.dev[0].cfg.int_vector = s.AD_lo;
            if (d.cfg.slave_parity)
                S.wr = Pcit_parity{0, s.AD_lo, 0, s.CBE & 0xF, 0, 0, 1, 0, 0};
            S.state = S_IDLE;
        }
        break;
    default:
        pcit_error_v(b, MOD, __LINE__, "Slave in bad State", static_cast<uint32_t>(S.state), "Exiting...");
        pcit_fatal(b, -1, true);
        return;
    }
    address_behaviors(b, sl);
    if (d.cfg.slave_parity && S.rd.request) {
        pcit_drive_parity(b, S.rd);
        S.en_PAR = 1;
        if (S.rd.bit64)
            S.en_PAR64 = 1;
        S.rd.request = 0;
        S.rd.inject_lo = S.rd.inject_hi = 0;
    } else {
        S.en_PAR = S.en_PAR64 = 0;
    }
    if ((S.state || S.prev_state || S.dumped) && b.slave_debug >= 1)
        dump(b, sl, "After Slave Update");
}
