/*
 * Follows memory references from issue to completion in one process-wide table and records the
 * cycle of their milestones. create() hands out a slot index, init() classifies the reference, and
 * later calls stamp cycles and report events to the host's callback. When the data is done and an
 * expected signal has been consumed, retire() queues the tag, and free_retired_due() empties its
 * slot 100 clock cycles later, so an index still held elsewhere is not reused at once. Superseded
 * signals form chains through older_tag, which wake-ups follow to the oldest tag. Saving writes
 * the slots in order; restoring rebuilds counters and retire list.
 */
#include "chip/refs/meta_tag.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/dira/dira_services.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/kinds_io.h"

using kinds_io::get_word;
using kinds_io::put_word;

namespace {

// The table grows in steps of this many slots.
constexpr int32_t GROWTH = 50;

// Slots live in blocks that never move; the bitmap marks the empty slots.
struct Table {
    std::vector<std::unique_ptr<Meta_tag[]>> blocks;
    // Slot 70, for example, is bit 6 of word 1.
    std::vector<uint64_t> empty;        // bit set: slot empty
    std::vector<int32_t> retired_next;  // the retire list, by index
    int32_t slots = 0;
    int32_t live = 0;
    int32_t retired = 0;
    int32_t retired_tail = -1;

    Meta_tag& at(int32_t i) { return blocks[static_cast<std::size_t>(i / GROWTH)][i % GROWTH]; }
    bool occupied(int32_t i) const { return !((empty[static_cast<std::size_t>(i) / 64] >> (i % 64)) & 1); }
    void set_empty(int32_t i, bool e)
    {
        uint64_t& w = empty[static_cast<std::size_t>(i) / 64];
        const uint64_t b = 1ull << (i % 64);
        w = e ? (w | b) : (w & ~b);
    }

    // Room for n slots, the new ones empty.
    void resize(int32_t n)
    {
        while (static_cast<int32_t>(blocks.size()) * GROWTH < n)
            blocks.emplace_back(new Meta_tag[GROWTH]);
        // New words start as zero, which reads as occupied, and the loop below marks just the real
        // new slots empty. With n = 120 the three blocks hold 150 tags, but slots 120 to 149 stay
        // out of reach.
        empty.resize(static_cast<std::size_t>((n + 63) / 64), 0);
        retired_next.resize(static_cast<std::size_t>(n), -1);
        for (int32_t i = slots; i < n; ++i)
            set_empty(i, true);
        slots = n;
    }

    int32_t lowest_empty() const
    {
        for (std::size_t w = 0; w < empty.size(); ++w)
            if (empty[w]) {
                // The word is not zero here, as the count of trailing zeros requires. If word 1
                // holds 8, the slot is 64 + 3 = 67.
                const int32_t i = static_cast<int32_t>(w * 64) + __builtin_ctzll(empty[w]);
                return i < slots ? i : -1;
            }
        return -1;
    }

    void clear()
    {
        blocks.clear();
        empty.clear();
        retired_next.clear();
        slots = live = retired = 0;
        Meta_tag::retired_head_ = retired_tail = -1;
    }
};

// One table for the process, looked at for every reference.
Table the_table;

inline Table& table()
{
    return the_table;
}

// Deletes a tag: its slot is emptied and may be given to a new tag.
void destroy(Meta_tag& tag)
{
    Table& t = table();
    if (tag.index == -1)
        return;
    if (tag.index < 0 || tag.index >= t.slots) {
        sim_error("PROGRAM ERROR:  in Meta_tag::~Meta_tag().\n");
        return;
    }
    // Index and retired state are read before the tag is overwritten with a blank one. The list
    // neighbours are not patched, so a retired tag may be destroyed just while walking the retire
    // list from its head, with the next link read beforehand.
    const int32_t i = tag.index;
    if (tag.retired())
        --t.retired;
    else
        --t.live;
    t.at(i) = Meta_tag();
    t.set_empty(i, true);
    t.retired_next[static_cast<std::size_t>(i)] = -1;
}

// The lookup's chip test: the tags of a chip that is not evaluated are not
// touched.
bool chip_evaluated(const Chip* chip)
{
    // A null chip asks for no chip test, and the scheduler's model-disable flag also lets the
    // lookup through.
    if (!chip || (sched && sched->v_model_disable))
        return true;
    return meta_tag_chip_enabled(*chip);
}

// The lookup refused for a chip not evaluated has been reported (once until
// the table is cleared).
bool& told_unevaluated_lookup()
{
    static bool told = false;
    return told;
}

const char* kind_name_cmd_error(bool sram)
{
    return sram ? "Unexpected/unsupported cmd type (%d) detected in Meta_tag::init().\n"
                : "Unexpected/unsupported cmd type (%d) detected in Meta_tag::meta_tag_update().\n";
}

}  // namespace

