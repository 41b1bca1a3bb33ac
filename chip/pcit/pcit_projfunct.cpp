// Slave data without bus traffic (read, preset, compare), address
// behaviours, and the save file of a bus.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "chip/pcit/pcit_interface.h"
#include "platform/output_file.h"

namespace {

constexpr Pcit_module MOD = PCIT_MOD_PROJFUNCT;

// Ids run from 0 to b.slaves inclusive, so a bus with slaves = 1 takes 0 and 1. The extra test
// against PCIT_DEVICES bounds the index into b.dev whatever b.slaves holds. On false the callers
// return before they touch a device.
bool slave_ok(const Pcit_bus& b, int slave)
{
    if (slave >= 0 && slave <= b.slaves && slave < PCIT_DEVICES)
        return true;
    pcit_error_v(b, MOD, __LINE__, "arg SlaveId", static_cast<uint32_t>(slave), "is illegal! Aborting...");
    return false;
}

// Passes false for the type 1 flag, so for commands 10 and 11 bit 0 of the address alone picks the
// space: 0x1000 selects SPACE_CFG0 and 0x1001 selects SPACE_CFG1. A command without a space is
// reported here and gives a negative result, which callers must test before they index d.space.
int space_ok(const Pcit_bus& b, int command, uint32_t address_lo)
{
    const int space = pcit_space_of(static_cast<uint32_t>(command), address_lo, false);
    if (space < 0)
        pcit_error_v(b, MOD, __LINE__, "arg Command", static_cast<uint32_t>(command),
                     "selects no address space! Ignoring...");
    return space;
}

uint32_t masked_bytes(uint32_t value, uint32_t mask)
{
    return value & pcit_byte_mask(mask & 0xF);
}

}  // namespace

void Pcit_FSlaveRead(Pcit_bus& b, int slave, int command, uint32_t, uint32_t address_lo, uint32_t* value)
{
    if (value)
        *value = 0;
    if (!slave_ok(b, slave))
        return;
    const int space = space_ok(b, command, address_lo);
    // The unnamed argument has no effect, since memory is keyed by the low address word alone. A
    // word that was never written reads as its own aligned address, so 0x1006 gives 0x1004.
    if (space >= 0 && value)
        *value = pcit_mem_read(b.dev[slave], space, address_lo);
}

void Pcit_FSlaveWrite(Pcit_bus& b, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                      uint32_t value, uint32_t mask)
{
    if (!slave_ok(b, slave))
        return;
    const int space = space_ok(b, command, address_lo);
    // pcit_mem_write replaces the whole word, so bytes the mask leaves out are stored as 0;
    // write_word, which serves bus writes, merges with the old word instead. The write also enters
    // the address in the space's written list, to be compared later.
    if (space >= 0)
        pcit_mem_write(b.dev[slave], space, address_hi, address_lo, masked_bytes(value, mask));
}

void Pcit_FCompareSlaveData(Pcit_bus& b, int slave, int command, uint32_t address_hi, uint32_t address_lo,
                            uint32_t expected, uint32_t mask)
{
    if (!slave_ok(b, slave))
        return;
    const int space = space_ok(b, command, address_lo);
    if (space < 0)
        return;
    Pcit_device& d = b.dev[slave];
    const uint32_t word = pcit_mem_read(d, space, address_lo);
    // Taken off the written list before the result is known, so a mismatch also counts as compared
    // and Pcit_FCheckSlaveDataCompared does not report it again. The high address has to match
    // here, because the list is keyed by both words while the memory is keyed by the low one.
    pcit_written_remove(d.space[space], address_hi, address_lo);
    const uint32_t bytes = pcit_byte_mask(mask & 0xF);
    if ((word & bytes) == (expected & bytes)) {
        pcit_info_v2(b, MOD, __LINE__, " ... PCIT Slave, addr space ", address_lo,
                     static_cast<uint32_t>(command), "");
        pcit_info_v2(b, MOD, __LINE__, " ... Addr_lo   { Data } ", address_lo, word, " CHECK-OK");
        return;
    }
    pcit_message(
        0, MOD, __LINE__,
        pcit_format("     Bus#: %d  %s:: %s  %08X  %s  %08X   %s\n",
                    {b.number, "PCIT", "PCIT Slave Data Compare Mismatch for Slave ",
                     static_cast<uint32_t>(slave), " addr space ", static_cast<uint32_t>(command), ""}));
    pcit_error_v(b, MOD, __LINE__, "            at Address  ", address_hi, "");
    pcit_error_v(b, MOD, __LINE__, "                        ", address_lo, "");
    pcit_error_v(b, MOD, __LINE__, "Expected Data      ...  ", expected, "");
    pcit_error_v(b, MOD, __LINE__, "Actual   Data  was ...  ", word, "");
}

