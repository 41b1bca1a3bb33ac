// The bus masters: the command queue and the nine-state machine that runs
// one queued PCI transaction at a time over the sampled bus.
#include "chip/pcit/pcit_bus.h"

namespace {

constexpr Pcit_module MOD = PCIT_MOD_MASTER;

// The command being run. Slot 0 holds the private copy of a started transaction; until it is valid
// the queued slot itself is returned. The result is a reference, so a countdown made before the
// start, such as grant_delay, is stored in the queued slot and then copied along.
Pcit_command& working(Pcit_device& d)
{
    return d.queue[0].valid ? d.queue[0] : d.queue[d.m.cur_index];
}

// A phase out of range yields a marker word instead of reading past the array. 64-bit code asks
// for phase + 1, which can lie one beyond the end of the burst.
uint32_t data_at(const Pcit_command& c, int phase)
{
    return phase >= 0 && phase <= PCIT_MAX_BURST ? c.data[phase] : 0xDEADBEEFu;
}

// Byte enables are active low, so the 0xF given for a phase out of range means that no byte takes
// part.
uint32_t be_at(const Pcit_command& c, int phase)
{
    return phase >= 0 && phase <= PCIT_MAX_BURST ? c.byte_enables[phase] & 0xFu : 0xFu;
}

uint16_t par_at(const Pcit_command& c, int phase)
{
    return phase >= 0 && phase <= PCIT_MAX_BURST ? c.data_par[phase] : 0;
}

// Returns a reference into the command, since the callers count the wait states down in place. A
// value above 0 is clocks still to wait, 0 means IRDY# may go low now, and -1 means the phase has
// already been offered on the bus.
int32_t& irdy_at(Pcit_command& c, int phase)
{
    return c.irdy_delay[pcit_clamp_phase(phase)];
}

// A 64-bit transfer takes two words per phase, so the last step may start at burst or one before
// it. With burst 4 the phases are 1 and 3, and 3 == 4 - 1 ends it; with burst 5 they are 1, 3 and
// 5. The answer depends on the sampled ACK64 and can change once the target replies.
bool last_phase(const Pcit_bus& b, const Pcit_master& M, const Pcit_command& c)
{
    if (b.s.ACK64 == 1)
        return M.phase == c.burst;
    return M.phase == c.burst || M.phase == c.burst - 1;
}

void stop_driving_data(Pcit_master& M)
{
    M.en_AD_lo = M.en_AD_hi = M.en_CBE_lo = M.en_CBE_hi = 0;
}

// Bus parking: the granted master drives AD and C/BE on an idle bus so that the lines do not
// float. The upper halves are driven only by a 64-bit master.
void park(const Pcit_device& d, Pcit_master& M)
{
    M.en_AD_lo = M.en_CBE_lo = 1;
    if (d.cfg.bit64_master)
        M.en_AD_hi = M.en_CBE_hi = 1;
}

// Carries out a lock release that an earlier state only asked for through clear_lock. It runs from
// the idle and address states, so LOCK# stays as it was while the transaction that asked for the
// release is still ending.
void apply_lock_clear(Pcit_bus& b, Pcit_master& M)
{
    if (!M.clear_lock)
        return;
    b.pins.LOCK = 1;
    M.en_LOCK = 0;
    M.own_lock = 0;
    M.clear_lock = 0;
}

// Clears the owner only if it is still this master, so a late release cannot wipe out the
// ownership of another one.
void release_ownership(Pcit_bus& b, int m)
{
    if (b.bus_owner == m)
        b.bus_owner = 0;
}

// Phase and address move on after a completed data phase: one word, or
// two when the target acknowledged a 64-bit transfer.
void advance(Pcit_bus& b, Pcit_master& M, Pcit_command& c)
{
    const uint64_t step = b.s.ACK64 == 1 ? 4 : 8;
    // The sum is made in 64 bits so that a carry reaches the high word: 0xFFFFFFFC + 4 gives
    // addr_lo 0 and addr_hi one higher. If addr_hi becomes non-zero this way, a resumed
    // transaction starts with a dual address cycle.
    const uint64_t a = ((uint64_t{c.addr_hi} << 32) | c.addr_lo) + step;
    c.addr_hi = static_cast<uint32_t>(a >> 32);
    c.addr_lo = static_cast<uint32_t>(a);
    M.phase += b.s.ACK64 == 1 ? 1 : 2;
}

// What the write parity record takes from the pins this master drives.
void fill_write_parity(Pcit_bus& b, Pcit_master& M, const Pcit_command& c)
{
    const Pcit_pins& p = b.pins;
    // REQ64 counts as well as ACK64, because the first data phase can be on the bus before the
    // target's answer has been sampled.
    const bool wide = (M.en_REQ64 && p.REQ64 == 0) || b.s.ACK64 == 0;
    M.wr.data_lo = p.AD_lo;
    M.wr.cbe_lo = p.CBE_lo & 0xF;
    M.wr.data_hi = p.AD_hi;
    M.wr.cbe_hi = p.CBE_hi & 0xF;
    M.wr.inject_lo = par_at(c, M.phase);
    M.wr.inject_hi = wide ? par_at(c, M.phase + 1) : 0;
    M.wr.bit64 = wide;
    M.wr.address = 0;
    // PcitM_Main drives this record after the state handler returns. Handlers fill it before they
    // touch the data pins, so it describes the words of the clock just past, and PAR follows its
    // data by one clock as PCI requires.
    M.par_drive_req = 1;
}

void details(const Pcit_bus& b, const Pcit_master& M, const Pcit_command& c, int line, bool retry_lines_last)
{
    auto v = [&](const char* what, uint32_t x) { pcit_info_v(b, MOD, line, what, x, ""); };
    if (!retry_lines_last) {
        v("    ... Max Retry#", M.max_retry);
        v("    ... Current Retry#", M.retry_count);
    }
    v("    ... Transaction#", M.cur_index);
    pcit_info_s(b, MOD, line, "    ... Command", Pcit_CommandName(c.command), "");
    pcit_info_v2(b, MOD, line, "    ... Transaction Address Lo {Hi}", c.addr_lo, c.addr_hi, "");
    v("    ... # of Data-phases", c.burst);
    v("    ... Current Data-phase", M.phase);
    if (retry_lines_last) {
        v("    ... Max Retry#", M.max_retry);
        v("    ... Current Retry#", M.retry_count);
    }
}

void dump(const Pcit_bus& b, int m, const char* title);

// Read data of the phase, its compare and its parity record.
void capture(Pcit_bus& b, int m, Pcit_command& c)
{
    Pcit_master& M = b.dev[m].m;
    const Pcit_sample& s = b.s;
    // Bytes that are not enabled are masked out of both the stored word and the comparison, since
    // the target may drive anything there.
    const uint32_t mask_lo = pcit_byte_mask(s.CBE & 0xF);
    const uint32_t mask_hi = pcit_byte_mask((s.CBE >> 4) & 0xF);
    const bool wide = s.ACK64 == 0;
    M.read_lo = s.AD_lo & mask_lo;
    if (wide)
        M.read_hi = s.AD_hi & mask_hi;
    // A semaphore read is judged here only against data[1]. The result stays in sem_match for
    // PcitM_RetireCmd, which uses it to decide whether the queue moves on, and the ordinary read
    // compare is skipped.
    if (c.semaphore) {
        M.sem_match = M.read_lo == c.data[1];
    } else if (b.read_compare) {
        const uint32_t exp_lo = data_at(c, M.phase);
        const uint32_t exp_hi = data_at(c, M.phase + 1);
        const bool bad_lo = ((M.read_lo ^ exp_lo) & mask_lo) != 0;
        const bool bad_hi = wide && ((M.read_hi ^ exp_hi) & mask_hi) != 0;
        if (bad_lo || bad_hi) {
            std::string text;
            if (!wide)
                text = pcit_format("%%%c- PCIT Read Data Mismatch for Master %d ",
                                   {pcit_read_mismatch_as_warning() ? 'W' : 'E', m}) +
                       pcit_format("Expected 0X%x ", {exp_lo}) + pcit_format("But Found 0X%x ", {M.read_lo});
            else
                text = pcit_format("%%E- PCIT Read 64 bit Data Mismatch for Master %d ", {m}) +
                       pcit_format("Expected 0X%x 0X%x ", {exp_hi, exp_lo}) +
                       pcit_format("But Found 0X%x 0X%x ", {M.read_hi, M.read_lo});
            text += pcit_format("At Address  0X%x 0X%x ", {c.addr_hi, c.addr_lo});
            text += pcit_format("Byte_enable %x ", {s.CBE});
            text += pcit_format("Phase %d \n", {M.phase});
            pcit_route(text);
            // The count goes up for a mismatch reported as a warning too; the setting changes only
            // the letter in the 32-bit message.
            ++b.pins.error_count;
        }
    }
    // Parity for read data arrives one clock after the data, so the words are only recorded here
    // and checked at the start of the next PcitM_Main call. The byte enables come from the pins,
    // so capture must run before the handler sets those of the next phase.
    if (b.dev[m].cfg.master_parity) {
        M.rd.data_lo = s.AD_lo;
        M.rd.data_hi = s.AD_hi;
        M.rd.cbe_lo = b.pins.CBE_lo & 0xF;
        M.rd.cbe_hi = b.pins.CBE_hi & 0xF;
        M.rd.bit64 = wide;
        M.rd.inject_lo = M.rd.inject_hi = 0;
        M.rd.address = 0;
        M.rd.request = 1;
    }
}

// Last step of a master abort: IRDY# goes high, the command is retired without a retry, and the
// bus is given up. Used directly when FRAME# is already high, otherwise one clock later through
// M_ABORT.
void end_by_abort(Pcit_bus& b, int m, Pcit_command& c)
{
    Pcit_master& M = b.dev[m].m;
    // Read before retiring, because PcitM_RetireCmd can rewrite the access bits of a queue slot.
    const uint32_t access = c.access;
    stop_driving_data(M);
    b.pins.IRDY = 1;
    M.par_drive_req = 1;
    if (access & 2)
        M.clear_lock = 1;
    PcitM_RetireCmd(b, m);
    release_ownership(b, m);
    M.state = (access & 1) ? M_ADRS : M_IDLE;
}

// True when the target's silence ended the handler.
bool master_abort_check(Pcit_bus& b, int m, Pcit_command& c)
{
    Pcit_master& M = b.dev[m].m;
    // Counts clocks in a row without DEVSEL#; a single clock with it low starts the count again at
    // 0. The fifth silent clock ends the transaction, so four silent clocks and then an answer are
    // still accepted.
    if (b.s.DEVSEL == 1) {
        ++M.fr2devsel;
    } else {
        M.fr2devsel = 0;
        if (c.expect_master_abort) {
            pcit_error_v2(b, MOD, __LINE__,
                          "Target responded when master abort was expected; Address Lo {Hi}", c.addr_lo,
                          c.addr_hi, " Continuing transaction...");
            // Cleared so that the error is reported once and not on every further clock of the
            // same transaction.
            c.expect_master_abort = 0;
        }
    }
    if (M.fr2devsel < 5)
        return false;
    // master_abort_ok changes only how the abort is reported. The bus sequence below is the same
    // in both cases.
    if (c.master_abort_ok)
        pcit_info_v2(b, MOD, __LINE__, "Target did not respond within 5 Cycles; Address Lo {Hi}", c.addr_lo,
                     c.addr_hi, "Ignoring Master Abort...");
    else
        pcit_error_v2(b, MOD, __LINE__, "Target did not respond within 5 Cycles; Address Lo {Hi}", c.addr_lo,
                      c.addr_hi, "Aborting Transaction...");
    // With FRAME# already high the last phase is under way and the transaction can end at once.
    // Otherwise FRAME# has to rise first, and M_ABORT raises IRDY# on the following clock.
    if (b.s.FRAME == 1) {
        end_by_abort(b, m, c);
    } else {
        b.pins.FRAME = 1;
        b.pins.REQ64 = 1;
        M.state = M_ABORT;
    }
    return true;
}

// Phase completed: the lock becomes ours on a locked first phase.
void phase_done(Pcit_master& M, const Pcit_command& c)
{
    // Any completed phase clears the count, so the retry limit applies to attempts in a row that
    // moved no data, not to the whole burst.
    M.retry_count = 0;
    if (M.first_phase && (c.access & 2))
        M.own_lock = 1;
    M.first_phase = 0;
}

// The last data phase completed: the command retires and the bus is
// released; returns the access mode it ran with.
uint32_t finish(Pcit_bus& b, int m, Pcit_command& c)
{
    Pcit_master& M = b.dev[m].m;
    const uint32_t access = c.access;
    // Lets address_state start the next transaction without waiting for an idle bus, provided the
    // grant is still there.
    if (access & 1)
        M.fast_b2b = 1;
    stop_driving_data(M);
    M.en_FRAME = M.en_REQ64 = 0;
    b.pins.IRDY = 1;
    // lock_continue keeps LOCK# and own_lock for the next transaction of a locked sequence.
    if ((access & 2) && !c.lock_continue)
        M.clear_lock = 1;
    PcitM_RetireCmd(b, m);
    release_ownership(b, m);
    return access;
}

// Drops the drivers left from the last transaction, parks the bus if granted, and requests it once
// a command is due. IRDY#, driven high when the transaction ended, floats from here on.
void idle_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    if (M.GNT == 1)
        stop_driving_data(M);
    else if (b.bus_idle)
        park(d, M);
    M.en_IRDY = M.en_FRAME = M.en_REQ64 = 0;
    M.first_phase = 0;
    apply_lock_clear(b, M);
    // This call also selects cur_index and advances the relative delay count, so it must come
    // before the slot is read and its place in the clock matters.
    if (!PcitM_NextReady(b, m))
        return;
    const Pcit_command& c = d.queue[M.cur_index];
    if ((c.access & 2) && b.s.LOCK == 0 && !M.own_lock)
        return;  // someone else holds the lock
    M.REQ = 0;
    M.state = M_ADRS;
}

