// The SRAM devices and the two slow-port devices (flash and MAC) on the
// SRAM controller's pins, and their per-cycle checks.
#include "chip/pins/pin_check.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/memory.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

// The reference of a data cycle is done, unless the checks are off or the
// tag is gone (or, for a read, belongs to a read-modify-write).
void record_done(const Sram_pin_wires& w, int32_t tag, uint32_t address, bool read)
{
    // A data cycle can arrive after its tag was retired or its slot emptied. The validity test
    // drops such an index quietly, where get_meta_tag() would report an error.
    if (!*w.enable || tag == -1 || !meta_tag_index_valid(tag, w.chip))
        return;
    Meta_tag* t = Meta_tag::get_meta_tag(tag, w.chip);
    // If the read half of a read-modify-write counted, the tag could be marked done, and even
    // retired, before the modified word is stored.
    if (t && !(read && t->rmw))
        t->record_reference_done(static_cast<int32_t>(address));
}

// The number of the one asserted enable of four (active low), -1 for
// none, -2 for more than one.
int enable_number(uint32_t ce)
{
    switch (ce & 15) {
    case 14: return 0;
    case 13: return 1;
    case 11: return 2;
    case 7: return 3;
    case 15: return -1;
    default: return -2;
    }
}

// The bits of the data bus a write stores. The core's byte and half-word
// stores drive their lanes in every lane of the bus and name the lanes in
// the reference's byte enables, which the devices' byte writes follow; a
// push stores the controller's own link word, and the microengines' writes
// store whole words.
uint32_t written_lanes(const Data& ref)
{
    constexpr uint32_t PUSH = 3;  // the SRAM command
    // All ones means a whole-word store and lets data_cycle() skip its read and merge. Byte
    // enables matter just for AMBA references that are not a push.
    if (!ref_get(ref, ref::SRAM_AMBA_FLAG) || ref_get(ref, ref::CMD) == PUSH)
        return ~0u;
    // Enable bit b opens byte b of the word: enables 5 (binary 0101) give 0x00FF00FF. All four
    // bits set give all ones, the whole-word case again.
    const uint32_t enables = ref_get(ref, ref::SRAM_AMBA_BYTE_EN);
    uint32_t lanes = 0;
    for (int b = 0; b < 4; ++b)
        if (enables >> b & 1)
            lanes |= 0xFFu << 8 * b;
    return lanes;
}

int32_t pipe_tag(const Sram_pin_wires& w)
{
    return *w.enable ? ref_tag_index(*w.cmd_pipe_ref) : -1;
}

int read_words(FILE* f, uint32_t* w, int n)
{
    // Words read before a failure are already in w, so the callers read into local storage and
    // change their members after the reads and range checks have succeeded.
    for (int i = 0; i < n; ++i) {
        int32_t v = 0;
        if (!get_word(f, &v))
            return 0;
        w[i] = static_cast<uint32_t>(v);
    }
    return 1;
}

}  // namespace

// ---- SRAM ----

void Sram_Timing::reset()
{
    note_pin_setup_change();
    t_cl_ = h_ = no_bank_select_ = 0;
    for (Record& r : history_) {
        clear(r);
        r.tag = 0;
    }
    head_ = 0;
    // Counts the steps since an access was last recorded, up to HISTORY. The records have just
    // been cleared, so it starts at its end value, as after a full lap without an access.
    clear_steps_ = HISTORY;
    locked_ = false;
}

int Sram_Timing::set_sram_timing_params(uint32_t t_cl, uint32_t h, uint32_t no_bank_select)
{
    // The first recorded access locks the timing, because t_cl_ decides both where a read waits in
    // the history and which record is cleared ahead of it. reset() releases the lock.
    if (locked_) {
        sim_error("change to SRAM pin timing attempted after pin timing was locked.\n");
        return 0;
    }
    no_bank_select_ = no_bank_select ? 1 : 0;
    t_cl_ = t_cl;
    // pin_check() clears the record t_cl + 1 ahead, which must not wrap round onto the current
    // one. The largest value taken is therefore HISTORY - 2, and zero is refused.
    if (t_cl > 0 && t_cl < HISTORY - 1) {
        h_ = h;
        return 1;
    }
    sim_error("Invalid T_cl specification in set_sram_timing_params().\n");
    return 0;
}