void Pcit_FCheckSlaveDataCompared(Pcit_bus& b, int slave, int command)
{
    if (!slave_ok(b, slave))
        return;
    const int space = space_ok(b, command, 0);
    if (space < 0)
        return;
    Pcit_space& sp = b.dev[slave].space[space];
    for (const auto& [hi, lo] : sp.written) {
        pcit_message(0, MOD, __LINE__,
                     pcit_format("     Bus#: %d  %s:: %s  %08X  %s  %08X   %s\n",
                                 {b.number, "PCIT", "PCIT Slave Data Was not Compared Slave ",
                                  static_cast<uint32_t>(slave), "  ", static_cast<uint32_t>(command), ""}));
        pcit_error_v(b, MOD, __LINE__, "            at Address  ", hi, "");
        pcit_error_v(b, MOD, __LINE__, "                        ", lo, "");
    }
    // written_at holds iterators into written, so the two must be emptied together. After this a
    // second call reports nothing until new writes arrive.
    sp.written.clear();
    sp.written_at.clear();
}

void Pcit_FLoadSlaveBehavior(Pcit_bus& b, int slave, uint32_t address_hi, uint32_t address_lo, int kind,
                             int count)
{
    if (!slave_ok(b, slave))
        return;
    // The kind indexes the slave's behaviour counters.
    if (kind < 0 || kind >= PCIT_KINDS) {
        pcit_error_v(b, MOD, __LINE__, "arg Behavior", static_cast<uint32_t>(kind),
                     "is illegal! Ignoring...");
        return;
    }
    // Appended without looking for the same address: address_behaviors uses the first match in the
    // list, so entries for one address are used up in the order they were loaded.
    b.dev[slave].addr_behaviors.push_back(Pcit_addr_behavior{address_hi, address_lo, kind, count});
    pcit_message(2, MOD, __LINE__,
                 pcit_format("PCIT Bus %d Slave %d   Load %s for Addr 0X %08X-%08X ",
                             {b.number, slave, PcitS_BehaviorName(kind), address_hi, address_lo}));
}

void Pcit_FClearSlaveBehaviors(Pcit_bus& b, int slave)
{
    if (!slave_ok(b, slave))
        return;
    // Drops the entries still waiting for their address. Counters that address_behaviors has
    // already moved into S.absb stay and can still act on the current transaction.
    b.dev[slave].addr_behaviors.clear();
    pcit_message(2, MOD, __LINE__,
                 pcit_format("PCIT Bus %d Slave %d   Clear all Address Based Special Behaviors for "
                             "this slave. ",
                             {b.number, slave}));
}

// ---- the save image ----