// Runs once per clock until the address phase can go out. Each early return that keeps the state
// means another try on the next clock. The checks go from grant to grant delay to idle bus; only
// then is a new command copied to slot 0.
void address_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_pins& p = b.pins;
    Pcit_command* c = &working(d);
    M.bit64 = c->bit64;
    M.stop_mark_set = 0;
    M.forced_irdy = 0;
    if (!b.double_step)
        stop_driving_data(M);
    apply_lock_clear(b, M);

    // Words still to move, this phase included. A 64-bit transfer is requested for more than two
    // words or for an IRDY# delay above 5: burst 4 at phase 1 leaves 4 and asks, while phase 3
    // leaves 2 and asks only with the long delay.
    const int remaining = c->burst - M.phase + 1;
    const bool ask64 = remaining > 2 || irdy_at(*c, M.phase) > 5;
    if (M.dac_pending) {
        // Second address phase: the high address word and the command.
        p.AD_lo = c->addr_hi;
        p.CBE_lo = c->command & 0xF;
        M.en_AD_lo = M.en_CBE_lo = 1;
        if (M.bit64) {
            M.en_AD_hi = M.en_CBE_hi = 1;
            p.CBE_hi = c->command & 0xF;
        }
        p.FRAME = 0;
        M.en_FRAME = 1;
        if (M.bit64 && ask64 && c->command != 0 && c->command != 1 && !(c->addr_lo & 4)) {
            p.REQ64 = 0;
            M.en_REQ64 = 1;
        }
        // The record's request flag is set here, so the address parity is driven at the start of
        // the next PcitM_Main call, one clock behind the address.
        if (d.cfg.master_parity) {
            M.wr = Pcit_parity{p.AD_hi, p.AD_lo, p.CBE_hi & 0xF, p.CBE_lo & 0xF, c->dac_par_hi, c->dac_par_lo,
                               1,       1,       M.bit64};
        }
        M.dac_pending = 0;
        M.state = M_DATA;
        return;
    }
    if (M.GNT == 1) {
        if (!M.fast_b2b)
            stop_driving_data(M);
        M.fast_b2b = 0;
        // Without the grant the bus is someone else's.
        M.en_IRDY = 0;
        // Waiting for the grant is pointless while another master holds the lock, so the request
        // is withdrawn and M_WAITLOCK takes over.
        if ((c->access & 2) && b.s.LOCK == 0 && !M.own_lock) {
            pcit_info_v(b, MOD, __LINE__, "Lock busy! M#", m, "Will try again later...");
            M.REQ = 1;
            M.state = M_WAITLOCK;
        }
        return;
    }
    // Counted only on clocks with the grant: a value of 3 lets three granted clocks pass and goes
    // on at the fourth. The count is used up before the copy to slot 0, so a resumed transaction
    // does not wait for it again.
    if (c->grant_delay > 0) {
        --c->grant_delay;
        return;
    }
    if (!M.fast_b2b && !b.bus_idle)
        return;
    M.fast_b2b = 0;
    // A valid slot 0 is a transaction that began earlier and did not finish. It goes on with its
    // own phase and address, which were moved past the words already transferred.
    if (d.queue[0].valid) {
        pcit_info_v2(b, MOD, __LINE__, "Starting Retry for M# {C#}", m, b.cycle_count,
                     "State at RETRY is...");
    } else {
        if (!PcitM_NextReady(b, m))
            return;
        // The transaction runs on a copy, so address steps and delay countdowns leave the queued
        // slot intact. termination_state relies on this when it restores an IRDY# delay for a
        // retry. Phases count from 1, so data[1] is the first word.
        d.queue[0] = d.queue[M.cur_index];
        d.queue[0].valid = 1;
        M.phase = 1;
        pcit_info_v2(b, MOD, __LINE__, "Starting New Transaction for M# {C#}", m, b.cycle_count,
                     "Parameters are...");
    }
    // The pointer may still refer to the queued slot; from here on changes must go to the copy.
    c = &d.queue[0];
    {
        auto v = [&](const char* what, uint32_t x) { pcit_info_v(b, MOD, __LINE__, what, x, ""); };
        v("    ... Max Retry#", M.max_retry);
        v("    ... Current Retry#", M.retry_count);
        v("    ... Transaction#", M.cur_index);
        pcit_info_s(b, MOD, __LINE__, "    ... Command", Pcit_CommandName(c->command), "");
        pcit_info_v2(b, MOD, __LINE__, "    ... Transaction Address Lo {Hi} ", c->addr_lo, c->addr_hi, "");
        v("    ... # of Data-phases", c->burst);
        v("    ... Current Data-phase", M.phase);
        v("    ... IRDY-delay", irdy_at(*c, M.phase));
    }
    if ((c->access & 2) && b.s.LOCK == 0) {
        // The lock owner raises LOCK# for the address phase and data_state pulls it low again on
        // the next clock. That is how PCI tells a target that the access comes from the lock's
        // owner.
        if (M.own_lock) {
            p.LOCK = 1;
        } else {
            pcit_info_v(b, MOD, __LINE__, "Exclusive Access by M#", m,
                        "But LOCK Busy! Will try again later...");
            // Slot 0 is already filled at this point, so the next attempt enters through the retry
            // branch above with the phase unchanged.
            M.REQ = 1;
            M.state = M_WAITLOCK;
            return;
        }
    }
    // The address phase.
    b.bus_owner = m;
    M.bit64 = c->bit64;
    M.first_phase = 1;
    M.fr2devsel = 0;
    p.FRAME = 0;
    M.en_FRAME = 1;
    const bool ask64_now = (c->burst - M.phase + 1) > 2 || irdy_at(*c, M.phase) > 5;
    if (M.bit64) {
        M.en_AD_hi = M.en_CBE_hi = 1;
        if (ask64_now) {
            p.REQ64 = 0;
            M.en_REQ64 = 1;
        }
    }
    p.AD_lo = c->addr_lo;
    p.AD_hi = c->addr_hi;
    p.CBE_hi = c->command & 0xF;
    // Command 13 is the dual address cycle: a non-zero high word needs a second address phase,
    // which then carries the real command. The upper C/BE lines already show that command in the
    // first phase.
    p.CBE_lo = c->addr_hi ? 13u : (c->command & 0xF);
    M.en_AD_lo = M.en_CBE_lo = 1;
    if (d.cfg.master_parity) {
        const bool dac = c->addr_hi != 0;
        M.wr = Pcit_parity{p.AD_hi,
                           p.AD_lo,
                           p.CBE_hi & 0xF,
                           p.CBE_lo & 0xF,
                           dac ? c->dac_par_hi : c->adr_par_hi,
                           dac ? c->dac_par_lo : c->adr_par_lo,
                           1,
                           1,
                           M.bit64};
    }
    // The request is dropped with the address phase unless the command wants to keep the bus. Bit
    // 1 means another transaction follows directly; bit 8 holds REQ# low until PcitM_RetireCmd
    // raises it.
    if (!(c->access & 1) && !(c->access & 8))
        M.REQ = 1;
    // The state stays M_ADRS here, so the handler is entered again and takes the dac_pending
    // branch at its top.
    if (c->addr_hi)
        M.dac_pending = 1;  // the second address phase comes next clock
    else
        M.state = M_DATA;
}