int32_t meta_now()
{
    return sched ? static_cast<int32_t>(sched->core_clock_cycle()) : 0;
}

int32_t Meta_tag::slot_count()
{
    return table().slots;
}
int32_t Meta_tag::live_count()
{
    return table().live;
}
int32_t Meta_tag::retired_count()
{
    return table().retired;
}

// Returns the lowest empty slot with a blank tag in it, or -1. Retired tags still hold their
// slots, so they count towards a full table: with 50 slots taken, live or retired, the table grows
// to 100 and slot 50 is returned.
int Meta_tag::create()
{
    Table& t = table();
    if (t.live + t.retired >= t.slots)
        t.resize(t.slots + GROWTH);
    const int32_t i = t.lowest_empty();
    if (i < 0) {
        sim_error("PROGRAM ERROR:  no empty meta tag slot in Meta_tag::create().\n");
        return -1;
    }
    Meta_tag& tag = t.at(i);
    tag = Meta_tag();
    tag.index = i;
    t.set_empty(i, false);
    ++t.live;
    return i;
}

// Drops a live tag at once, with no event and no waiting time. A bad index, an empty slot or a
// retired tag is left alone.
void Meta_tag::discard(int index)
{
    Table& t = table();
    if (index >= 0 && index < t.slots && t.occupied(index) && !t.at(index).retired())
        destroy(t.at(index));
}

// The quiet counterpart of get_meta_tag(): a stale or bad index gives false with no message, so
// callers that may hold one ask here first. The range is tested before the bitmap is read.
bool meta_tag_index_valid(int index, const Chip* chip)
{
    Table& t = table();
    if (index == -1 || index < 0 || index >= t.slots || !t.occupied(index))
        return false;
    const Meta_tag& tag = t.at(index);
    return tag.index == index && !tag.retired() && chip_evaluated(chip);
}

Meta_tag* Meta_tag::get_meta_tag(int index, const Chip* chip)
{
    if (index == -1)
        return nullptr;
    if (!chip_evaluated(chip)) {
        // The tag's milestones go unrecorded while a unit of its chip is not
        // evaluated: say so once, so a test that depends on them knows.
        Table& t = table();
        // Warns just when the tag is live, that is, when a milestone is really being lost; a bad
        // index on such a chip gives null without a message.
        if (!told_unevaluated_lookup() && index >= 0 && index < t.slots && t.occupied(index) &&
            !t.at(index).retired()) {
            told_unevaluated_lookup() = true;
            sim_warning("Meta tag %d of chip \"%s\" is not updated while the chip or one of its "
                        "microengines has art.enable 0.\n",
                        index, meta_tag_chip_name(*chip));
        }
        return nullptr;
    }
    Table& t = table();
    if (index < 0 || index >= t.slots) {
        sim_error("PROGRAM ERROR:  Screw-up in Meta_tag::get_meta_tag().\n");
        return nullptr;
    }
    if (t.blocks.empty()) {
        sim_error("PROGRAM ERROR1:  Screw-up in Meta_tag::get_meta_tag().\n");
        return nullptr;
    }
    if (!t.occupied(index)) {
        sim_error("PROGRAM ERROR2:  Screw-up in Meta_tag::get_meta_tag().\n");
        return nullptr;
    }
    Meta_tag& tag = t.at(index);
    if (tag.index != index) {
        sim_error("PROGRAM ERROR3:  Screw-up in Meta_tag::get_meta_tag().\n");
        return nullptr;
    }
    if (tag.retired()) {
        sim_error("Attempted to reference a retired meta tag.\n");
        return nullptr;
    }
    return &tag;
}