// Steps the history ring by one cycle, turns the pins into a word index, notes the access in the
// record of the cycle its data is due, and lets data_cycle() carry out what is due now. Latency is
// counted in steps of the ring. The result is 1 for a read, 2 for a write and 3 for no data.
int Sram_Timing::pin_check(uint32_t a, uint32_t slow_en_l, uint32_t hi_en_l, uint32_t lo_en_l, uint32_t we_l,
                           uint32_t ce_l, uint32_t soe_l, int32_t tag)
{
    // 1.
    head_ = head_ + 1 == HISTORY ? 0 : head_ + 1;
    // The ring is reused, so an access left from the previous lap would be played again. The
    // record wiped here is one past the furthest a read can fill, and becomes that furthest record
    // at the next step.
    clear(at(static_cast<int>(t_cl_) + 1));
    if (clear_steps_ < HISTORY)
        ++clear_steps_;
    // 2.
    if (slow_en_l == 1) {
        const uint32_t f = no_bank_select_;
        bool go = true;
        if (!f && hi_en_l && lo_en_l) {
            go = false;
        } else if (!f && !hi_en_l && !lo_en_l) {
            if (meta_now() > 1)
                sim_error("Hi and Lo sram chip enables simultaneously asserted.\n");
            go = false;
        }
        if (go) {
            // The index is the address bits, then the bank bit, then the device number. With h_ =
            // 17, f = 0, a = 0x10, lo_en_l = 1 and ce_l = 13, the mask keeps 17 bits, the bank
            // adds 0x20000 and device 1 adds 0x40000, giving 0x60010. With f = 1, bit 17 comes
            // from the address itself.
            const uint32_t keep = (h_ + f) & 31;
            a &= (1u << keep) - 1;
            if (!f)
                a |= (lo_en_l & 1) << (h_ & 31);
            const int n = enable_number(ce_l);
            if (n >= 0)
                a += static_cast<uint32_t>(n) << ((h_ + 1) & 31);
            else if (n == -2)
                sim_error("Two or more sram chip enables (ce0_l thru ce3_l) are simultaneously "
                          "asserted:  %X\n",
                          ce_l);
            if ((ce_l & 15) != 15) {
                if (!we_l) {
                    if (!soe_l)
                        sim_error("SRAM output enable and write enable simultaneously "
                                  "asserted.\n");
                    locked_ = true;
                    clear_steps_ = 0;
                    Record& r = at(0);
                    r.write = 1;
                    r.tag = tag;
                    r.address = a;
                } else if (!soe_l) {
                    locked_ = true;
                    clear_steps_ = 0;
                    // A write uses the current record because its data is on the bus with the
                    // strobe. Read data comes later: with t_cl_ = 3, a read strobed in step 10
                    // becomes the current record in step 13.
                    Record& r = at(static_cast<int>(t_cl_));
                    r.read = 1;
                    r.tag = tag;
                    r.address = a;
                }
            }
        }
    }
    // 3.
    return data_cycle();
}

int Sram_Timing::data_cycle()
{
    Record& r = at(0);
    if (!r.read && !r.write)
        return 3;
    const Sram_pin_wires& w = wires_;
    Memory* mem = w.sram_mem->get();
    if (r.read) {
        if (mem) {
            int status = 0;
            w.data_bus->raw_words()[0] = mem->read_lw(static_cast<int>(r.address), &status);
        }
        record_done(w, r.tag, r.address, true);
        return 1;
    }
    if (r.write) {
        if (mem) {
            const int index = static_cast<int>(r.address);
            uint32_t word = w.data_bus->raw_words()[0];
            const uint32_t lanes = written_lanes(*w.cmd_pipe_ref);
            if (lanes != ~0u) {
                int status = 0;
                // Keeps the bytes the store does not name: with lanes 0x0000FF00, an old word
                // 0x11223344 and 0xAAAAAAAA on the bus, 0x1122AA44 is written.
                word = (mem->read_lw(index, &status, 1) & ~lanes) | (word & lanes);
            }
            mem->write_lw(index, word, *w.enable ? w.cmd_pipe_ref : nullptr);
            mem->model_written_bit(index, 1, 1);
        }
        record_done(w, r.tag, r.address, false);
    }
    return 2;
}