// Keeps off the bus until LOCK# and FRAME# are both sampled high, then requests again. FRAME# is
// included because the lock may be free while a transaction is still running.
void waitlock_state(Pcit_bus& b, int m)
{
    Pcit_master& M = b.dev[m].m;
    if (M.GNT == 1)
        stop_driving_data(M);
    M.en_IRDY = 0;
    if (b.s.LOCK == 1 && b.s.FRAME == 1) {
        M.REQ = 0;
        M.state = M_ADRS;
    }
}

// Handles the whole data part of a write, but only the first clock of a read, which it passes on
// to M_READ after releasing the AD lines for the target.
void data_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_pins& p = b.pins;
    const Pcit_sample& s = b.s;
    Pcit_command& c = working(d);
    M.en_IRDY = 1;
    // Only in the first phase of a locked transaction: LOCK# goes low in the clock after the
    // address phase and then stays as it is.
    if (M.first_phase && (c.access & 2)) {
        M.en_LOCK = 1;
        p.LOCK = 0;
    }
    if (pcit_is_read(c.command)) {
        if (master_abort_check(b, m, c))
            return;
        M.en_AD_lo = M.en_AD_hi = 0;
        p.CBE_lo = be_at(c, M.phase);
        if (M.bit64)
            p.CBE_hi = be_at(c, M.phase + 1);
        int32_t& delay = irdy_at(c, M.phase);
        // The first wait clock of a read is counted here and the rest in read_state. A delay of 2
        // becomes 1 now and 0 on the next call, and IRDY# goes low on the call after that.
        if (delay == 0) {
            p.IRDY = 0;
            if (last_phase(b, M, c)) {
                p.FRAME = 1;
                p.REQ64 = 1;
            }
        } else if (delay > 0) {
            --delay;
        }
        M.state = M_READ;
        return;
    }
    // Must come before any pin changes below, as the record is taken from the pins that carried
    // the sampled word.
    if (d.cfg.master_parity && s.IRDY == 0)
        fill_write_parity(b, M, c);
    if (master_abort_check(b, m, c))
        return;
    // -1 says the word of this phase is already on the bus with IRDY# low, so all that is left is
    // to see DEVSEL#, TRDY# and IRDY# low in the same sample.
    if (irdy_at(c, M.phase) == -1) {
        if (s.DEVSEL == 0 && s.TRDY == 0 && s.IRDY == 0) {
            phase_done(M, c);
            if (last_phase(b, M, c)) {
                b.double_step = 0;
                const uint32_t access = finish(b, m, c);
                // PcitM_NextReady is reached only with bit 4 set, and it also moves cur_index to
                // the following command for address_state to use.
                const bool next = (access & 4) && PcitM_NextReady(b, m);
                M.state = (access & 1) || next ? M_ADRS : M_IDLE;
                if ((access & 4) && M.GNT == 0)
                    b.double_step = 1;
                return;
            }
            advance(b, M, c);
            const int32_t delay = irdy_at(c, M.phase);
            // A queued delay must be 0 or more. -1 would make the new phase look as if it had
            // already been offered, and its word would never be driven.
            if (delay < 0) {
                pcit_error(b, MOD, __LINE__, "PcitM_DataSH: Bad IRDY-Delay",
                           "in new data-phase during WRITE transaction");
                pcit_error(b, MOD, __LINE__, "Exiting...", "");
                pcit_fatal(b, 2, true);
                return;
            }
            // Control then falls through to start the new phase in the same clock. With delay 0
            // the next word follows without a gap; with 2, IRDY# is high for two clocks, 2 to 1
            // now and 1 to 0 on the next call, before the word goes out.
            if (delay > 0)
                p.IRDY = 1;
        }
    }
    int32_t& delay = irdy_at(c, M.phase);
    // FRAME# may rise only with IRDY# low, so it waits for the delay to run out. -1 is included
    // because an ACK64 sampled after the word went out can turn the present phase into the last
    // one.
    if (last_phase(b, M, c) && delay <= 0) {
        p.FRAME = 1;
        p.REQ64 = 1;
    }
    p.CBE_lo = be_at(c, M.phase);
    p.CBE_hi = M.bit64 ? be_at(c, M.phase + 1) : 15u;
    if (delay == 0) {
        p.AD_lo = data_at(c, M.phase);
        if (M.bit64)
            p.AD_hi = data_at(c, M.phase + 1);
        p.IRDY = 0;
        // Marks the word as offered, so later calls look for completion instead of driving it
        // again.
        delay = -1;
    } else if (delay > 0) {
        --delay;
    }
}

