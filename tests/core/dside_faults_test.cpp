// The core's data side run from reset on small programs: translation
// faults and the fault status and address registers (the ARM v4/v5
// architecture's fault status table), bus errors of fills, and aborts
// that return the box to idle, release the bus lock and keep what a
// multiple transfer did before them.
#include <gtest/gtest.h>

#include "tests/core/dside_rig.h"

namespace {

using namespace dside_test;

// ---- faults ----

const std::string fault_program = dside_program("fault.s");

// Tables: section 0 maps itself uncached (domain 0, full access); the
// sections above it each show one fault. Domain 2 has no access, 1 is a
// client, 0 a client, 3 and above clients (DACR 0x55555515).
void fault_tables(core_test::Core_rig& rig)
{
    auto& mem = rig.memory;
    mem[0x4000] = 0xC02;
    mem[0x4004] = 0xD << 5;             // 0x100000: invalid, domain 13
    mem[0x4008] = 0x9000 | 6 << 5 | 1;  // 0x200000: coarse, empty, domain 6
    mem[0x9000] = 0;
    mem[0x400C] = 0x300000 | 0xC00 | 2 << 5 | 2;  // 0x300000: domain 2
    mem[0x4010] = 0x400000 | 2;                   // 0x400000: AP 0
    mem[0x4014] = 0x9400 | 1 << 5 | 1;            // 0x500000: small page AP 2, domain 1
    mem[0x9400] = 0x500000 | 0xAA0 | 2;
    mem[0x4018] = 0x600000 | 0xC00 | 2;        // 0x600000: uncached, bus errors
    mem[0x401C] = 0x700000 | 0xC00 | 0xC | 2;  // 0x700000: cached, bus errors
    mem[0x4020] = 0x800000 | 0xC00 | 2;        // its own descriptor read errors
    mem[0x4024] = 0x9800 | 3 << 5 | 1;         // 0x900000: second-level read errors
}

void fault_bus_errors(core_test::Core_rig& rig)
{
    const uint32_t a = rig.pending.beat.address;
    rig.error = rig.pending.valid && ((a >= 0x600000 && a < 0x800000) || a == 0x4020 || (a & ~3u) == 0x9800);
}

TEST(Dside, FaultStatusAndAddress)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* control;
        const char* mode;
        const char* access;
        const char* address;
        const char* value;
        const char* dsc;
        uint32_t fsr;  // bits 9 and 7:0, -1: no abort
    } const cases[] = {
        {"first-level translation", "0x0d", "", "ldr r4, [r3]", "0x100010", "0", "0", 0xD5},
        {"second-level translation", "0x0d", "", "ldr r4, [r3]", "0x200020", "0", "0", 0x67},
        {"domain without access", "0x0d", "", "str r4, [r3]", "0x300000", "0", "0", 0x29},
        {"AP 0 with S and R clear", "0x0d", "", "ldrb r4, [r3]", "0x400003", "0", "0", 0x0D},
        {"user write to AP 2 page", "0x0d", "msr cpsr_c, #0x10", "str r4, [r3]", "0x500100", "0", "0", 0x1F},
        {"privileged write to AP 2 page", "0x0d", "", "str r4, [r3]", "0x500100", "0", "0", ~0u},
        {"bus error on an uncached read", "0x0d", "", "ldr r4, [r3]", "0x600004", "0", "0", 0x08},
        {"bus error on an unbuffered store", "0x0d", "", "str r4, [r3]", "0x600004", "0", "0", 0x08},
        {"bus error on the waited-for fill word", "0x0d", "", "ldr r4, [r3]", "0x700008", "0", "0", 0x04},
        {"bus error on the first-level descriptor", "0x0d", "", "ldr r4, [r3]", "0x800000", "0", "0", 0x0C},
        {"bus error on the second-level descriptor", "0x0d", "", "ldr r4, [r3]", "0x900000", "0", "0", 0x3E},
        // An aligned load first puts the section into the DTB; a misaligned
        // access that misses it aborts without a walk, as a page.
        {"alignment, section", "0x0f", "ldr r7, [r3, #-1]", "ldr r4, [r3]", "0x1001", "0", "0", 0x01},
        {"alignment, DTB miss", "0x0f", "", "ldr r4, [r3]", "0x1001", "0", "0", 0x03},
        {"alignment, translation off", "0x02", "", "ldrh r4, [r3]", "0x1001", "0", "0", 0x03},
        {"no alignment check", "0x00", "", "ldr r4, [r3]", "0x1001", "0", "0", ~0u},
        {"write breakpoint", "0x00", "", "str r4, [r3]", "0x1000", "0", "2", 0x203},
        {"read breakpoint, on writes only", "0x00", "", "ldr r4, [r3]", "0x1000", "0", "2", ~0u},
        {"data breakpoint, masked data equal", "0x00", "", "str r4, [r3]", "0x1000", "0x4478", "6", 0x203},
        {"data breakpoint, masked data differ", "0x00", "", "str r4, [r3]", "0x1000", "0x4479", "6", ~0u},
        {"vector write in a 26-bit mode", "0x00", "msr cpsr_c, #0xc3", "str r4, [r3]", "0x10", "0", "0",
         0x00},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = substitute(fault_program, {{"CONTROL", k.control},
                                                           {"MODE", k.mode},
                                                           {"ACCESS", k.access},
                                                           {"ADDRESS", k.address},
                                                           {"VALUE", k.value},
                                                           {"DSA", "0x1000"},
                                                           {"DSD", "0x78"},
                                                           {"DSC", k.dsc}});
        Outcome out = run_program(src, fault_tables, fault_bus_errors, {{0x10, 3}});
        ASSERT_TRUE(out.ok) << out.error;
        const Core_signals& c = *out.c;
        if (k.fsr == ~0u) {
            EXPECT_EQ(out.r.r[6], 1u) << "no abort";
            continue;
        }
        EXPECT_EQ(out.r.r[6], 0u) << "the access aborted";
        EXPECT_EQ(out.r.r[0] & 0x2FF, k.fsr);
        // The rest of the FSR read is the table base and control bits.
        EXPECT_EQ(out.r.r[0] & 0xFFFFC000u, 0x4000u);
        EXPECT_EQ(out.r.r[1], std::strtoul(k.address, nullptr, 0)) << "FAR";
        EXPECT_EQ(out.r.r[2], out.word4 + 8) << "abort link: the access plus 8";
        EXPECT_EQ(out.r.r[5] & 0x1F, 0x17u) << "abort mode";
        EXPECT_EQ(c.con_reg[6].q, std::strtoul(k.address, nullptr, 0));
    }
}