namespace {

// Sizes of the image's parts: the bus's own fields, each device's fields
// and its 150 commands; together the image's fixed size.
constexpr size_t HEAD_BYTES = 516;
constexpr size_t DEVICE_BYTES = 808;
constexpr size_t COMMAND_BYTES = 2028;
// Ties the three sizes to PCIT_IMAGE_BYTES, which Pcit_FSave compares with the length it got.
// Since each part is padded with zeros, new fields fit at the end of a part as long as its size is
// not exceeded, and the sum stays the same.
static_assert(HEAD_BYTES + PCIT_DEVICES * (DEVICE_BYTES + PCIT_QUEUE * COMMAND_BYTES) == PCIT_IMAGE_BYTES);
constexpr uint32_t MEMORY_MAGIC = 0x4D544350;  // "PCTM"
// read_memories takes this value alone, so a change of the layout that follows needs a new number,
// or old files would be misread.
constexpr uint32_t MEMORY_VERSION = 1;

// Appends values low byte first whatever the byte order of the host: w32(0x12345678) adds 78 56 34
// 12. Nothing is aligned, so a 16-bit field takes two bytes and the next field follows at once.
class Writer {
public:
    std::vector<uint8_t> bytes;
    void w32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { w32(static_cast<uint32_t>(v)); }
    void w16(uint16_t v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    // Pads a part to its size; a part that outgrew it is a fault of ours.
    bool end_part(size_t start, size_t size)
    {
        if (bytes.size() > start + size)
            return false;
        bytes.resize(start + size, 0);
        return true;
    }
};

// The counterpart of Writer over bytes it does not own, which must outlive it. A read that runs
// short returns 0, leaves the position and clears ok; ok is not set again, so a caller may read a
// run of fields and test once at the end.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok = true;
    size_t at = 0;
    uint32_t w32()
    {
        // The position is tested first because the subtraction is unsigned and would wrap to a
        // huge count past the end.
        if (at > n_ || n_ - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{p_[at + i]} << (8 * i);
        at += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(w32()); }
    uint16_t w16()
    {
        if (at > n_ || n_ - at < 2) {
            ok = false;
            return 0;
        }
        const uint16_t v = static_cast<uint16_t>(p_[at] | (p_[at + 1] << 8));
        at += 2;
        return v;
    }
    // Moves forward over a part's padding. A target behind the position means the fields read went
    // beyond their part, which is the failure end_part reports when saving.
    void skip_to(size_t pos)
    {
        if (pos > n_ || pos < at)
            ok = false;
        else
            at = pos;
    }
    size_t left() const { return at <= n_ ? n_ - at : 0; }

private:
    const uint8_t* p_;
    size_t n_;
};

// Each record's fields in one list, used by both directions.
template <typename Io>
void io_parity(Io& io, Pcit_parity& r)
{
    io.u32(r.data_hi);
    io.u32(r.data_lo);
    io.u32(r.cbe_hi);
    io.u32(r.cbe_lo);
    io.u16(r.inject_hi);
    io.u16(r.inject_lo);
    io.u16(r.request);
    io.u16(r.address);
    io.u16(r.bit64);
}

// The order of the lists is the file format: each pointer's place fixes a byte offset, so moving,
// removing or inserting a field shifts what follows within the part and old files load wrongly.
// The bus number is not among the fields; Pcit_FRestore takes it from the live bus.
template <typename Io>
void io_head(Io& io, Pcit_bus& b)
{
    Pcit_pins& p = b.pins;
    for (uint32_t* w :
         {&p.CLKOUT, &p.CLK,  &p.RST,    &p.AD_lo,  &p.AD_hi, &p.CBE_lo, &p.CBE_hi, &p.FRAME,
          &p.TRDY,   &p.IRDY, &p.STOP,   &p.LOCK,   &p.PAR,   &p.PERR,   &p.REQ,    &p.GNT,
          &p.DEVSEL, &p.SERR, &p.MEMACK, &p.MEMREQ, &p.REQ64, &p.ACK64,  &p.PAR64,  &p.error_count})
        io.u32(*w);
    Pcit_arbiter& a = b.arb;
    for (int j = 0; j < PCIT_DEVICES; ++j)
        io.s32(a.req[j]);
    for (int j = 0; j < PCIT_DEVICES; ++j)
        io.s32(a.gnt[j]);
    for (int32_t* w : {&a.owner, &a.owner_priority, &a.hold, &a.park, &a.hold_limit, &a.excluded})
        io.s32(*w);
    io.u16(a.exclusion);
    Pcit_random& r = b.rnd;
    for (int32_t* w : {&r.percentage, &r.max_hold, &r.mask})
        io.s32(*w);
    for (int32_t& c : r.countdown)
        io.s32(c);
    io.s32(r.seed_offset);
    Pcit_sample& s = b.s;
    for (uint32_t* w :
         {&s.AD_lo, &s.AD_hi, &s.CBE, &s.prev_FRAME, &s.FRAME, &s.TRDY, &s.IRDY, &s.STOP, &s.LOCK, &s.PAR,
          &s.PERR, &s.DEVSEL, &s.SERR, &s.MEMREQ, &s.MEMACK, &s.REQ64, &s.ACK64, &s.PAR64})
        io.u32(*w);
    for (int32_t* w : {&b.masters, &b.slaves, &b.cur_master, &b.cur_slave, &b.bus_owner})
        io.s32(*w);
    for (uint32_t* w : {&b.cycle_count, &b.update_calls, &b.debug_call})
        io.u32(*w);
    for (int32_t* w : {&b.timeout_limit, &b.discard_limit, &b.discarded})
        io.s32(*w);
    for (uint16_t* w :
         {&b.relative_delay, &b.queue_wrap, &b.read_compare, &b.mark_discard_as_error, &b.clk_high_done,
          &b.bus_idle, &b.double_step, &b.done, &b.filter_enable, &b.type1_enable, &b.command_pending})
        io.u16(*w);
    for (uint32_t* w : {&b.seed, &b.filter_value, &b.rng})
        io.u32(*w);
    for (int32_t* w : {&b.debug_mask, &b.master_debug, &b.slave_debug, &b.stopped, &b.pending_device})
        io.s32(*w);
}

// Holds the fixed-size state of one device. Its sequence queue, memories, written lists and
// address behaviours vary in length and follow the image; a flag at the end says whether queue
// entries exist.
template <typename Io>
void io_device(Io& io, Pcit_device& d)
{
    Pcit_config& c = d.cfg;
    io.u16(c.bit64_master);
    io.u16(c.bit64_slave);
    io.u32(c.int_vector);
    io.u16(c.master_active);
    io.u16(c.master_parity);
    io.u16(c.slave_active);
    for (uint32_t* w : {&c.bor_hi, &c.bor_lo, &c.tor_hi, &c.tor_lo})
        io.u32(*w);
    io.u16(c.ta_enable);
    for (uint32_t* w :
         {&c.ta_bor_hi, &c.ta_bor_lo, &c.ta_tor_hi, &c.ta_tor_lo, &c.slave_mode, &c.devsel_delay})
        io.u32(*w);
    io.s32(c.idsel_lo);
    io.s32(c.idsel_hi);
    io.u16(c.slave_parity);
    io.s32(c.behavior_count);
    for (uint32_t& e : c.behavior)
        io.u32(e);
    io.s32(c.priority);

    Pcit_master& M = d.m;
    io.u32(M.REQ);
    io.u32(M.GNT);
    for (int32_t* w : {&M.timeout, &M.req_delay, &M.retry_count, &M.max_retry})
        io.s32(*w);
    io.u32(M.read_lo);
    io.u32(M.read_hi);
    for (int32_t* w : {&M.phase, &M.fr2devsel, &M.prev_state, &M.state, &M.wait_after_stop, &M.stop_mark,
                       &M.last_index, &M.next_index, &M.cur_index})
        io.s32(*w);
    for (uint16_t* w :
         {&M.data_moved,  &M.bit64,     &M.done,        &M.stop_seen,   &M.own_lock,      &M.clear_lock,
          &M.fast_b2b,    &M.sem_match, &M.first_phase, &M.dac_pending, &M.en_AD_lo,      &M.en_AD_hi,
          &M.en_CBE_lo,   &M.en_CBE_hi, &M.en_FRAME,    &M.en_IRDY,     &M.en_LOCK,       &M.en_PAR,
          &M.en_PERR,     &M.en_REQ64,  &M.en_ACK64,    &M.en_PAR64,    &M.par_drive_req, &M.stop_mark_set,
          &M.forced_irdy, &M.dumped})
        io.u16(*w);
    io_parity(io, M.wr);
    io_parity(io, M.rd);

    Pcit_slave& S = d.s;
    for (int32_t* w : {&S.state, &S.prev_state})
        io.s32(*w);
    for (uint32_t* w : {&S.addr_hi, &S.addr_lo, &S.command})
        io.u32(*w);
    for (int32_t* w :
         {&S.phase, &S.devsel_delay, &S.slip, &S.seq_kind, &S.seq_count, &S.seq_phase, &S.seq_at})
        io.s32(*w);
    for (auto& gen : S.absb)
        for (int32_t& k : gen)
            io.s32(k);
    io.u32(S.last_hi);
    io.u32(S.last_lo);
    io_parity(io, S.rd);
    io_parity(io, S.wr);
    for (uint16_t* w :
         {&S.dac_pending,   &S.config_type1,     &S.addr64,         &S.locked_by_other, &S.data_driven,
          &S.dac_low_match, &S.dac_high_checked, &S.dac_high_match, &S.claimed_fast,    &S.waited,
          &S.dumped,        &S.en_AD_lo,         &S.en_AD_hi,       &S.en_TRDY,         &S.en_DEVSEL,
          &S.en_STOP,       &S.en_REQ64,         &S.en_ACK64,       &S.en_PAR,          &S.en_PAR64,
          &S.en_PERR})
        io.u16(*w);
    io.u32(S.dac_addr_lo);
    // The sequence queue's head: set when the queue has entries, which
    // follow the image in the file.
    uint32_t head = d.seq.empty() ? 0 : 1;
    io.u32(head);
    // When loading, the line above has overwritten the local with the file's value, and this hands
    // it to Load_io; when saving, seq_head does nothing.
    io.seq_head(head);
}

template <typename Io>
void io_command(Io& io, Pcit_command& c)
{
    io.u16(c.valid);
    io.u32(c.addr_hi);
    io.u32(c.addr_lo);
    io.u32(c.command);
    io.u32(c.access);
    io.u16(c.lock_continue);
    io.s32(c.burst);
    io.u16(c.bit64);
    for (uint32_t& w : c.data)
        io.u32(w);
    for (uint32_t& w : c.byte_enables)
        io.u32(w);
    for (int32_t& w : c.irdy_delay)
        io.s32(w);
    io.s32(c.delay_timer);
    for (uint16_t* w : {&c.adr_par_lo, &c.adr_par_hi, &c.dac_par_lo, &c.dac_par_hi})
        io.u16(*w);
    for (uint16_t& w : c.data_par)
        io.u16(w);
    for (uint16_t* w : {&c.semaphore, &c.master_abort_ok, &c.expect_master_abort})
        io.u16(*w);
    io.s32(c.grant_delay);
}

struct Save_io {
    Writer& w;
    void u32(const uint32_t& v) { w.w32(v); }
    void s32(const int32_t& v) { w.i32(v); }
    void u16(const uint16_t& v) { w.w16(v); }
    void seq_head(uint32_t) {}
};

struct Load_io {
    Reader& r;
    // Keeps the flag of the device read last, so it has to be fetched after io_device and before
    // the next device.
    uint32_t head = 0;
    void u32(uint32_t& v) { v = r.w32(); }
    void s32(int32_t& v) { v = r.i32(); }
    void u16(uint16_t& v) { v = r.w16(); }
    void seq_head(uint32_t h) { head = h; }
};

// Walks the head, then each device followed by its commands, closing every part at its fixed size.
// base is where the image starts in the buffer: 0 for pcit_image, whose Writer holds the image
// alone, and PCIT_HEADER_BYTES for Pcit_FRestore, whose Reader spans the file. heads is filled
// when loading and left as it is when saving.
template <typename Io>
bool io_image(Io& io, size_t base, Pcit_bus& b, uint32_t heads[PCIT_DEVICES])
{
    auto end_part = [&](size_t start, size_t size) {
        // The choice must be made at compile time, as w exists in Save_io alone and r in Load_io
        // alone.
        if constexpr (std::is_same_v<Io, Save_io>)
            return io.w.end_part(base + start, size);
        else {
            io.r.skip_to(base + start + size);
            return io.r.ok;
        }
    };
    size_t at = 0;
    io_head(io, b);
    if (!end_part(at, HEAD_BYTES))
        return false;
    at += HEAD_BYTES;
    for (int d = 0; d < PCIT_DEVICES; ++d) {
        io_device(io, b.dev[d]);
        if constexpr (std::is_same_v<Io, Load_io>)
            heads[d] = io.head;
        if (!end_part(at, DEVICE_BYTES))
            return false;
        at += DEVICE_BYTES;
        for (Pcit_command& c : b.dev[d].queue) {
            io_command(io, c);
            if (!end_part(at, COMMAND_BYTES))
                return false;
            at += COMMAND_BYTES;
        }
    }
    return true;
}

// What the machines index with must be in range; nothing else matters to
// memory safety.
bool image_sane(const Pcit_bus& b)
{
    if (b.masters < 0 || b.masters > 2 || b.slaves < 0 || b.slaves > 2 || b.bus_owner < 0 ||
        b.bus_owner > 2 || b.pending_device < 0 || b.pending_device > 2 || b.arb.owner < -1 ||
        b.arb.owner > 2 || b.arb.park < -1 || b.arb.park > 2)
        return false;
    for (const Pcit_device& d : b.dev) {
        const Pcit_master& M = d.m;
        // next_index may equal PCIT_QUEUE, one past the last command, while last_index and
        // cur_index must name a real one.
        if (M.state < M_IDLE || M.state > M_WAIT || M.prev_state < M_IDLE || M.prev_state > M_WAIT ||
            M.last_index < 0 || M.last_index >= PCIT_QUEUE || M.next_index < 0 || M.next_index > PCIT_QUEUE ||
            M.cur_index < 0 || M.cur_index >= PCIT_QUEUE || M.phase < 0 || M.phase > PCIT_MAX_BURST + 1)
            return false;
        if (d.s.state < S_IDLE || d.s.state > S_SPECIAL || d.s.prev_state < S_IDLE ||
            d.s.prev_state > S_SPECIAL || d.cfg.behavior_count < 0 || d.cfg.behavior_count > PCIT_BEHAVIORS)
            return false;
        for (const Pcit_command& c : d.queue)
            if (c.burst < 0 || c.burst > PCIT_MAX_BURST)
                return false;
    }
    return true;
}

std::string file_name(int bus)
{
    return pcit_format("Pcit%1d.svs", {bus});
}

std::string header_text(int bus)
{
    return pcit_format("Pcit%1d\n", {bus});
}

// Writes the magic and version, then per device and per space a count with address and value pairs
// and a count with written addresses, and after a device's spaces its address behaviours.
// read_memories has to take them in just this order.
void write_memories(Writer& w, const Pcit_bus& b)
{
    w.w32(MEMORY_MAGIC);
    w.w32(MEMORY_VERSION);
    for (const Pcit_device& d : b.dev) {
        for (const Pcit_space& sp : d.space) {
            // Sorted so that equal memories give equal bytes whatever order the container yields.
            // The written list is not sorted: its order is that of first writes and is kept.
            std::vector<std::pair<uint32_t, uint32_t>> words(sp.words.begin(), sp.words.end());
            std::sort(words.begin(), words.end());
            w.w32(static_cast<uint32_t>(words.size()));
            for (const auto& [a, v] : words) {
                w.w32(a);
                w.w32(v);
            }
            w.w32(static_cast<uint32_t>(sp.written.size()));
            for (const auto& [hi, lo] : sp.written) {
                w.w32(hi);
                w.w32(lo);
            }
        }
        w.w32(static_cast<uint32_t>(d.addr_behaviors.size()));
        for (const Pcit_addr_behavior& a : d.addr_behaviors) {
            w.w32(a.addr_hi);
            w.w32(a.addr_lo);
            w.i32(a.kind);
            w.i32(a.count);
        }
    }
}

bool read_memories(Reader& r, Pcit_bus& b)
{
    if (r.w32() != MEMORY_MAGIC || r.w32() != MEMORY_VERSION || !r.ok)
        return false;
    for (Pcit_device& d : b.dev) {
        for (Pcit_space& sp : d.space) {
            const uint32_t n = r.w32();
            // A pair takes 8 bytes, so with 20 bytes left a count above 2 cannot be true. Checking
            // first keeps a damaged count from reserving a huge table.
            if (!r.ok || n > r.left() / 8)
                return false;
            sp.words.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                // The address needs its own statement: in an assignment the right side is
                // evaluated first since C++17, so two reads in one statement would swap address
                // and value.
                const uint32_t a = r.w32();
                sp.words[a] = r.w32();
            }
            const uint32_t m = r.w32();
            if (!r.ok || m > r.left() / 8)
                return false;
            for (uint32_t i = 0; i < m; ++i) {
                const uint32_t hi = r.w32();
                const uint32_t lo = r.w32();
                const uint64_t key = (uint64_t{hi} << 32) | (lo & ~3u);
                // A repeated address is refused because written_at can point to one list entry per
                // key; the other could not be removed by pcit_written_remove.
                if (sp.written_at.count(key))
                    return false;
                sp.written.emplace_back(hi, lo & ~3u);
                sp.written_at[key] = std::prev(sp.written.end());
            }
        }
        const uint32_t k = r.w32();
        if (!r.ok || k > r.left() / 16)
            return false;
        for (uint32_t i = 0; i < k; ++i) {
            Pcit_addr_behavior a;
            a.addr_hi = r.w32();
            a.addr_lo = r.w32();
            a.kind = r.i32();
            a.count = r.i32();
            // kind indexes S.absb, so a value outside the range fails the load, just as
            // Pcit_FLoadSlaveBehavior refuses it.
            if (a.kind < 0 || a.kind >= PCIT_KINDS)
                return false;
            d.addr_behaviors.push_back(a);
        }
    }
    return r.ok && r.left() == 0;
}

}  // namespace