// Completes one read phase per successful sample. The order is fixed: capture needs the phase and
// address of the word just read, and advance changes both.
void read_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_pins& p = b.pins;
    const Pcit_sample& s = b.s;
    Pcit_command& c = working(d);
    M.bit64 = c.bit64;
    if (master_abort_check(b, m, c))
        return;
    int32_t& delay = irdy_at(c, M.phase);
    if (delay > 0) {
        --delay;
        return;
    }
    p.IRDY = 0;
    if (last_phase(b, M, c)) {
        p.FRAME = 1;
        p.REQ64 = 1;
    }
    // The sample shows the bus before this call, so an IRDY# lowered a few lines above counts from
    // the next call at the earliest.
    if (!(s.DEVSEL == 0 && s.TRDY == 0 && s.IRDY == 0))
        return;
    capture(b, m, c);
    phase_done(M, c);
    if (last_phase(b, M, c)) {
        const uint32_t access = finish(b, m, c);
        M.state = (access & 1) ? M_ADRS : M_IDLE;
        return;
    }
    advance(b, M, c);
    int32_t& next = irdy_at(c, M.phase);
    if (next < 0) {
        pcit_error(b, MOD, __LINE__, "PcitM_ReadSH: Bad IRDY-Delay",
                   "in new data-phase during READ transaction");
        pcit_error(b, MOD, __LINE__, "Exiting...", "");
        pcit_fatal(b, 3, true);
        return;
    }
    p.CBE_lo = be_at(c, M.phase);
    if (M.bit64)
        p.CBE_hi = be_at(c, M.phase + 1);
    // A delay of 0 becomes -1 and IRDY# stays low for a burst without gaps. A delay of 1 becomes
    // 0, IRDY# goes high for this clock, and the next call lowers it again: one wait state.
    --next;
    // A phase with IRDY wait states starts with IRDY deasserted, or the
    // target would hand over data the master does not take yet.
    if (next >= 0) {
        p.IRDY = 1;
    } else if (last_phase(b, M, c)) {
        // IRDY# stays low into the last phase: FRAME# goes up with it, or
        // the final transfer ends with no last data phase on the bus.
        p.FRAME = 1;
        p.REQ64 = 1;
    }
}