// A bus error in a line fill is held from the first aborted word the box
// sees (in a low half) until the box is idle again; its piped copy follows
// at each falling edge.
TEST(Dside, BusErrorOfAFillIsHeldUntilTheBoxIsIdle)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Sample {
        uint32_t phi, aborted_word, idle, ext, piped;
    };
    std::vector<Sample> s;
    const std::string src = substitute(fault_program, {{"CONTROL", "0x0d"},
                                                       {"MODE", ""},
                                                       {"ACCESS", "ldr r4, [r3]"},
                                                       {"ADDRESS", "0x700008"},
                                                       {"VALUE", "0"},
                                                       {"DSA", "0x1000"},
                                                       {"DSD", "0x78"},
                                                       {"DSC", "0"}});
    Outcome out = run_program(src, fault_tables,
                              [&s](core_test::Core_rig& rig) {
                                  fault_bus_errors(rig);
                                  const Core_signals& c = rig.c;
                                  s.push_back({c.phiA, c.m_b_dabort && c.m_b_dvalid, c.didle_state,
                                               c.ext_abort, c.ext_abort_piped});
                              },
                              {{0x10, 3}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[0] & 0x2FF, 0x04u) << "the waited-for word aborted";
    int held = 0, words = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        words += b.aborted_word && !b.phi;
        held += b.ext;
        if (b.phi) {
            EXPECT_EQ(b.ext, a.ext) << "changed in a high half at " << i;
            EXPECT_EQ(b.piped, a.piped) << i;
            continue;
        }
        EXPECT_EQ(b.piped, a.ext) << "the piped copy, taken at the falling edge, at " << i;
        if (b.idle)
            EXPECT_EQ(b.ext, 0u) << "cleared once idle, at " << i;
        else if (b.aborted_word)
            EXPECT_EQ(b.ext, 1u) << "set by an aborted word, at " << i;
        else
            EXPECT_EQ(b.ext, a.ext) << "held, at " << i;
    }
    EXPECT_GE(words, 1) << "the fill's words came back aborted";
    EXPECT_GE(held, 2);
}

