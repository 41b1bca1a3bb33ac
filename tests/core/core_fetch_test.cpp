// The fetch side's timing from reset, cycle by cycle, with the rig's bus
// slave answering without wait cycles: when each instruction enters
// decode, for uncached words, cold line fills, hits, branches and a bus
// error in a fill; and the cache's look-up at the phase level.
//
// Worked timings (core cycles; cycle n starts at rising edge n):
// - a fetch presented at edge 0 that misses is seen in phase B of cycle 0;
//   the state machine leaves idle at edge 1, which raises edge_imiss; the
//   request latch rises at edge 2 and the arbiter grants in phase B of
//   cycle 2 (its grants are phase-B latches); the bus interface's address
//   phase is cycle 3 and the data phases follow from cycle 4.
// - an uncached word: its data phase is cycle 4, word_in delivers it in
//   phase B, and it enters decode at edge 5: 5 cycles per instruction.
// - a line fill: data phases 4 to 11, one word written per phase B; the
//   eighth writes the tag; idle again at edge 12, whose look-up hits, so
//   the word enters decode at edge 13; the rest of the line 1 cycle each.
// - a taken branch entering decode at t has the word behind it presented
//   at t; when that fetch reads memory, the fetch address stays until the
//   read is done (uncached: in cycle t+4; a line: in cycle t+11), and the
//   target is presented at the next edge; after a hit, the target is
//   presented at t+1 and (hitting) enters decode at t+2.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "tests/core/core_rig.h"
#include "tests/core/schedule_test.h"