int Sram_Timing::save_state(FILE* f) const
{
    int ok = put_word(f, static_cast<int32_t>(t_cl_)) && put_word(f, static_cast<int32_t>(h_)) &&
             put_word(f, head_) && put_word(f, static_cast<int32_t>(no_bank_select_)) && put_word(f, HISTORY);
    for (const Record& r : history_)
        ok = ok && put_word(f, static_cast<int32_t>(r.read)) && put_word(f, static_cast<int32_t>(r.write)) &&
             put_word(f, static_cast<int32_t>(r.cleared)) && put_word(f, static_cast<int32_t>(r.address)) &&
             put_word(f, r.tag);
    return ok;
}

int Sram_Timing::rest_state(FILE* f)
{
    uint32_t w[5 + 5 * HISTORY];
    // Nothing in the checker changes until these tests pass. They compare unsigned words, so a
    // negative head or latency fails as too large. Zero latency passes, since a checker saved
    // before its set-up holds it.
    if (!read_words(f, w, 5 + 5 * HISTORY) || w[4] != HISTORY || w[2] >= HISTORY || w[0] >= HISTORY - 1)
        return save_file_damaged("SRAM pin checker record");
    t_cl_ = w[0];
    h_ = w[1];
    head_ = static_cast<int>(w[2]);
    no_bank_select_ = w[3] ? 1 : 0;
    for (int i = 0; i < HISTORY; ++i) {
        const uint32_t* p = w + 5 + 5 * i;
        history_[i] = Record{p[0], p[1], p[2], p[3], static_cast<int32_t>(p[4])};
    }
    clear_steps_ = 0;
    return 1;
}

// ---- slow port ----

void Slowport_Timing::reset()
{
    note_pin_setup_change();
    // Sized just when empty: rest_state() may have installed a ring of another length, and a reset
    // keeps that length while clearing its records.
    if (history_.empty())
        history_.resize(HISTORY);
    for (Record& r : history_)
        clear(r);
    ce_shift_ = 0;
    mode_ = 0;
    head_ = 0;
    idle_steps_ = 0;
    failed_ = false;
    len_ = static_cast<int>(history_.size());
    clear_steps_ = len_;
    update_rest_key();
}

void Slowport_Timing::update_rest_key()
{
    // Packed pins take six bits (read, write, then four enables), so all ones matches none of them
    // and means no resting state. With both strobes high and ce = 14 the packed value is 59.
    rest_pins_ = ~0u;
    if ((last_pins_ & 3) != 3 || failed_ || mode_ == 0)
        return;
    const uint32_t c = (last_pins_ >> 2) & 15;
    if (flash_device) {
        // Two enables at once are reported by the full check.
        if (c != 15 && c != 14 && c != 13 && c != 11 && c != 7)
            return;
        rest_selected_ = c != 15;
    } else {
        rest_selected_ = c == 0;
    }
    rest_pins_ = last_pins_;
}

// True when no set-up has been tried, or when the last one was refused and a value has changed
// since; otherwise the same bad values would be tried and reported again. The order of v must
// match that of values in set_params().
bool Slowport_Timing::needs_setup(const uint32_t (&v)[7]) const
{
    if (mode_ == 0)
        return true;
    if (!failed_)
        return false;
    for (int i = 0; i < 7; ++i)
        if (v[i] != failed_values_[i])
            return true;
    return false;
}