// A fill word other than the load's own that aborts does not abort the
// load: the load takes its word from the bus (even when the aborted word
// came first and the words after it are not written), and the line stays
// invalid, so the next load of it reads the line again.
TEST(Dside, AFillWordAbortingBesideTheLoadsOwnLeavesTheLineInvalid)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string src = substitute(fault_program, {{"CONTROL", "0x0d"},
                                                       {"MODE", ""},
                                                       {"ACCESS", "ldr r4, [r3]\n\tldr r7, [r3]"},
                                                       {"ADDRESS", "0x700008"},
                                                       {"VALUE", "0"},
                                                       {"DSA", "0x1000"},
                                                       {"DSD", "0x78"},
                                                       {"DSC", "0"}});
    for (const bool fast : {false, true})
        for (const uint32_t aborted : {0x700000u, 0x700010u}) {
            SCOPED_TRACE(std::string(aborted == 0x700000 ? "the first word" : "the fifth word") +
                         (fast ? ", core at twice the bus clock" : ""));
            Outcome out = run_program(
                src,
                [fast](core_test::Core_rig& rig) {
                    fault_tables(rig);
                    rig.fast_core = fast;
                },
                [aborted](core_test::Core_rig& rig) {
                    rig.error = rig.pending.valid && (rig.pending.beat.address & ~3u) == aborted;
                },
                {{0x10, 3}});
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[6], 1u) << "no abort";
            EXPECT_EQ(out.r.r[4], 0xD0700008u) << "the load's word";
            EXPECT_EQ(out.r.r[7], 0xD0700008u) << "the second load's word";
            int reads = 0;
            for (const Beat& b : out.beats)
                reads += !b.write && b.address == 0x700000 && b.tran == 2;
            EXPECT_EQ(reads, 2) << "the line read twice";
        }
}

// ---- a read's words as the box takes them, and an abort back to idle ----

// The box's own signals once per core cycle, in the low half after the
// falling edge, with the handshakes and next states the control
// equations form from them (the idle term reading the equations' busy).
struct Low_half {
    uint32_t idle, miss, dvalid, dabort, cntr, cacheable, fill;
    uint32_t busy, equations_busy, any_next, next_idle, next_miss;
    uint32_t abort, load_flt_reg, ls_req;
};

Low_half low_half(const Core_signals& c)
{
    const Mbox_handshakes h = mbox_control_handshakes(c);
    auto with_busy = std::make_unique<Core_signals>(c);
    with_busy->m_busy = h.busy;
    const Mbox_next_states n = mbox_control_next_states(*with_busy);
    const uint32_t any = n.didle || n.dlevel1 || n.dlevel2 || n.dlookup || n.dmiss || n.dfull ||
                         n.d_wb_stall || n.sb_stall || n.sign_ext_slip || n.castout_hit_bubble;
    return {c.didle_state, c.dmiss_state, c.m_b_dvalid,   c.m_b_dabort,   c.dcache_cntr,
            c.d_cacheable, c.m_fill,      c.m_busy,       h.busy,         any,
            n.didle,       n.dmiss,       c.m_data_abort, c.load_flt_reg, c.d_ls_req};
}

// Samples every core cycle's low half through the rig's half-cycle hook.
void sample_low_halves(core_test::Core_rig& rig, std::vector<Low_half>& s)
{
    auto was_high = std::make_shared<uint32_t>(0);
    rig.after_half = [&s, was_high](core_test::Core_rig& r) {
        if (!r.c.phiA && *was_high)
            s.push_back(low_half(r.c));
        *was_high = r.c.phiA;
    };
}

const std::string fill_program = dside_program("fill.s");

