// The fetch side's coprocessor-15 writes, from a whole core running a
// program: each register copy and each invalidation happens at the edge
// that ends the MCR's write-back cycle (the cache's flush in the phase B
// after it), with the MCR's source register value; reset values; a flush
// that meets a fill's last word leaves the line invalid.
//
// Cycle k below is the MCR's write-back cycle: the first core cycle after
// whose rising edge i_buf_ld_do_mcr[2] is 1. "Phase A of n" is the state
// after rising edge n and the settling of the high phase; "phase B of n"
// after the fall and the low phase that follow.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "tests/core/core_rig.h"

namespace {

constexpr uint32_t NOP = 0xE1A00000;  // mov r0, r0

uint32_t branch(uint32_t from, uint32_t to)
{
    return 0xEA000000u | (((to - from - 8) >> 2) & 0xFFFFFF);
}

// An immediate operand's rotate and byte (the value must be encodable).
uint32_t operand(uint32_t value)
{
    for (uint32_t rot = 0; rot < 16; ++rot) {
        const uint32_t v = rot ? (value << 2 * rot) | (value >> (32 - 2 * rot)) : value;
        if (v < 256)
            return rot << 8 | v;
    }
    ADD_FAILURE() << std::hex << value << " is not an immediate";
    return 0;
}

uint32_t mov(uint32_t rd, uint32_t value)
{
    return 0xE3A00000u | rd << 12 | operand(value);
}

uint32_t orr(uint32_t rd, uint32_t value)
{
    return 0xE3800000u | rd << 16 | rd << 12 | operand(value);
}

uint32_t mcr(uint32_t crn, uint32_t rd, uint32_t crm, uint32_t opc2 = 0)
{
    return 0xEE000F10u | crn << 16 | rd << 12 | opc2 << 5 | crm;
}

// What the tests look at, once per phase.
struct Snap {
    uint32_t do_mcr2, itable_ctl, itable_base, idom_data, idom1, j_pid, j_isac, itrans, vectors_high,
        write_ictl_reg, i_ic_pc, took_pc, idle, pc_valid, set_ilevel1, ilevel1_fetch;
    int itb_valid, tags_valid;
};

struct Cp15_run {
    std::unique_ptr<core_test::Core_rig> rig;
    std::vector<Snap> a, b;  // phase A and phase B of each core cycle
    // The first write-back cycle of an MCR at or after cycle from.
    int write_back(int from = 0) const
    {
        for (int n = from; n < static_cast<int>(a.size()); ++n)
            if (a[n].do_mcr2)
                return n;
        return -1;
    }
};

Snap snap(const Core_model& m)
{
    const Core_signals& c = m.c;
    Snap s{c.i_buf_ld_do_mcr[2].q,
           c.itable_ctl,
           c.itable_base,
           c.idom_data,
           c.idom_reg[1],
           c.j_pid,
           c.j_isac,
           c.itrans,
           c.j_exc_vectors_high,
           c.write_ictl_reg,
           c.i_ic_pc.q,
           c.phiA_doing_fill,
           c.iidle_state,
           c.pc_valid,
           c.set_ilevel1_fetch,
           c.ilevel1_fetch,
           0,
           0};
    for (int e = 0; e < 32; ++e)
        s.itb_valid += m.icache.itb[3 * e] & 1;
    for (uint32_t t : m.icache.tag)
        s.tags_valid += t & 1;
    return s;
}

// The program from 0 (and a copy at mirror, when not 0), run from reset.
Cp15_run run(const std::map<uint32_t, uint32_t>& program, int cycles, uint32_t mirror = 0,
             const std::function<void(core_test::Core_rig&)>& before_reset = {})
{
    Cp15_run out;
    out.rig = std::make_unique<core_test::Core_rig>();
    core_test::Core_rig& rig = *out.rig;
    rig.m.issue_off = false;
    rig.slave_on = true;
    for (const auto& [a, w] : program) {
        rig.memory[a] = w;
        if (mirror)
            rig.memory[mirror | a] = w;
    }
    if (before_reset)
        before_reset(rig);
    rig.run_out_of_reset();
    for (int i = 0; i < 2 * cycles; ++i) {
        rig.cycle();
        (rig.c.phiA ? out.a : out.b).push_back(snap(rig.m));
    }
    // Both lists start with a phase A.
    if (!out.b.empty() && out.a.size() > out.b.size())
        out.a.pop_back();
    return out;
}

// The program around one MCR: r1 is written by the instruction right
// before it, so its value has to come through the issue box's pipe.
std::map<uint32_t, uint32_t> around(uint32_t high, uint32_t low, uint32_t write)
{
    std::map<uint32_t, uint32_t> p = {{0x00, NOP}, {0x04, mov(1, high)}};
    uint32_t a = 0x08;
    if (low)
        p[a] = orr(1, low), a += 4;
    p[a] = write;
    for (int i = 0; i < 4; ++i)
        p[a += 4] = NOP;
    p[a += 4] = mov(5, 7);
    p[a + 4] = branch(a + 4, a + 4);
    return p;
}

TEST(YboxCp15, EachRegisterCopyChangesAtTheEdgeAfterWriteBack)
{
    using Get = uint32_t (*)(const Snap&);
    struct Case {
        const char* what;
        uint32_t high, low, write;
        Get get;
        uint32_t before, after;
    } const cases[] = {
        // Only bits 13:0 are kept; bit 13 puts the vectors high.
        {"c1 control", 0xFF000000u, 0x2000, mcr(1, 1, 0), [](const Snap& s) { return s.itable_ctl; }, 0,
         0x2000},
        {"c1 vectors", 0xFF000000u, 0x2000, mcr(1, 1, 0), [](const Snap& s) { return s.vectors_high; }, 0, 1},
        {"c2 base", 0x12000000u, 0x7F00, mcr(2, 1, 0), [](const Snap& s) { return s.itable_base; }, 0,
         0x12004000u},
        {"c3 domains", 0x0C000000u, 0x34, mcr(3, 1, 0), [](const Snap& s) { return s.idom_data; }, 0,
         0x0C000034u},
        // Domain 1's field: manager from reset, client after.
        {"c3 domain 1", 0x0C000000u, 0x34, mcr(3, 1, 0), [](const Snap& s) { return s.idom1; }, 3, 1},
        {"c13 process", 0x00400000u, 0, mcr(13, 1, 0), [](const Snap& s) { return s.j_pid; }, 0, 0x00400000u},
        {"c14 CRm 8 breakpoint", 0x00300000u, 0x1, mcr(14, 1, 8), [](const Snap& s) { return s.j_isac; }, 0,
         0x00300001u},
        // A data-side debug register and another form of c13 leave the
        // fetch side's copies alone.
        {"c14 CRm 0", 0x00300000u, 0x1, mcr(14, 1, 0), [](const Snap& s) { return s.j_isac; }, 0, 0},
        {"c13 opcode 2 = 1", 0x00400000u, 0, mcr(13, 1, 0, 1), [](const Snap& s) { return s.j_pid; }, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Cp15_run r = run(around(k.high, k.low, k.write), 80, 0x00400000u);
        const int w = r.write_back();
        ASSERT_GT(w, 0);
        ASSERT_LT(w + 1, static_cast<int>(r.a.size()));
        EXPECT_EQ(k.get(r.a[w]), k.before) << "in phase A of the write-back cycle";
        EXPECT_EQ(k.get(r.b[w]), k.before) << "in phase B of the write-back cycle";
        EXPECT_EQ(k.get(r.a[w + 1]), k.after) << "from the edge after it";
        EXPECT_EQ(k.get(r.a.back()), k.after);
        for (const Snap& s : r.a)
            EXPECT_EQ(s.write_ictl_reg, 0u) << "an unattached signal";
        const Core_signals& c = r.rig->c;
        EXPECT_EQ(c.r[ibox_rf_index(5, c.e_cpsr_mode & 15)], 7u) << "the program ran to its end";
    }
}

// Two writes back to back from a loop that hits in the cache, so that the
// instruction behind each MCR is in execute during its write-back: each
// copy takes its own MCR's register, at its own edge.
TEST(YboxCp15, BackToBackWritesTakeTheirOwnRegisters)
{
    std::map<uint32_t, uint32_t> p = {
        {0x00, mov(1, 0x1000)},     {0x04, mcr(1, 1, 0)},      {0x08, mov(1, 0)},
        {0x0C, branch(0x0C, 0x40)}, {0x40, 0xE2833001},                             // add r3, r3, #1
        {0x44, 0xE2811C01},                                                         // add r1, r1, #0x100
        {0x48, 0xE2822801},                                                         // add r2, r2, #0x10000
        {0x4C, 0xE3530002},                                                         // cmp r3, #2
        {0x50, mcr(3, 1, 0)},       {0x54, mcr(14, 2, 8)},     {0x58, 0x1AFFFFF8},  // bne 0x40
        {0x5C, mov(5, 7)},          {0x60, branch(0x60, 0x60)}};
    const Cp15_run r = run(p, 200);
    // The second pass's writes (the first MCR switched the cache on): the
    // domain write's write-back cycle d, the breakpoint's right after.
    int d = r.write_back();
    for (int i = 0; i < 3 && d >= 0; ++i)
        d = r.write_back(d + 1);
    ASSERT_GT(d, 0);
    const int w = d + 1;
    ASSERT_EQ(r.a[w].do_mcr2, 1u) << "back to back";
    EXPECT_EQ(r.a[d].idom_data, 0x100u);
    EXPECT_EQ(r.a[d + 1].idom_data, 0x200u);
    EXPECT_EQ(r.a[w].j_isac, 0x10000u);
    EXPECT_EQ(r.a[w + 1].j_isac, 0x20000u);
    const Core_signals& c = r.rig->c;
    EXPECT_EQ(c.r[ibox_rf_index(5, c.e_cpsr_mode & 15)], 7u);
}

// The process identifier relocates the fetch addresses below 32 MB: the
// first fetch address the issue box takes after the write's edge is moved.
TEST(YboxCp15, FetchesAfterAProcessIdentifierWriteAreRelocated)
{
    const uint32_t pid = 0x00400000u;
    const Cp15_run r = run(around(pid, 0, mcr(13, 1, 0)), 80, pid);
    const int w = r.write_back();
    ASSERT_GT(w, 0);
    int moved = -1;
    for (int n = 0; n < static_cast<int>(r.a.size()); ++n) {
        if (n <= w + 1) {
            EXPECT_EQ(r.a[n].i_ic_pc & pid, 0u) << n;
        } else if (moved < 0 && r.a[n].took_pc) {
            moved = n;
            EXPECT_EQ(r.a[n].i_ic_pc & pid, pid) << "the first address taken after the edge";
        }
    }
    ASSERT_GT(moved, 0);
    bool fetched = false;
    for (const auto& beat : r.rig->beats)
        fetched |= (beat.address & pid) != 0;
    EXPECT_TRUE(fetched) << "the relocated words were read";
}

// Translation on: the first look-up from the edge on misses the empty
// translation buffer and walks the table at the base written before.
TEST(YboxCp15, TranslationTurnedOnWalksFromTheEdge)
{
    std::map<uint32_t, uint32_t> p = {
        {0x00, mov(1, 0x4000)}, {0x04, mcr(2, 1, 0)}, {0x08, mov(1, 1)}, {0x0C, mcr(1, 1, 0)}};
    uint32_t a = 0x0C;
    for (int i = 0; i < 4; ++i)
        p[a += 4] = NOP;
    p[a += 4] = mov(5, 7);
    p[a + 4] = branch(a + 4, a + 4);
    p[0x4000] = 0xC02;  // section 0 onto itself, domain 0, all access
    const Cp15_run r = run(p, 120);
    const int w = r.write_back(r.write_back() + 1);
    ASSERT_GT(w, 0);
    EXPECT_EQ(r.a[w].itrans, 0u);
    EXPECT_EQ(r.a[w + 1].itrans, 1u);
    int walk = -1;
    for (int n = 0; n < static_cast<int>(r.a.size()); ++n) {
        if (n <= w)
            EXPECT_EQ(r.a[n].set_ilevel1 | r.a[n].ilevel1_fetch, 0u) << n;
        else if (walk < 0 && r.a[n].idle && r.a[n].pc_valid)
            walk = n;
    }
    ASSERT_GT(walk, w);
    EXPECT_EQ(r.a[walk].set_ilevel1, 1u) << "the first look-up from the edge on walks";
    bool read = false;
    for (const auto& beat : r.rig->beats)
        read |= beat.address == 0x4000;
    EXPECT_TRUE(read) << "the descriptor at the base";
    const uint32_t* entry = &r.rig->m.icache.itb[3 * 31];
    EXPECT_EQ(entry[0], 1u) << "the first walk fills entry 31";
    const Core_signals& c = r.rig->c;
    EXPECT_EQ(c.r[ibox_rf_index(5, c.e_cpsr_mode & 15)], 7u);
}

// The whole translation buffer is invalidated at the edge after the
// write-back cycle, the instruction cache in the phase B after that edge.
TEST(YboxCp15, InvalidationsAtTheirClocks)
{
    struct Case {
        const char* what;
        bool cache;  // the instruction cache is switched on first, else translation
        uint32_t crn, crm;
        bool invalidates;
    } const cases[] = {
        {"c8 CRm 5", false, 8, 5, true}, {"c8 CRm 7", false, 8, 7, true}, {"c8 CRm 6", false, 8, 6, false},
        {"c7 CRm 5", true, 7, 5, true},  {"c7 CRm 7", true, 7, 7, true},  {"c7 CRm 6", true, 7, 6, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::map<uint32_t, uint32_t> p = {{0x00, mov(1, 0x4000)},
                                          {0x04, mcr(2, 1, 0)},
                                          {0x08, mov(1, k.cache ? 0x1000 : 1)},
                                          {0x0C, mcr(1, 1, 0)}};
        uint32_t a = 0x0C;
        for (int i = 0; i < 6; ++i)
            p[a += 4] = NOP;
        p[a += 4] = mcr(k.crn, 0, k.crm);
        for (int i = 0; i < 3; ++i)
            p[a += 4] = NOP;
        p[a += 4] = mov(5, 7);
        p[a + 4] = branch(a + 4, a + 4);
        p[0x4000] = 0xC02;
        const Cp15_run r = run(p, 200);
        const int w = r.write_back(r.write_back(r.write_back() + 1) + 1);
        ASSERT_GT(w, 0);
        ASSERT_LT(w + 1, static_cast<int>(r.a.size()));
        const Snap &aw = r.a[w], &bw = r.b[w], &a1 = r.a[w + 1], &b1 = r.b[w + 1];
        if (k.cache) {
            EXPECT_GT(aw.tags_valid, 0);
            EXPECT_GT(bw.tags_valid, 0);
            EXPECT_GT(a1.tags_valid, 0) << "not yet at the edge";
            EXPECT_EQ(b1.tags_valid == 0, k.invalidates) << "in the phase B after the edge";
        } else {
            EXPECT_GT(aw.itb_valid, 0);
            EXPECT_GT(bw.itb_valid, 0);
            EXPECT_EQ(a1.itb_valid == 0, k.invalidates) << "at the edge";
        }
        const Core_signals& c = r.rig->c;
        EXPECT_EQ(c.r[ibox_rf_index(5, c.e_cpsr_mode & 15)], 7u);
    }
}

// The strobes are decoded from the execute stage's fields whatever the
// instruction: a data-processing instruction whose register fields read
// as a flush of the translation buffer (add r0, r8, r5) or of the cache
// (add r0, r7, r5) invalidates nothing.
TEST(YboxCp15, OnlyAnMcrInvalidates)
{
    std::map<uint32_t, uint32_t> p = {{0x00, mov(1, 0x4000)},
                                      {0x04, mcr(2, 1, 0)},
                                      {0x08, mov(1, 0x1000)},
                                      {0x0C, orr(1, 1)},
                                      {0x10, mcr(1, 1, 0)}};
    uint32_t a = 0x10;
    for (int i = 0; i < 6; ++i)
        p[a += 4] = i % 2 ? 0xE0870005u : 0xE0880005u;
    p[a += 4] = mov(5, 7);
    p[a + 4] = branch(a + 4, a + 4);
    p[0x4000] = 0xC0E;  // section 0 onto itself, cacheable and bufferable
    const Cp15_run r = run(p, 200);
    int walked = -1, filled = -1;
    for (int n = 0; n < static_cast<int>(r.b.size()); ++n) {
        if (walked < 0 && r.b[n].itb_valid)
            walked = n;
        if (filled < 0 && r.b[n].tags_valid)
            filled = n;
        if (walked >= 0) {
            EXPECT_GT(r.b[n].itb_valid, 0) << n;
        }
        if (filled >= 0) {
            EXPECT_GT(r.b[n].tags_valid, 0) << n;
        }
    }
    EXPECT_GE(walked, 0);
    EXPECT_GE(filled, 0);
    const Core_signals& c = r.rig->c;
    EXPECT_EQ(c.r[ibox_rf_index(5, c.e_cpsr_mode & 15)], 7u);
}

// Reset: the control register and the process identifier are cleared
// through their write clocks, and the breakpoint register takes the write
// data with its enable cleared; the base and the domain word keep their
// values, the domain fields read 3.
TEST(YboxCp15, ResetValues)
{
    const Cp15_run r = run({{0x00, branch(0, 0)}}, 2, 0, [](core_test::Core_rig& rig) {
        Core_signals& c = rig.c;
        c.itable_ctl = 0x3FFF;
        c.itable_base = 0x8000;
        c.idom_data = 0x55;
        c.j_pid = 0x1234;
        c.j_isac = 0xABC1;
        c.i_piped_rm[1].q = 0x2FFFF;  // the write data the copies' inputs see
        for (uint32_t& d : c.idom_reg)
            d = 1;
        for (int e = 0; e < 32; ++e)
            rig.m.icache.itb[3 * e] = 1;
    });
    const Core_signals& c = r.rig->c;
    EXPECT_EQ(c.itable_ctl, 0u);
    EXPECT_EQ(c.itrans | c.icache_en | c.j_exc_vectors_high, 0u);
    EXPECT_EQ(c.j_pid, 0u);
    EXPECT_EQ(c.j_isac, 0x2FFFEu) << "reset writes the data with the enable cleared";
    EXPECT_EQ(c.itable_base, 0x8000u);
    EXPECT_EQ(c.idom_data, 0x55u);
    for (uint32_t d : c.idom_reg)
        EXPECT_EQ(d, 3u);
    EXPECT_EQ(r.a.front().itb_valid, 0);
}

// A flush whose phase B is that of a fill's last word: the word is
// written but the tag is not, so the line stays invalid; without the
// flush the same word makes the line valid.
TEST(YboxCp15, AFlushAtAFillsLastWordLeavesTheLineInvalid)
{
    for (const bool flush : {false, true}) {
        SCOPED_TRACE(flush ? "flush" : "no flush");
        auto model = std::make_unique<Core_model>();
        Core_model& m = *model;
        Core_signals& c = m.c;
        // The last beat of a line fill into bank 3, line 0.
        const uint32_t address = 0x40000 + 3 * 32;
        c.i_ic_pc.q = address;
        c.i_pc_v.q = 1;
        m.icache.in.imiss_state = 1;
        m.icache.in.j_bus_access = m.icache.in.j_bus_access_pipe = 1;
        m.icache.in.ibeat_cntr = 7;
        c.set_imiss_state = 1;
        c.i_cacheable.q = 1;
        c.j_lat_doing_fill = c.j_doing_fill = 1;
        c.b_ivalid.q = 1;
        c.b_data_in.q = 0xA5A5A5A5u;
        // The write-back cycle's latches: a cache flush in write-back.
        c.i_flush_icache_B.q = flush;
        c.i_buf_ld_do_mcr[2].q = flush;
        ybox_cp15_inputs(m);
        c.phiA = 1;
        ybox_latch(m);
        ybox_rise(m);
        ybox_high(m);
        EXPECT_EQ(c.i_flush_icache_W.q, flush ? 1u : 0u);
        c.phiA = 0;
        ybox_latch(m);
        EXPECT_EQ(c.j_fill, 1u);
        EXPECT_EQ(c.i_last, 1u);
        ybox_fall(m);
        ybox_low(m);
        EXPECT_EQ(m.icache.data[3 * 256 + 7], 0xA5A5A5A5u) << "the last word is written";
        EXPECT_EQ(m.icache.tag[3 * 32] & 1, flush ? 0u : 1u);
    }
}

}  // namespace

// A control value deposited between cycles (the monitor's deposit) is
// decoded at the next rising edge, as a written one is.
TEST(YboxCp15, ADepositedControlValueIsDecodedAtTheNextEdge)
{
    const Cp15_run r = run({{0x00, branch(0, 0)}}, 8);
    core_test::Core_rig& rig = *r.rig;
    Core_signals& c = rig.c;
    ASSERT_EQ(c.j_exc_vectors_high | c.icache_en, 0u);
    c.itable_ctl = 0x3000;  // vectors high, instruction cache on
    rig.cycles(1);
    EXPECT_EQ(c.j_exc_vectors_high, 1u);
    EXPECT_EQ(c.icache_en, 1u);
    EXPECT_EQ(c.y_cache_en, 1u);
}