int Slowport_Timing::set_params(const char* dev, uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                                uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                uint32_t mode)
{
    const uint32_t values[7] = {latency,     ce_addr_bit,   ce_assert,   ce_deassert,
                                rdwr_assert, rdwr_deassert, use_rdy_pin_};
    auto fail = [&]() {
        failed_ = true;
        for (int i = 0; i < 7; ++i)
            failed_values_[i] = values[i];
        update_rest_key();
        return 0;
    };
    // 1.
    mode_ = mode ? (mode_ | mode) : 3;
    // 2. (the times are kept only when the whole set-up is taken)
    const int32_t l = static_cast<int32_t>(latency);
    // Mode value 1 brings in the latency and 2 the strobe times; the bits add up over calls, and 0
    // asks for both. A group not asked for stays at the times in force, from which the locals
    // start.
    int32_t t_cycle = t_cycle_, t_cl = t_cl_, t_ce_setup = t_ce_setup_, t_ce_hold = t_ce_hold_;
    if (mode_ & 1) {
        if ((l & 1) == 0)
            sim_warning("Specified %s latency, %d, must be an odd number.\n ", dev, l);
        t_cycle = l;
        if (l <= 0) {
            sim_error("Invalid T_cycle specification in set_%s_timing_params().\n", dev);
            return fail();
        }
    }
    // 3.
    if (mode_ & 2) {
        const int32_t d_rw = static_cast<int32_t>(rdwr_deassert);
        const int32_t a_rw = static_cast<int32_t>(rdwr_assert);
        if ((d_rw & 1) == 0)
            sim_warning("Specified %s rd/wr deassert time, %d, must be an odd number.\n ", dev, d_rw);
        if (d_rw < 5)
            sim_warning("Specified %s rd/wr deassert time, %d, must be >= 5.\n ", dev, d_rw);
        // With rdwr_assert = 20, rdwr_deassert = 5, ce_assert = 22 and ce_deassert = 3, T_cl is
        // 13, the enable set-up 2 and the hold 17. Assert must exceed deassert by at least 3, or
        // T_cl falls below 1.
        t_cl = a_rw - d_rw - 2;
        if (t_cl < 1) {
            sim_error("Invalid T_cl specification in set_%s_timing_params().\n", dev);
            return fail();
        }
        t_ce_setup = static_cast<int32_t>(ce_assert) - a_rw;
        if (t_ce_setup <= 0) {
            sim_error("Invalid T_ce_setup specification in set_%s_timing_params().\n", dev);
            return fail();
        }
        t_ce_hold = a_rw - static_cast<int32_t>(ce_deassert);
        if (t_ce_hold <= 0) {
            sim_error("Invalid T_ce_hold specification in set_%s_timing_params().\n", dev);
            return fail();
        }
    }
    // 4.
    const int64_t len = static_cast<int64_t>(history_.size());
    // The ready pin can put an access up to three records past T_cl, so the ring needs more than
    // T_cl + 3 slots: 17 for a T_cl of 13. The 64-bit sums in this test cannot wrap for large
    // times.
    if (len < static_cast<int64_t>(t_cycle) + 10 || len <= static_cast<int64_t>(t_cl) + 3) {
        sim_error("PROGRAM ERROR:  timing_array_len in %s pin checker must be increased to at "
                  "least:  %d\n",
                  dev, t_cycle + 10);
        return fail();
    }
    t_cycle_ = t_cycle;
    t_cl_ = t_cl;
    t_ce_setup_ = t_ce_setup;
    t_ce_hold_ = t_ce_hold;
    // 5.
    ce_shift_ = ce_addr_bit;
    failed_ = false;
    update_rest_key();
    return 1;
}

int Slowport_Timing::set_flash_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                                             uint32_t ce_deassert, uint32_t rdwr_assert,
                                             uint32_t rdwr_deassert, uint32_t mode)
{
    return set_params("flash", latency, ce_addr_bit, ce_assert, ce_deassert, rdwr_assert, rdwr_deassert,
                      mode);
}

int Slowport_Timing::set_mac_timing_params(uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                                           uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                                           uint32_t mode, uint32_t use_rdy_pin)
{
    use_rdy_pin_ = use_rdy_pin ? 1 : 0;
    return set_params("mac", latency, ce_addr_bit, ce_assert, ce_deassert, rdwr_assert, rdwr_deassert, mode);
}