// Each word of a line fill is taken once, in the core cycle the box's
// data valid stands for it, with the counter naming it; the miss state
// ends with the last word and the box is idle in the next cycle, at the
// core's own clock and under wait cycles alike. (With the core at twice
// the bus clock the bus interface holds a word for two core cycles, and
// ownership is given up before the last two words come.)
TEST(Dside, FillWordsAreTakenOnceByTheBoxsDataValidAndCounter)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    enum Where { NONE, FIRST, LAST, EVERY };
    const struct {
        const char* what;
        Where where;
        int waits;
    } cases[] = {
        {"no waits", NONE, 0},
        {"2 waits on the first word", FIRST, 2},
        {"3 waits on the last word", LAST, 3},
        {"1 wait on every word", EVERY, 1},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            std::vector<Low_half> s;
            Outcome out = run_program(fill_program, [&](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
                for (uint32_t i = 0; i < 16; ++i)
                    rig.memory[0x3000 + 4 * i] = 0xF1110000 + i;
                rig.memory[0x200100] = 0x0C0C0C0C;
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
                rig.waits_for = [&k](const Beat& b, int index, int count) {
                    if (b.write)
                        return 0;
                    const bool on = k.where == EVERY || (k.where == FIRST && index == 0) ||
                                    (k.where == LAST && index == count - 1);
                    return on ? k.waits : 0;
                };
                sample_low_halves(rig, s);
            });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[1], 0xF1110002u);
            EXPECT_EQ(out.r.r[2], 0xF111000Fu);
            EXPECT_EQ(out.r.r[3], 0x0C0C0C0Cu);
            int lines = 0, words = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                if (!s[i].miss || (i > 0 && s[i - 1].miss))
                    continue;
                size_t end = i;
                while (end < s.size() && s[end].miss)
                    ++end;
                ASSERT_LT(end, s.size()) << "the miss at " << i << " never ends";
                std::vector<uint32_t> counted;
                for (size_t j = i; j < end; ++j) {
                    if (s[j].dvalid)
                        counted.push_back(s[j].cntr);
                    // The equations read the box busy exactly where the access
                    // engine does.
                    EXPECT_EQ(s[j].equations_busy, s[j].busy) << "busy at " << j;
                }
                const Low_half& last = s[end - 1];
                EXPECT_EQ(last.dvalid, 1u) << "the miss ends with a word, at " << end - 1;
                EXPECT_EQ(s[end].idle, 1u) << "idle after the last word, at " << end;
                if (s[i].cacheable) {
                    ++lines;
                    EXPECT_EQ(counted, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}))
                        << "the line's words as counted, from " << i;
                    EXPECT_EQ(last.cntr, 7u);
                    // The count ends with the fill.
                    EXPECT_EQ(s[end].cntr, 0u);
                    EXPECT_EQ(s[end].fill, 0u);
                } else {
                    ++words;
                    EXPECT_EQ(counted.size(), 1u) << "the uncached read's one word, from " << i;
                }
            }
            EXPECT_EQ(lines, 3) << "the two loads' and the literal pool's";
            EXPECT_EQ(words, 1);
            // Both lines as filled, in the cache.
            const Core_dside& d = *out.d;
            for (uint32_t w = 0; w < 16; ++w) {
                const uint32_t va = 0x3000 + 4 * w, bank = (va >> 5) & 7;
                const uint32_t* word = nullptr;
                for (uint32_t e = 0; e < 34 && !word; ++e)
                    if ((d.dcache_tags[bank][e] & 1) && d.dcache_pa[bank][e] == va >> 8)
                        word = &d.dcache_data[bank][e][w & 7];
                ASSERT_NE(word, nullptr) << "word " << w << " is cached";
                EXPECT_EQ(*word, 0xF1110000u + w) << "cached word " << w;
            }
        }
}