std::vector<uint8_t> pcit_image(const Pcit_bus& b)
{
    Writer w;
    Save_io io{w};
    uint32_t heads[PCIT_DEVICES] = {};
    // The cast is there because the shared field lists take a non-const bus; Save_io reads the
    // fields and does not change them. A part that outgrew its size gives an empty result, which
    // Pcit_FSave notices by the length.
    if (!io_image(io, 0, const_cast<Pcit_bus&>(b), heads))
        return {};
    return w.bytes;
}

int Pcit_FSave(Pcit_bus& b)
{
    const std::string name = file_name(b.number);
    // Written aside and put in place whole: a save that fails half-way
    // leaves the file of the save before.
    platform::Output_file out;
    if (!out.open(name)) {
        pcit_error(b, MOD, __LINE__, ("Error opening save file " + name).c_str(), "");
        return 1;
    }
    FILE* f = out.file();
    pcit_info_v(b, MOD, __LINE__, "Saving structures for  PCI Bus  ", static_cast<uint32_t>(b.number), "");
    auto fail = [&](const char* what) {
        pcit_error(b, MOD, __LINE__, what, "");
        out.discard();
        return 1;
    };
    std::vector<uint8_t> header(PCIT_HEADER_BYTES, 0);
    const std::string text = header_text(b.number);
    // The rest of the block stays 0, so the text is followed by a zero byte that Pcit_FRestore
    // compares as well.
    std::memcpy(header.data(), text.data(), text.size());
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size())
        return fail("Error writing save file header.");
    const std::vector<uint8_t> image = pcit_image(b);
    if (image.size() != PCIT_IMAGE_BYTES || std::fwrite(image.data(), 1, image.size(), f) != image.size())
        return fail("Error writing dynamically allocated memory (tPcit) to save file.");
    Writer q;
    // Devices beyond b.slaves are left out; restoring uses the slaves count from the image and so
    // expects entries for the same devices.
    for (int d = 0; d <= b.slaves && d < PCIT_DEVICES; ++d) {
        const auto& seq = b.dev[d].seq;
        const uint32_t n = static_cast<uint32_t>(seq.size());
        // Three entries get the links 2, 3, 1; a single one gets 0. No count is stored, so the
        // links are what tells the reader where the queue ends.
        for (uint32_t i = 0; i < n; ++i) {
            q.i32(seq[i].kind);
            q.i32(seq[i].count);
            q.i32(seq[i].phase);
            // Links count from 1; the tail links back to the head, and a
            // lone entry has no link.
            q.w32(i + 1 < n ? i + 2 : (n >= 2 ? 1 : 0));
        }
    }
    if (std::fwrite(q.bytes.data(), 1, q.bytes.size(), f) != q.bytes.size())
        return fail("Error writing dynamically allocated memory (SplBeh) to save file.");
    Writer mem;
    write_memories(mem, b);
    if (std::fwrite(mem.bytes.data(), 1, mem.bytes.size(), f) != mem.bytes.size())
        return fail("Error writing slave memories to save file.");
    if (!out.commit()) {
        pcit_error(b, MOD, __LINE__, "Error writing slave memories to save file.", "");
        return 1;
    }
    return 0;
}