// Entered the clock after master_abort_check raised FRAME# and still owned the bus, so only the
// IRDY# half of the ending is left. The state is logged first, because retiring clears the
// command's valid flag.
void abort_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_command& c = working(d);
    pcit_info_v2(b, MOD, __LINE__, "Transaction Aborted by M# {C#}", m, b.cycle_count, "State is...");
    details(b, d.m, c, __LINE__, true);
    end_by_abort(b, m, c);
}

// Winds down a transaction the target has stopped. While FRAME# is low it finishes or gives up the
// phase in flight; once FRAME# is sampled high it decides whether to retire the command, go on
// with the rest, retry the phase or discard it.
void termination_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_pins& p = b.pins;
    const Pcit_sample& s = b.s;
    Pcit_command& c = working(d);
    const bool read = pcit_is_read(c.command);
    if (!read && s.IRDY == 0 && d.cfg.master_parity)
        fill_write_parity(b, M, c);
    // FRAME# is released but IRDY# is still driven high for one clock; the idle or wait state that
    // follows lets it float. Clearing stop_seen allows the next stop to be noticed.
    auto end_transaction = [&]() {
        stop_driving_data(M);
        M.en_FRAME = M.en_REQ64 = 0;
        p.IRDY = 1;
        M.stop_seen = 0;
        release_ownership(b, m);
    };
    // STOP# without DEVSEL# is a target abort. The command is retired, not retried, since the
    // target has refused it for good.
    if (s.DEVSEL == 1) {
        if (s.TRDY == 0) {
            pcit_info_v2(b, MOD, __LINE__, "Protocol Error from Target Address Lo {Hi}", c.addr_lo, c.addr_hi,
                         "");
            pcit_info_v(b, MOD, __LINE__, "        TRDY asserted while DEVSEL deasserted {C#}", b.cycle_count,
                        "");
        } else if (!c.master_abort_ok) {
            pcit_info_v2(b, MOD, __LINE__, "Target Abort Address Lo {Hi}", c.addr_lo, c.addr_hi, "");
            pcit_info_v(b, MOD, __LINE__, "        at C#", b.cycle_count, "");
        }
        if (s.FRAME == 1) {
            M.clear_lock = 1;
            PcitM_RetireCmd(b, m);
            end_transaction();
            M.state = M_IDLE;
        } else {
            // FRAME# cannot rise while IRDY# is high, so both are set here, and the branch above
            // completes the abort once FRAME# is sampled high.
            p.IRDY = 0;
            p.FRAME = 1;
            p.REQ64 = 1;
        }
        return;
    }
    if (s.FRAME == 1) {
        // The transaction has ended: did the stop clock move data?
        if (!M.data_moved && s.TRDY == 0) {
            if (read)
                capture(b, m, c);
            --irdy_at(c, M.phase);
            M.data_moved = 1;
        }
        const bool locked = c.access & 2;
        // Three outcomes without a discard: the last phase moved and the command is done; data
        // moved and the rest remains; nothing moved and the same phase is retried. In the last two
        // slot 0 stays valid, so a 32-bit burst stopped after phase 2 resumes at phase 3 with the
        // start address plus 8.
        if (M.data_moved && last_phase(b, M, c)) {
            if (locked && !c.lock_continue)
                M.clear_lock = 1;
            PcitM_RetireCmd(b, m);
        } else if (M.data_moved) {
            advance(b, M, c);  // the rest runs again as a new transaction
        } else if (M.retry_count < M.max_retry) {
            ++M.retry_count;
            c.delay_timer = b.relative_delay ? 10 : static_cast<int32_t>(b.cycle_count + 10);
            pcit_info_v2(b, MOD, __LINE__, "Will later retry current-phase {#Retries} ", M.phase,
                         M.retry_count, "");
            // The count in slot 0 may have run down to 0 or -1, and -1 would make data_state treat
            // the word as already offered. The queued slot still has the original value.
            irdy_at(c, M.phase) = irdy_at(d.queue[M.cur_index], M.phase);
        } else {
            // The number of discards is kept on the bus record and shared by its masters.
            // PcitM_RetireCmd sets it back to 0 when a command retires with retries counted, so
            // the limit catches a bus on which no retry gets through.
            if (b.discarded >= b.discard_limit) {
                pcit_error(b, MOD, __LINE__, "PcitM_TerminationSH: process hung!",
                           "discarded too many transactions");
                pcit_error(b, MOD, __LINE__, "Exiting...", "");
                pcit_fatal(b, 7, true);
                return;
            }
            ++b.discarded;
            if (b.mark_discard_as_error) {
                pcit_error_v2(b, MOD, __LINE__, "RETRY-LIMIT EXCEEDED by M# {Limit} ", m, M.max_retry, "");
                pcit_error_v(b, MOD, __LINE__, "M#", m, "Discarding transaction...\n");
                auto e = [&](const char* what, uint32_t x) { pcit_error_v(b, MOD, __LINE__, what, x, ""); };
                e("    ... Transaction#", M.cur_index);
                pcit_error_s(b, MOD, __LINE__, "    ... Command", Pcit_CommandName(c.command), "");
                pcit_error_v2(b, MOD, __LINE__, "    ... Transaction Address Lo {Hi}", c.addr_lo, c.addr_hi,
                              "");
                e("    ... # of Data-phases", c.burst);
                e("    ... Current Data-phase", M.phase);
                e("    ... PCI Cycle Count", b.cycle_count);
            } else {
                pcit_info_v2(b, MOD, __LINE__, "RETRY-LIMIT EXCEEDED by M# {Limit} ", m, M.max_retry, "");
                pcit_info(b, MOD, __LINE__, "Discarding transaction...", "");
                auto v = [&](const char* what, uint32_t x) { pcit_info_v(b, MOD, __LINE__, what, x, ""); };
                v("    ... Transaction#", M.cur_index);
                pcit_info_s(b, MOD, __LINE__, "    ... Command", Pcit_CommandName(c.command), "");
                pcit_info_v2(b, MOD, __LINE__, "    ... Transaction Address Lo {Hi}", c.addr_lo, c.addr_hi,
                             "");
                v("    ... # of Data-phases", c.burst);
                v("    ... Current Data-phase", M.phase);
                v("    ... PCI-C#", b.cycle_count);
            }
            // Zeroed before retiring; otherwise PcitM_RetireCmd would report the discarded command
            // as a successful retry and clear the discard count.
            M.retry_count = 0;
            PcitM_RetireCmd(b, m);
            if (locked)
                M.clear_lock = 1;
        }
        end_transaction();
        // wait_after_stop is non-zero only if the stop came while FRAME# was still low.
        M.state = M.wait_after_stop > 0 ? M_WAIT : M_IDLE;
        return;
    }
    // The phase in flight finishes as the last one.
    int32_t& delay = irdy_at(c, M.phase);
    if (delay > 0) {
        --delay;
        return;
    }
    // IRDY# must go low before the transaction can end, even if the target will take no more data.
    // FRAME# rises together with it and makes this the last phase.
    if (delay == 0 && s.IRDY == 1) {
        p.IRDY = 0;
        if (M.stop_seen) {
            p.FRAME = 1;
            p.REQ64 = 1;
        }
    }
    if (read && s.IRDY == 1)
        return;
    // DEVSEL# high has already returned above, so this is the target ending without data.
    // data_moved = 0 leads to a retry of the phase, unless TRDY# is found low when FRAME# is
    // sampled high.
    if (s.DEVSEL == 1 || s.TRDY == 1) {
        p.FRAME = 1;
        p.REQ64 = 1;
        M.data_moved = 0;
        return;
    }
    if (s.IRDY == 0) {
        if (M.first_phase && (c.access & 2))
            M.own_lock = 1;
        M.first_phase = 0;
    }
    // IRDY# has only just been lowered in this call, so the word for the phase has to be put on
    // the bus now.
    if (pcit_is_write(c.command) && s.IRDY == 1 && p.IRDY == 0) {
        p.AD_lo = data_at(c, M.phase);
        if (M.bit64)
            p.AD_hi = data_at(c, M.phase + 1);
        p.FRAME = 1;
        p.REQ64 = 1;
    } else if (read && s.IRDY == 0) {
        capture(b, m, c);
        p.FRAME = 1;
        p.REQ64 = 1;
    }
    // Codes 4, 5, 8 and 9 are reserved in PCI and 13 is only the dual address prefix, so none of
    // them can be the command of a running data phase.
    switch (c.command) {
    case 4:
    case 5:
    case 8:
    case 9:
    case 13:
        pcit_error(b, MOD, __LINE__, "PcitM_TerminationSH: Software Bug", "BAD cycle in TERMINATION state");
        pcit_error(b, MOD, __LINE__, "Exiting...", "");
        pcit_fatal(b, 5, true);
        return;
    default: break;
    }
    --delay;
    M.data_moved = 1;
}