// An aborted access leaves the box idle at the next rising edge, whatever
// the busy terms read in the abort's cycle (a fill runs on to its last
// word), with its request latches cleared, so the fault status and
// address are loaded once; the control equations, with their own busy,
// never leave the box in no state at all.
TEST(Dside, AnAbortReturnsTheBoxToIdleAndLoadsTheFaultStatusOnce)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* control;
        const char* access;
        const char* address;
        const char* dsc;
        uint32_t fsr;
        uint32_t far = 0;  // 0: the access's address
    } const cases[] = {
        {"write breakpoint, translation off", "0x00", "str r4, [r3]", "0x1000", "2", 0x203},
        {"read breakpoint, translation on", "0x0d", "ldr r4, [r3]", "0x1000", "1", 0x201},
        {"alignment, translation off", "0x02", "ldrh r4, [r3]", "0x1001", "0", 0x03},
        {"sign-extending load, misaligned", "0x02", "ldrsh r4, [r3]", "0x1001", "0", 0x03},
        {"first-level translation", "0x0d", "ldr r4, [r3]", "0x100010", "0", 0xD5},
        {"second-level translation", "0x0d", "str r4, [r3]", "0x200020", "0", 0x67},
        {"domain without access", "0x0d", "str r4, [r3]", "0x300000", "0", 0x29},
        {"AP 0 with S and R clear", "0x0d", "ldrb r4, [r3]", "0x400003", "0", 0x0D},
        {"swap, first-level translation", "0x0d", "swp r4, r4, [r3]", "0x100010", "0", 0xD5},
        {"load multiple, first-level translation", "0x0d", "ldmia r3, {r4, r5}", "0x100010", "0", 0xD5},
        {"store multiple, domain", "0x0d", "stmia r3, {r4, r5}", "0x300000", "0", 0x29},
        {"store multiple, breakpoint, translation off", "0x00", "stmia r3, {r4, r5}", "0x1000", "2", 0x203},
        // The second access of a transfer aborts.
        {"store multiple, its second store", "0x00", "stmia r3, {r4, r5}", "0xffc", "2", 0x203, 0x1000},
        {"load multiple, its second load", "0x00", "ldmia r3, {r4, r5}", "0xffc", "1", 0x203, 0x1000},
        {"bus error on the first-level descriptor", "0x0d", "ldr r4, [r3]", "0x800000", "0", 0x0C},
        {"bus error on an unbuffered store", "0x0d", "str r4, [r3]", "0x600004", "0", 0x08},
        {"bus error on an uncached read", "0x0d", "ldr r4, [r3]", "0x600004", "0", 0x08},
        {"bus error on the waited-for fill word", "0x0d", "ldr r4, [r3]", "0x700008", "0", 0x04},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            const std::string src = substitute(fault_program, {{"CONTROL", k.control},
                                                               {"MODE", ""},
                                                               {"ACCESS", k.access},
                                                               {"ADDRESS", k.address},
                                                               {"VALUE", "0"},
                                                               {"DSA", "0x1000"},
                                                               {"DSD", "0x78"},
                                                               {"DSC", k.dsc}});
            std::vector<Low_half> s;
            Outcome out = run_program(src,
                                      [&](core_test::Core_rig& rig) {
                                          fault_tables(rig);
                                          rig.fast_core = fast;
                                          sample_low_halves(rig, s);
                                      },
                                      fault_bus_errors, {{0x10, 3}});
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[6], 0u) << "the access aborted";
            EXPECT_EQ(out.r.r[0] & 0x2FF, k.fsr);
            EXPECT_EQ(out.r.r[1], k.far ? k.far : std::strtoul(k.address, nullptr, 0)) << "FAR";
            int aborts = 0, loads = 0;
            for (size_t i = 0; i + 1 < s.size(); ++i) {
                EXPECT_EQ(s[i].any_next, 1u) << "the equations leave no state at " << i;
                loads += s[i].load_flt_reg;
                if (!s[i].abort)
                    continue;
                ++aborts;
                if (s[i].miss && s[i].cacheable) {
                    EXPECT_EQ(s[i].next_miss, 1u) << "the fill runs on, at " << i;
                    EXPECT_EQ(s[i].next_idle, 0u) << "the fill runs on, at " << i;
                    continue;
                }
                EXPECT_EQ(s[i].next_idle, 1u) << "the abort's next state, at " << i;
                EXPECT_EQ(s[i + 1].idle, 1u) << "idle after the abort, at " << i;
                EXPECT_EQ(s[i + 1].ls_req, 0u) << "no request taken with the abort, at " << i;
            }
            EXPECT_EQ(aborts, 1);
            EXPECT_EQ(loads, 1) << "the fault registers loaded once";
        }
}