void Meta_tag::init(const Meta_tag_init& a)
{
    chip = a.chip;
    unit = a.unit;
    uint32_t address = a.address;
    switch (unit) {
    case META_UNIT_SDRAM: {
        space = 4;
        sig_type = META_TAG_SIG__SDRAM;
        static const int32_t codes[4] = {9, 11, 12, 13};
        if (a.kind >= 0 && a.kind < 4)
            cmd = codes[a.kind];
        else
            sim_error(kind_name_cmd_error(false), a.kind);
        break;
    }
    case META_UNIT_SRAM: {
        // The high address bits select the device and leave the address.
        if ((address & 0x700000) == 0x700000) {
            // All three bits are tested first because 0x700000 also contains the 0x200000 bit.
            // Address 0x700010 gives space 1 and 0x200010 gives space 2, both with 0x10 left as
            // the address.
            space = 1;
            address &= ~0x700000u;
        } else if (address & 0x200000) {
            space = 2;
            address &= ~0x200000u;
        } else {
            space = 0;
        }
        sig_type = META_TAG_SIG__SRAM;
        // Maps the posted kind to the tag's own command number. Kind 6 becomes 6, the
        // read-modify-write, and kinds 2, 3 and 7 become 8, 7 and 5, which record_reference_done()
        // completes at whatever address comes.
        static const int32_t codes[8] = {1, 3, 8, 7, 2, 4, 6, 5};
        if (a.kind >= 0 && a.kind < 8)
            cmd = codes[a.kind];
        else
            sim_error(kind_name_cmd_error(true), a.kind);
        break;
    }
    case META_UNIT_FBI:
        space = 5;
        sig_type = META_TAG_SIG__FBI;
        switch (a.kind) {
        case 0: cmd = 14; break;
        case 2:
            // This one address turns the write into a signal to another thread, whose target is
            // taken from thread_number further down.
            if (address == 0x70) {
                cmd = 24;
                sig_type = META_TAG_SIG__INTER_THREAD;
            } else {
                cmd = 18;
            }
            break;
        case 4: cmd = (address >= 0x40 && address <= 0x4F) ? 23 : 16; break;
        case 6: cmd = 17; break;
        case 7: cmd = 15; break;
        default: sim_error(kind_name_cmd_error(false), a.kind); break;
        }
        break;
    case META_UNIT_SCRATCH:
        space = 5;
        sig_type = META_TAG_SIG__FBI;
        switch (a.kind) {
        case 0: cmd = 19; break;
        case 1: cmd = 20; break;
        case 5: cmd = 22; break;
        case 6: cmd = 21; break;
        default: sim_error(kind_name_cmd_error(false), a.kind); break;
        }
        break;
    default: break;
    }
    // Commands 6 and 21 cover one word whatever count was posted. Otherwise address 0x100 with
    // count_minus_1 = 3 gives count 4 and last address 0x103, the address that completes the
    // reference.
    count = (cmd == 6 || cmd == 21) ? 1 : a.count_minus_1 + 1;
    last_addr = static_cast<int32_t>(address) + count - 1;
    // A READ_TO_TFIFO that is not the continuation of the previous one
    // reaches one word further.
    if (cmd == 12 && a.sdram_len_flag != 0 && a.tfifo_prev == 0)
        ++last_addr;
    if (sig_type == META_TAG_SIG__INTER_THREAD) {
        // Thread 13 is microengine 3, context 1.
        sig_fbox = (a.thread_number >> 2) & 7;
        sig_ctx = a.thread_number & 3;
    } else {
        sig_fbox = a.sig_fbox;
        sig_ctx = a.sig_ctx;
    }
    fbox = a.fbox;
    ctx = a.ctx;
    upc = a.upc;
    issue_cycle = meta_now();
    rdy_sig_pending = 0;
    // An inter-thread write always signals.
    if (!a.sig_requested && sig_type != META_TAG_SIG__INTER_THREAD)
        sig_type = META_TAG_SIG__NONE;
    // Besides command 6, an SDRAM command 11 that does not write all eight bytes needs a read
    // first. The pin checks use this flag to ignore the read half.
    rmw = (cmd == 6 || (cmd == 11 && a.byte_mask != 0xFF)) ? 1 : 0;
}