// Leaves the command in slot 0, so the transaction is taken up again at the same phase when
// address_state next gets the bus.
void expiration_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_command& c = working(d);
    pcit_info_v(b, MOD, __LINE__, "Timed-out M#", m, "Exiting...");
    pcit_info_v2(b, MOD, __LINE__, "Timer Expired for M# {C#}", m, b.cycle_count,
                 "State at EXPIRATION is...");
    details(b, d.m, c, __LINE__, true);
    d.m.state = M_IDLE;
}

void wait_state(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    M.bit64 = working(d).bit64;
    stop_driving_data(M);
    // IRDY# went high for the turnaround clock; now it floats.
    M.en_IRDY = 0;
    if (M.GNT == 0 && b.bus_idle)
        park(d, M);
    // The old value is tested: a wait of 10 passes through ten calls, and the tenth, which sees 1,
    // returns to idle.
    const int32_t was = M.wait_after_stop--;
    if (was <= 1)
        M.state = M_IDLE;
}

const char* flag(bool on, const char* up, const char* down)
{
    return on ? up : down;
}

// Prints the state of one master and changes nothing. Level 1 gives the bus and a summary line,
// level 2 adds counters, drivers, parity records and the command. In the flag lists upper case
// means active and lower case inactive; REQ and GNT are active low and are inverted for this.
void dump(const Pcit_bus& b, int m, const char* title)
{
    const Pcit_device& d = b.dev[m];
    const Pcit_master& M = d.m;
    pcit_print_bus(b, title);
    std::string t = pcit_format(
        "   MASTER:  %d  %s==>%s DPh %d Data 0x %08X-%08X \n",
        {m, PcitM_StateName(M.prev_state), PcitM_StateName(M.state), M.phase, M.read_hi, M.read_lo});
    if (b.master_debug >= 2) {
        const Pcit_command& c = d.queue[0].valid ? d.queue[0] : d.queue[M.cur_index];
        const int ph = pcit_clamp_phase(M.phase);
        t += pcit_format("            Prio %d Timeout %d ReqDly %d Retrys %d RetryMax %d "
                         "Fr2Devsel %d WaitAfterStop %d \n",
                         {d.cfg.priority, M.timeout, M.req_delay, M.retry_count, M.max_retry, M.fr2devsel,
                          M.wait_after_stop});
        t += pcit_format("            %s %s %s %s %s %s %s %s %s %s %s %s \n",
                         {flag(M.REQ == 0, "REQ", "req"), flag(M.GNT == 0, "GNT", "gnt"),
                          flag(M.state != M_IDLE, "XferNotDone", "XferDone"), flag(M.bit64, "BIT64", "bit64"),
                          flag(M.done, "DONE", "done"), flag(M.stop_seen, "STOP", "stop"),
                          flag(M.own_lock, "LOCK", "lock"), flag(M.clear_lock, "CLLOCK", "cllock"),
                          flag(M.fast_b2b, "FB2B", "fb2b"), flag(M.sem_match, "DMATCH", "dmatch"),
                          flag(M.first_phase, "FIRST", "first"), flag(M.dac_pending, "DAC2", "dac2")});
        t += pcit_format("   ENABLES: %s %s %s %s %s %s %s %s %s %s %s %s %s \n",
                         {flag(M.en_AD_lo, "LOAD", "load"), flag(M.en_AD_hi, "HIAD", "hiad"),
                          flag(M.en_CBE_lo, "LCBE", "lcbe"), flag(M.en_CBE_hi, "HCBE", "hcbe"),
                          flag(M.en_FRAME, "F", "f"), flag(M.en_IRDY, "I", "i"), flag(M.en_LOCK, "L", "l"),
                          flag(M.en_PAR, "P", "p"), flag(M.en_PERR, "PERR", "perr"),
                          flag(M.en_REQ64, "REQ64", "req64"), flag(M.en_ACK64, "ACK64", "ack64"),
                          flag(M.en_PAR64, "P64", "p64"), flag(M.par_drive_req, "DPARAT", "dparat")});
        for (const auto* r : {&M.rd, &M.wr})
            t += pcit_format(r == &M.rd ? "   RD  PAR: Hi %08X Lo %08X Hicbe %01X Locbe %01X %s %s "
                                          "%s %s %s \n"
                                        : "   WR  PAR: Hi %08X Lo %08X Hicbe %01X Locbe %01X %s %s "
                                          "%s %s %s \n",
                             {r->data_hi, r->data_lo, r->cbe_hi, r->cbe_lo,
                              flag(r->inject_hi, "INJHI", "injhi"), flag(r->inject_lo, "INJLO", "injlo"),
                              flag(r->request, "REQ", "req"), flag(r->address, "ADDR", "addr"),
                              flag(r->bit64, "B64", "b64")});
        t += pcit_format("   COMMAND: %s %s %s %s %s %s %s %s %s %s %s \n",
                         {flag(c.valid, "VALID", "valid"), flag(c.access & 2, "LOCK", "lock"),
                          flag(c.bit64, "BIT64", "bit64"), flag(c.adr_par_lo, "APE", "ape"),
                          flag(c.adr_par_hi, "APEH", "apeh"), flag(c.dac_par_lo, "DACPE", "dacpe"),
                          flag(c.dac_par_hi, "DACPEH", "dacpeh"), flag(c.data_par[ph], "DPE", "dpe"),
                          flag(c.semaphore, "SEMOP", "semop"), flag(c.master_abort_ok, "IGABT", "igabt"),
                          flag(c.expect_master_abort, "EXABT", "exabt")});
        t += pcit_format("            Addr 0X %08X-%08X %s %d %d %d Dph %d Data %08X %01X %d \n",
                         {c.addr_hi, c.addr_lo, Pcit_CommandName(c.command), c.access, c.burst, c.delay_timer,
                          M.phase, c.data[ph], c.byte_enables[ph] & 0xF, c.irdy_delay[ph]});
        t += pcit_format("            CurTranIdx %d NxtTranIdx %d LastTran %d WrIdx %d  \n",
                         {M.cur_index, M.next_index, M.last_index, M.last_index});
    }
    pcit_route(t);
}

}  // namespace