// Uses a ring like the SRAM checker's but adds a stability rule: an access completes when its
// record comes due with the strobe still low and the pins, the address and, for a write, the data
// unchanged for T_cl steps. A strobe held low records an access at each step. Results are coded as
// for the SRAM.
int Slowport_Timing::pin_check(uint32_t a, uint32_t rd_l, uint32_t we_l, uint32_t ce, int32_t tag)
{
    const int len = static_cast<int>(history_.size());
    move_head();
    // 1.
    head_ = head_ + 1 == len ? 0 : head_ + 1;
    // A checker whose set-up was refused models no device.
    if (failed_ || mode_ == 0)
        return 3;
    clear(at(t_cycle_ + 1));
    if (clear_steps_ < len_)
        ++clear_steps_;
    // 2.
    bool selected;
    uint32_t e;
    if (flash_device) {
        selected = (ce & 15) != 15;
        const uint32_t s = ce_shift_ & 31;
        e = a & ((1u << s) - 1);
        const int n = enable_number(ce);
        if (n >= 0)
            e += static_cast<uint32_t>(n) << s;
        else if (n == -2)
            sim_error("Two or more flash chip enables (ce0_l thru ce3_l) are simultaneously "
                      "asserted:  %X\n",
                      ce);
    } else {
        selected = ce == 0;
        e = a;
    }
    // 3.
    const uint32_t pins = (rd_l & 1) | (we_l & 1) << 1 | (ce & 15) << 2;
    bool changed = pins != last_pins_ || a != last_address_;
    last_pins_ = pins;
    last_address_ = a;
    update_rest_key();
    const Sram_pin_wires& w = wires_;
    const uint32_t bus = slow_bus_value(w);
    int result = 3;
    if (selected) {
        // With the ready pin in use, the two low address bits lengthen the wait: T_cl = 13 and
        // address 6 give 13 + 2 = 15 steps.
        const int when = t_cl_ + (use_rdy_pin_ ? static_cast<int>(e & 3) : 0);
        // 4.1, 4.2.
        if (we_l && !rd_l) {
            clear_steps_ = 0;
            Record& r = at(when);
            r.read = 1;
            r.tag = tag;
            r.address = e;
            // The step that brings a change counts as 0. With T_cl = 4 and no ready pin, a read
            // strobed in step 10 reaches 4 in step 14, just as its record comes due.
            stable_ = changed ? 0 : stable_ + 1;
        } else if (we_l && rd_l) {
            stable_ = changed ? 0 : stable_ + 1;
        } else if (!we_l && rd_l) {
            clear_steps_ = 0;
            Record& r = at(when);
            r.write = 1;
            r.tag = tag;
            r.address = e;
            changed = changed || bus != last_data_;
            stable_ = changed ? 0 : stable_ + 1;
        } else {
            sim_error("Simultaneous assertion of flash write and flash read enables.\n");
            stable_ = 0;
        }
        Memory* mem = flash_device ? w.flash_mem->get() : w.mac_mem->get();
        const bool narrow = flash_device && *w.flash_16;
        // 4.3.
        const Record& next = at(1);
        // Read data is driven one step before the access completes, so that it is on the bus by
        // then. That is why the limit is T_cl - 1 here and T_cl below.
        if (next.read && !rd_l && static_cast<int32_t>(stable_) >= t_cl_ - 1 && mem) {
            int status = 0;
            uint32_t v = mem->read_lw(static_cast<int>(next.address), &status);
            if (narrow)
                v &= 0xFFFF;
            if (*w.slow_bus_client)
                (*w.slow_bus_client)->drive(v);
        }
        const Record& now = at(0);
        const bool counted = *w.enable && *w.odd_cycle;
        if (now.read && !rd_l && static_cast<int32_t>(stable_) >= t_cl_) {
            // 4.4.
            if (counted)
                record_done(w, now.tag, now.address, true);
            result = 1;
        } else if (now.write && !we_l && static_cast<int32_t>(stable_) >= t_cl_) {
            // 4.5.
            if (mem) {
                const int index = static_cast<int>(now.address);
                // A strobe held beyond T_cl comes here at each further step and stores the same
                // word again, since a change on the bus would have set stable_ back to 0.
                mem->write_lw(index, narrow ? (bus & 0xFFFF) : bus, *w.enable ? w.cmd_pipe_ref : nullptr);
                mem->model_written_bit(index, 1, 1);
            }
            if (counted)
                record_done(w, now.tag, now.address, false);
            result = 2;
        }
    }
    // 5.
    last_data_ = bus;
    return result;
}