// A swap whose locked read was taken but whose write aborts (or errors)
// leaves the bus unlocked: the lock ends with the access that aborts, the
// abort is taken with the write's fault status and address, loaded once,
// and the handler's fetches are granted; the swap's register keeps its
// value. A read that aborts (or is checked as a write and faults) ends the
// swap before its write.
TEST(Dside, AnAbortedSwapReleasesTheBusLock)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    enum Error { NONE, ON_READ, ON_WRITE };
    struct Case {
        const char* what;
        const char* control;
        const char* mode;
        const char* access;
        const char* address;
        const char* value;
        const char* dsc;
        Error error;
        uint32_t fsr;
        bool locked;  // the swap's read went out locked
    } const cases[] = {
        {"write breakpoint, translation off", "0x00", "", "swp r4, r4, [r3]", "0x1000", "0", "2", NONE, 0x203,
         true},
        {"write breakpoint, byte swap", "0x00", "", "swpb r4, r4, [r3]", "0x1000", "0", "2", NONE, 0x203,
         true},
        {"data breakpoint on the written word", "0x00", "", "swp r4, r4, [r3]", "0x1000", "0x4478", "6", NONE,
         0x203, true},
        {"write breakpoint, translation on", "0x0d", "", "swp r4, r4, [r3]", "0x1000", "0", "2", NONE, 0x201,
         true},
        // A swap's read is checked as a write: a read-only page aborts it.
        {"user swap on an AP 2 page", "0x0d", "msr cpsr_c, #0x10", "swp r4, r4, [r3]", "0x500100", "0", "0",
         NONE, 0x1F, false},
        {"user byte swap on an AP 2 page", "0x0d", "msr cpsr_c, #0x10", "swpb r4, r4, [r3]", "0x500101", "0",
         "0", NONE, 0x1F, false},
        {"bus error on the write", "0x0d", "", "swp r4, r4, [r3]", "0x600004", "0", "0", ON_WRITE, 0x08,
         true},
        {"bus error on the byte write", "0x0d", "", "swpb r4, r4, [r3]", "0x600005", "0", "0", ON_WRITE, 0x08,
         true},
        {"bus error on the read", "0x0d", "", "swp r4, r4, [r3]", "0x600004", "0", "0", ON_READ, 0x08, true},
        {"first-level translation", "0x0d", "", "swp r4, r4, [r3]", "0x100010", "0", "0", NONE, 0xD5, false},
        {"domain without access", "0x0d", "", "swpb r4, r4, [r3]", "0x300000", "0", "0", NONE, 0x29, false},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            const std::string src = substitute(fault_program, {{"CONTROL", k.control},
                                                               {"MODE", k.mode},
                                                               {"ACCESS", k.access},
                                                               {"ADDRESS", k.address},
                                                               {"VALUE", k.value},
                                                               {"DSA", "0x1000"},
                                                               {"DSD", "0x78"},
                                                               {"DSC", k.dsc}});
            const uint32_t address = std::strtoul(k.address, nullptr, 0);
            const uint32_t word = address & ~3u;
            std::vector<Low_half> s;
            int locked_reads = 0, writes = 0, fetches_after_lock = 0;
            bool lock_seen = false;
            Outcome out = run_program(
                src,
                [&](core_test::Core_rig& rig) {
                    fault_tables(rig);
                    rig.memory[word] = 0x5A5A5A5A;
                    rig.fast_core = fast;
                    sample_low_halves(rig, s);
                },
                [&](core_test::Core_rig& rig) {
                    const auto& p = rig.pending;
                    const bool ours = p.valid && (p.beat.address & ~3u) == word;
                    rig.error = ours && ((k.error == ON_READ && !p.beat.write) ||
                                         (k.error == ON_WRITE && p.beat.write));
                    const Core_signals& c = rig.c;
                    locked_reads += ours && !p.beat.write && c.B_LOCK && c.B_TRAN == 2;
                    lock_seen = lock_seen || c.B_LOCK;
                    fetches_after_lock += lock_seen && !c.B_LOCK && c.b_ild_gnt.q;
                },
                {{0x10, 3}});
            EXPECT_TRUE(out.ok) << out.error;
            if (!out.ok)
                continue;
            for (const Beat& b : out.beats)
                writes += b.write && (b.address & ~3u) == word;
            EXPECT_EQ(out.r.r[6], 0u) << "the swap aborted";
            EXPECT_EQ(out.r.r[4], std::strtoul(k.value, nullptr, 0))
                << "the swap's register as it was, though its read was done";
            EXPECT_EQ(out.r.r[0] & 0x2FF, k.fsr);
            EXPECT_EQ(out.r.r[1], address) << "FAR";
            EXPECT_EQ(out.r.r[2], out.word4 + 8) << "abort link: the swap plus 8";
            EXPECT_EQ(out.r.r[5] & 0x1F, 0x17u) << "abort mode";
            EXPECT_EQ(out.c->B_LOCK, 0u) << "the lock was released";
            EXPECT_EQ(locked_reads > 0, k.locked) << "the swap's read on the bus, locked";
            if (k.locked) {
                EXPECT_GT(fetches_after_lock, 0) << "fetches granted once the lock ended";
            }
            EXPECT_EQ(writes, k.error == ON_WRITE ? 1 : 0) << "the write reached the bus";
            if (k.error != ON_WRITE) {
                EXPECT_EQ(out.memory[word], 0x5A5A5A5Au) << "memory unchanged";
            }
            int loads = 0;
            for (const Low_half& h : s)
                loads += h.load_flt_reg;
            EXPECT_EQ(loads, 1) << "the fault registers loaded once";
        }
}