// The table is indexed by the state code, so its order must match the values of the state
// constants, with M_WAIT as the last. Any other code gives a fixed text instead of reading outside
// the table.
const char* PcitM_StateName(int code)
{
    static const char* const names[] = {"M_IDLE",  "M_ADRS",        "M_WAITLOCK",   "M_DATA", "M_READ",
                                        "M_ABORT", "M_TERMINATION", "M_EXPIRATION", "M_WAIT"};
    return code >= 0 && code <= M_WAIT ? names[code] : "Bad Master State!!!";
}

// Puts the whole run state of the master back to its initial values. The queued commands are left
// alone, and the configured priority is kept.
void PcitM_Init(Pcit_bus& b, int device)
{
    Pcit_device& d = b.dev[device];
    const int32_t priority = d.cfg.priority;
    d.m = Pcit_master{};
    // The queue of a new bus record starts cleared by its initialisers.
    d.cfg.priority = priority;
}

// Tells whether the next queued command may start, and is more than a query: it sets cur_index,
// raises REQ# when the queue has run out, and counts req_delay in relative mode. Extra calls
// therefore shorten a relative delay.
bool PcitM_NextReady(Pcit_bus& b, int device)
{
    Pcit_device& d = b.dev[device];
    Pcit_master& M = d.m;
    M.cur_index = M.next_index;
    if (M.last_index == 0)
        return false;
    // With queue_wrap set the valid flags are not consulted, because retiring clears them and the
    // slots are to be run again on the next round.
    if (!b.queue_wrap) {
        if (M.cur_index > M.last_index) {
            M.REQ = 1;
            return false;
        }
        if (!d.queue[M.cur_index].valid)
            return false;
    }
    // Slot 0 belongs to the running copy and is never chosen from the queue.
    if (M.cur_index < 1 || M.cur_index >= PCIT_QUEUE)
        return false;
    const Pcit_command& c = d.queue[M.cur_index];
    if (!b.relative_delay)
        return static_cast<int64_t>(b.cycle_count) >= c.delay_timer;
    // In relative mode the delay is counted in calls: a delay_timer of 3 answers false three times
    // and true on the fourth. PcitM_Main resets the count while this master owns the bus with
    // FRAME# high.
    if (M.req_delay >= c.delay_timer)
        return true;
    ++M.req_delay;
    return false;
}

// Ends the running copy in slot 0 and moves the queue on. A semaphore command may instead leave
// its queued slot valid so that it runs again, which is why callers must not assume that
// next_index has changed.
void PcitM_RetireCmd(Pcit_bus& b, int m)
{
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_command& c = d.queue[0];
    Pcit_command& q = d.queue[M.cur_index];
    if (c.access & 8)
        M.REQ = 1;
    if (M.retry_count) {
        pcit_info_v2(b, MOD, __LINE__, "PcitM_RetireCmd: retry succeeded for M#", m, M.retry_count, "");
        M.retry_count = 0;
        b.discarded = 0;
    }
    // Without DEVSEL# nobody answered and sem_match says nothing about this access, so the command
    // retires like an ordinary one.
    if (c.semaphore && b.s.DEVSEL == 0) {
        switch (c.command) {
        case 6:
        case 12:
        case 14:
            if ((c.access & 2) && c.lock_continue) {
                q.access = 2;
                q.lock_continue = 0;
                if (M.sem_match) {
                    q.command = 7;
                    q.data[1] = 1;
                    ++M.next_index;
                } else {
                    q.data[1] = 0;
                }
            } else if (M.sem_match) {
                // An unlocked semaphore read is a poll: on a match the queue moves on, otherwise
                // next_index stays and the same slot is read again.
                ++M.next_index;
            }
            // Only the copy is freed. The early return skips the code that would also invalidate
            // the queued slot.
            c.valid = 0;
            return;
        case 7:
        case 15:
            q.command = 6;
            q.data[1] = 0;
            q.access = 1;
            q.lock_continue = 0;
            break;
        default:
            pcit_error_v2(b, MOD, __LINE__, "PcitM_RetireCmd: Bad Command for op on Semaphore AddrLo {Hi}",
                          c.addr_lo, c.addr_hi, "Ignoring...");
            break;
        }
    }
    c.valid = 0;
    q.valid = 0;
    ++M.next_index;
    // The last queued command runs with no access bits, so the master neither holds the bus nor
    // stays in M_ADRS afterwards. With last_index 3 this happens when slot 2 retires.
    if (M.next_index == M.last_index)
        d.queue[M.last_index].access = 0;
    // Starts over at slot 1, not 0: with last_index 3, retiring slot 3 gives 4 and wraps to 1.
    if (M.next_index > M.last_index && b.queue_wrap)
        M.next_index = 1;
}