void Meta_tag::stamp(Meta_event event, int32_t cycle)
{
    switch (event) {
    case META_EVENT_STARTED: start_cycle = cycle; break;
    case META_EVENT_SERVICED: service_cycle = cycle; break;
    case META_EVENT_DONE: done_cycle = cycle; break;
    case META_EVENT_SIGNALLED: signal_cycle = cycle; break;
    case META_EVENT_WOKEN:
    // Being superseded ends the wait for a signal just as waking does, so both use wakeup_cycle,
    // and a later completion can then retire the tag.
    case META_EVENT_SUPERSEDED: wakeup_cycle = cycle; break;
    case META_EVENT_REC_CTL: rec_ctl_cycle = cycle; break;
    default: break;
    }
    report_event(event);
}

void Meta_tag::stamp_tag_index(int32_t index, const Chip* chip, Meta_event event, int32_t cycle)
{
    if (index == -1)
        return;
    if (Meta_tag* t = get_meta_tag(index, chip))
        t->stamp(event, cycle);
}

void Meta_tag::record_reference_done(int32_t address)
{
    // The listed SRAM commands and the FBI and scratch units complete at the first call. The
    // others wait for the last word: with addresses 0x100 to 0x103, the first three calls return
    // without effect.
    const bool completes = (unit == META_UNIT_SRAM && (cmd == 5 || cmd == 7 || cmd == 8)) ||
                           unit == META_UNIT_FBI || unit == META_UNIT_SCRATCH || address == last_addr;
    if (!completes)
        return;
    done_cycle = meta_now();
    report_event(META_EVENT_DONE);
    // With a signal still to be consumed the tag stays live, and the wake-up retires it later.
    // Whichever of the two comes second does the retiring.
    if (sig_type == META_TAG_SIG__NONE || wakeup_cycle != -1)
        retire();
}

int Meta_tag::record_wakeup_time(bool* followed)
{
    *followed = false;
    if (sig_type == META_TAG_SIG__NONE) {
        sim_error("INTERNAL ERROR in Meta_tag::record_wakeup_time(): sig_type == "
                  "META_TAG_SIG__NONE.\n");
        return 0;
    }
    // Along a chain of superseding tags the oldest live one takes the
    // wake-up; each wake-up unlinks one tag from the chain.
    if (older_tag != -1 && meta_tag_index_valid(older_tag, chip)) {
        // Take a chain where C points to B and B to A. A wake-up on C runs down to A, which
        // records it; B sees that A followed nothing further and drops its link, while C keeps its
        // own. The next wake-up is then taken by B.
        if (Meta_tag* older = get_meta_tag(older_tag, chip)) {
            bool older_followed = false;
            const int recorded = older->record_wakeup_time(&older_followed);
            if (!older_followed)
                older_tag = -1;
            *followed = true;
            return recorded;
        }
    }
    if (signal_cycle == -1)
        return 0;
    wakeup_cycle = meta_now();
    report_event(META_EVENT_WOKEN);
    // The tag stays live while its data is outstanding or a ready signal is pending; the call that
    // settles that retires it. Command 0 has no data to wait for.
    if (!((done_cycle == -1 && cmd != 0) || rdy_sig_pending))
        retire();
    return 1;
}

void Meta_tag::record_reference_superseded()
{
    superseded_cycle = meta_now();
    if (sig_type == META_TAG_SIG__NONE)
        sim_error("INTERNAL ERROR in Meta_tag::record_reference_superseded().\n");
}