int Slowport_Timing::save_state(FILE* f) const
{
    // The length is written twice, as words 6 and 11, and rest_state() refuses a file in which the
    // two differ.
    const int32_t len = static_cast<int32_t>(history_.size());
    const int32_t w[12] = {t_cl_,
                           t_ce_setup_,
                           t_ce_hold_,
                           t_cycle_,
                           static_cast<int32_t>(ce_shift_),
                           moved_head(),
                           len,
                           static_cast<int32_t>(stable_),
                           static_cast<int32_t>(last_pins_),
                           static_cast<int32_t>(last_address_),
                           static_cast<int32_t>(last_data_),
                           len};
    int ok = 1;
    for (int32_t v : w)
        ok = ok && put_word(f, v);
    for (const Record& r : history_)
        ok = ok && put_word(f, static_cast<int32_t>(r.read)) && put_word(f, static_cast<int32_t>(r.write)) &&
             put_word(f, static_cast<int32_t>(r.cleared)) && put_word(f, static_cast<int32_t>(r.address)) &&
             put_word(f, r.tag);
    return ok;
}

int Slowport_Timing::rest_state(FILE* f)
{
    // The history length comes from the file: bounded, and the whole
    // record read before anything changes.
    constexpr uint32_t MAX_HISTORY = 4096;
    uint32_t w[12];
    // Applies the ring limits of set_params(), at least T_cycle + 10 slots and more than T_cl + 3,
    // so the records pin_check() reaches lie within the ring. Negative times are turned away by
    // the signed tests.
    if (!read_words(f, w, 12) || w[6] != w[11] || w[6] < 1 || w[6] > MAX_HISTORY || w[5] >= w[6] ||
        static_cast<int32_t>(w[3]) < 0 || static_cast<int32_t>(w[0]) < 0 ||
        static_cast<uint64_t>(w[3]) + 10 > w[6] || static_cast<uint64_t>(w[0]) + 3 >= w[6])
        return save_file_damaged("slow-port pin checker record");
    std::vector<Record> records(w[6]);
    for (Record& r : records) {
        uint32_t p[5];
        if (!read_words(f, p, 5))
            return save_file_damaged("slow-port pin checker record");
        r = Record{p[0], p[1], p[2], p[3], static_cast<int32_t>(p[4])};
    }
    t_cl_ = static_cast<int32_t>(w[0]);
    t_ce_setup_ = static_cast<int32_t>(w[1]);
    t_ce_hold_ = static_cast<int32_t>(w[2]);
    t_cycle_ = static_cast<int32_t>(w[3]);
    ce_shift_ = w[4];
    head_ = static_cast<int>(w[5]);
    idle_steps_ = 0;
    stable_ = w[7];
    last_pins_ = w[8];
    last_address_ = w[9];
    last_data_ = w[10];
    history_ = std::move(records);
    len_ = static_cast<int>(history_.size());
    clear_steps_ = 0;
    update_rest_key();
    return 1;
}

// ---- the per-cycle entry points ----

int sram_pin_check_full(Sram_Timing& t)
{
    const Sram_pin_wires& w = t.wires();
    return t.pin_check(*w.address, *w.slow_en_l, *w.hi_en_l, *w.lo_en_l, *w.we_l, *w.ce_l, *w.soe_l,
                       pipe_tag(w));
}

int flash_pin_check_full(Slowport_Timing& t)
{
    const Sram_pin_wires& w = t.wires();
    t.pin_check(*w.address, *w.slow_rd_l, *w.slow_we_l, *w.ce_l, pipe_tag(w));
    // The code from pin_check() is not passed on, unlike for the MAC; the access itself has
    // already taken effect.
    return 0;
}

int mac_pin_check_cycle(Slowport_Timing& t)
{
    const Sram_pin_wires& w = t.wires();
    // While the pins rest, the full check is skipped and 3, no data cycle, is returned.
    if (t.resting_check(*w.address, *w.slow_rd_l, *w.slow_we_l, *w.mce_l, slow_bus_value(w)))
        return 3;
    return t.pin_check(*w.address, *w.slow_rd_l, *w.slow_we_l, *w.mce_l, pipe_tag(w));
}