namespace {

constexpr uint32_t NOP = 0xE1A00000;  // mov r0, r0

uint32_t branch(uint32_t from, uint32_t to, uint32_t cond = 0xE)
{
    return cond << 28 | 0x0A000000u | (((to - from - 8) >> 2) & 0xFFFFFF);
}

// Runs the program at 0 from reset for at most limit core cycles; the
// core cycle in which each instruction enters decode, in order (an
// address may enter more than once).
struct Entry {
    uint32_t address;
    int cycle;
};

struct Fetch_run {
    std::vector<Entry> entries;
    std::unique_ptr<core_test::Core_rig> rig;
    int first(uint32_t address, int nth = 1) const
    {
        for (const Entry& e : entries)
            if (e.address == address && --nth == 0)
                return e.cycle;
        return -1;
    }
};

Fetch_run run(const std::map<uint32_t, uint32_t>& program, int limit,
              const std::function<void(core_test::Core_rig&)>& each_cycle = {})
{
    Fetch_run out;
    out.rig = std::make_unique<core_test::Core_rig>();
    core_test::Core_rig& rig = *out.rig;
    rig.m.issue_off = false;
    rig.slave_on = true;
    for (const auto& [a, w] : program)
        rig.memory[a] = w;
    rig.run_out_of_reset();
    const Core_signals& c = rig.c;
    int cycle = 0;
    uint32_t last_v = 0, last_pc = 0;
    for (int i = 0; i < 2 * limit; ++i) {
        rig.cycle();
        if (each_cycle)
            each_cycle(rig);
        if (!rig.rclk)
            continue;
        // The core clock's rising edge was in this rig cycle.
        ++cycle;
        const bool entered = c.i_id_v && !(last_v && last_pc == c.i_pc.q);
        if (entered)
            out.entries.push_back({c.i_pc.q - 4, cycle});
        last_v = c.i_id_v;
        last_pc = c.i_pc.q;
    }
    return out;
}

TEST(CoreFetch, UncachedWordsAndABranchBehindThem)
{
    const Fetch_run r = run({{0x00, NOP},
                             {0x04, NOP},
                             {0x08, branch(0x08, 0x20)},
                             {0x0C, NOP},
                             {0x20, NOP},
                             {0x24, branch(0x24, 0x24)}},
                            120);
    const int t0 = r.first(0x00);
    ASSERT_GE(t0, 0);
    struct Row {
        uint32_t address;
        int after;  // cycles after the instruction at 0 entered decode
    } const rows[] = {{0x04, 5}, {0x08, 10}, {0x20, 20}, {0x24, 25}};
    for (const Row& k : rows)
        EXPECT_EQ(r.first(k.address) - t0, k.after) << std::hex << k.address;
    EXPECT_EQ(r.first(0x0C), -1) << "the word behind the branch is dropped";
    // Nothing was cached: every fetch read its one word.
    for (uint32_t t : r.rig->m.icache.tag)
        EXPECT_EQ(t & 1, 0u);
}

TEST(CoreFetch, ColdLineFillThenHits)
{
    // The cache is switched on at 4; the branch at 8 is fetched uncached
    // and the word behind it, at 0xC, as a line fill that the branch does
    // not cut short; then the loop's line is filled once and hits after.
    const Fetch_run r = run({{0x00, 0xE3A01A01},  // mov r1, #0x1000
                             {0x04, 0xEE011F10},  // mcr p15, 0, r1, c1, c0, 0
                             {0x08, branch(0x08, 0x40)},
                             {0x0C, NOP},
                             {0x40, NOP},
                             {0x44, NOP},
                             {0x48, 0xE2822001},               // add r2, r2, #1
                             {0x4C, 0xE3520002},               // cmp r2, #2
                             {0x50, branch(0x50, 0x40, 0x1)},  // bne 0x40
                             {0x54, branch(0x54, 0x54)}},
                            150);
    const int t = r.first(0x08);
    ASSERT_GE(t, 0);
    struct Row {
        uint32_t address;
        int nth;
        int after;  // cycles after the branch at 8 entered decode
    } const rows[] = {
        // The fill of 0xC's line ends in cycle t+11; 0x40 is presented at
        // t+12 and misses: 13 more.
        {0x40, 1, 25},
        {0x44, 1, 26},
        {0x48, 1, 27},
        {0x4C, 1, 28},
        {0x50, 1, 29},
        // The taken BNE over hits: 2 cycles; the second pass all hits.
        {0x40, 2, 31},
        {0x44, 2, 32},
        {0x48, 2, 33},
        {0x4C, 2, 34},
        {0x50, 2, 35},
        {0x54, 1, 36},
    };
    for (const Row& k : rows)
        EXPECT_EQ(r.first(k.address, k.nth) - t, k.after) << std::hex << k.address << " pass " << k.nth;
    const Core_icache& ic = r.rig->m.icache;
    // Banks 0 and 2 were each filled once, into line 0.
    EXPECT_EQ(ic.tag[0 * 32 + 0], 1u);
    EXPECT_EQ(ic.tag[2 * 32 + 0], 1u);
    EXPECT_EQ(r.rig->c.icache_fill_ptr[0], 1u);
    EXPECT_EQ(r.rig->c.icache_fill_ptr[2], 1u);
    EXPECT_EQ(r.rig->c.icache_fill_ptr[1], 0u);
    EXPECT_EQ(ic.data[2 * 256 + 0 * 8 + 4], branch(0x50, 0x40, 0x1));
}

TEST(CoreFetch, BusErrorInAFillLeavesTheLineInvalidAndAborts)
{
    // The fill of 0x40's line fails at its fourth word (0x4C): the words
    // after it are not written, the tag stays invalid, and the fetch of
    // 0x40 is a prefetch abort (vector 0xC).
    std::map<uint32_t, uint32_t> program = {
        {0x00, 0xE3A01A01},  // mov r1, #0x1000
        {0x04, 0xEE011F10},  // mcr p15, 0, r1, c1, c0, 0
        {0x08, branch(0x08, 0x40)}, {0x0C, branch(0x0C, 0x80)}, {0x40, NOP},
        {0x80, 0xE3A03007},  // mov r3, #7
        {0x84, branch(0x84, 0x84)}};
    for (uint32_t a = 0x44; a < 0x60; a += 4)
        program[a] = NOP;
    bool failed = false;
    const Fetch_run r = run(program, 200, [&failed](core_test::Core_rig& rig) {
        const bool hit = rig.pending.valid && rig.pending.beat.address == 0x4C;
        rig.error = hit;
        failed |= hit;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(r.first(0x40), -1) << "the aborted word never enters decode";
    EXPECT_GE(r.first(0x80), 0) << "the prefetch abort vector ran";
    const Core_icache& ic = r.rig->m.icache;
    EXPECT_EQ(ic.tag[2 * 32 + 0] & 1, 0u);
    EXPECT_EQ(ic.data[2 * 256 + 0], NOP) << "words before the error are written";
    EXPECT_EQ(ic.data[2 * 256 + 4], 0u) << "words after it are not";
    EXPECT_EQ(r.rig->c.r[ibox_rf_index(3, 0x17 & 15)], 7u);
}

class IcacheLookup : public core_test::Schedule_test {};

// One look-up at a rising edge and the phase B after it, on a model whose
// state machine is idle and whose fetch address is new and valid.
void look_up(Core_model& m, uint32_t address, uint32_t new_pc = 1)
{
    Core_signals& c = m.c;
    m.icache.in.iidle_state = 1;
    m.icache.in.icache_instruction = 1;
    c.set_iidle_state = 1;
    c.i_ic_pc.q = address;
    c.i_pc_v.q = 1;
    c.i_ic_new_pc.q = new_pc;
    c.phiA = 1;
    ybox_latch(m);
    ybox_rise(m);
    ybox_high(m);
    EXPECT_EQ(c.icache_hit, 0u) << "the hit is not shown while phiA is 1";
    c.phiA = 0;
    ybox_latch(m);
    ybox_fall(m);
    ybox_low(m);
}

TEST_F(IcacheLookup, TheLastOfTwoHittingLinesWinsAndIsReported)
{
    auto model = std::make_unique<Core_model>();
    Core_model& m = *model;
    m.c.cycle = 50;
    const uint32_t address = 0x12345 * 0x200 + 3 * 32 + 5 * 4;  // bank 3, word 5
    for (uint32_t line : {4u, 9u}) {
        m.icache.tag[3 * 32 + line] = (address & 0xFFFFFE00u) | 1;
        m.icache.data[3 * 256 + line * 8 + 5] = 0xA0000000u | line;
    }
    look_up(m, address);
    EXPECT_NE(out.find("BUGCHK - Multiple Icache hits\n"), std::string::npos) << out;
    EXPECT_EQ(m.c.icache_hit, 1u);
    EXPECT_EQ(m.c.icache_entry_hit, 9u);
    EXPECT_EQ(m.c.i_ib, 0xA0000009u);
    EXPECT_EQ(m.c.i_ib_v, 1u);
    EXPECT_EQ(m.c.set_iidle_state, 1u) << "a hit stays idle";

    // The same address again without a new fetch (F held): the word stays
    // valid without a look-up result, even with its lines gone; a bus
    // error remembered from before withdraws it.
    for (uint32_t line : {4u, 9u})
        m.icache.tag[3 * 32 + line] = 0;
    look_up(m, address, 0);
    EXPECT_EQ(m.c.pc_valid, 0u);
    EXPECT_EQ(m.c.i_ib_v, 1u);
    EXPECT_EQ(m.c.i_if_done_icb, 1u);
    EXPECT_EQ(m.c.set_iidle_state, 1u) << "no miss for a word already delivered";
    m.c.i_abort_rs.q = 1;
    look_up(m, address, 0);
    EXPECT_EQ(m.c.i_ib_v, 0u);
    EXPECT_EQ(m.c.j_imm_err, 1u) << "reported as a prefetch abort";
    m.c.i_abort_rs.q = 0;

    // A tag of the same address without its valid bit is a miss: the
    // next state is the line fill and nothing is delivered.
    out.clear();
    m.icache.tag[3 * 32 + 4] = address & 0xFFFFFE00u;
    m.icache.in.iidle_state = 1;
    m.c.icache_en = 1;
    look_up(m, address);
    EXPECT_EQ(m.c.icache_hit, 0u);
    EXPECT_EQ(m.c.i_ib_v, 0u);
    EXPECT_EQ(m.c.set_imiss_state, 1u);
    EXPECT_EQ(m.c.j_doing_fill, 1u);
    EXPECT_EQ(out, "");
}

// The fetch side's domain check reads the registered domain fields that a
// write of the domain register sets (and the monitor shows).
TEST(CoreFetch, DomainRegisterWriteReachesTheFetchCheck)
{
    auto model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;
    // A write of register 3 in write-back: its inputs, then the edge.
    c.icrn_B = 3;
    c.i_buf_ld_do_mcr[2].q = 1;
    c.i_piped_rm[1].q = 0x4 | 0x3 << 4;  // domain 1 client, 2 manager
    ybox_cp15_inputs(m);
    c.phiA = 1;
    ybox_cp15_latch(m);
    ybox_cp15_rise(m);
    ybox_cp15_phase_a(m);
    EXPECT_EQ(c.idom_reg[1], 1u);
    EXPECT_EQ(c.idom_reg[2], 3u);
    EXPECT_EQ(c.idom_reg[0], 0u);
    struct Row {
        uint32_t domain, client, manager, fault;
    } const rows[] = {{0, 0, 0, 1}, {1, 1, 0, 0}, {2, 0, 1, 0}};
    for (const Row& k : rows) {
        // A section entry of the domain with full access.
        m.icache.itb[0] = 1;
        m.icache.itb[1] = 0;
        m.icache.itb[2] = 1 | 0xFF0 | k.domain << 13;
        c.immu_entry_hit = 0;
        itb_check(m, 0x100);
        EXPECT_EQ(c.i_client, k.client) << k.domain;
        EXPECT_EQ(c.i_manager, k.manager) << k.domain;
        EXPECT_EQ(c.i_domain_flt, k.fault) << k.domain;
    }
}

// A settling pass of the fetch side that is left out claims that an
// evaluation would change nothing. After every half of each run below
// whose last pass was left out, the pass is evaluated once more and must
// leave the record, the cache and the translation buffer as they were:
// misses, fills, hits, a taken branch and a bus error in a fill, with the
// core on the bus clock and on its own clock. And from that moment, each
// word another box or the chip drives to the fetch side is changed in
// turn: the pass that follows must then do what an evaluation does (after
// a pass left out, only those words are compared).
TEST(CoreFetch, EveryPassLeftOutFindsTheFetchSideSettled)
{
    std::map<uint32_t, uint32_t> loop = {{0x00, 0xE3A01A01},  // mov r1, #0x1000
                                         {0x04, 0xEE011F10},  // mcr p15, 0, r1, c1, c0, 0
                                         {0x08, branch(0x08, 0x40)},
                                         {0x0C, branch(0x0C, 0x80)},  // and the prefetch abort's vector
                                         {0x40, NOP},
                                         {0x44, 0xE2822001},               // add r2, r2, #1
                                         {0x48, 0xE3520003},               // cmp r2, #3
                                         {0x4C, branch(0x4C, 0x40, 0x1)},  // bne 0x40
                                         {0x50, branch(0x50, 0x80)},
                                         {0x80, 0xE3A03007},  // mov r3, #7
                                         {0x84, branch(0x84, 0x84)}};
    for (uint32_t a = 0x54; a < 0x60; a += 4)
        loop[a] = NOP;
    // The fill of 0x40's line fails at 0x4C: a prefetch abort to 0xC.
    std::map<uint32_t, uint32_t> abort = loop;
    for (uint32_t a = 0x44; a < 0x60; a += 4)
        abort[a] = NOP;
    struct Row {
        const std::map<uint32_t, uint32_t>* program;
        bool fast_core;
        uint32_t error_at;  // a beat of this address ends in a bus error; 0 for none
    } const rows[] = {{&loop, false, 0}, {&loop, true, 0}, {&abort, false, 0x4C}, {&abort, true, 0x4C}};
    for (const Row& k : rows) {
        core_test::Core_rig rig;
        Core_model& m = rig.m;
        m.issue_off = false;
        rig.slave_on = true;
        rig.fast_core = k.fast_core;
        for (const auto& [a, w] : *k.program)
            rig.memory[a] = w;
        int checked = 0, changed = 0, moved = 0, missed = 0;
        rig.after_half = [&](core_test::Core_rig& r) {
            // The error is set as a cycle ends, as the fill's own test sets it.
            if (k.error_at && !r.cclk)
                r.error = r.pending.valid && r.pending.beat.address == k.error_at;
            Core_model& mm = r.m;
            Core_icache& ic = mm.icache;
            if (ic.settle_valid != 2)
                return;
            const Core_signals before = mm.c;
            const auto saved = std::make_unique<Core_icache>(ic);
            const uint32_t reports = mm.bugchk_count;
            const auto pass = [&mm](bool evaluate) {
                if (evaluate)
                    mm.icache.settle_valid = 0;
                if (mm.c.phiA)
                    ybox_high(mm);
                else
                    ybox_low(mm);
            };
            const auto differs = [&mm](const Core_signals& c, const Core_icache& i, uint32_t n) {
                const Core_icache& j = mm.icache;
                return std::memcmp(&c, &mm.c, sizeof c) != 0 || std::memcmp(&i.in, &j.in, sizeof i.in) != 0 ||
                       std::memcmp(i.tag, j.tag, sizeof i.tag) != 0 ||
                       std::memcmp(i.data, j.data, sizeof i.data) != 0 ||
                       std::memcmp(i.itb, j.itb, sizeof i.itb) != 0 || mm.bugchk_count != n;
            };
            const auto put_back = [&] {
                mm.c = before;
                ic = *saved;
                mm.bugchk_count = reports;
            };
            pass(true);
            ++checked;
            changed += differs(before, *saved, reports);
            put_back();
            uint32_t* const driven[] = {
                &mm.c.b_addr_ild_rd, &mm.c.b_iabort, &mm.c.b_ivalid.q,    &mm.c.b_data_in.q,
                &mm.c.i_ic_pc.q,     &mm.c.i_pc_v.q, &mm.c.i_ic_new_pc.q, &mm.c.i_pc_changed_under_fill,
                &mm.c.e_cpsr_mode,   &mm.c.CONFIG};
            for (uint32_t* w : driven) {
                for (uint32_t flip : {1u, 4u, 0x40u}) {
                    *w ^= flip;
                    const Core_signals start = mm.c;
                    pass(true);
                    const Core_signals evaluated = mm.c;
                    const auto evaluated_ic = std::make_unique<Core_icache>(ic);
                    const uint32_t evaluated_reports = mm.bugchk_count;
                    moved += std::memcmp(&start, &evaluated, sizeof start) != 0;
                    mm.c = start;
                    ic = *saved;
                    mm.bugchk_count = reports;
                    pass(false);
                    missed += differs(evaluated, *evaluated_ic, evaluated_reports);
                    put_back();
                }
            }
        };
        rig.run_out_of_reset();
        rig.cycles(400);
        EXPECT_GT(checked, 400) << k.fast_core << " " << k.error_at;
        EXPECT_EQ(changed, 0) << k.fast_core << " " << k.error_at;
        EXPECT_GT(moved, 100) << "the changed words made the fetch side move";
        EXPECT_EQ(missed, 0) << k.fast_core << " " << k.error_at;
        EXPECT_EQ(rig.c.r[ibox_rf_index(3, rig.c.e_cpsr_mode & 15)], 7u) << k.fast_core << " " << k.error_at;
    }
}

// The translation buffer's look-up by the kind in each entry's protection
// word (0 invalid, 1 section, 2 large page, 3 small page): an invalid
// entry whose address matches never hits, a valid one hits wherever it
// stands (the last entry too, in a buffer otherwise empty), and of two
// hitting entries the later wins and the second hit is reported.
TEST(CoreFetch, TranslationLookUpHitsOnlyValidEntries)
{
    const uint32_t va = 0x12345678;
    struct Entry {
        uint32_t index, virt, phys, prot;
    };
    struct Row {
        const char* name;
        std::vector<Entry> entries;
        uint32_t itrans, hit, entry, pa, reports;
    } const rows[] = {
        {"empty", {}, 1, 0, 0, 0, 0},
        {"invalid entry matching", {{7, (va & 0xFFF00000u) | 1, 0x50000000, 0}}, 1, 0, 0, 0, 0},
        {"section in the last entry",
         {{31, (va & 0xFFF00000u) | 1, 0x50000000, 1}},
         1,
         1,
         31,
         0x50000000 | (va & 0xFFFFF),
         0},
        {"small page, then a large page",
         {{3, (va & 0xFFFFF000u) | 1, 0x60000000, 3}, {20, (va & 0xFFFF0000u) | 1, 0x70000000, 2}},
         1,
         1,
         20,
         0x70000000 | (va & 0xFFFF),
         1},
        {"other section", {{5, 0x7FF00001, 0x50000000, 1}}, 1, 0, 0, 0, 0},
        {"translation off", {{31, (va & 0xFFF00000u) | 1, 0x50000000, 1}}, 0, 1, 31, va, 0},
    };
    for (const Row& k : rows) {
        auto model = std::make_unique<Core_model>();
        Core_model& m = *model;
        m.c.cycle = 50;
        m.c.itrans = k.itrans;
        for (const Entry& e : k.entries) {
            m.icache.itb[3 * e.index] = e.virt;
            m.icache.itb[3 * e.index + 1] = e.phys;
            m.icache.itb[3 * e.index + 2] = e.prot;
        }
        uint32_t pa = 0xDEAD;
        EXPECT_EQ(itb_lookup(m, va, &pa), static_cast<int>(k.hit)) << k.name;
        EXPECT_EQ(m.c.i_mmu_hit, k.hit) << k.name;
        if (k.hit)
            EXPECT_EQ(m.c.immu_entry_hit, k.entry) << k.name;
        if (k.hit || !k.itrans)
            EXPECT_EQ(pa, k.pa) << k.name;
        EXPECT_EQ(m.bugchk_count, k.reports) << k.name;
    }
}

}  // namespace