// A load multiple whose nth transfer aborts (the section above the first
// megabyte is invalid): the registers its earlier transfers loaded are
// written, the faulting one and those after it are not, the base is as it
// was (a write-back is not made, a base loaded from the list is put back by
// the fix-up), and the instruction behind it does not run.
TEST(Dside, ALoadMultipleAbortedMidwayKeepsWhatItLoadedBefore)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* access;
        uint32_t base;
        int loaded;  // transfers done before the one that aborts
    } const cases[] = {
        {"first transfer", "ldmia r3, {r4, r7, r8, r9}", 0x100000, 0},
        {"middle transfer", "ldmia r3, {r4, r7, r8, r9}", 0xFFFF8, 2},
        {"last transfer", "ldmia r3, {r4, r7, r8, r9}", 0xFFFF4, 3},
        {"middle, with write-back", "ldmia r3!, {r4, r7, r8, r9}", 0xFFFF8, 2},
        {"middle, the base loaded first", "ldmia r3, {r3, r4, r7, r8}", 0xFFFF8, 2},
        {"last, the PC's word", "ldmia r3, {r4, r7, r8, pc}", 0xFFFF4, 3},
        {"first, the PC in the list", "ldmia r3, {r4, r7, r8, pc}", 0x100000, 0},
    };
    const uint32_t initial[16] = {0, 0, 0, 0, 0x44, 0, 0, 0x77, 0x88, 0x99};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        char address[16];
        std::snprintf(address, sizeof address, "0x%x", k.base);
        const std::string src =
            substitute(fault_program, {{"CONTROL", "0x0d"},
                                       {"MODE", "mov r7, #0x77\n mov r8, #0x88\n mov r9, #0x99"},
                                       {"ACCESS", k.access},
                                       {"ADDRESS", address},
                                       {"VALUE", "0x44"},
                                       {"DSA", "0"},
                                       {"DSD", "0"},
                                       {"DSC", "0"}});
        Outcome out = run_program(src,
                                  [&](core_test::Core_rig& rig) {
                                      fault_tables(rig);
                                      for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4)
                                          rig.memory[a] = 0xA000 + a - 0xFFFF0;
                                  },
                                  {}, {{0x10, 3}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the instruction behind ran";
        EXPECT_EQ(out.r.r[1], 0x100000u) << "FAR";
        EXPECT_EQ(out.r.r[5] & 0x1F, 0x17u) << "abort mode";
        EXPECT_EQ(out.r.r[3], k.base) << "the base";
        // The list's registers in order, less a base and the PC.
        std::vector<int> list;
        const std::string a = std::string(k.access).substr(std::string(k.access).find('{'));
        for (int r : {3, 4, 7, 8, 9})
            if (a.find("r" + std::to_string(r)) != std::string::npos)
                list.push_back(r);
        for (size_t i = 0; i < list.size(); ++i) {
            const int r = list[i];
            if (r == 3)
                continue;
            const uint32_t want = static_cast<int>(i) < k.loaded
                                      ? 0xA000 + (k.base + 4 * static_cast<uint32_t>(i) - 0xFFFF0)
                                      : initial[r];
            EXPECT_EQ(out.r.r[static_cast<size_t>(r)], want) << "r" << r;
        }
    }
}