void Meta_tag::record_signal_superseded()
{
    if (sig_type == META_TAG_SIG__NONE) {
        sim_error("INTERNAL ERROR in Meta_tag::record_signal_superseded().\n");
        return;
    }
    wakeup_cycle = meta_now();
    report_event(META_EVENT_SUPERSEDED);
    if (!((done_cycle == -1 && cmd != 0) || rdy_sig_pending))
        retire();
    // The whole older chain is marked at once.
    if (older_tag != -1) {
        // Passing no chip leaves out the chip test, so this asks just whether the slot still holds
        // a live tag. The link is dropped whatever the answer.
        if (meta_tag_index_valid(older_tag, nullptr))
            if (Meta_tag* older = get_meta_tag(older_tag, chip))
                older->record_signal_superseded();
        older_tag = -1;
    }
}

void Meta_tag::supersede_older_signals()
{
    // Walks towards older tags until it meets one that has been signalled, and supersedes what
    // lies behind it. In a chain C, B, A with C waiting and B signalled, A is marked and B's link
    // cut, while C still points to B.
    Meta_tag* cur = this;
    while (cur->older_tag != -1) {
        if (!meta_tag_index_valid(cur->older_tag, nullptr))
            return;
        Meta_tag* older = get_meta_tag(cur->older_tag, chip);
        if (!older)
            return;
        // Signals older than the newest signalled one can no longer be
        // consumed.
        if (cur->signal_cycle != -1) {
            older->record_signal_superseded();
            cur->older_tag = -1;
            return;
        }
        cur = older;
    }
}

void Meta_tag::record_rdy_signal_consumed()
{
    rdy_sig_pending = 0;
    if (wakeup_cycle != -1)
        retire();
}

void Meta_tag::retire()
{
    if (retired())
        return;
    Table& t = table();
    // The tag refuses lookups from now on but keeps its slot for 100 cycles. Each tag gets the
    // same delay and joins at the tail, so the list stays in deadline order as long as the clock
    // does not go back.
    retire_cycle = static_cast<int32_t>((sched ? sched->core_clk_cycle : 0) + 100);
    if (index >= 0 && index < t.slots) {
        t.retired_next[static_cast<std::size_t>(index)] = -1;
        if (t.retired_tail == -1)
            retired_head_ = index;
        else
            t.retired_next[static_cast<std::size_t>(t.retired_tail)] = index;
        t.retired_tail = index;
    }
    --t.live;
    ++t.retired;
}

void Meta_tag::free_retired_due()
{
    Table& t = table();
    const uint32_t now = sched ? sched->core_clk_cycle : 0;
    while (retired_head_ != -1) {
        Meta_tag& tag = t.at(retired_head_);
        if (static_cast<uint32_t>(tag.retire_cycle) > now)
            return;
        // The link must be read first, as destroy() clears it. A tag retired at cycle 500 is due
        // at 600, and the walk stops at the first one not yet due.
        const int32_t next = t.retired_next[static_cast<std::size_t>(retired_head_)];
        destroy(tag);
        retired_head_ = next;
        if (next == -1)
            t.retired_tail = -1;
    }
}

void Meta_tag::free_all()
{
    told_unevaluated_lookup() = false;
    Table& t = table();
    // The retired tags go first, along their list; the sweep below then finds just live ones.
    // Pointers to tags are dead after this, since the blocks are released too.
    for (int32_t i = retired_head_; i != -1;) {
        const int32_t next = t.retired_next[static_cast<std::size_t>(i)];
        destroy(t.at(i));
        i = next;
    }
    retired_head_ = t.retired_tail = -1;
    for (int32_t i = 0; i < t.slots; ++i)
        if (t.occupied(i))
            destroy(t.at(i));
    t.clear();
}