// Runs the current master for one clock. Parity left over from the previous call goes first, then
// the owner checks for timeout and STOP#, then exactly one state handler runs, and finally write
// data parity is driven. Decisions use the sample and results go to the pins, so an effect is seen
// on a later call.
void PcitM_Main(Pcit_bus& b)
{
    const int m = b.cur_master;
    Pcit_device& d = b.dev[m];
    Pcit_master& M = d.m;
    Pcit_pins& p = b.pins;
    const Pcit_sample& s = b.s;
    M.dumped = 0;
    if ((M.state || M.prev_state) && b.master_debug >= 1) {
        dump(b, m, "Before Master Update");
        M.dumped = 1;
    }
    M.en_PERR = 0;
    bool may_switch_off = !b.double_step;
    if (d.cfg.master_parity) {
        // Set by an address phase in the previous call. Data parity takes the other route, through
        // par_drive_req after the handler. Either way PAR must stay enabled for this clock, hence
        // may_switch_off.
        if (M.wr.request) {
            pcit_drive_parity(b, M.wr);
            M.en_PAR = 1;
            if (M.wr.bit64)
                M.en_PAR64 = 1;
            M.wr.request = 0;
            M.en_PERR = 0;
            may_switch_off = false;
        }
        if (M.rd.request) {
            pcit_check_parity(b, M.rd);
            M.en_PERR = 1;
            M.rd.request = 0;
        }
    }
    if (b.bus_owner == m) {
        Pcit_command& c = working(d);
        // Counts the clocks with FRAME# low. The test is for equality, so expiry can happen only
        // on the clock the count reaches the limit, and only with the grant gone, no stop seen and
        // the last phase not reached.
        if (s.FRAME == 1) {
            M.timeout = 0;
            M.req_delay = 0;
        } else if (++M.timeout == b.timeout_limit && M.GNT == 1 && !M.stop_seen && M.phase != c.burst) {
            M.state = M_EXPIRATION;
        }
        if (s.STOP == 0 && !M.stop_seen) {
            if (!M.stop_mark_set) {
                // The phase at which the stop takes effect: the present one if the target moves no
                // data, or the next one if a word is moving now. At phase 3 a completing 64-bit
                // transfer gives 5. With TRDY# low but IRDY# high there is no mark and the stop is
                // handled at once.
                M.stop_mark = s.TRDY == 1 ? M.phase : s.IRDY == 0 ? M.phase + 1 + (s.ACK64 == 0 ? 1 : 0) : -1;
                M.stop_mark_set = 1;
                if (M.stop_mark >= 0 && irdy_at(c, M.stop_mark) > 0 && s.DEVSEL == 0)
                    M.forced_irdy = 1;
            }
            // Read again on each clock. While the marked phase has wait states left and DEVSEL# is
            // low, the stop is held back and the normal handler goes on counting them down.
            const int32_t mark_delay = M.stop_mark >= 0 ? irdy_at(c, M.stop_mark) : 0;
            const bool held = M.stop_mark >= 0 && mark_delay != -1 && mark_delay != 0 && s.DEVSEL == 0;
            if (!held) {
                pcit_info_v2(b, MOD, __LINE__, "PcitM_Main: Target has asserted stop for M# {C#}", m,
                             b.cycle_count, "...");
                pcit_info_v2(b, MOD, __LINE__, "\t... Addr Lo {Hi}", c.addr_lo, c.addr_hi, "");
                pcit_info_v(b, MOD, __LINE__, "\t... Data-Phase", M.phase, "");
                // The stop came together with a transfer, so that word counts: the retry count
                // restarts, read data is captured now, and FRAME# rises to end the burst.
                if (s.IRDY == 0 && s.TRDY == 0) {
                    M.data_moved = 1;
                    M.retry_count = 0;
                    if (pcit_is_read(c.command))
                        capture(b, m, c);
                    p.FRAME = 1;
                    p.REQ64 = 1;
                } else {
                    M.data_moved = 0;
                }
                if (s.FRAME == 0) {
                    // A new seed for every stop varies the wait. The remainder lies between 0 and
                    // 9 for a non-negative random number, so the wait is 10 to 19 clocks. A
                    // transaction stopped in its last phase needs none.
                    ++b.seed;
                    pcit_srand(b, b.seed);
                    M.wait_after_stop = pcit_rand(b) % 10 + 10;
                    pcit_info(b, MOD, __LINE__, "target asserted STOP while Transaction in progress",
                              "will wait 10-20 cycles...");
                } else {
                    M.wait_after_stop = 0;
                }
                // PCI requires a master to drop its request after a stop, so that others get the
                // bus before the retry.
                M.REQ = 1;
                M.stop_seen = 1;
                // Set before the switch below, so termination_state already runs in this call and
                // sees the same sample.
                M.state = M_TERMINATION;
                if (M.forced_irdy) {
                    // The sample is overwritten, not only the pin, because termination_state tests
                    // s.IRDY in this same call.
                    b.s.IRDY = 0;
                    p.IRDY = 0;
                }
            }
        }
    }
    M.prev_state = M.state;
    switch (M.state) {
    case M_IDLE: idle_state(b, m); break;
    case M_ADRS: address_state(b, m); break;
    case M_WAITLOCK: waitlock_state(b, m); break;
    case M_DATA: data_state(b, m); break;
    case M_READ: read_state(b, m); break;
    case M_ABORT: abort_state(b, m); break;
    case M_TERMINATION: termination_state(b, m); break;
    case M_EXPIRATION: expiration_state(b, m); break;
    case M_WAIT: wait_state(b, m); break;
    default:
        pcit_error_v(b, MOD, __LINE__, "PcitM_Main: Master in bad State", M.state, "Exiting...");
        pcit_fatal(b, 1, true);
        return;
    }
    // Set when the simulation has been ended; the pins and enables are then left as they are.
    if (b.stopped)
        return;
    if (d.cfg.master_parity && M.par_drive_req) {
        pcit_drive_parity(b, M.wr);
        M.en_PAR = 1;
        if (M.wr.bit64)
            M.en_PAR64 = 1;
        M.par_drive_req = 0;
        // The record has just been driven, so the request must not send it out a second time on
        // the next call.
        M.wr.request = 0;
    } else if (may_switch_off) {
        // PAR is released only on a clock on which no parity was driven and double_step does not
        // ask for the drivers to stay on.
        M.en_PAR = M.en_PAR64 = 0;
    }
    if ((M.state || M.prev_state || M.dumped) && b.master_debug >= 1)
        dump(b, m, "After Master Update");
}