int Pcit_FRestore(Pcit_bus& b)
{
    const std::string name = file_name(b.number);
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        pcit_error(b, MOD, __LINE__, ("Error opening restore file " + name).c_str(), "");
        return 1;
    }
    pcit_info_v(b, MOD, __LINE__, "Restoring  structures for  PCI Bus  ", static_cast<uint32_t>(b.number),
                "");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    auto fail = [&](const char* what) {
        pcit_error(b, MOD, __LINE__, what, "");
        return 1;
    };
    const std::string text = header_text(b.number);
    // The length is tested first so that the comparison stays inside the buffer. Comparing one
    // byte more than the text takes in the zero after it, so the file of another bus is refused
    // even if renamed.
    if (read_error || bytes.size() < PCIT_HEADER_BYTES ||
        std::memcmp(bytes.data(), text.c_str(), text.size() + 1) != 0)
        return fail("Error reading save file header.");

    // Everything is read into a new record; the bus keeps its old one
    // until the whole file has been taken.
    std::unique_ptr<Pcit_bus> nb;
    try {
        nb = std::make_unique<Pcit_bus>();
    } catch (const std::bad_alloc&) {
        return fail("Error Reallocating memory (SplBeh) from SAVE file.");
    }
    Reader r(bytes.data(), bytes.size());
    r.skip_to(PCIT_HEADER_BYTES);
    Load_io io{r};
    uint32_t heads[PCIT_DEVICES] = {};
    if (!io_image(io, PCIT_HEADER_BYTES, *nb, heads) || !image_sane(*nb))
        return fail("Error Reading into - pPcit - from Restore file.");
    nb->number = b.number;
    for (int d = 0; d <= nb->slaves && d < PCIT_DEVICES; ++d) {
        if (!heads[d])
            continue;
        auto& seq = nb->dev[d].seq;
        // Follows the links written by Pcit_FSave. With links 2, 3, 1 the first two equal i + 1
        // and go on, and the third equals the head flag 1 and ends the queue; a lone entry ends it
        // with 0. Any other link fails. Each turn takes 16 bytes, so a queue without an end stops
        // at the end of the file.
        for (uint32_t i = 1;; ++i) {
            Pcit_seq_entry e;
            e.kind = r.i32();
            e.count = r.i32();
            e.phase = r.i32();
            const uint32_t link = r.w32();
            if (!r.ok)
                return fail("Error Reading into dynamically allocated memory (SplBeh) from SAVE file.");
            seq.push_back(e);
            if (link == heads[d] || link == 0)
                break;
            if (link != i + 1)
                return fail("Error Reading into dynamically allocated memory (SplBeh) from SAVE file.");
        }
    }
    // Has to wait until the queue lengths are known: seq_at indexes seq, and -1 means that no
    // entry has been started.
    for (const Pcit_device& d : nb->dev)
        if (d.s.seq_at < -1 || d.s.seq_at >= static_cast<int32_t>(d.seq.size()))
            return fail("Error Reading into - pPcit - from Restore file.");
    if (!read_memories(r, *nb))
        return fail("Error reading slave memories from restore file.");
    // The last step: it hands over ownership of the new record, and b is not used after it.
    pcit_replace_bus(b.number, std::move(nb));
    return 0;
}