void Meta_tag::copy_to_ref_record(uint32_t* r) const
{
    // A cycle not yet reached is -1 and goes out as 0xFFFFFFFF. Words 0 and 13 are not written
    // here: report_event() zeroes the record beforehand and puts the event in word 13. The record
    // must hold at least 20 words.
    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    switch (unit) {
    case META_UNIT_SRAM:
    case META_UNIT_SRAM_CSR: r[1] = 0; break;
    case META_UNIT_SDRAM: r[1] = 1; break;
    case META_UNIT_FBI:
    case META_UNIT_SCRATCH: r[1] = 2; break;
    case META_UNIT_PCI: r[1] = 3; break;
    default: r[1] = 0xFFFFFFFFu; break;
    }
    r[2] = u(cmd);
    r[3] = u(sig_type);
    r[4] = u(upc);
    r[5] = u(fbox);
    r[6] = u(ctx);
    // A signal aimed at no microengine is passed on as it is, with a warning.
    if (sig_fbox == 7 && sig_type != META_TAG_SIG__NONE)
        sim_warning("Illegal microengine=%d and context=%d to be signaled.\n", sig_fbox, sig_ctx);
    r[7] = u(sig_fbox);
    r[8] = u(sig_ctx);
    r[9] = u(count);
    r[10] = u(last_addr);
    r[11] = u(rmw);
    r[12] = u(issue_cycle);
    r[14] = u(start_cycle);
    r[15] = u(service_cycle);
    r[16] = u(done_cycle);
    r[17] = u(signal_cycle);
    r[18] = u(wakeup_cycle);
    r[19] = u(rec_ctl_cycle);
}

void Meta_tag::report_event(int32_t event) const
{
    if (!sched || !sched->callbacks.ref_status)
        return;
    uint32_t record[REF_STATUS_WORDS] = {};
    copy_to_ref_record(record);
    record[13] = static_cast<uint32_t>(event);
    // The host may keep nothing of the name beyond the call.
    const std::string name = chip ? meta_tag_chip_name(*chip) : "";
    sched->callbacks.ref_status(name.c_str(), record);
}

// ---------------------------------------------------------------------------
// Save file.

namespace {

int save_tag(const Meta_tag& t, FILE* f)
{
    int ok = 1;
    // The order is the file format: the list of field pointers in rest_meta_tags() must match it
    // entry for entry, with the chip name and retire cycle after it.
    for (int32_t v : {t.issue_cycle,
                      t.start_cycle,
                      t.service_cycle,
                      t.done_cycle,
                      t.signal_cycle,
                      t.wakeup_cycle,
                      t.superseded_cycle,
                      t.upc,
                      t.fbox,
                      t.ctx,
                      t.sig_fbox,
                      t.sig_ctx,
                      t.sig_type,
                      t.count,
                      t.last_addr,
                      t.unit,
                      t.cmd,
                      t.rmw,
                      t.space,
                      t.index,
                      t.older_tag})
        ok &= put_word(f, v);
    // The chip goes out by name because a pointer means nothing in another run; restoring looks
    // the name up again.
    ok &= fwrite_str(t.chip ? meta_tag_chip_name(*t.chip) : nullptr, f);
    // Retirement too, so a restored retired tag stays retired.
    ok &= put_word(f, t.retire_cycle);
    return ok;
}

int damaged(const char* what)
{
    return sim_error("Restore file damaged: meta-tag table %s.\n", what);
}

// Bytes from the current position to the end of the file; -1 when unknown.
long bytes_left(FILE* f)
{
    // Finds the size by seeking to the end and back, so the read position is unchanged on success.
    // A stream that cannot seek gives -1.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0 || end < here)
        return -1;
    return end - here;
}

}  // namespace

int save_meta_tags(FILE* f)
{
    Table& t = table();
    int ok = put_word(f, t.slots);
    // An empty slot takes a single 0 word, so a tag's place in the file gives its slot number.
    // Writing stops at the first failure.
    for (int32_t i = 0; ok && i < t.slots; ++i) {
        if (t.occupied(i))
            ok = put_word(f, 1) && save_tag(t.at(i), f);
        else
            ok = put_word(f, 0);
    }
    return ok;
}