// A store multiple whose nth transfer aborts: the words of its earlier
// transfers are written, none after, the base is as it was (no
// write-back), and the instruction behind it does not run.
TEST(Dside, AStoreMultipleAbortedMidwayWritesOnlyTheWordsBefore)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        uint32_t base;
        int stored;  // transfers done before the one that aborts
    } const cases[] = {
        {"first transfer", 0x100000, 0},
        {"middle transfer", 0xFFFF8, 2},
        {"last transfer", 0xFFFF4, 3},
    };
    const uint32_t value[4] = {0x44, 0x77, 0x88, 0x99};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        char address[16];
        std::snprintf(address, sizeof address, "0x%x", k.base);
        const std::string src =
            substitute(fault_program, {{"CONTROL", "0x0d"},
                                       {"MODE", "mov r7, #0x77\n mov r8, #0x88\n mov r9, #0x99"},
                                       {"ACCESS", "stmia r3!, {r4, r7, r8, r9}"},
                                       {"ADDRESS", address},
                                       {"VALUE", "0x44"},
                                       {"DSA", "0"},
                                       {"DSD", "0"},
                                       {"DSC", "0"}});
        Outcome out = run_program(src,
                                  [&](core_test::Core_rig& rig) {
                                      fault_tables(rig);
                                      for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4)
                                          rig.memory[a] = 0xA000 + a - 0xFFFF0;
                                  },
                                  {}, {{0x10, 3}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the instruction behind ran";
        EXPECT_EQ(out.r.r[1], 0x100000u) << "FAR";
        EXPECT_EQ(out.r.r[3], k.base) << "the base";
        for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4) {
            const int i = static_cast<int>((a - k.base) / 4);
            const bool stored = a >= k.base && i < k.stored;
            EXPECT_EQ(out.memory[a], stored ? value[i] : 0xA000 + a - 0xFFFF0) << std::hex << a;
        }
    }
}

// A swap that completes keeps the bus locked from its read to its write:
// no fetch is granted between them, and the lock ends with the write.
TEST(Dside, ASwapHoldsTheBusLockFromItsReadToItsWrite)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* control;
        const char* access;
        const char* address;
        uint32_t loaded, stored;  // r4 after the swap, the word in memory
    } const cases[] = {
        {"swap, translation off", "0x00", "swp r4, r4, [r3]", "0x1000", 0x5A5A5A5A, 0x4478},
        {"byte swap, translation off", "0x00", "swpb r4, r4, [r3]", "0x1002", 0x5A, 0x5A785A5A},
        {"swap in a cached, buffered section", "0x0d", "swp r4, r4, [r3]", "0x700008", 0x5A5A5A5A, 0x4478},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            const std::string src = substitute(fault_program, {{"CONTROL", k.control},
                                                               {"MODE", ""},
                                                               {"ACCESS", k.access},
                                                               {"ADDRESS", k.address},
                                                               {"VALUE", "0x4478"},
                                                               {"DSA", "0x1000"},
                                                               {"DSD", "0x78"},
                                                               {"DSC", "0"}});
            const uint32_t word = std::strtoul(k.address, nullptr, 0) & ~3u;
            int locked_reads = 0, fetches_between = 0, locked_after_write = 0;
            bool between = false, written = false;
            Outcome out = run_program(
                src,
                [&](core_test::Core_rig& rig) {
                    fault_tables(rig);
                    rig.memory[word] = 0x5A5A5A5A;
                    rig.fast_core = fast;
                },
                [&](core_test::Core_rig& rig) {
                    const auto& p = rig.pending;
                    const Core_signals& c = rig.c;
                    const bool ours = p.valid && (p.beat.address & ~3u) == word;
                    if (ours && !p.beat.write && c.B_LOCK) {
                        ++locked_reads;
                        between = true;
                    }
                    if (ours && p.beat.write) {
                        between = false;
                        written = true;
                    }
                    fetches_between += between && c.b_ild_gnt.q;
                    locked_after_write += written && !p.valid && c.B_LOCK;
                },
                {{0x10, 3}});
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[6], 1u) << "no abort";
            EXPECT_EQ(out.r.r[4], k.loaded);
            EXPECT_EQ(out.memory[word], k.stored);
            EXPECT_GT(locked_reads, 0) << "the read went out locked";
            EXPECT_TRUE(written) << "the write reached the bus";
            EXPECT_EQ(fetches_between, 0) << "a fetch between the locked read and its write";
            EXPECT_EQ(locked_after_write, 0) << "the lock ended with the write";
        }
}

}  // namespace
