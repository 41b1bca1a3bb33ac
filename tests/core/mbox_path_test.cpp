// The data memory box's path in each phase of the core clock: load
// alignment and the slow multiplexer, the castout buses, the read
// request's outputs and their latches, the sticky bus abort and the
// write-buffer interface terms. The signals are set by hand and the path
// evaluated phase by phase, as the box's evaluations run it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_path.h"

namespace {

enum Phase { RISE, HIGH, FALL, LOW };

struct Path {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;

    Path()
    {
        // Past the first cycles, where consistency reports are not made.
        m.cycles_out_of_reset = 100;
        c.didle_state = 1;
    }
    void eval(Phase p)
    {
        c.phiA = p == RISE || p == HIGH;
        c.phiB = !c.phiA;
        c.phiA_rising_phase = p == RISE;
        c.phiA_falling_phase = p == FALL;
        mbox_path_edges(m);
        mbox_path_eval(m);
        c.phiA_rising_phase = c.phiA_falling_phase = 0;
    }
    void cycle()
    {
        for (Phase p : {RISE, HIGH, FALL, LOW})
            eval(p);
    }
};

// The bus word's bytes are 0x44 (lane 0), 0x83, 0x62 and 0xF1 (lane 3):
// lanes 1 and 3 negative, 0 and 2 positive.
constexpr uint32_t bus_word = 0xF1628344u;

TEST(MboxPath, LoadAlignmentAndExtension)
{
    const struct {
        const char* what;
        uint32_t lane;  // endian_byte: the address's lane, big-endian folded in
        uint32_t byte, hword, sext;
        uint32_t want;
    } cases[] = {
        {"byte, lane 2", 2, 1, 0, 0, 0x62},
        {"byte, lane 2, sign-extended: positive", 2, 1, 0, 1, 0x62},
        {"byte, lane 1, sign-extended", 1, 1, 0, 1, 0xFFFFFF83u},
        {"byte, lane 3, sign-extended", 3, 1, 0, 1, 0xFFFFFFF1u},
        {"byte, lane 1 zero-extended (big-endian 0x1002)", 1, 1, 0, 0, 0x83},
        {"byte and halfword both set: a byte", 2, 1, 1, 0, 0x62},
        {"word at offset 1: rotated right 8 bits", 1, 0, 0, 0, 0x44F16283u},
        {"word at offset 3: rotated right 24 bits", 3, 0, 0, 0, 0x628344F1u},
        {"halfword at 0: sign from bit 15", 0, 0, 1, 1, 0xFFFF8344u},
        {"halfword at 1: sign from bit 23", 1, 0, 1, 1, 0x6283},
        {"halfword at 2: sign from bit 31", 2, 0, 1, 1, 0xFFFFF162u},
        {"halfword at 3: sign from bit 7", 3, 0, 1, 1, 0x44F1},
        {"halfword at 2, zero-extended", 2, 0, 1, 0, 0xF162},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Path p;
        p.c.d_ls_req = 1;
        p.c.endian_byte = k.lane;
        p.c.d_ls_byte = k.byte;
        p.c.d_ls_hword = k.hword;
        p.c.d_ls_sign_ext = k.sext;
        EXPECT_EQ(mbox_path_load(p.m, bus_word, 1), k.want);
        EXPECT_EQ(p.m.bugchk_count, 0u);
    }
    // A positive byte stays positive when sign-extended.
    Path p;
    p.c.d_ls_req = p.c.d_ls_byte = p.c.d_ls_sign_ext = 1;
    p.c.endian_byte = 3;
    EXPECT_EQ(mbox_path_load(p.m, 0x71000000u, 1), 0x71u);
}

// The multiplier's result and a coprocessor-15 read pass whole through the
// slow multiplexer, whatever the bus carries; both at once is a fault that
// is reported, and the multiplexer keeps its last data.
TEST(MboxPath, SlowMultiplexerSources)
{
    Path p;
    p.c.e_mul_data = 0x12345678u;
    p.c.cfg_load_data = 0xCAFEF00Du;
    p.c.e_mul_mux_sel = 1;
    EXPECT_EQ(mbox_path_load(p.m, bus_word, 1), 0x12345678u);
    p.c.e_mul_mux_sel = 0;
    p.c.d_cfg_req = 1;
    EXPECT_EQ(mbox_path_load(p.m, bus_word, 1), 0xCAFEF00Du);
    EXPECT_EQ(p.m.bugchk_count, 0u);

    p.c.e_mul_mux_sel = 1;
    testing::internal::CaptureStdout();
    const uint32_t v = mbox_path_load(p.m, bus_word, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.c.slow_mux_ctl, 3u);
    EXPECT_EQ(v, 0xCAFEF00Du) << "the last data kept";
    EXPECT_EQ(p.m.bugchk_count, 1u);
    EXPECT_NE(out.find("DCACHE - SLOW_MUX_CTL mux multi control set (0x3)"), std::string::npos) << out;
    // At an edge the fault is not reported.
    mbox_path_load(p.m, bus_word, 0);
    EXPECT_EQ(p.m.bugchk_count, 1u);
}

// A castout step's words and address bits are on the buses in the low half
// only, and the write buffer's copies are taken there; store data goes on
// the store bus otherwise.
TEST(MboxPath, CastoutBusesCarryAStepInTheLowHalf)
{
    Path p;
    Core_signals& c = p.c;
    c.d_ls_st_data = 0x5A5A5A5Au;
    p.eval(LOW);
    EXPECT_EQ(c.st_cast_fill_bus, 0x5A5A5A5Au);
    EXPECT_EQ(c.m_pa_bus, 0u);

    c.m_castout_rr = 1;
    c.m_ld_cast_cwfill_bus_temp = 0x1111u;
    c.st_cast_fill_bus_temp = 0x2222u;
    c.m_pa_bus_temp = 0x21;
    for (Phase ph : {RISE, HIGH}) {
        p.eval(ph);
        EXPECT_EQ(c.st_cast_fill_bus, 0u);
        EXPECT_EQ(c.m_pa_bus, 0u);
        EXPECT_EQ(c.wb_new_st_cast_fill_bus, 0x5A5A5A5Au) << "taken in the low half only";
    }
    for (Phase ph : {FALL, LOW}) {
        p.eval(ph);
        EXPECT_EQ(c.m_ld_cast_cwfill_bus, 0x1111u);
        EXPECT_EQ(c.st_cast_fill_bus, 0x2222u);
        EXPECT_EQ(c.m_pa_bus, 0x21u);
        EXPECT_EQ(c.wb_new_ld_cast_cwfill_bus, 0x1111u);
        EXPECT_EQ(c.wb_new_st_cast_fill_bus, 0x2222u);
        EXPECT_EQ(c.wb_new_m_pa_bus, 0x21u);
    }
    // In reset nothing of a castout is driven.
    c.c_reset = 1;
    p.eval(LOW);
    EXPECT_EQ(c.st_cast_fill_bus, 0x5A5A5A5Au);
    EXPECT_EQ(c.m_pa_bus, 0u);
}

// The read request's address, and its size, lanes and lock as latches: the
// low half pipes the cacheable attribute, the high half sets the inputs,
// the falling edge takes them.
TEST(MboxPath, ReadRequestOutputs)
{
    Path p;
    Core_signals& c = p.c;
    Core_dside& d = p.m.dside;
    // An uncached halfword read. The translated address is a latch of the
    // falling edge, piped again at the next rising one.
    c.d_pa_temp = 0x00203016u;
    c.d_ls_hword = 1;
    c.dread = c.d_ls_req = 1;
    d.state = Core_dside::MISS;
    c.dmiss_state = 1;
    p.eval(RISE);
    p.eval(HIGH);
    EXPECT_EQ(c.d_pa, 0u);
    p.eval(FALL);
    EXPECT_EQ(c.d_pa, 0x00203016u);
    p.eval(LOW);
    EXPECT_EQ(c.d_pa_pipe, 0u);
    EXPECT_EQ(c.m_dld_addr, 0x00203016u) << "an uncached read at its byte";
    p.cycle();
    EXPECT_EQ(c.d_pa_pipe, 0x00203016u);
    EXPECT_EQ(c.m_dld_size, 0u);
    EXPECT_EQ(c.m_dld_hword, 1u);
    EXPECT_EQ(c.m_dld_byte, 0u);

    // The same address cacheable: a line from its first word. The size
    // follows one cycle later, once the low half has piped the attribute.
    c.dtrans = c.d_cbit = c.cache_en = 1;
    p.eval(RISE);
    p.eval(HIGH);
    EXPECT_EQ(c.m_dld_addr, 0x00203000u);
    p.eval(FALL);
    EXPECT_EQ(c.m_dld_size, 0u) << "set from the last low half's attribute";
    p.eval(LOW);
    EXPECT_EQ(c.m_dld_size, 0u) << "held until the next falling edge";
    p.cycle();
    EXPECT_EQ(c.m_dld_size, 1u);
    EXPECT_EQ(c.m_biu_cacheable, 1u);
    EXPECT_EQ(c.m_dld_hword, 0u) << "a line read has no lanes";

    // A swap's locked read is never cached; its lock goes out, but not on
    // a table walk's read, which reads the descriptor's address.
    c.dlock = 1;
    p.cycle();
    p.cycle();
    EXPECT_EQ(c.m_lock, 1u);
    EXPECT_EQ(c.m_dld_size, 0u);
    EXPECT_EQ(c.m_dld_hword, 1u);
    d.state = Core_dside::WALK;
    d.walk_level = 1;
    c.dlevel1_fetch = 1;
    c.dtb_addr = 0x4008;
    p.cycle();
    EXPECT_EQ(c.m_dld_addr, 0x4008u);
    EXPECT_EQ(c.m_lock, 0u);
    EXPECT_EQ(c.m_dld_hword, 0u);
    EXPECT_EQ(c.m_dld_size, 0u);
}

// Once a bus abort has been seen no later data of the request is valid for
// the cache, until the box is idle again.
TEST(MboxPath, BusAbortIsStickyUntilIdle)
{
    Path p;
    Core_signals& c = p.c;
    c.didle_state = 0;
    c.m_bus_access_latch = 1;
    c.b_dvalid.q = 1;
    p.eval(LOW);
    EXPECT_EQ(c.d_vld_data, 1u);
    c.b_dabort = 1;
    p.eval(LOW);
    EXPECT_EQ(c.d_vld_data, 0u) << "the aborted word itself";
    EXPECT_EQ(c.ext_abort, 0u) << "seen by the box half a cycle later";
    c.m_b_dabort = c.m_b_dvalid = 1;
    p.eval(HIGH);
    EXPECT_EQ(c.ext_abort, 0u) << "set in the low half";
    p.eval(LOW);
    EXPECT_EQ(c.ext_abort, 1u);
    c.b_dabort = c.m_b_dabort = c.m_b_dvalid = 0;
    p.eval(LOW);
    EXPECT_EQ(c.d_vld_data, 0u) << "a later word of the request";
    p.eval(HIGH);
    p.eval(FALL);
    EXPECT_EQ(c.ext_abort_piped, 1u);
    c.didle_state = 1;
    p.eval(HIGH);
    EXPECT_EQ(c.ext_abort, 1u);
    p.eval(LOW);
    EXPECT_EQ(c.ext_abort, 0u);
    EXPECT_EQ(c.d_vld_data, 1u);
}

// Stores into the write buffer's open block: only the second and later
// stores of a store multiple merge; a store that does not allocates.
TEST(MboxPath, WriteBufferMergeAndAllocate)
{
    const struct {
        const char* what;
        uint32_t lsm, lsm_first, address;
        uint32_t merge, allocate;
    } cases[] = {
        {"a single store", 0, 0, 0x3004, 0, 1},
        {"a store multiple's first store", 1, 1, 0x3004, 0, 1},
        {"its second store, same block", 1, 0, 0x3008, 1, 0},
        {"its second store, the next block", 1, 0, 0x3010, 0, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Path p;
        Core_signals& c = p.c;
        c.dtrans = c.d_mmu_hit = c.d_cbit = c.cache_en = c.wb_en = 1;
        c.dom_reg[0] = 3;
        c.dsuper = 1;
        c.d_ap0 = 3;
        c.dwrite = c.d_ls_req = 1;
        c.dlsm = k.lsm;
        c.dlsm_first = k.lsm_first;
        c.d_hold = k.address;
        c.wb_va_merge = 0x3000;
        c.wb_va_merge_valid = 1;
        c.wb_va_st_merge_hit = (k.address & ~0xFu) == 0x3000;
        p.eval(LOW);
        EXPECT_EQ(c.d_mmu_ok, 1u);
        EXPECT_EQ(c.m_tr_merge, k.merge);
        EXPECT_EQ(c.va_st_merge_hit, k.merge);
        EXPECT_EQ(c.m_tr_allocate, k.allocate);
        EXPECT_EQ(c.m_alloc_cast, k.allocate);
        EXPECT_EQ(c.m_alloc_cast_merge, 1u);
        // A full buffer takes no new block.
        c.wb_full = 1;
        p.eval(LOW);
        EXPECT_EQ(c.m_tr_allocate, 0u);
    }
}

// The buffer is told to empty itself before an unbuffered store, as a
// latch: set in the high half, taken at the falling edge.
TEST(MboxPath, FlushBeforeAnUnbufferedStore)
{
    Path p;
    Core_signals& c = p.c;
    c.dwrite = c.d_ls_req = 1;
    p.eval(RISE);
    p.eval(HIGH);
    EXPECT_EQ(c.m_tr_flush, 0u);
    p.eval(FALL);
    EXPECT_EQ(c.m_tr_flush, 1u);
    // A buffered store does not flush.
    c.dtrans = c.d_mmu_hit = c.d_bbit = c.wb_en = 1;
    c.dom_reg[0] = 3;
    c.dsuper = 1;
    c.d_ap0 = 3;
    p.cycle();
    EXPECT_EQ(c.d_bufferable, 1u);
    EXPECT_EQ(c.m_tr_flush, 0u);
}

}  // namespace

namespace {

// dstream marks the fill word the load waits for: the counter's word of the
// line for a cacheable miss (read from the line's first word), the first
// word of an uncached read; it changes only at a rising edge of the miss
// state.
TEST(MboxPath, WaitedForWord)
{
    const struct {
        const char* what;
        uint32_t cacheable, address, cntr, want;
    } cases[] = {
        {"line fill, counter at the word", 1, 0x300C, 3, 1},
        {"line fill, counter before the word", 1, 0x300C, 2, 0},
        {"line fill, first word", 1, 0x3000, 0, 1},
        {"uncached read", 0, 0x300C, 0, 1},
        {"uncached read, counter moved on", 0, 0x300C, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Path p;
        Core_signals& c = p.c;
        c.dtrans = c.cache_en = 1;
        c.d_cbit = k.cacheable;
        c.dread = c.d_ls_req = 1;
        c.d_hold = k.address;
        // The counter stands at the case's count (its input too, which the
        // rising edge takes).
        c.dcache_cntr = p.m.dside.cntr_in = k.cntr;
        p.cycle();
        EXPECT_EQ(c.dstream, 0u) << "only in the miss state";
        p.m.dside.state = Core_dside::MISS;
        c.dcache_cntr = p.m.dside.cntr_in = k.cntr;
        p.cycle();
        EXPECT_EQ(c.dstream, k.want);
    }
}

}  // namespace