int rest_meta_tags(FILE* f)
{
    // The old tags are dropped before the file is read, so a failed restore does not bring them
    // back.
    Meta_tag::free_all();
    Table& t = table();
    int32_t slots = 0;
    if (!get_word(f, &slots))
        return damaged("truncated");
    // Every slot takes at least one word of the file.
    const long left = bytes_left(f);
    // Keeps a damaged count from causing a huge allocation: with 400 bytes left, at most 100 slots
    // are believed. When the file size is unknown, just the sign is tested.
    if (slots < 0 || (left >= 0 && slots > left / 4))
        return damaged("size out of range");
    if (slots == 0)
        return 1;
    t.resize(slots);
    std::vector<int32_t> retired;
    for (int32_t i = 0; i < slots; ++i) {
        int32_t present = 0;
        if (!get_word(f, &present))
            return damaged("truncated");
        if (!present)
            continue;
        Meta_tag tag;
        int32_t* fields[] = {&tag.issue_cycle,
                             &tag.start_cycle,
                             &tag.service_cycle,
                             &tag.done_cycle,
                             &tag.signal_cycle,
                             &tag.wakeup_cycle,
                             &tag.superseded_cycle,
                             &tag.upc,
                             &tag.fbox,
                             &tag.ctx,
                             &tag.sig_fbox,
                             &tag.sig_ctx,
                             &tag.sig_type,
                             &tag.count,
                             &tag.last_addr,
                             &tag.unit,
                             &tag.cmd,
                             &tag.rmw,
                             &tag.space,
                             &tag.index,
                             &tag.older_tag};
        for (int32_t* v : fields)
            if (!get_word(f, v))
                return damaged("truncated");
        char name[512];
        if (!fread_str(name, f, sizeof name))
            return 0;
        int32_t retire_cycle = 0;
        if (!get_word(f, &retire_cycle))
            return damaged("truncated");
        // A tag must sit in the slot it names. The older tag can lie in a slot not read yet, so
        // its index is tested for range here and for a live tag when the link is followed.
        if (tag.index != i || tag.older_tag < -1 || tag.older_tag >= slots)
            return damaged("entry inconsistent");
        tag.chip = name[0] ? meta_tag_chip_named(name) : nullptr;
        tag.retire_cycle = retire_cycle;
        t.at(i) = tag;
        t.set_empty(i, false);
        if (tag.retired()) {
            ++t.retired;
            retired.push_back(i);
        } else {
            ++t.live;
        }
    }
    // The retire list is in deadline order.
    std::stable_sort(retired.begin(), retired.end(), [&](int32_t a, int32_t b) {
        // The file holds no list links, so the order is worked out again from the retire cycles.
        // They are compared unsigned, as in free_retired_due(), which stops at the first tag not
        // due and relies on this order.
        return static_cast<uint32_t>(t.at(a).retire_cycle) < static_cast<uint32_t>(t.at(b).retire_cycle);
    });
    for (int32_t i : retired) {
        if (t.retired_tail == -1)
            Meta_tag::retired_head_ = i;
        else
            t.retired_next[static_cast<std::size_t>(t.retired_tail)] = i;
        t.retired_tail = i;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Hooks.

namespace {

bool copy_for_host(uint32_t tag, uint32_t* record)
{
    const int index = static_cast<int>(tag);
    // No chip is given, so the host can also read tags of a chip that is not evaluated. A tag word
    // of 0xFFFFFFFF becomes -1 and is refused. Words 0 and 13 of the record are left as the caller
    // set them.
    if (!meta_tag_index_valid(index, nullptr))
        return false;
    table().at(index).copy_to_ref_record(record);
    return true;
}

bool issue_of_tag(Chip* chip, uint32_t tag, int32_t* issue_cycle, int32_t* pc)
{
    const int index = static_cast<int>(tag);
    // Here the chip test applies, and on refusal neither output is written.
    if (!meta_tag_index_valid(index, chip))
        return false;
    const Meta_tag& t = table().at(index);
    *issue_cycle = t.issue_cycle;
    *pc = t.upc;
    return true;
}

}  // namespace

void install_meta_tag_hooks()
{
    save_restore_hooks.save_meta_tags = save_meta_tags;
    save_restore_hooks.rest_meta_tags = rest_meta_tags;
    // The table is shared by the process, so this drops the tags of every chip.
    kernel_hooks.reset_chip_checkers = [] { Meta_tag::free_all(); };
    dira_services.copy_meta_tag = copy_for_host;
    kind_hooks.meta_tag = issue_of_tag;
}
