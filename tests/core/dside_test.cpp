// The core's data side run from reset on small programs: translation
// faults and the fault status and address registers, domains and
// permissions, coprocessor-15 registers, the data cache and the write
// buffer as the bus sees them, and the SB read buffer. The expected
// values are the ARM v4/v5 architecture's (the fault status table) and
// the bus beats the caches must make; user-mode qemu cannot run these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/dside.h"
#include "core/mbox/mbox_control.h"
#include "core/monitor/dumps.h"
#include "kernel/sim/schedule.h"
#include "tests/core/arm_model.h"
#include "tests/core/sb_rig.h"

namespace {

using namespace arm_diff;
using Beat = core_test::Core_rig::Beat;

// What a run leaves: registers, the core's signals and data side, the bus
// beats, and the image's fourth and fifth words (labels of the program).
struct Outcome {
    Result r;
    std::unique_ptr<Core_signals> c = std::make_unique<Core_signals>();
    std::unique_ptr<Core_dside> d = std::make_unique<Core_dside>();
    std::vector<Beat> beats;
    std::map<uint32_t, uint32_t> memory;
    std::unique_ptr<Core_icache> icache = std::make_unique<Core_icache>();
    uint32_t word3 = 0, word4 = 0;
    std::string error;
    bool ok = false;
};

std::string substitute(std::string s, const std::vector<std::pair<std::string, std::string>>& subs)
{
    for (const auto& [from, to] : subs)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

// The handshakes the issue side reads against the control equations, in
// every core cycle's low half of every run: busy both ways; done where the
// equations see an access done that the access engine has not delivered
// to the issue side yet (the issue box would read its registers stale at
// the next rising edge). With DSIDE_HANDSHAKE_AGREEMENT set, a run where
// they differ fails and names its first few cycles; otherwise nothing is
// reported.
struct Handshake_agreement {
    int cycles = 0, busy = 0, op_done = 0, aborting = 0;
    std::string first;
    uint32_t was_high = 0;

    void sample(const core_test::Core_rig& rig)
    {
        const Core_signals& c = rig.c;
        const uint32_t new_low = !c.phiA && was_high;
        was_high = c.phiA;
        if (!new_low)
            return;
        ++cycles;
        const Mbox_handshakes h = mbox_control_handshakes(c);
        const Core_dside& d = rig.m.dside;
        const bool undelivered = d.busy && !d.delivered;
        const bool busy_differs = h.busy != c.m_busy, done_differs = h.op_done && undelivered;
        busy += busy_differs;
        op_done += done_differs;
        aborting += (busy_differs || done_differs) && c.m_data_abort;
        if ((busy_differs || done_differs) && busy + op_done <= 3) {
            char line[200];
            snprintf(line, sizeof line,
                     "cycle %d: engine busy %u delivered %u, equations busy %u done %u; "
                     "idle %u miss %u full %u wb_stall %u lookup %u walk %u/%u slip %u "
                     "bubble %u sb %u; read %u write %u cfg %u hit %u/%u abort %u\n",
                     cycles, c.m_busy, static_cast<uint32_t>(!undelivered), h.busy, h.op_done,
                     c.didle_state,
                     c.dmiss_state, c.dfull_state, c.d_wb_stall, c.dlookup_state,
                     c.dlevel1_fetch, c.dlevel2_fetch, c.sign_ext_slip, c.castout_hit_bubble,
                     c.sb_stall_state, c.dread, c.dwrite, c.d_cfg_req, c.dcache_hit, c.sb_hit,
                     c.m_data_abort);
            first += line;
        }
    }
    void report() const
    {
        if (!std::getenv("DSIDE_HANDSHAKE_AGREEMENT"))
            return;
        EXPECT_EQ(busy + op_done, 0)
            << "busy differs in " << busy << " and done in " << op_done << " of " << cycles
            << " cycles (" << aborting << " of them aborting):\n" << first;
    }
};

Outcome run_program(const std::string& source,
                const std::function<void(core_test::Core_rig&)>& prepare = {},
                const std::function<void(core_test::Core_rig&)>& each_cycle = {},
                const std::vector<std::pair<uint32_t, uint32_t>>& vectors = {})
{
    Outcome res;
    Scratch dir;
    const Built b = build(Program{source, 0}, dir.path);
    if (!b.error.empty()) {
        res.error = b.error;
        return res;
    }
    res.word3 = b.image.size() > 3 ? b.image[3] : 0;
    res.word4 = b.image.size() > 4 ? b.image[4] : 0;
    std::vector<std::pair<uint32_t, uint32_t>> v = vectors;
    for (auto& p : v)
        if (p.second == 3)
            p.second = res.word3;
    auto agreement = std::make_shared<Handshake_agreement>();
    auto prepare_and_compare = [&prepare, agreement](core_test::Core_rig& rig) {
        if (prepare)
            prepare(rig);
        auto own = rig.after_half;
        rig.after_half = [own, agreement](core_test::Core_rig& r) {
            if (own)
                own(r);
            agreement->sample(r);
        };
    };
    res.ok = run_model(
        b, &res.r, &res.error, v,
        [&](const core_test::Core_rig& rig) {
            *res.c = rig.c;
            *res.d = rig.m.dside;
            res.beats = rig.beats;
            res.memory = rig.memory;
            *res.icache = rig.m.icache;
        },
        each_cycle, prepare_and_compare);
    agreement->report();
    return res;
}

// ---- faults ----

const char* const fault_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word at_access
body:
	mov r6, #0
	ldr r4, =VALUE
	ldr r3, =ADDRESS
	ldr r0, =DSA
	mcr p15, 0, r0, c14, c0, 0
	ldr r0, =DSD
	mcr p15, 0, r0, c14, c1, 0
	ldr r0, =0xff
	mcr p15, 0, r0, c14, c2, 0
	ldr r0, =DSC
	mcr p15, 0, r0, c14, c3, 0
	mov r0, #0x4000
	mcr p15, 0, r0, c2, c0, 0
	ldr r0, =0x55555505
	mcr p15, 0, r0, c3, c0, 0
	ldr r0, =CONTROL
	mcr p15, 0, r0, c1, c0, 0
	MODE
at_access:
	ACCESS
	mov r6, #1
	b epilogue
handler:
	mrc p15, 0, r0, c5, c0, 0
	mrc p15, 0, r1, c6, c0, 0
	mov r2, lr
	mrs r5, cpsr
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// Tables: section 0 maps itself uncached (domain 0, full access); the
// sections above it each show one fault. Domain 2 has no access, 1 is a
// client, 0 a client, 3 and above clients (DACR 0x55555515).
void fault_tables(core_test::Core_rig& rig)
{
    auto& mem = rig.memory;
    mem[0x4000] = 0xC02;
    mem[0x4004] = 0xD << 5;                  // 0x100000: invalid, domain 13
    mem[0x4008] = 0x9000 | 6 << 5 | 1;       // 0x200000: coarse, empty, domain 6
    mem[0x9000] = 0;
    mem[0x400C] = 0x300000 | 0xC00 | 2 << 5 | 2;  // 0x300000: domain 2
    mem[0x4010] = 0x400000 | 2;              // 0x400000: AP 0
    mem[0x4014] = 0x9400 | 1 << 5 | 1;       // 0x500000: small page AP 2, domain 1
    mem[0x9400] = 0x500000 | 0xAA0 | 2;
    mem[0x4018] = 0x600000 | 0xC00 | 2;      // 0x600000: uncached, bus errors
    mem[0x401C] = 0x700000 | 0xC00 | 0xC | 2;  // 0x700000: cached, bus errors
    mem[0x4020] = 0x800000 | 0xC00 | 2;      // its own descriptor read errors
    mem[0x4024] = 0x9800 | 3 << 5 | 1;       // 0x900000: second-level read errors
}

void fault_bus_errors(core_test::Core_rig& rig)
{
    const uint32_t a = rig.pending.beat.address;
    rig.error = rig.pending.valid &&
                ((a >= 0x600000 && a < 0x800000) || a == 0x4020 || (a & ~3u) == 0x9800);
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
        {"user write to AP 2 page", "0x0d", "msr cpsr_c, #0x10", "str r4, [r3]", "0x500100", "0",
         "0", 0x1F},
        {"privileged write to AP 2 page", "0x0d", "", "str r4, [r3]", "0x500100", "0", "0", ~0u},
        {"bus error on an uncached read", "0x0d", "", "ldr r4, [r3]", "0x600004", "0", "0", 0x08},
        {"bus error on an unbuffered store", "0x0d", "", "str r4, [r3]", "0x600004", "0", "0",
         0x08},
        {"bus error on the waited-for fill word", "0x0d", "", "ldr r4, [r3]", "0x700008", "0", "0",
         0x04},
        {"bus error on the first-level descriptor", "0x0d", "", "ldr r4, [r3]", "0x800000", "0",
         "0", 0x0C},
        {"bus error on the second-level descriptor", "0x0d", "", "ldr r4, [r3]", "0x900000", "0",
         "0", 0x3E},
        // An aligned load first puts the section into the DTB; a misaligned
        // access that misses it aborts without a walk, as a page.
        {"alignment, section", "0x0f", "ldr r7, [r3, #-1]", "ldr r4, [r3]", "0x1001", "0", "0",
         0x01},
        {"alignment, DTB miss", "0x0f", "", "ldr r4, [r3]", "0x1001", "0", "0", 0x03},
        {"alignment, translation off", "0x02", "", "ldrh r4, [r3]", "0x1001", "0", "0", 0x03},
        {"no alignment check", "0x00", "", "ldr r4, [r3]", "0x1001", "0", "0", ~0u},
        {"write breakpoint", "0x00", "", "str r4, [r3]", "0x1000", "0", "2", 0x203},
        {"read breakpoint, on writes only", "0x00", "", "ldr r4, [r3]", "0x1000", "0", "2", ~0u},
        {"data breakpoint, masked data equal", "0x00", "", "str r4, [r3]", "0x1000", "0x4478",
         "6", 0x203},
        {"data breakpoint, masked data differ", "0x00", "", "str r4, [r3]", "0x1000", "0x4479",
         "6", ~0u},
        {"vector write in a 26-bit mode", "0x00", "msr cpsr_c, #0xc3", "str r4, [r3]", "0x10",
         "0", "0", 0x00},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src =
            substitute(fault_program, {{"CONTROL", k.control}, {"MODE", k.mode},
                                       {"ACCESS", k.access}, {"ADDRESS", k.address},
                                       {"VALUE", k.value}, {"DSA", "0x1000"}, {"DSD", "0x78"},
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
    const std::string src =
        substitute(fault_program, {{"CONTROL", "0x0d"}, {"MODE", ""}, {"ACCESS", "ldr r4, [r3]"},
                                   {"ADDRESS", "0x700008"}, {"VALUE", "0"}, {"DSA", "0x1000"},
                                   {"DSD", "0x78"}, {"DSC", "0"}});
    Outcome out = run_program(src, fault_tables, [&s](core_test::Core_rig& rig) {
        fault_bus_errors(rig);
        const Core_signals& c = rig.c;
        s.push_back({c.phiA, c.m_b_dabort && c.m_b_dvalid, c.didle_state, c.ext_abort,
                     c.ext_abort_piped});
    }, {{0x10, 3}});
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
    const std::string src = substitute(
        fault_program, {{"CONTROL", "0x0d"}, {"MODE", ""},
                        {"ACCESS", "ldr r4, [r3]\n\tldr r7, [r3]"}, {"ADDRESS", "0x700008"},
                        {"VALUE", "0"}, {"DSA", "0x1000"}, {"DSD", "0x78"}, {"DSC", "0"}});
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

// ---- coprocessor 15 registers ----

const char* const cp15_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0xffffffff
	mcr p15, 0, r0, c2, c0, 0
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	mrc p15, 0, r1, c1, c0, 0
	mrc p15, 0, r2, c2, c0, 0
	ldr r0, =0xe4e4e4e4
	mcr p15, 0, r0, c3, c0, 0
	mrc p15, 0, r3, c3, c0, 0
	ldr r0, =0xfffff5a5
	mcr p15, 0, r0, c5, c0, 0
	mrc p15, 0, r4, c5, c0, 0
	ldr r0, =0x12345678
	mcr p15, 0, r0, c6, c0, 0
	mrc p15, 0, r5, c6, c0, 0
	ldr r0, =0xfe000001
	mcr p15, 0, r0, c13, c0, 0
	mrc p15, 0, r6, c13, c0, 0
	mrc p15, 0, r7, c0, c0, 0
	mrc p15, 0, r8, c4, c0, 0
	mrc p15, 0, r9, c15, c0, 0
	ldr r0, =0xa1
	mcr p15, 0, r0, c14, c0, 0
	ldr r0, =0xa2
	mcr p15, 0, r0, c14, c1, 0
	ldr r0, =0xa3
	mcr p15, 0, r0, c14, c2, 0
	ldr r0, =0xa4
	mcr p15, 0, r0, c14, c3, 0
	mrc p15, 0, r10, c14, c0, 0
	mrc p15, 0, r11, c14, c1, 0
	mrc p15, 0, r12, c14, c2, 0
	mrc p15, 0, r13, c14, c3, 0
	mov r0, #0
	mcr p15, 0, r0, c13, c0, 0
	ldr r0, =0x338e
	mcr p15, 0, r0, c1, c0, 0
	mrc p15, 0, r14, c1, c0, 0
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, EveryCoprocessorRegister)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // The process identifier relocates fetches (by the whole word) and data
    // accesses (by bits 31:25) below 32 MB: the program is there too.
    Outcome out = run_program(cp15_program, [](core_test::Core_rig& rig) {
        std::vector<std::pair<uint32_t, uint32_t>> copy;
        for (const auto& [a, w] : rig.memory)
            if (a >= load_address && a < 0x20000)
                copy.emplace_back(a, w);
        for (const auto& [a, w] : copy) {
            rig.memory[a | 0xFE000000u] = w;
            rig.memory[a | 0x7E000000u] = w;
        }
    });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xFFFFC070u) << "register 1: table base above, bits 6:4 always ones";
    EXPECT_EQ(r[2], 0xFFFFC070u) << "register 2 reads the same combined word";
    EXPECT_EQ(r[3], 0xE4E4E4E4u) << "domain access";
    EXPECT_EQ(r[4], 0xFFFFC0A5u) << "fault status: bits 9 and 7:0 with base and bits 13:10";
    EXPECT_EQ(out.c->con_reg[5].q, 0xFFFFF5A5u) << "all 32 bits stored";
    EXPECT_EQ(r[5], 0x12345678u) << "fault address";
    EXPECT_EQ(r[6], 0x7E000000u) << "process identifier bits 31:25";
    EXPECT_EQ(r[7], dside_cp15_id);
    EXPECT_EQ(r[8], dside_cp15_id) << "register 4 reads the identification";
    EXPECT_EQ(r[9], dside_cp15_id) << "register 15 reads the identification";
    EXPECT_EQ(r[10], 0xA1u);
    EXPECT_EQ(r[11], 0xA2u);
    EXPECT_EQ(r[12], 0xA3u);
    EXPECT_EQ(r[13], 0xA4u);
    EXPECT_EQ(r[14], 0xFFFFC000u | 0x338Eu | 0x70u) << "only the stored control bits";
    // The identification names no maker: implementer code 0.
    EXPECT_EQ(dside_cp15_id >> 24, 0u);
}

// Register writes one after another, and the access right after them:
// each write is in effect for the next instruction's request (the control
// register from the falling edge of its cycle, the others from the next
// rising edge).
const char* const back_to_back_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x4000
	ldr r1, =0x55555555
	ldr r2, =0xc000
	ldr r3, =0x100000
	ldr r4, =0x81
	mcr p15, 0, r0, c2, c0, 0     @ tables at 0x4000
	mcr p15, 0, r1, c3, c0, 0     @ every domain a client
	mcr p15, 0, r4, c1, c0, 0     @ translation on, big-endian
	ldrb r5, [r3]                 @ through 0x4000, lane 3
	mcr p15, 0, r2, c2, c0, 0     @ tables at 0xc000
	mcr p15, 0, r0, c8, c7, 0     @ forget the translations
	ldrb r6, [r3, #1]             @ through 0xc000, lane 2
	mov r0, #1
	mcr p15, 0, r0, c1, c0, 0     @ little-endian
	ldrb r7, [r3, #1]             @ lane 1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, RegisterWritesAreInEffectForTheNextInstruction)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(back_to_back_program, [](core_test::Core_rig& rig) {
        // Both tables map the first megabyte onto itself (the program
        // runs there) and the second onto a different megabyte.
        rig.memory[0x4000] = rig.memory[0xC000] = 0xC02;
        rig.memory[0x4004] = 0x100000 | 0xC02;
        rig.memory[0xC004] = 0x200000 | 0xC02;
        rig.memory[0x100000] = 0x11223344;
        rig.memory[0x200000] = 0x55667788;
    });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[5], 0x11u) << "big-endian lanes and the new table for the next load";
    EXPECT_EQ(r[6], 0x66u) << "the second table base for the walk after the flush";
    EXPECT_EQ(r[7], 0x77u) << "little-endian lanes at once";
    EXPECT_EQ(out.c->con_reg[2].q, 0xC000u);
}

// ---- the data cache ----

const char* const cache_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x2000
	ldr r1, [r0]                  @ a miss: the line is filled
	ldr r2, [r0, #4]              @ a hit
	mov r3, #0x77
	str r3, [r0, #8]              @ a hit: the first half dirty
	ldr r4, [r0, #8]
	mcr p15, 0, r0, c7, c10, 1    @ copy back: words 0 to 3 written
	mcr p15, 0, r0, c7, c10, 4    @ drain the write buffer
	mcr p15, 0, r0, c7, c6, 1     @ invalidate the line
	ldr r5, [r0]                  @ filled again
	ldr r0, =0x102000
	ldr r6, [r0]                  @ a mini line
	str r3, [r0]
	str r3, [r0, #16]             @ both halves dirty
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r0, =0x102200
	ldr r8, [r0]                  @ replaces the first: a whole-line castout
	mcr p15, 0, r0, c7, c10, 4
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// Section 0 cacheable and bufferable (main lines), section 1 cacheable
// only (mini lines); translation, data cache and write buffer on.
void cache_setup(core_test::Core_rig& rig)
{
    const uint32_t cb[16] = {3};
    map_first_megabyte(rig, Map::SECTION, cb);
    rig.memory[0x4004] = 0x100000 | 0xC00 | 0x8 | 2;
    for (uint32_t i = 0; i < 8; ++i) {
        rig.memory[0x2000 + 4 * i] = 0xA000 + i;
        rig.memory[0x102000 + 4 * i] = 0xB000 + i;
    }
    setup_translation(rig, 0x0D);
}

// "address[n]" per beat of the range: n marks a burst's first beat, w a write.
std::string beats_in(const std::vector<Beat>& beats, uint32_t lo, uint32_t hi)
{
    std::string s;
    char t[32];
    for (const Beat& b : beats) {
        if (b.address < lo || b.address >= hi)
            continue;
        std::snprintf(t, sizeof t, "%s%x%s%s", s.empty() ? "" : " ", b.address,
                      b.tran == 2 ? "n" : "", b.write ? "w" : "");
        s += t;
    }
    return s;
}

TEST(Dside, CacheFillHitCopyBackAndCastout)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(cache_program, cache_setup, {}, {});
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xA000u);
    EXPECT_EQ(r[2], 0xA001u) << "a hit";
    EXPECT_EQ(r[4], 0x77u) << "the store went into the line";
    EXPECT_EQ(r[5], 0xA000u);
    EXPECT_EQ(r[6], 0xB000u);
    // The line is read from its first word, eight beats per fill; the copy
    // back writes only the dirty half, after which the invalidated line is
    // read again.
    EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020),
              "2000n 2004 2008 200c 2010 2014 2018 201c "
              "2000nw 2004w 2008w 200cw "
              "2000n 2004 2008 200c 2010 2014 2018 201c");
    // The dirty mini line goes out as one eight-beat burst over two entries.
    EXPECT_EQ(beats_in(out.beats, 0x102000, 0x102020),
              "102000n 102004 102008 10200c 102010 102014 102018 10201c "
              "102000nw 102004w 102008w 10200cw 102010w 102014w 102018w 10201cw");
    size_t castout = 0;
    for (; castout < out.beats.size(); ++castout)
        if (out.beats[castout].address == 0x102000 && out.beats[castout].write)
            break;
    ASSERT_LT(castout, out.beats.size());
    EXPECT_EQ(out.beats[castout].bs, 7u) << "seven beats follow the first";
    EXPECT_EQ(out.beats[castout].data, 0x77u);
    EXPECT_EQ(out.beats[castout + 1].data, 0xB001u);
    EXPECT_EQ(out.beats[castout + 4].data, 0x77u);
    // The two other mini lines are held; the main line of 0x2000 is valid
    // and clean.
    const Core_dside& d = *out.d;
    int mini_valid = 0;
    for (int line = 32; line < 34; ++line)
        mini_valid += d.dcache_tags[0][line] & 1;
    EXPECT_EQ(mini_valid, 2);
    uint32_t main_tag = 0;
    for (int line = 0; line < 32; ++line)
        if ((d.dcache_tags[0][line] & ~7u) == 0x2000)
            main_tag = d.dcache_tags[0][line];
    EXPECT_EQ(main_tag & 7, 1u) << "valid, both halves clean";
}

// The castout of the dirty mini line (both halves dirty) when 0x102200
// replaces it, cycle by cycle from the cycle it is handed over (0): the
// cache side puts words 2s and 2s+1 and physical address bits (31 - 6s)
// to (26 - 6s) on its buses in the low halves of cycles 1 to 4 (s = 0 to
// 3; the high halves carry 0); the write buffer takes each step at the
// next rising edge, pushes the first half at step 2 without its valid bit
// and makes both entries valid together with the push of the second half,
// in cycle 6.
TEST(Dside, DirtyVictimCastoutInFourTwoWordSteps)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Seen {
        uint32_t rr, even, odd, pa, state, valid;
    };
    std::vector<Seen> seen;
    bool started = false;
    auto valid_for = [](const core_test::Core_rig& rig) {
        uint32_t n = 0;
        for (const auto& e : rig.m.dside.wb)
            n += (e.flags & 1) && (e.address >> 5) == (0x102000u >> 5);
        return n;
    };
    Outcome out = run_program(cache_program, cache_setup, [&](core_test::Core_rig& rig) {
        const Core_signals& c = rig.c;
        // The castout buses carry a step in the low half of its cycle.
        if (rig.rclk)
            return;
        if (!started && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1) &&
            (c.d_hold & ~0x1Fu) == 0x102200)
            started = true;
        if (started && seen.size() < 8)
            seen.push_back({c.m_castout_rr, c.m_ld_cast_cwfill_bus, c.st_cast_fill_bus,
                            c.m_pa_bus, c.wb_castout_state, valid_for(rig)});
    });
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(seen.size(), 8u) << "the castout of 0x102000 never started";
    // Words 0 and 4 hold the stored 0x77; the line is at physical 0x102000.
    const Seen want[8] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0x77, 0xB001, 0x00, 1, 0},        // bits 31:26
        {1, 0xB002, 0xB003, 0x01, 1, 0},      // bits 25:20
        {1, 0x77, 0xB005, 0x00, 1, 0},        // bits 19:14
        {1, 0xB006, 0xB007, 0x20, 1, 0},      // bits 13:8
        {0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 2},                   // both halves valid at once
        {0, 0, 0, 0, 0, 2},
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("cycle " + std::to_string(k));
        EXPECT_EQ(seen[k].rr, want[k].rr);
        EXPECT_EQ(seen[k].state, want[k].state);
        EXPECT_EQ(seen[k].valid, want[k].valid);
        if (want[k].rr) {
            EXPECT_EQ(seen[k].even, want[k].even);
            EXPECT_EQ(seen[k].odd, want[k].odd);
            EXPECT_EQ(seen[k].pa, want[k].pa);
        }
    }
    EXPECT_EQ(out.c->wb_mon_co_block, 1u);
    EXPECT_GE(out.c->wb_mon_co_sb0, 2u) << "the copy back's half and the whole line";
}

// A read miss whose victim is dirty needs three free write-buffer entries
// for the castout: with the buffer held full by slow writes, the load
// waits in the full state and goes to the miss state once they are free.
const char* const full_victim_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	ldr r0, =0x102000
	ldr r6, [r0]                  @ a mini line
	str r3, [r0]                  @ dirty
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r1, =0x200000
	ldr r0, =0x102200
	b stores
	.balign 32
stores:
	stmia r1!, {r2-r5, r9-r12}    @ six entries, two per store multiple
	stmia r1!, {r2-r5, r9-r12}
	stmia r1!, {r2-r5, r9-r12}
	ldr r8, [r0]                  @ replaces the dirty mini line
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, ReadMissOnADirtyVictimWaitsForThreeFreeEntries)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Seen {
        uint32_t full, miss, three_free;
    };
    std::vector<Seen> seen;  // core cycles with the load of 0x102200 latched
    Outcome out = run_program(
        full_victim_program,
        [](core_test::Core_rig& rig) {
            cache_setup(rig);
            // The instructions come from the instruction cache, so the
            // stores follow each other while the writes wait.
            setup_translation(rig, 0x0D, true);
            // Section 2 bufferable, not cacheable; its writes are slow.
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
            rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
            // The core runs on its own clock while the bus waits.
            rig.fast_core = true;
        },
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            if (c.d_hold != 0x102200 || !c.dread)
                return;
            seen.push_back({c.dfull_state, c.dmiss_state, c.wb_three_entries_empty});
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[8], 0xD0102200u) << "the load's word";
    // The states the load went through, repeats merged (the core's clock
    // stands while it waits for the bus, so a state repeats).
    std::string path;
    for (const Seen& x : seen) {
        const char st = x.full ? 'F' : x.miss ? 'M' : '-';
        if (path.empty() || path.back() != st)
            path += st;
    }
    if (!path.empty() && path[0] == '-')
        path.erase(0, 1);
    EXPECT_EQ(path.substr(0, 2), "FM") << "straight from the full state to the miss: " << path;
    size_t entered = seen.size(), left = seen.size();
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        if (seen[i].full && entered == seen.size())
            entered = i;
        if (seen[i].full && seen[i + 1].miss && left == seen.size())
            left = i;
    }
    ASSERT_LT(entered, seen.size());
    ASSERT_LT(left, seen.size());
    EXPECT_EQ(seen[entered].three_free, 0u) << "entered with fewer than three free entries";
    EXPECT_EQ(seen[left].three_free, 1u) << "left once three were free";
    // The dirty victim was handed to the write buffer, behind the writes
    // before it.
    bool castout = beats_in(out.beats, 0x102000, 0x102004) == "102000n 102000nw";
    for (const auto& e : out.d->wb)
        castout = castout || ((e.flags & 1) && e.address == 0x102000);
    EXPECT_TRUE(castout);
}

// An unbuffered store and a drain end as the box sees them end: the
// store's completion from the bus (half a cycle after the bus interface)
// and the drain's empty write buffer end the write-buffer stall in that
// low half, so the box is idle at the next rising edge.
const char* const stall_end_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x200000
	ldr r1, =0x3000
	mov r3, #0x55
	str r3, [r0]                  @ unbuffered
	str r3, [r1]                  @ buffered, four entries
	str r3, [r1, #0x20]
	str r3, [r1, #0x40]
	str r3, [r1, #0x60]
	mcr p15, 0, r0, c7, c10, 4    @ drain
	ldr r4, [r0]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, UnbufferedStoreAndDrainEndWhereTheBoxSeesThem)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Sample {
        uint32_t phi, stall, idle, store_done, write, drain, empty;
    };
    // On the bus clock a sample is a half cycle and the unbuffered store
    // is seen; with the core on its own clock (the drain does not take the
    // bus) a sample is a whole cycle and the writes wait, so the drain
    // finds entries to write.
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "the core on its own clock" : "the core on the bus clock");
        std::vector<Sample> s;
        Outcome out = run_program(
            stall_end_program,
            [fast](core_test::Core_rig& rig) {
                // The first megabyte cacheable and bufferable: the code
                // comes from the instruction cache, the stores miss the
                // data cache and go to the write buffer.
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                rig.memory[0x4008] = 0x200000 | 0xC00 | 2;  // neither
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
                rig.waits_for = [fast](const Beat& b, int, int) {
                    return b.write ? (fast ? 20 : 2) : 0;
                };
            },
            [&s](core_test::Core_rig& rig) {
                const Core_signals& c = rig.c;
                s.push_back({c.phiA, c.d_wb_stall, c.didle_state, c.m_b_store_done, c.dwrite,
                             c.d_dc_drain_wb, c.wb_empty});
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[4], 0x55u);
        EXPECT_EQ(out.memory[0x3060], 0x55u) << "drained";
        int ends = 0;
        for (size_t i = 0; i + 1 < s.size(); ++i) {
            const Sample& low = s[i];
            const Sample& next = s[i + 1];
            // A low half followed by a rising edge.
            if (low.phi || !(fast || next.phi) || !low.stall)
                continue;
            const bool store_ends = !fast && low.write && low.store_done;
            const bool drain_ends = low.drain && low.empty;
            const bool waits = (low.drain && !low.empty) || (!fast && low.write && !low.store_done);
            if (store_ends || drain_ends) {
                ++ends;
                EXPECT_EQ(next.stall, 0u) << "the stall ends at the rising edge after " << i;
                EXPECT_EQ(next.idle, 1u) << "idle at the rising edge after " << i;
            } else if (waits) {
                EXPECT_EQ(next.stall, 1u) << "the stall goes on at " << i;
            }
        }
        EXPECT_EQ(ends, fast ? 1 : 2) << (fast ? "the drain" : "the unbuffered store and the drain");
    }
}

// A copy back of a line with only its upper half dirty sends only words
// 4 to 7, as one entry at the line's address plus 16.
TEST(Dside, CopyBackOfTheUpperHalfSendsOnlyIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x2000
	ldr r1, [r0]
	mov r3, #0x55
	str r3, [r0, #20]             @ word 5: the second half dirty
	mcr p15, 0, r0, c7, c10, 1
	mcr p15, 0, r0, c7, c10, 4
	ldr r4, [r0, #20]             @ still cached, now clean
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";
    Outcome out = run_program(program, cache_setup);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[4], 0x55u);
    EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020),
              "2000n 2004 2008 200c 2010 2014 2018 201c 2010nw 2014w 2018w 201cw");
    for (const Beat& b : out.beats) {
        if (b.write && b.address == 0x2014) {
            EXPECT_EQ(b.data, 0x55u);
        }
    }
    EXPECT_EQ(out.c->wb_mon_co_sb1, 1u);
    EXPECT_EQ(out.c->wb_mon_co_sb0, 0u);
    uint32_t tag = 0;
    for (int line = 0; line < 32; ++line)
        if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
            tag = out.d->dcache_tags[0][line];
    EXPECT_EQ(tag & 7, 1u) << "valid and clean after the copy back";
}

// A copy back of a clean line writes nothing and takes one bubble cycle;
// with invalidate the line's valid bit goes in that bubble, so a later
// load reads memory again and sees a word that changed behind the cache,
// where without it the load hits the line.
TEST(Dside, CopyBackOfACleanLineWithAndWithoutInvalidate)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x2000
	ldr r1, [r0]                  @ filled: valid and clean
	mcr p15, 0, r0, c7, OPERATION
	RELOAD
	mov r3, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";
    struct Case {
        const char* what;
        const char* operation;
        const char* reload;
        uint32_t valid_after, r2;
        const char* beats;
    } const cases[] = {
        {"copy back: stays valid", "c10, 1", "nop", 1, 0,
         "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back and invalidate: valid bit cleared", "c14, 1", "nop", 0, 0,
         "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back, then a load hits the line", "c10, 1", "ldr r2, [r0]", 1, 0xA000,
         "2000n 2004 2008 200c 2010 2014 2018 201c"},
        {"copy back and invalidate, then a load reads memory", "c14, 1", "ldr r2, [r0]", 1,
         0x5EED,
         "2000n 2004 2008 200c 2010 2014 2018 201c 2000n 2004 2008 200c 2010 2014 2018 201c"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string source =
            substitute(program, {{"OPERATION", k.operation}, {"RELOAD", k.reload}});
        Outcome out = run_program(source, cache_setup, [](core_test::Core_rig& rig) {
            // Memory changes behind the cache once the first fill is in.
            if (beats_in(rig.beats, 0x2000, 0x2020).size() >= 8 * 5)
                rig.memory[0x2000] = 0x5EED;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0xA000u);
        EXPECT_EQ(out.r.r[3], 1u) << "the program ran to its end";
        EXPECT_EQ(out.r.r[2], k.r2);
        EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), k.beats) << "a clean line writes nothing";
        uint32_t valid = 0;
        for (int line = 0; line < 32; ++line)
            if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
                valid |= out.d->dcache_tags[0][line] & 1;
        EXPECT_EQ(valid, k.valid_after);
    }
}

// A read miss on a dirty mini line casts out its dirty halves while the
// fill is requested, at both clocks, and with the write buffer held nearly
// full by slow writes, from the full state once three entries are free.
// Waiting there, the control's dirty bits read both halves (it cannot
// tell), so the whole line goes out. The write buffer takes each half's
// words at the line's physical address; the victim slot ends valid and
// clean with the new line, and no consistency report is made.
const char* const victim_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	ldr r0, =0x102000
	ldr r6, [r0]                  @ a mini line
	STORES
	ldr r0, =0x102100
	ldr r7, [r0]                  @ the other mini line
	ldr r1, =0x200000
	ldr r0, =0x102200
	b stores
	.balign 32
stores:
	FILL
	ldr r8, [r0]                  @ replaces the first
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, DirtyVictimHalvesCastOut)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const fill_entries =
        "stmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}";
    const std::string first = "102000nw 102004w 102008w 10200cw";
    const std::string second = "102010nw 102014w 102018w 10201cw";
    // A whole line is one burst over two entries.
    const std::string whole = first + " 102010w 102014w 102018w 10201cw";
    const struct Case {
        const char* what;
        const char* stores;
        bool full;
        std::string castout;
        uint32_t sb0, sb1;
    } cases[] = {
        {"first half dirty", "str r3, [r0]", false, first, 1, 0},
        {"second half dirty", "str r3, [r0, #20]", false, second, 0, 1},
        {"both halves dirty", "str r3, [r0]\n\tstr r3, [r0, #20]", false, whole, 1, 1},
        {"first half dirty, buffer nearly full", "str r3, [r0]", true, whole, 1, 1},
        {"both halves dirty, buffer nearly full", "str r3, [r0]\n\tstr r3, [r0, #20]", true,
         whole, 1, 1},
    };
    for (const Case& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
            const std::string source = substitute(
                victim_program, {{"STORES", k.stores}, {"FILL", k.full ? fill_entries : "nop"}});
            uint32_t reports = 0, full_seen = 0;
            Outcome out = run_program(
                source,
                [&](core_test::Core_rig& rig) {
                    cache_setup(rig);
                    rig.fast_core = fast;
                    if (!k.full)
                        return;
                    // Section 2 bufferable, not cacheable; its writes are slow.
                    rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
                    rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
                },
                [&](core_test::Core_rig& rig) {
                    reports = rig.m.bugchk_count;
                    full_seen |= rig.c.dfull_state && rig.c.d_hold == 0x102200;
                });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
            EXPECT_EQ(out.r.r[8], 0xD0102200u) << "the load's word";
            EXPECT_EQ(full_seen, k.full ? 1u : 0u) << "waited in the full state";
            EXPECT_EQ(reports, 0u);
            std::string writes;
            for (const Beat& b : out.beats) {
                if (!b.write || b.address < 0x102000 || b.address >= 0x102020)
                    continue;
                const uint32_t w = (b.address >> 2) & 7;
                const bool stored = (w == 0 && std::strstr(k.stores, "[r0]")) ||
                                    (w == 5 && std::strstr(k.stores, "#20"));
                EXPECT_EQ(b.data, stored ? 0x77u : 0xB000u + w) << std::hex << b.address;
                writes += (writes.empty() ? "" : " ") + beats_in({b}, 0, ~0u);
            }
            EXPECT_EQ(writes, k.castout);
            EXPECT_EQ(out.c->wb_mon_co_sb0, k.sb0);
            EXPECT_EQ(out.c->wb_mon_co_sb1, k.sb1);
            uint32_t old_line = 0, new_line = 0;
            for (int line = 32; line < 34; ++line) {
                const uint32_t tag = out.d->dcache_tags[0][line];
                if ((tag & ~7u) == 0x102000)
                    old_line |= tag & 7;
                if ((tag & ~7u) == 0x102200)
                    new_line = tag & 7;
            }
            EXPECT_EQ(old_line, 0u) << "the victim is gone";
            EXPECT_EQ(new_line, 1u) << "the new line valid and clean";
        }
    }
}

// A miss's victim keeps its line until the edges that replace it: a dirty
// victim stays valid until the falling edge of its castout's fourth step
// (its dirty bits go at the rising edge after), a clean one until the
// falling edge of the fill's eighth word, which writes the new tag; a fill
// whose word aborts leaves the line invalid there instead. A load of the
// victim's old line, presented while the fill runs, is taken only once
// the box is idle again, misses, and reads the line (with what the castout
// wrote) from memory.
const char* const victim_edges_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	mov r0, #VICTIM_HIGH
	orr r0, r0, #VICTIM_LOW
	ldr r6, [r0]                  @ the victim's line
	STORES
	mov r2, r0
	mov r1, #OTHERS
	cmp r1, #0
	beq miss
others:
	add r0, r0, #STEP             @ the bank's other lines
	ldr r7, [r0]
	subs r1, r1, #1
	bne others
miss:
	add r0, r0, #STEP
	ldr r8, [r0]                  @ a miss that replaces the victim
	ldr r5, [r2, #20]             @ the victim's old line right behind
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
)";

TEST(Dside, TheVictimsValidBitGoesAtTheEdgesThatReplaceIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // Main lines in bank 0 of section 0: the 33rd line replaces the first.
    // Mini lines in section 1: the third replaces the first.
    const struct Cache {
        const char* what;
        uint32_t victim, others, step;
        bool mini;
    } caches[] = {{"main line", 0x40000, 31, 0x100, false},
                  {"mini line", 0x102000, 1, 0x100, true}};
    const struct Case {
        const char* what;
        const char* stores;
        bool abort;
        uint32_t dirty;  // the victim's dirty bits
    } cases[] = {
        {"clean", "nop", false, 0},
        {"first half dirty", "str r3, [r0]", false, 4},
        {"second half dirty", "str r3, [r0, #20]", false, 2},
        {"both halves dirty", "str r3, [r0]\n\tstr r3, [r0, #20]", false, 6},
        {"clean, a fill word aborts", "nop", true, 0},
    };
    for (const Cache& cache : caches)
    for (const Case& k : cases)
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(cache.what) + ", " + k.what +
                     (fast ? ", core clock twice the bus" : ""));
        const uint32_t line = cache.victim, miss = line + (cache.others + 1) * cache.step;
        char v[16], vl[16], o[16], st[16];
        std::snprintf(v, sizeof v, "%#x", line & 0xFFF00000u);
        std::snprintf(vl, sizeof vl, "%#x", line & 0xFFFFFu);
        std::snprintf(o, sizeof o, "%u", cache.others);
        std::snprintf(st, sizeof st, "%#x", cache.step);
        const std::string source = substitute(
            victim_edges_program, {{"VICTIM_HIGH", v}, {"VICTIM_LOW", vl}, {"OTHERS", o}, {"STEP", st}, {"STORES", k.stores}});
        // The victim's tag at every half from the miss's capture until the
        // load behind it is captured, with the castout steps and fill words
        // seen by then.
        struct Seen {
            uint32_t tag, steps, words;
            bool rising;
            uint32_t pa;  // the line's physical address bits 31:8
        };
        auto seen = std::make_shared<std::vector<Seen>>();
        auto slot = std::make_shared<int>(-1);
        auto presented_in_fill = std::make_shared<bool>(false);
        auto coherent_ok = std::make_shared<bool>(true);
        const uint32_t memory_word = cache.mini ? 0xB005u : 0xD0000000u | (line + 20);
        auto old_word = std::make_shared<uint32_t>(k.dirty & 2 ? 0x77u : memory_word);
        uint32_t reports = 0;
        Outcome out = run_program(
            source,
            [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                rig.fast_core = fast;
                auto was_high = std::make_shared<uint32_t>(0);
                auto steps = std::make_shared<uint32_t>(0), words = std::make_shared<uint32_t>(0);
                auto on = std::make_shared<bool>(false);
                rig.after_half = [=](core_test::Core_rig& r) {
                    const Core_signals& c = r.c;
                    const bool rising = c.phiA && !*was_high, falling = !c.phiA && *was_high;
                    *was_high = c.phiA;
                    if (!rising && !falling)
                        return;
                    const uint32_t bank = (line >> 5) & 7;
                    if (*slot < 0) {
                        for (int k2 = 0; k2 < 34; ++k2)
                            if ((r.m.dside.dcache_tags[bank][k2] & ~7u) == line)
                                *slot = k2;
                    }
                    if (c.m_load && c.d_hold == miss)
                        *on = true;
                    if (c.m_load && c.d_hold == line + 20)
                        *on = false;
                    if (!*on || *slot < 0)
                        return;
                    *steps += rising && c.m_castout_rr;
                    *words += falling && c.m_b_dvalid && c.m_fill;
                    *presented_in_fill |= c.dmiss_state && r.m.dside.presented.ls &&
                                          c.e_new_ls_addr == line + 20;
                    seen->push_back({r.m.dside.dcache_tags[bank][*slot], *steps, *words, rising,
                                     r.m.dside.dcache_pa[bank][*slot]});
                    // The words of the victim's old line as a debugger reads
                    // memory stay its own while the fill overwrites them.
                    const auto at = r.memory.find(line + 20);
                    const uint32_t word = dside_coherent_word(
                        r.m, line + 20, at == r.memory.end() ? 0xD0000000u | (line + 20) : at->second);
                    *coherent_ok &= word == *old_word;
                };
            },
            [&](core_test::Core_rig& rig) {
                reports = rig.m.bugchk_count;
                if (k.abort)
                    rig.error = rig.pending.valid && (rig.pending.beat.address & ~3u) == miss + 16;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
        EXPECT_EQ(reports, 0u);
        ASSERT_GE(*slot, 0) << "the victim's line was filled";
        EXPECT_EQ(*slot >= 32, cache.mini);
        ASSERT_FALSE(seen->empty());
        // The tag's values in order, each with the half it first stood in.
        std::vector<Seen> changes;
        for (const Seen& s : *seen)
            if (changes.empty() || changes.back().tag != s.tag)
                changes.push_back(s);
        const uint32_t old_tag = line | 1 | k.dirty;
        const uint32_t new_tag = miss | 1;
        ASSERT_EQ(changes.front().tag, old_tag) << "valid as the miss is taken";
        std::vector<uint32_t> tags;
        for (const Seen& s : changes)
            tags.push_back(s.tag);
        if (k.dirty) {
            const std::vector<uint32_t> want = {old_tag, line | k.dirty, line, new_tag};
            ASSERT_EQ(tags, want);
            EXPECT_FALSE(changes[1].rising) << "invalid at a falling edge";
            EXPECT_EQ(changes[1].steps, 4u) << "of the castout's fourth step";
            EXPECT_EQ(changes[1].words, 0u) << "before any fill word";
            EXPECT_TRUE(changes[2].rising) << "clean at the rising edge after";
            EXPECT_EQ(changes[2].steps, 4u);
        } else {
            const std::vector<uint32_t> want = {old_tag, k.abort ? line : new_tag};
            ASSERT_EQ(tags, want);
        }
        // The replacement comes with the last fill word.
        EXPECT_FALSE(changes.back().rising);
        EXPECT_EQ(changes.back().words, 8u);
        for (size_t i = 0; i + 1 < changes.size(); ++i)
            EXPECT_LT(changes[i].words, 8u);
        // Each fill word writes its strip of the new line's physical
        // address (three bits, from the top) beside it; none from the
        // aborted fifth word on.
        for (const Seen& s : *seen) {
            const uint32_t strips = std::min(s.words, k.abort ? 4u : 8u);
            const uint32_t top = strips ? (~0u << (24 - 3 * strips)) & 0xFFFFFFu : 0;
            const uint32_t pa = ((miss >> 8) & top) | ((line >> 8) & ~top & 0xFFFFFFu);
            ASSERT_EQ(s.pa, pa) << "after " << s.words << " fill words";
        }
        EXPECT_TRUE(*presented_in_fill) << "the load behind stood in execute during the fill";
        // The load behind missed: the victim's line was read again.
        int reads = 0;
        for (const Beat& b : out.beats)
            reads += !b.write && b.address == line && b.tran == 2;
        EXPECT_EQ(reads, 2) << "the old line read again";
        EXPECT_EQ(out.r.r[5], *old_word) << "the load's word";
        EXPECT_TRUE(*coherent_ok) << "memory's view of the old line";
        EXPECT_EQ(out.r.r[8], 0xD0000000u | miss) << "the miss's word";
    }
}

// Invalidating a line or the whole cache: the look-up at the rising edge
// the operation is taken at leaves the tags as they were, the falling edge
// clears the valid bits (the line hit, or every line), the rising edge
// after the dirty bits. A dirty word is dropped, not written back: the
// load straight after misses and reads memory's.
const char* const invalidate_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	mov r0, #0x2000
	ldr r1, [r0]                  @ bank 0, the first half made dirty
	str r3, [r0, #4]
	ldr r2, [r0, #0x20]           @ bank 1, clean
	mov r1, #ADDRESS
	mcr p15, 0, r1, c7, OPERATION
	ldr r4, [r0, #4]              @ a load straight after
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
)";

TEST(Dside, InvalidationsClearValidAndDirtyBitsAtTheirEdges)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct Case {
        const char* what;
        const char* operation;
        const char* address;
        bool entry;
        std::vector<uint32_t> bank0, bank1;  // the lines' tags: taken, falling edge, rising edge
        uint32_t r4;
    } cases[] = {
        {"invalidate the line", "c6, 1", "0x2000", true,
         {0x2005, 0x2004, 0x2000}, {0x2001, 0x2001, 0x2001}, 0xA001},
        {"invalidate a line not cached", "c6, 1", "0x2400", true,
         {0x2005, 0x2005, 0x2005}, {0x2001, 0x2001, 0x2001}, 0x77},
        {"invalidate the whole cache", "c6, 0", "0x2000", false,
         {0x2005, 0x2004, 0x2000}, {0x2001, 0x2000, 0x2000}, 0xA001},
        {"invalidate both caches", "c7, 0", "0x2400", false,
         {0x2005, 0x2004, 0x2000}, {0x2001, 0x2000, 0x2000}, 0xA001},
    };
    for (const Case& k : cases)
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
        const std::string source =
            substitute(invalidate_program, {{"OPERATION", k.operation}, {"ADDRESS", k.address}});
        auto bank0 = std::make_shared<std::vector<uint32_t>>();
        auto bank1 = std::make_shared<std::vector<uint32_t>>();
        uint32_t reports = 0;
        Outcome out = run_program(
            source,
            [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                rig.fast_core = fast;
                auto was_high = std::make_shared<uint32_t>(0);
                auto edges = std::make_shared<int>(-1);
                rig.after_half = [=](core_test::Core_rig& r) {
                    const Core_signals& c = r.c;
                    const bool edge = c.phiA != *was_high;
                    *was_high = c.phiA;
                    const uint32_t taken = k.entry ? c.d_dc_flush_ent : c.d_dc_flush_all;
                    if (!edge || (*edges < 0 && !(c.phiA && taken)) || *edges >= 2)
                        return;
                    ++*edges;
                    // The main line each bank filled first.
                    bank0->push_back(r.m.dside.dcache_tags[0][0]);
                    bank1->push_back(r.m.dside.dcache_tags[1][0]);
                };
            },
            [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
        EXPECT_EQ(reports, 0u);
        EXPECT_EQ(*bank0, k.bank0);
        EXPECT_EQ(*bank1, k.bank1);
        EXPECT_EQ(out.r.r[4], k.r4) << "the load's word";
    }
}

// A mini line hit (a load or a store) at the rising edge right after a
// fill's last word leaves the bank's choice naming the line just filled,
// so the next mini miss replaces the line hit and the line filled stays;
// hit later, the line hit is the one kept and the line filled goes.
const char* const mini_choice_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r0, #0x100000
	orr r0, r0, #0x2000
	ldr r1, [r0]                  @ X
	ldr r2, [r0, #0x100]          @ Y, the other mini line
	ldr r3, [r0, #0x200]          @ Z replaces X
	WAIT
	HIT                           @ Y hit
	ldr r5, [r0, #0x300]          @ a mini miss
	mov r6, #0x10000
wait:
	subs r6, r6, #0x1000
	bne wait
	ldr r7, [r0, #0x208]          @ Z again
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
)";

TEST(Dside, AMiniLineHitRightAfterAFillKeepsTheFillsChoice)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct Case {
        const char* what;
        const char* wait;
        bool right_after;
        int y_reads, z_reads;
        const char* hit;
    } cases[] = {
        {"hit at the edge after the fill's last word", "", true, 1, 1, "ldr r4, [r0, #0x104]"},
        {"hit later", ".rept 40\n\tnop\n\t.endr", false, 1, 2, "ldr r4, [r0, #0x104]"},
        {"store hit at the edge after the fill's last word", "", true, 1, 1,
         "str r0, [r0, #0x104]"},
        {"store hit later", ".rept 40\n\tnop\n\t.endr", false, 1, 2, "str r0, [r0, #0x104]"},
    };
    for (const Case& k : cases)
    for (const bool fast : {false, true})
    for (const int waits : {0, 3}) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : "") +
                     (waits ? ", wait cycles on each read beat" : ""));
        const std::string source =
            substitute(mini_choice_program, {{"WAIT", k.wait}, {"HIT", k.hit}});
        const bool store = k.hit[0] == 's';
        auto right_after = std::make_shared<int>(-1);
        uint32_t reports = 0;
        Outcome out = run_program(
            source,
            [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                rig.fast_core = fast;
                rig.waits_for = [waits](const Beat& b, int, int) { return b.write ? 0 : waits; };
                auto was_high = std::make_shared<uint32_t>(0);
                auto last_word = std::make_shared<bool>(false);
                rig.after_half = [=](core_test::Core_rig& r) {
                    const Core_signals& c = r.c;
                    const bool rising = c.phiA && !*was_high, falling = !c.phiA && *was_high;
                    *was_high = c.phiA;
                    if (falling)
                        *last_word = c.m_fill && c.m_b_dvalid && (c.dcache_cntr & 7) == 7 &&
                                     c.d_hold == 0x102200;
                    else if (rising && (c.m_load || c.m_store) && c.d_hold == 0x102104 &&
                             *right_after < 0)
                        *right_after = *last_word;
                };
            },
            [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
        EXPECT_EQ(reports, 0u);
        EXPECT_EQ(*right_after, k.right_after ? 1 : 0) << "Y taken at the edge after the fill";
        int y = 0, z = 0;
        for (const Beat& b : out.beats) {
            y += !b.write && b.address == 0x102100 && b.tran == 2;
            z += !b.write && b.address == 0x102200 && b.tran == 2;
        }
        EXPECT_EQ(y, k.y_reads) << "Y's line read";
        EXPECT_EQ(z, k.z_reads) << "Z's line read";
        const auto& r = out.r.r;
        if (!store) {
            EXPECT_EQ(r[4], 0xD0102104u);
        }
        EXPECT_EQ(r[7], 0xD0102208u);
    }
}

// A dirty main line is the victim when its bank's fill pointer comes round
// to it again: 32 more lines of the bank fill the other main lines and the
// 33rd replaces it. Its dirty half goes to the write buffer at its
// physical address, and the pointer names the next line.
TEST(Dside, DirtyMainLineVictimWhenThePointerComesRound)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	mov r0, #0x40000              @ bank 0 of the main cache
	ldr r1, [r0]
	str r3, [r0, #24]             @ word 6: the second half dirty
	mov r2, #32
more:
	add r0, r0, #0x100            @ the next line of bank 0
	ldr r1, [r0]
	subs r2, r2, #1
	bne more
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
data:
	.word 0
)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus" : "core on the bus clock");
        uint32_t reports = 0, castout_for = 0;
        Outcome out = run_program(
            program,
            [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                for (uint32_t i = 0; i < 8; ++i)
                    rig.memory[0x40000 + 4 * i] = 0xC000 + i;
                rig.fast_core = fast;
            },
            [&](core_test::Core_rig& rig) {
                reports = rig.m.bugchk_count;
                const Core_signals& c = rig.c;
                if (!castout_for && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1))
                    castout_for = c.d_hold;
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
        EXPECT_EQ(reports, 0u);
        EXPECT_EQ(castout_for, 0x42000u) << "handed over with the miss that replaces it";
        EXPECT_EQ(beats_in(out.beats, 0x40000, 0x40020),
                  "40000n 40004 40008 4000c 40010 40014 40018 4001c "
                  "40010nw 40014w 40018w 4001cw");
        EXPECT_EQ(out.memory[0x40018], 0x77u);
        EXPECT_EQ(out.memory[0x40014], 0xC005u);
        uint32_t old_line = 0, new_line = 0;
        for (int line = 0; line < 32; ++line) {
            const uint32_t tag = out.d->dcache_tags[0][line];
            if ((tag & ~7u) == 0x40000)
                old_line |= tag & 7;
            if ((tag & ~7u) == 0x42000)
                new_line = tag & 7;
        }
        EXPECT_EQ(old_line, 0u) << "the victim is gone";
        EXPECT_EQ(new_line, 1u) << "the 33rd line valid and clean";
    }
}

// Copy back and copy back and invalidate by address: a dirty line's
// halves go to the write buffer in four steps and the line ends clean
// (invalid with invalidate); a clean line and a miss write nothing, and
// only invalidate changes a clean line. With the buffer nearly full the copy back waits in the
// full state; its look-up there still tells the dirty halves. A load
// straight after finds the arrays to itself.
const char* const copy_back_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x77
	ldr r0, =0x2000
	ldr r1, [r0]
	STORES
	ldr r1, =0x200000
	b stores
	.balign 32
stores:
	FILL
	ldr r0, =ADDRESS
	mcr p15, 0, r0, c7, OPERATION
	ldr r4, =0x5A5A               @ a load straight after
	mcr p15, 0, r0, c7, c10, 4
	mov r9, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, CopyBackByAddress)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const fill_entries =
        "stmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}\n\tstmia r1!, {r2-r5, r9-r12}";
    const std::string fill = "2000n 2004 2008 200c 2010 2014 2018 201c";
    const std::string first = "2000nw 2004w 2008w 200cw";
    const std::string second = "2010nw 2014w 2018w 201cw";
    const std::string whole = first + " 2010w 2014w 2018w 201cw";
    const struct Case {
        const char* what;
        const char* operation;
        const char* stores;
        const char* address;
        bool full;
        std::string beats;
        uint32_t tag_after;  // the line's valid and dirty bits
    } cases[] = {
        {"copy back, first half dirty", "c10, 1", "str r3, [r0, #4]", "0x2004", false,
         fill + " " + first, 1},
        {"copy back, both halves dirty", "c10, 1", "str r3, [r0, #4]\n\tstr r3, [r0, #20]",
         "0x2018", false, fill + " " + whole, 1},
        {"copy back and invalidate, second half dirty", "c14, 1", "str r3, [r0, #20]",
         "0x2000", false, fill + " " + second, 0},
        {"copy back, clean line", "c10, 1", "nop", "0x2000", false, fill, 1},
        {"copy back and invalidate, clean line", "c14, 1", "nop", "0x2000", false, fill, 0},
        {"copy back and invalidate, a miss", "c14, 1", "str r3, [r0, #4]", "0x2400", false, fill,
         1 | 4},
        {"copy back, buffer nearly full", "c10, 1", "str r3, [r0, #4]", "0x2000", true,
         fill + " " + first, 1},
    };
    for (const Case& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core clock twice the bus" : ""));
            const std::string source =
                substitute(copy_back_program, {{"STORES", k.stores},
                                               {"FILL", k.full ? fill_entries : "nop"},
                                               {"ADDRESS", k.address},
                                               {"OPERATION", k.operation}});
            uint32_t reports = 0, full_seen = 0;
            Outcome out = run_program(
                source,
                [&](core_test::Core_rig& rig) {
                    cache_setup(rig);
                    rig.fast_core = fast;
                    if (!k.full)
                        return;
                    rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
                    rig.waits_for = [](const Beat& b, int, int) { return b.write ? 40 : 0; };
                },
                [&](core_test::Core_rig& rig) {
                    reports = rig.m.bugchk_count;
                    full_seen |= rig.c.dfull_state && rig.c.castout_hit_instruction;
                });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[9], 1u) << "the program ran to its end";
            EXPECT_EQ(out.r.r[4], 0x5A5Au);
            EXPECT_EQ(full_seen, k.full ? 1u : 0u) << "waited in the full state";
            EXPECT_EQ(reports, 0u);
            EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020), k.beats);
            for (const Beat& b : out.beats) {
                if (!b.write || b.address < 0x2000 || b.address >= 0x2020)
                    continue;
                const uint32_t w = (b.address >> 2) & 7;
                const bool stored = (w == 1 && std::strstr(k.stores, "#4]")) ||
                                    (w == 5 && std::strstr(k.stores, "#20]"));
                EXPECT_EQ(b.data, stored ? 0x77u : 0xA000u + w) << std::hex << b.address;
            }
            uint32_t tag = 0;
            for (int line = 0; line < 32; ++line)
                if ((out.d->dcache_tags[0][line] & ~7u) == 0x2000)
                    tag = out.d->dcache_tags[0][line] & 7;
            EXPECT_EQ(tag, k.tag_after);
        }
    }
}

// ---- the write buffer ----

const char* const write_buffer_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r1, #0x11
	mov r2, #0x22
	mov r3, #0x33
	mov r4, #0x44
	mov r5, #0x55
	mov r6, #0x66
	ldr r0, =0x3000
	stmia r0, {r1-r4}             @ misses: merged into one entry
	str r5, [r0, #0x40]           @ single stores: an entry each
	str r6, [r0, #0x84]
	ldr r7, [r0, #0x40]           @ its line waits for the buffer
	ldr r0, =0x200000
	strb r5, [r0, #1]             @ bufferable, not cacheable
	ldr r0, =0x300000
	str r6, [r0]                  @ unbuffered: waits for the bus
	mov r8, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, WriteBufferMergesDrainsInOrderAndHoldsLoads)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(write_buffer_program, [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
        rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;  // bufferable only
        rig.memory[0x400C] = 0x300000 | 0xC00 | 2;        // neither
        rig.memory[0x200000] = 0x12345678;
        setup_translation(rig, 0x0D);
    });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[7], 0x55u) << "the load saw the buffered store";
    EXPECT_EQ(out.r.r[8], 1u);
    std::string writes;
    for (const Beat& b : out.beats)
        if (b.write) {
            char t[48];
            std::snprintf(t, sizeof t, "%s%x%s/%u", writes.empty() ? "" : " ", b.address,
                          b.tran == 2 ? "n" : "", b.size);
            writes += t;
        }
    // In program order; the store multiple's four words in one burst.
    EXPECT_EQ(writes, "3000n/2 3004/2 3008/2 300c/2 3040n/2 3084n/2 200001n/0 300000n/2");
    // The load's line fill starts after the store to it was written.
    const std::string all = beats_in(out.beats, 0x3040, 0x3060);
    EXPECT_EQ(all.substr(0, 7), "3040nw ");
    EXPECT_NE(all.find("3040n 3044"), std::string::npos);
}

// The statistics the monitor prints, counted over the write-buffer
// program: one allocation per block (the store multiple's four words merge
// into one), one unbuffered store whose completion is seen once, and the
// pushes by their number of words.
TEST(Dside, WriteBufferStatistics)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(write_buffer_program, [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
        rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
        rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
        setup_translation(rig, 0x0D);
    });
    ASSERT_TRUE(out.ok) << out.error;
    const Core_signals& c = *out.c;
    EXPECT_EQ(c.wb_mon_allocate, 5u);
    EXPECT_EQ(c.wb_mon_buf, 4u);
    EXPECT_EQ(c.wb_mon_unbuf, 1u);
    EXPECT_EQ(c.wb_mon_merge, 3u);
    EXPECT_EQ(c.wb_mon_edge_store_done, 1u);
    EXPECT_GE(c.wb_mon_flush, 1u) << "the unbuffered store flushes the buffer";
    EXPECT_EQ(c.wb_mon_push_dirty[0], 4u) << "four single-word entries";
    EXPECT_EQ(c.wb_mon_push_dirty[3], 1u) << "the store multiple's block";
    EXPECT_EQ(c.wb_mon_swap, 0u);
    EXPECT_EQ(c.wb_mon_co_sb0 + c.wb_mon_co_sb1, 0u);
}

// With bit 1 of k_trace each retired entry is reported by the bus side;
// with the core clock at twice the bus clock a rising core edge falls in
// the bus clock's low half, where the retired entry still counts as valid
// on the core side, and that is reported for the same entry.
TEST(Dside, WriteBufferValidBitTraces)
{
    // The byte store drains while the core runs on from its caches.
    std::string retire_on_own_clock = write_buffer_program;
    const std::string byte_store = "strb r5, [r0, #1]             @ bufferable, not cacheable\n";
    const size_t at_byte_store = retire_on_own_clock.find(byte_store);
    ASSERT_NE(at_byte_store, std::string::npos);
    std::string nops;
    for (int i = 0; i < 8; ++i)
        nops += "\tmov r9, r9\n";
    retire_on_own_clock.insert(at_byte_store + byte_store.size(), nops);
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        printed.clear();
        Outcome out = run_program(retire_on_own_clock, [fast](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
            rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
            // With the instruction cache on, fetches leave the core on its
            // own clock while the buffer drains.
            setup_translation(rig, 0x0D, true);
            rig.fast_core = fast;
            rig.c.k_trace = 2;
        });
        ASSERT_TRUE(out.ok) << out.error;
        std::vector<int> cleared, held;
        int held_lines = 0;
        size_t at = 0;
        while (at < printed.size()) {
            const size_t end = printed.find('\n', at);
            const std::string line = printed.substr(at, end - at + 1);
            at = end == std::string::npos ? printed.size() : end + 1;
            int tag = -1, cycle = -1;
            char nl = 0;
            if (std::sscanf(line.c_str(), "clearing valid bit in wb tag %d at cycle %d%c", &tag,
                            &cycle, &nl) == 3 && nl == '\n') {
                cleared.push_back(tag);
            } else if (line.rfind("holding sync", 0) == 0) {
                ++held_lines;
                // No space before the cycle number.
                ASSERT_EQ(std::sscanf(line.c_str(),
                                      "holding sync of clearing valid bit in wb tag %d at cycle%d%c",
                                      &tag, &cycle, &nl), 3) << line;
                EXPECT_EQ(line.find("cycle "), std::string::npos) << line;
                EXPECT_EQ(nl, '\n');
                held.push_back(tag);
            }
        }
        // Entries drain in order: at least the store multiple's block, the
        // two single stores and the byte store before the program's end.
        ASSERT_GE(cleared.size(), 5u) << printed;
        for (size_t i = 0; i < cleared.size(); ++i)
            EXPECT_EQ(cleared[i], static_cast<int>(i));
        if (fast) {
            // The core is back on the bus clock while its own reads and
            // unbuffered stores are out; a retirement while it runs on its
            // own clock is held once, in order.
            EXPECT_FALSE(held.empty()) << printed;
            for (size_t i = 0; i < held.size(); ++i) {
                EXPECT_NE(std::find(cleared.begin(), cleared.end(), held[i]), cleared.end());
                if (i > 0) {
                    EXPECT_GT(held[i], held[i - 1]) << "held once, in order";
                }
            }
        } else {
            EXPECT_EQ(held_lines, 0) << "no rising core edge in the bus clock's low half";
        }
    }
}

// A ninth store into a full buffer must wait: no valid entry is
// overwritten and nothing is reported as pushed on top of valid data.
TEST(Dside, FullWriteBufferHoldsTheNinthPush)
{
    Core_model m;
    m.cycles_out_of_reset = 100;  // consistency reports are on
    wbox_reset(m);
    for (uint32_t k = 0; k < 9; ++k)
        ASSERT_EQ(wbox_store(m, 0x1000 + 16 * k, 0x1000 + 16 * k, 4, 0xD0 + k, 1, 0), 1) << k;
    // Eight entries and the latch are full.
    wbox_status(m);
    EXPECT_EQ(m.c.wb_full, 1u);
    EXPECT_EQ(wbox_free_entries(m), 0);
    EXPECT_EQ(wbox_push(m), 0) << "no room";
    EXPECT_EQ(wbox_store(m, 0x2000, 0x2000, 4, 0xEE, 1, 0), 0) << "the tenth store waits";
    for (uint32_t k = 0; k < 8; ++k) {
        const Core_dside::Wb_entry& e = m.dside.wb[k];
        EXPECT_EQ(e.flags & 1, 1u) << k;
        EXPECT_EQ(e.address, 0x1000 + 16 * k) << k;
        EXPECT_EQ(e.data[0], 0xD0 + k) << k;
    }
    EXPECT_EQ(m.c.wb_merge_tag[1], 0x1080u) << "the ninth store is still in the latch";
    EXPECT_EQ(m.dside.merge_data[0], 0xD8u);
    EXPECT_EQ(m.bugchk_count, 0u);
    // Once the oldest entry drains, the latch goes in.
    m.dside.wb[0].flags &= ~1u;
    EXPECT_EQ(wbox_push(m), 1);
    EXPECT_EQ(m.dside.wb[0].address, 0x1080u);
}

// Stores merged into one block OR their word codes: a byte (3) over a word
// (1) leaves a byte, so the word's burst takes the narrower size; the
// word's data is the last store's.
TEST(Dside, MergedStoresOrTheirWordCodes)
{
    constexpr uint32_t A = 0xB1B1B1B1u, B = 0xA0A0A0A0u, none = 0;
    const struct {
        const char* what;
        uint32_t first_size, first_address, second_size, second_address;
        uint32_t codes[4];
        uint32_t data[4];  // of the words with a code
    } cases[] = {
        {"a byte over a word", 4, 0x1004, 1, 0x1005, {0, 3, 0, 0}, {none, B, none, none}},
        {"a word over a halfword", 2, 0x1008, 4, 0x1008, {0, 0, 3, 0}, {none, none, B, none}},
        {"a word over a word", 4, 0x100C, 4, 0x100C, {0, 0, 0, 1}, {none, none, none, B}},
        {"two words", 4, 0x1000, 4, 0x100C, {1, 0, 0, 1}, {A, none, none, B}},
        {"a halfword and a byte", 2, 0x1000, 1, 0x1006, {2, 3, 0, 0}, {A, B, none, none}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Core_model m;
        m.cycles_out_of_reset = 100;
        wbox_reset(m);
        ASSERT_EQ(wbox_store(m, k.first_address, k.first_address, k.first_size, A, 1, 0), 1);
        ASSERT_EQ(wbox_store(m, k.second_address, k.second_address, k.second_size, B, 1, 1), 1);
        EXPECT_EQ(m.c.m_tr_merge, 1u) << "merged, not a new block";
        ASSERT_EQ(wbox_push(m), 1);
        const Core_dside::Wb_entry& e = m.dside.wb[0];
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(e.code[w], k.codes[w]) << "word " << w;
            if (k.codes[w]) {
                EXPECT_EQ(e.data[w], k.data[w]) << "word " << w;
            }
        }
        EXPECT_EQ(e.address & ~0xFu, 0x1000u);
        EXPECT_EQ(m.c.num_words_dirty, (k.codes[0] != 0) + (k.codes[1] != 0) +
                                           (k.codes[2] != 0) + (k.codes[3] != 0));
        EXPECT_EQ(m.bugchk_count, 0u);
    }
}

// Stores to twenty blocks from a loop in the instruction cache over a slow
// bus: the buffer fills, later stores wait for room, and each store is
// taken into the buffer once, at the edge after the box accepts it, and
// written once, in program order.
TEST(Dside, StoresThatWaitForRoomAreTakenOnce)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x200000
	mov r1, #0
	mov r2, #20
	.balign 32
loop:
	add r1, r1, #1
	str r1, [r0], #16
	subs r2, r2, #1
	bne loop
	mcr p15, 0, r0, c7, c10, 4
	ldr r9, [r0, #-16]            @ after the last write on the bus
	mov r8, #1
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        Outcome out = run_program(program, [fast](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;  // bufferable only
            setup_translation(rig, 0x0D, true);
            rig.fast_core = fast;
            rig.waits_per_beat = 6;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[8], 1u);
        EXPECT_EQ(out.r.r[9], 20u);
        std::string writes, want;
        for (const Beat& b : out.beats)
            if (b.write && b.address >= 0x200000 && b.address < 0x200200)
                writes += std::to_string((b.address - 0x200000) / 16) + "=" +
                          std::to_string(b.data) + " ";
        for (int k = 0; k < 20; ++k)
            want += std::to_string(k) + "=" + std::to_string(k + 1) + " ";
        EXPECT_EQ(writes, want);
        EXPECT_EQ(out.c->wb_mon_allocate, 20u);
        // Waits hold the core with the bus unless it runs on its own clock.
        if (fast) {
            EXPECT_GT(out.c->wb_mon_wb_full, 0u) << "the buffer was full: stores waited";
        }
    }
}

// A swap, then at once a byte store to another block of the data area,
// the last access before the epilogue (or followed by a drain). The swap's
// write leaves its block's address in the merge latch; the store opens the
// latch for its own block. Seen as the core's loads see memory, at every
// edge and where the run stops, each word of the area is its old value
// until its write and its new one after, never another; drained, memory
// holds both writes.
TEST(Dside, AStoreRightAfterASwapIsSeenInItsOwnBlockAtEveryEdge)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const std::string program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	adr r11, data
	mov r8, #0x78
	mov r14, #0x8f
	swpb r3, r8, [r11]
	strb r14, [r11, #37]
	DRAIN
epilogue:
	b epilogue
	.balign 16
data:
	.word 0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3
	.word 0xa4a4a4a4, 0xa5a5a5a5, 0xa6a6a6a6, 0xa7a7a7a7
	.word 0xa8a8a8a8, 0xa9a9a9a9, 0xaaaaaaaa, 0xabababab
	.word 0xacacacac, 0xadadadad, 0xaeaeaeae, 0xafafafaf
)";
    constexpr int words = 16;
    const struct Case {
        const char* what;
        uint32_t cb;  // the data area's C and B bits
    } cases[] = {
        {"cacheable and bufferable", 3},
        {"bufferable only", 1},
        {"neither: the store waits for the bus", 0},
    };
    for (const Case& k : cases)
    for (const bool drain : {false, true})
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + (drain ? ", drained" : "") +
                     (fast ? ", core clock twice the bus" : ""));
        const std::string source =
            substitute(program, {{"DRAIN", drain ? "mcr p15, 0, r0, c7, c10, 4" : ""}});
        auto old_words = std::make_shared<std::vector<uint32_t>>();
        auto new_words = std::make_shared<std::vector<uint32_t>>();
        auto written = std::make_shared<std::vector<bool>>(words, false);
        auto stray = std::make_shared<std::string>();
        uint32_t data = 0, reports = 0;
        Outcome out = run_program(
            source,
            [&](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {k.cb};
                map_first_megabyte(rig, Map::SECTION, cb);
                setup_translation(rig, 0x0D);
                rig.fast_core = fast;
                auto was_high = std::make_shared<uint32_t>(0);
                auto edges = std::make_shared<int>(0);
                rig.after_half = [=, &data](core_test::Core_rig& r) {
                    const bool edge = r.c.phiA != *was_high;
                    *was_high = r.c.phiA;
                    if (!edge || !stray->empty())
                        return;
                    ++*edges;
                    // A write beat under way is in neither the buffer nor
                    // memory for the rig's edge.
                    if (r.pending.valid && r.pending.beat.write)
                        return;
                    if (!data) {
                        // The area's address and words as the image loaded
                        // them.
                        data = r.memory.count(load_address + 8) ? r.memory[load_address + 8] : 0;
                        for (int i = 0; data && i < words; ++i) {
                            const uint32_t w = r.memory[data + 4 * static_cast<uint32_t>(i)];
                            old_words->push_back(w);
                            new_words->push_back(w);
                        }
                        if (!data)
                            return;
                        (*new_words)[0] = ((*new_words)[0] & ~0xFFu) | 0x78;
                        (*new_words)[9] = ((*new_words)[9] & ~0xFF00u) | 0x8F00;
                    }
                    for (int i = 0; i < words; ++i) {
                        const uint32_t a = data + 4 * static_cast<uint32_t>(i);
                        const uint32_t w = dside_coherent_word(r.m, a, r.memory[a]);
                        const size_t n = static_cast<size_t>(i);
                        if (w == (*new_words)[n] && w != (*old_words)[n])
                            (*written)[n] = true;
                        else if (w != ((*written)[n] ? (*new_words)[n] : (*old_words)[n])) {
                            char t[120];
                            std::snprintf(t, sizeof t, "word %d reads %08x at edge %d (%s)", i,
                                          w, *edges, r.c.phiA ? "rising" : "falling");
                            *stray = t;
                        }
                    }
                };
            },
            [&](core_test::Core_rig& rig) { reports = rig.m.bugchk_count; });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(reports, 0u);
        ASSERT_NE(data, 0u);
        EXPECT_EQ(*stray, "");
        EXPECT_EQ(out.r.r[3], 0xa0u) << "the swap's byte";
        for (int i = 0; i < words; ++i)
            EXPECT_EQ(out.r.data[static_cast<size_t>(i)], (*new_words)[static_cast<size_t>(i)])
                << "word " << i << " where the run stops";
        if (drain || k.cb == 0) {
            EXPECT_EQ(out.memory[data], (*new_words)[0]);
            EXPECT_EQ(out.memory[data + 36], (*new_words)[9]);
        }
    }
}

// The buffer's status as the data side reads it, over the states that
// matter: entries fill from wb_ptr_in and drain in order, so the valid
// ones are a run ending just before it.
TEST(Dside, WriteBufferStatusSignals)
{
    struct Case {
        const char* what;
        uint32_t valid_mask, ptr_in, merge_valid, castout_d1;
        uint32_t ar_full, full, ar_empty, empty, three_empty, merge_ok;
    } const cases[] = {
        {"empty", 0x00, 3, 0, 0, 0, 0, 1, 1, 1, 0},
        {"only the merge latch", 0x00, 3, 1, 0, 0, 0, 1, 0, 1, 1},
        {"two entries", 0x06, 3, 0, 0, 0, 0, 0, 0, 1, 0},
        {"five entries: three free", 0x1F, 5, 0, 0, 0, 0, 0, 0, 1, 0},
        {"six entries, wrapped: two free", 0xF3, 2, 0, 0, 0, 0, 0, 0, 0, 0},
        {"eight entries", 0xFF, 5, 0, 0, 1, 0, 0, 0, 0, 0},
        {"eight entries and the latch: full", 0xFF, 5, 1, 0, 1, 1, 0, 0, 0, 1},
        {"a castout's latch does not merge", 0x00, 0, 1, 1, 0, 0, 1, 0, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Core_model m;
        wbox_reset(m);
        for (uint32_t e = 0; e < 8; ++e)
            m.dside.wb[e].flags = (k.valid_mask >> e) & 1;
        m.c.wb_ptr_in = k.ptr_in;
        m.c.wb_merge_tag[0] = k.merge_valid;
        // The core side sees the valid bits from its next rising edge.
        wbox_status(m);
        wbox_rise(m);
        m.c.wb_castout_state_d1 = k.castout_d1;
        wbox_status(m);
        EXPECT_EQ(m.c.wb_ar_full, k.ar_full);
        EXPECT_EQ(m.c.wb_full, k.full);
        EXPECT_EQ(m.c.wb_ar_empty, k.ar_empty);
        EXPECT_EQ(m.c.wb_empty, k.empty);
        EXPECT_EQ(m.c.wb_three_entries_empty, k.three_empty);
        EXPECT_EQ(m.c.wb_va_merge_valid, k.merge_ok);
    }
}

// Each consistency report of the write buffer fires when its condition
// holds, and the same situation without it stays quiet.
TEST(Dside, WriteBufferReportsFireOnlyOnTheirCondition)
{
    struct Case {
        const char* text;
        bool fires;
        std::function<void(Core_model&)> run;
    };
    // A load of line 0x5000 whose physical address the data side holds.
    auto load = [](Core_model& m) {
        m.cycles_out_of_reset = 100;
        wbox_reset(m);
        m.c.dread = 1;
        m.c.d_mmu_ok = m.c.latch_d_mmu_ok = 1;
        m.c.d_hold = m.c.d_pa_pipe = 0x5004;
    };
    auto buffered = [](Core_model& m, uint32_t address) {
        ASSERT_EQ(wbox_store(m, address, address, 4, 0xAB, 1, 0), 1);
        ASSERT_EQ(wbox_push(m), 1);
    };
    // One core cycle of a castout with no access in the data side: its
    // commands are the buffer's own castout terms, taken by their clocks
    // at the rising edge, the latch's tag at the falling edge.
    auto castout_cycle = [](Core_model& m) {
        Core_signals& c = m.c;
        c.m_alloc_cast_merge = c.wb_co_data_tick;
        c.m_alloc_cast = c.wb_co_tag_tick;
        c.m_push_data = c.wb_push_data_other;
        c.m_push_tag = c.wb_push_tag_other;
        wbox_capture(m);
        c.phiA = 1;
        wbox_latch(m);
        wbox_rise(m);
        c.m_tr_castout_sb0 = c.m_tr_castout_sb1 = 0;
        wbox_settle(m);
        c.phiA = 0;
        wbox_latch(m);
        wbox_fall(m);
        wbox_settle(m);
    };
    const char* const zero = "WBOX - pushing merge latch data with zero words dirty";
    const char* const on_top = "WBOX - pushing merge latch on top of valid data";
    const char* const rises = "WBOX - asserting wb_dst_pri with m_dld_req already set";
    const char* const falls = "WBOX - deasserting wb_dst_pri during rclkA_nW and m_dld_req";
    const char* const merge = "WBOX - deasserting wb_dst_pri because of m_va_ld_merge_hit";
    const char* const mmu =
        "Deasserting d_mmu_ok before (or at the same time as) wb_hit deasserts while m_dld_req is on";
    const Case cases[] = {
        {zero, true, [](Core_model& m) {
             m.cycles_out_of_reset = 100;
             wbox_reset(m);
             m.c.wb_merge_tag[0] = 1;
             for (uint32_t& code : m.dside.merge_code)
                 code = 0;
             wbox_push(m);
         }},
        {zero, false, [&](Core_model& m) { load(m); buffered(m, 0x7000); }},
        // Only a deposit can validate the entry a castout's last push goes to.
        {on_top, true, [&](Core_model& m) {
             load(m);
             m.c.m_tr_castout_sb1 = 1;
             wbox_settle(m);
             for (int k = 0; k < 6; ++k) {
                 if (k == 5)
                     m.dside.wb[m.c.wb_ptr_in & 7].flags |= 1;
                 castout_cycle(m);
             }
         }},
        {on_top, false, [&](Core_model& m) {
             load(m);
             m.c.m_tr_castout_sb1 = 1;
             wbox_settle(m);
             for (int k = 0; k < 6; ++k)
                 castout_cycle(m);
             EXPECT_EQ(m.dside.wb[0].flags & 1, 1u) << "the castout's entry";
         }},
        {rises, true, [&](Core_model& m) {
             load(m);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             buffered(m, 0x5010);
             wbox_settle(m);
         }},
        {rises, false, [&](Core_model& m) {
             load(m);
             wbox_settle(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;  // raised at the same edge
             wbox_settle(m);
         }},
        {falls, true, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 1;
             wbox_settle(m);
         }},
        {falls, false, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 0;  // the bus is waiting
             wbox_settle(m);
         }},
        {falls, false, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             wbox_settle(m);  // no fill asked for
             m.dside.wb[0].flags &= ~1u;
             m.c.rclkA_nW = 1;
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 0u);
         }},
        {merge, true, [&](Core_model& m) {
             load(m);
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 1u) << "the load's line is in the merge latch";
             m.c.d_hold = m.c.d_pa_pipe = 0x6000;  // the hit ends without a push
             wbox_settle(m);
         }},
        {merge, false, [&](Core_model& m) {
             load(m);
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             ASSERT_EQ(wbox_push(m), 1);  // the latch goes to an entry: still a hit
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 1u);
         }},
        {merge, false, [&](Core_model& m) {
             load(m);
             m.c.d_pa_pipe = 0x6000;  // the entry's line is not the one translated
             ASSERT_EQ(wbox_store(m, 0x5008, 0x5008, 4, 0xAB, 1, 0), 1);
             wbox_settle(m);
             m.c.m_push_tag = 1;  // the hit ends with the latch's push
             ASSERT_EQ(wbox_push(m), 1);
             wbox_settle(m);
             EXPECT_EQ(m.c.wb_dst_pri, 0u);
         }},
        {mmu, true, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false, [&](Core_model& m) {
             load(m);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);  // no buffer hit at this edge
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             wbox_settle(m);  // no fill asked for
             wbox_rise(m);
             m.c.d_mmu_ok = 0;
             wbox_settle(m);
         }},
        {mmu, false, [&](Core_model& m) {
             load(m);
             buffered(m, 0x5010);
             m.c.m_dld_req = 1;
             wbox_settle(m);
             wbox_rise(m);
             m.c.d_mmu_ok = m.c.latch_d_mmu_ok = 0;  // the verdict of the low half
             wbox_settle(m);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + (k.fires ? ": fires" : ": quiet"));
        Core_model m;
        testing::internal::CaptureStdout();
        k.run(m);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(std::string("BUGCHK - ") + k.text + "\n") != std::string::npos, k.fires)
            << out;
        EXPECT_EQ(m.bugchk_count, k.fires ? 1u : 0u) << out;
    }
}

// ---- the SB read buffer ----

const char* const sb_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x4400
	mcr p15, 0, r0, c9, c9, 2     @ entry 1: eight words
	ldr r1, [r0, #0x14]           @ waits for the fill, then hits
	ldr r2, [r0, #0x1c]
	ldr r0, =0x4434
	mcr p15, 0, r0, c9, c6, 2     @ entry 2: four words at 0x4430
	ldr r3, [r0, #8]              @ 0x443c: word 7 of entry 2
	mcr p15, 0, r0, c9, c0, 0     @ invalidate all
	ldr r0, =0x4400
	ldr r4, [r0, #0x14]           @ a miss: read on the bus
	mcr p15, 0, r0, c9, c9, 2     @ entry 1 again
	ldr r5, [r0]
	ldr r0, =0x4414
	mcr p15, 0, r0, c9, c0, 2     @ entry 0, one word inside entry 1
	ldrb r6, [r0, #1]             @ hits entry 0
	ldr r7, [r0, #4]              @ entry 1 gave up its words: the bus
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, ReadBufferFillsHitsStallsAndNeverAnswersTwice)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(sb_program);
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xD0004414u);
    EXPECT_EQ(r[2], 0xD000441Cu);
    EXPECT_EQ(r[3], 0xD000443Cu);
    EXPECT_EQ(r[4], 0xD0004414u);
    EXPECT_EQ(r[5], 0xD0004400u);
    EXPECT_EQ(r[6], 0x44u) << "byte 1 of 0xD0004414";
    EXPECT_EQ(r[7], 0xD0004418u);
    EXPECT_EQ(beats_in(out.beats, 0x4400, 0x4440),
              "4400n 4404 4408 440c 4410 4414 4418 441c "
              "4430n 4434 4438 443c "
              "4414n "
              "4400n 4404 4408 440c 4410 4414 4418 441c "
              "4414n "
              "4418n");
}

// The same program with the core clock at twice the bus clock: the fills'
// ends cross into the faster clock, the loads still get their words, and
// no entry is fetched twice while the end of its fill crosses.
TEST(Dside, ReadBufferWithTheCoreClockAtTwiceTheBusClock)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(sb_program, [](core_test::Core_rig& rig) { rig.fast_core = true; });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    EXPECT_EQ(r[1], 0xD0004414u);
    EXPECT_EQ(r[2], 0xD000441Cu);
    EXPECT_EQ(r[3], 0xD000443Cu);
    EXPECT_EQ(r[4], 0xD0004414u);
    EXPECT_EQ(r[5], 0xD0004400u);
    EXPECT_EQ(r[6], 0x44u);
    EXPECT_EQ(r[7], 0xD0004418u);
    EXPECT_EQ(beats_in(out.beats, 0x4400, 0x4440),
              "4400n 4404 4408 440c 4410 4414 4418 441c "
              "4430n 4434 4438 443c "
              "4414n "
              "4400n 4404 4408 440c 4410 4414 4418 441c "
              "4414n "
              "4418n");
}

// The program's read-buffer commands as the buffer's traces show them:
// each command's latches with the entry and length its MCR named, in
// program order, and an invalidate-all taking every entry.
TEST(Dside, ReadBufferCommandTracesFollowTheProgram)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    testing::internal::CaptureStdout();
    // The cycle count as the monitor keeps it.
    uint32_t cycles = 0;
    Outcome out = run_program(
        sb_program, [](core_test::Core_rig& rig) { rig.m.a_trace = 1u << 25; },
        [&cycles](core_test::Core_rig& rig) { rig.m.c.cycle = ++cycles; });
    const std::string text = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out.ok) << out.error;
    // Each cycle's lines, their cycle number dropped, once each; a
    // command standing several cycles is one entry.
    std::vector<std::string> commands;
    std::map<int, std::string> by_cycle;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t c = line.find(" at cycle ");
        if (line.rfind("SB ", 0) != 0 || c == std::string::npos)
            continue;
        const int cycle = std::atoi(line.c_str() + c + 10);
        const size_t tail = line.find(' ', c + 10);
        const std::string kind =
            line.substr(0, c) + (tail == std::string::npos ? "" : line.substr(tail));
        std::string& g = by_cycle[cycle];
        if (g.find(kind + ";") == std::string::npos)
            g += kind + ";";
    }
    for (const auto& [cycle, g] : by_cycle)
        if (commands.empty() || commands.back() != g)
            commands.push_back(g);
    const std::vector<std::string> want = {
        "SB load ent bn=1 dl=2;",
        "SB load ent bn=2 dl=1;",
        "SB inv ent 0;SB inv ent 1;SB inv ent 2;SB inv ent 3;SB inv all;",
        "SB load ent bn=1 dl=2;",
        "SB load ent bn=0 dl=0;",
    };
    EXPECT_EQ(commands, want) << text.substr(0, 2000);
}

TEST(Dside, ReadBufferTagsAndMasks)
{
    const struct {
        const char* what;
        uint32_t dl, load_at, look_at;
        int hit;  // 1 hit, 0 miss
        uint32_t word;
    } cases[] = {
        {"four words at 0x1234: tag 0x1230, word 7", 1, 0x1234, 0x123C, 1, 7},
        {"four words: bits 31:4 compared", 1, 0x1234, 0x1240, 0, 0},
        {"four words: the line's first half is not in it", 1, 0x1234, 0x1228, 0, 0},
        {"one word hit by a byte load", 0, 0x1234, 0x1235, 1, 5},
        {"one word: the next word misses", 0, 0x1234, 0x1238, 0, 0},
        {"eight words at 0x1234: the line from 0x1220", 2, 0x1234, 0x1220, 1, 0},
        {"eight words: the line before misses", 2, 0x1234, 0x121C, 0, 0},
        {"length code 3 is eight words", 3, 0x1234, 0x123C, 1, 7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        core_test::Sb_rig r;
        r.ops.push_back({core_test::Sb_rig::LOAD_ENT, 1, k.dl, k.load_at});
        r.ops.push_back({core_test::Sb_rig::LOAD, 0, 0, k.look_at});
        r.low();
        for (uint32_t w = 0; w < 8; ++w)
            r.m.dside.sb_data[1][w] = w;
        r.m.c.sb_data_to_core = 99;
        while (r.taken < 2)
            r.step();
        EXPECT_EQ(r.m.c.sb_stall, k.hit ? 1u : 0u) << "stalls while filling";
        EXPECT_EQ(r.m.c.sb_hit, k.hit ? 1u : 0u);
        r.end_fill();
        r.settle();
        EXPECT_EQ(r.m.c.sb_done1, 1u);
        EXPECT_EQ(r.m.c.sb_stall, 0u);
        EXPECT_EQ(r.m.c.sb_data_to_core, k.hit ? k.word : 99u);
    }
}

TEST(Dside, TwoReadBufferEntriesForOneAddressAreReportedAndBypassed)
{
    core_test::Sb_rig r;
    Core_model& m = r.m;
    using core_test::Sb_rig;
    // A load-entry command takes the words of an entry it overlaps.
    r.ops.push_back({Sb_rig::LOAD_ENT, 0, 2, 0x1000});
    r.low();
    r.settle();
    r.end_fill();
    ASSERT_EQ(m.c.sb_done0, 1u);
    r.ops.push_back({Sb_rig::LOAD_ENT, 1, 0, 0x1010});
    r.low();
    r.settle();
    EXPECT_EQ(m.c.sb_done0, 0u);
    r.end_fill();
    ASSERT_EQ(m.c.sb_done1, 1u);
    // Only a deposit can make two entries cover one address.
    m.c.sb_done0 = 1;
    m.dside.sb_data[0][4] = 0x01D;
    m.dside.sb_data[1][4] = 0x2E3;
    m.c.sb_data_to_core = 0;
    r.ops.push_back({Sb_rig::LOAD, 0, 0, 0x1010});
    r.low();
    testing::internal::CaptureStdout();
    r.step();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.c.sb_hit_0 && m.c.sb_hit_1, 1u) << "both entries hit";
    EXPECT_EQ(m.bugchk_count, 1u) << out;
    EXPECT_NE(out.find("BUGCHK - SB - more than one entry hit by a load"), std::string::npos)
        << out;
    EXPECT_EQ(m.c.sb_hit, 0u) << "a miss: the load reads memory";
    EXPECT_EQ(m.c.sb_stall, 0u);
    EXPECT_EQ(m.c.sb_data_to_core, 0u);
}

// The end of an SB fill crosses from the bus clock into the core clock:
// the bus side raises sb_rclkA_last for one bus cycle at the rising bus
// edge where the SB's bus machine goes idle after its last address, two
// falling core edges carry it over, and the entry's words become valid
// (done, request cleared, bus error recorded) at the second rising core
// edge after that bus edge, whether the core clock follows the bus clock
// or runs two periods per bus period. A second queued fill is requested
// only three bus clocks after the first grant ends, and crosses too.
TEST(Dside, ReadBufferFillEndCrossesIntoTheCoreClock)
{
    struct Fill {
        uint32_t bn, error;
    };
    struct Case {
        const char* what;
        bool fast_core;
        std::vector<Fill> fills;
    } const cases[] = {
        {"core clock follows the bus clock", false, {{1, 0}}},
        {"core clock twice the bus clock", true, {{1, 0}}},
        {"a bus error crosses with its fill", true, {{2, 1}}},
        {"two queued fills, equal clocks", false, {{0, 0}, {3, 1}}},
        {"two queued fills, fast core", true, {{0, 1}, {3, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The fills loaded and queued by their commands, untranslated.
        core_test::Sb_rig r;
        r.pa_offset = 0;
        Core_model& m = r.m;
        Core_signals& c = m.c;
        for (size_t f = 0; f < k.fills.size(); ++f)
            r.ops.push_back({core_test::Sb_rig::LOAD_ENT, k.fills[f].bn, 0,
                             static_cast<uint32_t>(0x4400 + 0x44 * f)});
        r.low();
        r.settle();
        ASSERT_EQ(c.sb_queue_ptr_in, k.fills.size());
        int core_rises = 0;
        std::vector<int> pulse_rise, done_rise, grant_bus;  // when each event came
        std::vector<uint32_t> granted_pa;
        auto done = [&](uint32_t bn) {
            const uint32_t v[4] = {c.sb_done0, c.sb_done1, c.sb_done2, c.sb_done3};
            return v[bn];
        };
        // The core's edges and its low half, in which the entries' inputs
        // are formed.
        auto core_fall = [&] {
            c.phiA = 0;
            sbox_latch(m);
            sbox_fall(m);
            sbox_eval(m);
            sbox_eval(m);
            sbox_low(m);
        };
        auto core_rise = [&] {
            ++core_rises;
            c.phiA = 1;
            sbox_latch(m);
            sbox_rise(m);
            for (size_t f = 0; f < k.fills.size(); ++f)
                if (done_rise.size() == f && done(k.fills[f].bn))
                    done_rise.push_back(core_rises);
        };
        // A one-beat SB burst as the bus interface runs it: granted, an
        // address cycle (the machine leaves idle and goes back at its end),
        // then the data cycle.
        enum { IDLE, ADDRESS, DATA } bus_state = IDLE;
        size_t beat = 0;
        c.b_s_sbsm_idle.q = 1;
        for (int bus = 0; bus < 40; ++bus) {
            // Rising bus edge, with the core's rising edge.
            c.rclkA = 1;
            c.rclkA_W = 1;
            c.rclkB_W = 0;
            const uint32_t pulse_before = c.sb_rclkA_last;
            bus_state = bus_state == ADDRESS ? DATA
                        : c.b_sb_gnt.q && bus_state == IDLE ? ADDRESS
                                                             : IDLE;
            c.b_s_sbsm_idle.q = bus_state != ADDRESS;
            c.b_s_sbsm_nseq.q = bus_state == ADDRESS;
            c.b_sbvalid.q = bus_state == DATA;
            sbox_bus_rise(m);
            // Granted at once, the grant held over the burst.
            if (bus_state == IDLE && c.sb_biu_request) {
                c.b_sb_gnt.q = 1;
                grant_bus.push_back(bus);
                granted_pa.push_back(c.sb_pa);
            } else if (bus_state != ADDRESS) {
                c.b_sb_gnt.q = 0;
            }
            c.B_A = bus_state == ADDRESS ? c.sb_pa : 0;
            c.b_s_set_sbsm_idle = bus_state != IDLE || !c.b_sb_gnt.q;
            c.B_ERROR = bus_state == DATA ? k.fills[beat].error : 0;
            core_rise();
            if (c.sb_rclkA_last && !pulse_before)
                pulse_rise.push_back(core_rises);
            sbox_bus_high(m);
            if (k.fast_core)
                core_fall();  // the core falls in the bus clock's high half
            // Falling bus edge, with the core's falling edge (or, with the
            // fast core, its rising edge); then the low half, in which a
            // beat's word is taken.
            c.rclkA = 0;
            c.rclkA_W = 0;
            c.rclkB_W = 1;
            sbox_bus_fall(m);
            if (k.fast_core)
                core_rise();
            else
                core_fall();
            c.sdar_data_h.q = 0xD00 + static_cast<uint32_t>(beat);
            c.b_lat_WAIT.q = 0;
            sbox_bus_low(m);
            if (k.fast_core)
                core_fall();  // and in its low half
            if (bus_state == DATA)
                ++beat;
        }
        ASSERT_EQ(grant_bus.size(), k.fills.size()) << "each fill is requested once";
        ASSERT_EQ(pulse_rise.size(), k.fills.size());
        ASSERT_EQ(done_rise.size(), k.fills.size());
        for (size_t f = 0; f < k.fills.size(); ++f) {
            SCOPED_TRACE("fill " + std::to_string(f));
            EXPECT_EQ(granted_pa[f], 0x4400 + 0x44 * f) << "the queue's order";
            if (f > 0) {
                // Granted at bus cycle g, the grant ends at g+2, and three
                // more cycles pass before the request rises again.
                EXPECT_GE(grant_bus[f], grant_bus[f - 1] + 6);
            }
            EXPECT_EQ(done_rise[f], pulse_rise[f] + 2);
            const uint32_t bn = k.fills[f].bn;
            const uint32_t req[4] = {c.sb_req0, c.sb_req1, c.sb_req2, c.sb_req3};
            const uint32_t abort[4] = {c.sb_abort0, c.sb_abort1, c.sb_abort2, c.sb_abort3};
            EXPECT_EQ(req[bn], 0u);
            EXPECT_EQ(abort[bn], k.fills[f].error);
            // The beat's address names its word of the line.
            EXPECT_EQ(m.dside.sb_data[bn][((0x4400 + 0x44 * f) >> 2) & 7], 0xD00 + f)
                << "its word";
        }
        EXPECT_EQ(c.sb_biu_request, 0u) << "nothing left to fill";
    }
}

// ---- byte lanes in big-endian mode ----

// ---- bus reads and writes under wait cycles ----

// Every reader of bus data once: a data-cache line fill, an uncached load,
// an SB fill, stores drained by the write buffer (a block of four words and
// the castout of a dirty line), and, with the instruction cache switched
// on, the fills of the program's own lines.
const char* const waits_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mrc p15, 0, r1, c1, c0, 0
	orr r1, r1, #0x1000
	mcr p15, 0, r1, c1, c0, 0     @ instruction cache on
	ldr r0, =0x3000
	ldr r1, [r0, #8]              @ line fill
	ldr r2, =0x200100
	ldr r2, [r2]                  @ uncached: one beat
	ldr r0, =0x200400
	mcr p15, 0, r0, c9, c9, 2     @ SB entry 1: eight words
	ldr r3, [r0, #0x14]
	ldr r0, =0x300000
	ldr r4, =0x51515151
	ldr r5, =0x52525252
	ldr r6, =0x53535353
	ldr r7, =0x54545454
	stmia r0, {r4-r7}             @ one block of four words
	ldr r0, =0x3000
	str r4, [r0]
	str r7, [r0, #0x1c]           @ both halves dirty
	mcr p15, 0, r0, c7, c10, 1    @ copy back: eight beats
	mcr p15, 0, r0, c7, c10, 4    @ drain
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, BusReadersAndTheWriteBufferUnderWaitCycles)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    enum Where { NONE, FIRST, MIDDLE, LAST, EVERY };
    const struct {
        const char* what;
        Where where;
        int waits;
    } cases[] = {
        {"no waits", NONE, 0},           {"1 wait on the first beat", FIRST, 1},
        {"2 waits on the first beat", FIRST, 2}, {"1 wait on a middle beat", MIDDLE, 1},
        {"2 waits on a middle beat", MIDDLE, 2}, {"1 wait on the last beat", LAST, 1},
        {"2 waits on the last beat", LAST, 2},   {"2 waits on every beat", EVERY, 2},
    };
    // Section 0 cached and buffered, 0x200000 neither, 0x300000 buffered.
    auto setup = [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
        rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
        rig.memory[0x400C] = 0x300000 | 0xC00 | 0x4 | 2;
        for (uint32_t i = 0; i < 8; ++i) {
            rig.memory[0x3000 + 4 * i] = 0xC0DE0000 + i;
            rig.memory[0x200400 + 4 * i] = 0x5B000000 + i;
        }
        rig.memory[0x200100] = 0x0C0C0C0C;
        setup_translation(rig, 0x0D);
    };
    for (const bool fast : {false, true})
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
        int waited_beats = 0;
        Outcome out = run_program(waits_program, [&](core_test::Core_rig& rig) {
            setup(rig);
            rig.fast_core = fast;
            rig.waits_for = [&](const Beat&, int index, int count) {
                const bool on = k.where == EVERY || (k.where == FIRST && index == 0) ||
                                (k.where == MIDDLE && index == count / 2) ||
                                (k.where == LAST && index == count - 1);
                waited_beats += on && k.waits > 0;
                return on ? k.waits : 0;
            };
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(waited_beats > 0, k.waits > 0);
        const auto& r = out.r.r;
        EXPECT_EQ(r[1], 0xC0DE0002u) << "data-cache fill";
        EXPECT_EQ(r[2], 0x0C0C0C0Cu) << "uncached load";
        EXPECT_EQ(r[3], 0x5B000005u) << "SB fill";
        // The line as filled, with the two stores, in the cache and, after
        // the castout, in memory.
        const Core_dside& d = *out.d;
        const uint32_t* line = nullptr;
        for (int e = 0; e < 34; ++e)
            if ((d.dcache_tags[0][e] & 1) && d.dcache_pa[0][e] == 0x3000 >> 8)
                line = d.dcache_data[0][e];
        ASSERT_NE(line, nullptr) << "the line of 0x3000 is not in the cache";
        std::map<uint32_t, uint32_t>& memory = out.memory;
        const Core_icache& icache = *out.icache;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t want = i == 0 ? 0x51515151u : i == 7 ? 0x54545454u : 0xC0DE0000 + i;
            EXPECT_EQ(line[i], want) << "cache word " << i;
            EXPECT_EQ(memory[0x3000 + 4 * i], want) << "castout word " << i;
            EXPECT_EQ(d.sb_data[1][i], 0x5B000000 + i) << "SB word " << i;
        }
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(memory[0x300000 + 4 * i], 0x51515151u + 0x01010101u * i) << "drained word " << i;
        // Every valid instruction-cache line holds memory's words.
        int lines = 0;
        for (uint32_t bank = 0; bank < 16; ++bank)
            for (uint32_t e = 0; e < 32; ++e) {
                const uint32_t tag = icache.tag[bank * 32 + e];
                if (!(tag & 1))
                    continue;
                ++lines;
                const uint32_t base = (tag & ~0x1FFu) | bank << 5;
                for (uint32_t w = 0; w < 8; ++w)
                    EXPECT_EQ(icache.data[bank * 256 + e * 8 + w], memory[base + 4 * w])
                        << std::hex << "instruction word at 0x" << base + 4 * w;
            }
        EXPECT_GE(lines, 3) << "the program's lines were fetched";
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
    return {c.didle_state, c.dmiss_state,  c.m_b_dvalid, c.m_b_dabort, c.dcache_cntr,
            c.d_cacheable, c.m_fill,       c.m_busy,     h.busy,       any,
            n.didle,       n.dmiss,        c.m_data_abort, c.load_flt_reg, c.d_ls_req};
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

const char* const fill_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x3000
	ldr r1, [r0, #8]              @ a line, waiting for its third word
	ldr r2, [r0, #0x3c]           @ a line, waiting for its last word
	ldr r3, =0x200100
	ldr r3, [r3]                  @ uncached: one word
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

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
        {"load multiple, first-level translation", "0x0d", "ldmia r3, {r4, r5}", "0x100010",
         "0", 0xD5},
        {"store multiple, domain", "0x0d", "stmia r3, {r4, r5}", "0x300000", "0", 0x29},
        {"store multiple, breakpoint, translation off", "0x00", "stmia r3, {r4, r5}", "0x1000",
         "2", 0x203},
        // The second access of a transfer aborts.
        {"store multiple, its second store", "0x00", "stmia r3, {r4, r5}", "0xffc", "2", 0x203,
         0x1000},
        {"load multiple, its second load", "0x00", "ldmia r3, {r4, r5}", "0xffc", "1", 0x203,
         0x1000},
        {"bus error on the first-level descriptor", "0x0d", "ldr r4, [r3]", "0x800000", "0",
         0x0C},
        {"bus error on an unbuffered store", "0x0d", "str r4, [r3]", "0x600004", "0", 0x08},
        {"bus error on an uncached read", "0x0d", "ldr r4, [r3]", "0x600004", "0", 0x08},
        {"bus error on the waited-for fill word", "0x0d", "ldr r4, [r3]", "0x700008", "0",
         0x04},
    };
    for (const bool fast : {false, true})
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
        const std::string src =
            substitute(fault_program, {{"CONTROL", k.control}, {"MODE", ""},
                                       {"ACCESS", k.access}, {"ADDRESS", k.address},
                                       {"VALUE", "0"}, {"DSA", "0x1000"}, {"DSD", "0x78"},
                                       {"DSC", k.dsc}});
        std::vector<Low_half> s;
        Outcome out = run_program(
            src,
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
        {"write breakpoint, translation off", "0x00", "", "swp r4, r4, [r3]", "0x1000", "0", "2",
         NONE, 0x203, true},
        {"write breakpoint, byte swap", "0x00", "", "swpb r4, r4, [r3]", "0x1000", "0", "2", NONE,
         0x203, true},
        {"data breakpoint on the written word", "0x00", "", "swp r4, r4, [r3]", "0x1000",
         "0x4478", "6", NONE, 0x203, true},
        {"write breakpoint, translation on", "0x0d", "", "swp r4, r4, [r3]", "0x1000", "0", "2",
         NONE, 0x201, true},
        // A swap's read is checked as a write: a read-only page aborts it.
        {"user swap on an AP 2 page", "0x0d", "msr cpsr_c, #0x10", "swp r4, r4, [r3]", "0x500100",
         "0", "0", NONE, 0x1F, false},
        {"user byte swap on an AP 2 page", "0x0d", "msr cpsr_c, #0x10", "swpb r4, r4, [r3]",
         "0x500101", "0", "0", NONE, 0x1F, false},
        {"bus error on the write", "0x0d", "", "swp r4, r4, [r3]", "0x600004", "0", "0", ON_WRITE,
         0x08, true},
        {"bus error on the byte write", "0x0d", "", "swpb r4, r4, [r3]", "0x600005", "0", "0",
         ON_WRITE, 0x08, true},
        {"bus error on the read", "0x0d", "", "swp r4, r4, [r3]", "0x600004", "0", "0", ON_READ,
         0x08, true},
        {"first-level translation", "0x0d", "", "swp r4, r4, [r3]", "0x100010", "0", "0", NONE,
         0xD5, false},
        {"domain without access", "0x0d", "", "swpb r4, r4, [r3]", "0x300000", "0", "0", NONE,
         0x29, false},
    };
    for (const bool fast : {false, true})
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
        const std::string src =
            substitute(fault_program, {{"CONTROL", k.control}, {"MODE", k.mode},
                                       {"ACCESS", k.access}, {"ADDRESS", k.address},
                                       {"VALUE", k.value}, {"DSA", "0x1000"}, {"DSD", "0x78"},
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
        const std::string src = substitute(
            fault_program, {{"CONTROL", "0x0d"}, {"MODE", "mov r7, #0x77\n mov r8, #0x88\n mov r9, #0x99"},
                            {"ACCESS", k.access}, {"ADDRESS", address}, {"VALUE", "0x44"},
                            {"DSA", "0"}, {"DSD", "0"}, {"DSC", "0"}});
        Outcome out = run_program(src, [&](core_test::Core_rig& rig) {
            fault_tables(rig);
            for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4)
                rig.memory[a] = 0xA000 + a - 0xFFFF0;
        }, {}, {{0x10, 3}});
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
        const std::string src = substitute(
            fault_program,
            {{"CONTROL", "0x0d"}, {"MODE", "mov r7, #0x77\n mov r8, #0x88\n mov r9, #0x99"},
             {"ACCESS", "stmia r3!, {r4, r7, r8, r9}"}, {"ADDRESS", address},
             {"VALUE", "0x44"}, {"DSA", "0"}, {"DSD", "0"}, {"DSC", "0"}});
        Outcome out = run_program(src, [&](core_test::Core_rig& rig) {
            fault_tables(rig);
            for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4)
                rig.memory[a] = 0xA000 + a - 0xFFFF0;
        }, {}, {{0x10, 3}});
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[6], 0u) << "the instruction behind ran";
        EXPECT_EQ(out.r.r[1], 0x100000u) << "FAR";
        EXPECT_EQ(out.r.r[3], k.base) << "the base";
        for (uint32_t a = 0xFFFF0; a < 0x100000; a += 4) {
            const int i = static_cast<int>((a - k.base) / 4);
            const bool stored = a >= k.base && i < k.stored;
            EXPECT_EQ(out.memory[a], stored ? value[i] : 0xA000 + a - 0xFFFF0)
                << std::hex << a;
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
        {"byte swap, translation off", "0x00", "swpb r4, r4, [r3]", "0x1002", 0x5A,
         0x5A785A5A},
        {"swap in a cached, buffered section", "0x0d", "swp r4, r4, [r3]", "0x700008",
         0x5A5A5A5A, 0x4478},
    };
    for (const bool fast : {false, true})
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
        const std::string src =
            substitute(fault_program, {{"CONTROL", k.control}, {"MODE", ""},
                                       {"ACCESS", k.access}, {"ADDRESS", k.address},
                                       {"VALUE", "0x4478"}, {"DSA", "0x1000"}, {"DSD", "0x78"},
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

// ---- bus ownership around the data side's reads ----

// A table walk (the literal's section), a line fill, a second walk and an
// uncached read.
const char* const ownership_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x3000
	ldr r1, [r0, #8]              @ line fill
	ldr r2, =0x200100
	ldr r2, [r2]                  @ uncached: one word
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// The data box owns the bus (and so keeps the core on the bus clock) from
// the first cycle of a walk or miss; it asks the bus interface for the read
// only once it owns the bus, three cycles after it leaves idle. A fill
// gives ownership up in the cycle whose counter reads 6, before its last
// word, and an uncached read in the cycle after its grant, so the clock can
// switch back in time; the words still to come are taken all the same.
TEST(Dside, BusOwnershipAroundTheDataSideReads)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Sample {
        // to_bus: the ownership latch's input, which takes the core to the
        // bus clock.
        uint32_t rclk, own_clock, to_bus, access, latch, req, granted, cntr;
        uint32_t reading;  // the miss or a walk level's state latch
        uint32_t idle;
        int state, line, beat;
        uint32_t size;  // the request's size output: 1 for a line
        uint32_t phiA;  // the core clock's level as the sample ends
        uint32_t fetch_bus;  // the instruction side asks for the bus clock
    };
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus clock" : "core clock follows the bus clock");
        std::vector<Sample> s;
        Outcome out = run_program(
            ownership_program,
            [fast](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
                for (uint32_t i = 0; i < 8; ++i)
                    rig.memory[0x3000 + 4 * i] = 0xF111000 + i;
                rig.memory[0x200100] = 0x0C0C0C0C;
                // Fetches from the instruction cache leave the bus to the
                // data side.
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
            },
            [&s](core_test::Core_rig& rig) {
                const Core_signals& c = rig.c;
                const Core_dside& d = rig.m.dside;
                s.push_back({rig.rclk, rig.cce, d.bus_access_in, c.m_bus_access,
                             c.m_bus_access_latch, c.m_dld_req, c.m_biu_arb_granted,
                             c.dcache_cntr,
                             c.dmiss_state || c.dlevel1_fetch || c.dlevel2_fetch,
                             c.didle_state, d.state,
                             static_cast<int>(d.path.line_read),
                             static_cast<int>(d.beat), c.m_dld_size, c.phiA,
                             c.j_bus_access});
            });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.r.r[1], 0xF111002u);
        EXPECT_EQ(out.r.r[2], 0x0C0C0C0Cu);

        // The reads: runs of samples in a walk or miss state.
        struct Run {
            size_t from, to;
            int state, line;
        };
        std::vector<Run> runs;
        for (size_t i = 0; i < s.size(); ++i) {
            const bool reading = s[i].state == Core_dside::WALK || s[i].state == Core_dside::MISS;
            if (!reading)
                continue;
            if (runs.empty() || runs.back().to != i || runs.back().state != s[i].state)
                runs.push_back({i, i, s[i].state, s[i].line});
            runs.back().to = i + 1;
        }
        int walks = 0, fills = 0, uncached = 0;
        for (const Run& r : runs) {
            if (r.state == Core_dside::WALK)
                ++walks;
            else if (r.line)
                ++fills;
            else
                ++uncached;
            // The request stands only while the box owns the bus.
            size_t req_at = 0;
            for (size_t i = r.from; i < r.to; ++i) {
                EXPECT_FALSE(s[i].req && !s[i].latch) << "request without ownership at " << i;
                if (s[i].req && !req_at)
                    req_at = i;
            }
            ASSERT_NE(req_at, 0u) << "no request in the run at " << r.from;
            // The size output follows the read within its first cycle, long
            // before the request: a line for a fill, one word otherwise.
            for (size_t i = req_at; i < r.to; ++i)
                EXPECT_EQ(s[i].size, r.state == Core_dside::MISS && r.line ? 1u : 0u)
                    << "size at " << i;
            // The state latch follows the engine's decision at the next
            // rising edge; ownership is asked for in the low half of the
            // state's first cycle, and not before. With the core on the bus
            // clock a sample is half a core cycle, the first of the state
            // ending before the low half (a fast core may be on the bus
            // clock still, from the read before).
            size_t latched_at = r.from;
            while (latched_at < s.size() && !s[latched_at].reading)
                ++latched_at;
            ASSERT_LT(latched_at, s.size()) << "no state latch for the run at " << r.from;
            const size_t half = s[latched_at].phiA ? 1 : 0;
            EXPECT_TRUE(half || fast) << "a whole core cycle a sample only on a fast core";
            const size_t first_low = latched_at + half;
            EXPECT_EQ(s[first_low].to_bus, 1u) << "owned from the state's first cycle";
            const Sample& before = s[first_low - (half ? 2 : 1)];
            if (before.idle) {
                EXPECT_EQ(before.to_bus, 0u) << "not while idle, before the state";
            }
            if (!fast) {
                // The request rises three core cycles (six samples) after
                // the box leaves idle: the state's edge, its pipe, the
                // request latch.
                EXPECT_EQ(req_at - r.from, 6u);
            }
            if (r.state != Core_dside::MISS)
                continue;
            // Where ownership is given up.
            size_t given_up = 0;
            // (An uncached read's word may come in the very cycle it is
            // given up.)
            for (size_t i = first_low; i <= r.to && i < s.size() && !given_up; ++i)
                if (!s[i].to_bus)
                    given_up = i;
            ASSERT_NE(given_up, 0u) << "ownership kept to the end of the read at " << r.from;
            if (r.line) {
                EXPECT_LT(given_up, r.to) << "before its last word";
                EXPECT_EQ(s[given_up].cntr, 6u);
                EXPECT_GE(s[given_up].beat, 6);
                if (fast) {
                    // The last word comes with the core on its own clock,
                    // unless the instruction side, fetching for what
                    // issued behind the load, keeps it on the bus clock.
                    EXPECT_TRUE(s[r.to - 1].own_clock || s[r.to - 1].fetch_bus);
                }
            } else {
                EXPECT_TRUE(s[given_up - 1].granted || s[given_up].granted);
                EXPECT_FALSE(s[given_up - 1].granted && s[given_up - 2].granted)
                    << "in the first low half after the grant";
            }
        }
        EXPECT_GE(walks, 2);
        EXPECT_GE(fills, 2) << "the literals' line and the line of 0x3000";
        EXPECT_EQ(uncached, 1);
    }
}

// ---- the control's latches ----

// A walk and a line fill, a sign-extending hit, a copy back of a clean
// line, a fill of the literals' line (the first literal is a move), and a
// walk with an uncached read.
const char* const control_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x3000
	ldr r1, [r0, #8]
	ldrsb r2, [r0, #9]
	mcr p15, 0, r0, c7, c10, 1
	ldr r3, =0x200100
	ldr r3, [r3]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// The control latches only at rising edges: the request latches with the
// idle state's clock, the address with its own, each state latch from its
// set_ value of the low half before. So the box goes idle → first-level
// fetch → look-up → miss for a walk, stays one cycle in the sign-extension
// slip and in the copy-back bubble, and is idle whenever it is in no other
// state; reset holds it idle with no request. The state trace names each
// state as it is about to be entered.
TEST(Dside, ControlLatchesTakeTheirInputsAtTheRisingEdge)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    struct Sample {
        uint32_t phi, reset, states, sets, idle_clock, addr_clock;
        uint32_t ls_req, read, hold, new_addr;
        uint32_t traced;  // the half's trace opens with the states entered, and only them
    };
    // The state signals in the order of the state trace.
    const uint32_t Core_signals::*const outs[10] = {
        &Core_signals::dmiss_state,   &Core_signals::didle_state,
        &Core_signals::dfull_state,   &Core_signals::d_wb_stall,
        &Core_signals::dlookup_state, &Core_signals::dlevel1_fetch,
        &Core_signals::dlevel2_fetch, &Core_signals::sign_ext_slip,
        &Core_signals::castout_hit_bubble, &Core_signals::sb_stall_state};
    const uint32_t Core_signals::*const sets[10] = {
        &Core_signals::set_dmiss_state,   &Core_signals::set_didle_state,
        &Core_signals::set_dfull_state,   &Core_signals::set_d_wb_stall,
        &Core_signals::set_dlookup_state, &Core_signals::set_dlevel1_fetch,
        &Core_signals::set_dlevel2_fetch, &Core_signals::set_sign_ext_slip,
        &Core_signals::set_castout_hit_bubble, &Core_signals::set_sb_stall_state};
    enum { MISS = 1, IDLE = 2, LOOKUP = 16, LEVEL1 = 32, SLIP = 128, BUBBLE = 256 };
    static const char* const trace_names[10] = {
        "dmiss_state",   "didle_state",   "dfull_state",   "d_wb_stall",
        "dlookup_state", "dlevel1_fetch", "dlevel2_fetch", "sign_ext_slip",
        "castout_hit_bubble", "sb_stall"};
    std::vector<Sample> s;
    Outcome out = run_program(
        control_program,
        [](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
            for (uint32_t i = 0; i < 8; ++i)
                rig.memory[0x3000 + 4 * i] = 0x80F18000 + i;
            rig.memory[0x200100] = 0x0C0C0C0C;
            setup_translation(rig, 0x0D, true);
            rig.c.x_trace = 1;
        },
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            Sample x{c.phiA, c.c_reset_mbox, 0, 0, c.phiA_didle_state, c.phiA_lat_addr,
                     c.d_ls_req_r, c.dread_r, c.d_hold, c.e_new_ls_addr, 0};
            std::string group;
            int last = -1;
            for (int i = 0; i < 10; ++i) {
                x.states |= (c.*outs[i]) << i;
                x.sets |= (c.*sets[i]) << i;
                if ((c.*outs[i]) && c.phiA) {
                    group += std::string("setting ") + trace_names[i] + "\n";
                    last = i;
                }
            }
            // Each evaluation prints its lines in the trace's order, so the
            // next evaluation's first line names no later state.
            std::string lines;
            for (size_t at = 0; (at = printed.find("setting ", at)) != std::string::npos;) {
                const size_t end = printed.find('\n', at);
                if (at == 0 || printed[at - 1] == '\n')
                    lines += printed.substr(at, end + 1 - at);
                at = end;
            }
            if (c.phiA && lines.compare(0, group.size(), group) == 0) {
                const std::string rest = lines.substr(group.size());
                x.traced = rest.empty();
                for (int i = 0; i <= last && !x.traced; ++i)
                    x.traced = rest.compare(0, 8 + std::strlen(trace_names[i]) + 1,
                                            std::string("setting ") + trace_names[i] + "\n") == 0;
            }
            printed.clear();
            s.push_back(x);
        });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.r.r[1], 0x80F18002u);
    EXPECT_EQ(out.r.r[2], 0xFFFFFF80u);
    EXPECT_EQ(out.r.r[3], 0x0C0C0C0Cu);

    std::vector<uint32_t> path;  // the states of each core cycle, repeats merged
    std::vector<int> length;
    for (size_t i = 1; i < s.size(); ++i) {
        const Sample& a = s[i - 1];
        const Sample& b = s[i];
        if (b.reset) {
            EXPECT_EQ(b.states, uint32_t{IDLE}) << "reset holds the box idle, at " << i;
            EXPECT_EQ(b.ls_req, 0u) << "no request captured in reset, at " << i;
            continue;
        }
        const bool rising = !a.phi && b.phi;
        if (!rising) {
            EXPECT_EQ(b.states, a.states) << "a state changed off the rising edge at " << i;
            EXPECT_EQ(b.hold, a.hold) << "the address changed off the rising edge at " << i;
            EXPECT_EQ(b.ls_req, a.ls_req) << "the request changed off the rising edge at " << i;
            continue;
        }
        if (a.reset)
            continue;
        EXPECT_EQ(b.states, a.sets) << "the states are the set_ values of the low half, at " << i;
        // The rising edge's evaluation traces what the low half set; the
        // high half may show more (busy keeps its value of the low half
        // there, so a new request's idle cycle still reads idle next).
        EXPECT_EQ(b.traced, 1u) << "the rising edge's trace names the states entered, at " << i;
        if (!b.idle_clock) {
            EXPECT_EQ(b.ls_req, a.ls_req) << "request captured outside idle at " << i;
            EXPECT_EQ(b.read, a.read) << i;
        }
        // The address the execute box presented in the low half before.
        if (b.addr_clock)
            EXPECT_EQ(b.hold, a.new_addr) << "the address presented, at " << i;
        else
            EXPECT_EQ(b.hold, a.hold) << "address taken without its clock at " << i;
        const uint32_t st = b.states;
        EXPECT_TRUE(((st & IDLE) != 0) == ((st & ~uint32_t{IDLE}) == 0))
            << "idle exactly when in no other state, at " << i << ": " << st;
        if (path.empty() || path.back() != st) {
            path.push_back(st);
            length.push_back(0);
        }
        ++length.back();
    }
    const std::vector<uint32_t> want = {IDLE, LEVEL1, LOOKUP, MISS, IDLE,   SLIP, IDLE, BUBBLE,
                                        IDLE, MISS,   IDLE,   LEVEL1, LOOKUP, MISS, IDLE};
    // The set-up's code is fetched before translation is on: the path
    // from the first walk on.
    const auto first = std::find(path.begin(), path.end(), uint32_t{LEVEL1});
    ASSERT_NE(first, path.end());
    const size_t from = static_cast<size_t>(first - path.begin()) - 1;
    const std::vector<uint32_t> got(path.begin() + static_cast<long>(from), path.end());
    EXPECT_EQ(got, want);
    for (size_t k = from; k < path.size(); ++k) {
        if (path[k] == SLIP || path[k] == BUBBLE || path[k] == LOOKUP) {
            EXPECT_EQ(length[k], 1) << "state " << path[k] << " lasts one core cycle";
        }
    }
}

// The busy handshakes follow their equations: formed from the box's
// signals in the low half, held through the high half (a request taken at
// the rising edge reads busy only from the falling edge on), over a walk,
// misses, stores into the buffer, an unbuffered store, the sign-extension
// slip and the copy-back bubble.
TEST(Dside, BusyHandshakesFollowTheirEquationsInTheLowHalf)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* program;
        void (*prepare)(core_test::Core_rig&);
    } const cases[] = {
        {"walk, miss, slip and bubble", control_program,
         [](core_test::Core_rig& rig) {
             const uint32_t cb[16] = {3};
             map_first_megabyte(rig, Map::SECTION, cb);
             rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
             setup_translation(rig, 0x0D, true);
         }},
        {"buffered, merged and unbuffered stores", write_buffer_program,
         [](core_test::Core_rig& rig) {
             const uint32_t cb[16] = {3};
             map_first_megabyte(rig, Map::SECTION, cb);
             rig.memory[0x4008] = 0x200000 | 0xC00 | 0x4 | 2;
             rig.memory[0x400C] = 0x300000 | 0xC00 | 2;
             setup_translation(rig, 0x0D);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int lows = 0, busy_lows = 0, wrong = 0, moved_high = 0;
        uint32_t last[3] = {};
        Outcome out = run_program(k.program, k.prepare, [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            const uint32_t now[3] = {c.m_busy, c.m_busy_dc, c.m_busy_dcb};
            if (c.phiA) {
                moved_high += now[0] != last[0] || now[1] != last[1] || now[2] != last[2];
            } else {
                const Mbox_handshakes h = mbox_control_handshakes(c);
                ++lows;
                busy_lows += h.busy;
                wrong += now[0] != h.busy || now[1] != h.busy_dc || now[2] != h.busy_dcb;
            }
            std::copy(now, now + 3, last);
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_GT(busy_lows, 0) << "the program keeps the box busy somewhere";
        EXPECT_LT(busy_lows, lows);
        EXPECT_EQ(wrong, 0) << "low halves whose busy terms are not the equations'";
        EXPECT_EQ(moved_high, 0) << "busy terms that changed in a high half";
    }
}

const char* const big_endian_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r3, =0x1000
	mov r0, #0x80
	mcr p15, 0, r0, c1, c0, 0     @ big-endian
	ldrb r1, [r3, #2]
	ldrh r2, [r3, #2]
	ldrsb r4, [r3, #3]
	ldrsh r5, [r3]
	ldrsb r6, [r3, #1]
	ldr r7, [r3]
	mov r0, #0
	mcr p15, 0, r0, c1, c0, 0
	ldrb r8, [r3, #2]
	ldrsh r9, [r3, #2]
	ldr r10, [r3, #1]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, ByteLanesSignExtensionAndBigEndian)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Outcome out = run_program(big_endian_program,
                              [](core_test::Core_rig& rig) { rig.memory[0x1000] = 0x44A32281; });
    ASSERT_TRUE(out.ok) << out.error;
    const auto& r = out.r.r;
    // Big-endian: the byte at address a is lane a XOR 3.
    EXPECT_EQ(r[1], 0x22u);
    EXPECT_EQ(r[2], 0x2281u);
    EXPECT_EQ(r[4], 0xFFFFFF81u);
    EXPECT_EQ(r[5], 0x44A3u);
    EXPECT_EQ(r[6], 0xFFFFFFA3u);
    EXPECT_EQ(r[7], 0x44A32281u) << "words are not swapped";
    // Little-endian again.
    EXPECT_EQ(r[8], 0xA3u);
    EXPECT_EQ(r[9], 0x44A3u);
    EXPECT_EQ(r[10], 0x8144A322u) << "a word from an odd address is rotated";
}

// ---- test LFSR and clock controls ----

// The block runs twice, the second time from the instruction cache. LOAD
// turns on the loading of even or odd words; the LFSR is cleared before
// it and read into abort mode's r14 at last.
const char* const lfsr_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word enable
	.word last
body:
	mov r0, #0x1000
	mcr p15, 0, r0, c1, c0, 0     @ instruction cache on
	mov r7, #2
	b again
	.balign 32
again:
	mcr p15, 0, r0, c15, c4, 1    @ clear the LFSR and its loading
enable:
	LOAD
	add r1, r1, #1
	add r2, r2, #2
	add r3, r3, #3
	eor r4, r4, r1, lsl #3
	sub r2, r2, r3
last:
	mcr p15, 0, r0, c15, c8, 1    @ LFSR to abort r14
	mov r8, r8
	mov r8, r8
	mov r8, r8
	subs r7, r7, #1
	bne again
	msr cpsr_c, #0xd7
	mov r5, r14
	msr cpsr_c, #0xd3
	mcr p15, 0, r0, c15, c1, 2    @ clock switching on
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// The strobes follow the MCR in write-back: loading starts in the cycle
// after the enabling MCR's write-back cycle, so with the stream unstalled
// the first word folded is the fourth behind the MCR; the LFSR takes a
// word at the edge after decode accepted it, and the transfer to r14, in
// the cycle after its MCR's write-back cycle, sees the words up to the
// second behind that MCR.
TEST(Dside, TestLfsrFoldsTheWordsDecodeAcceptsWhileLoadingIsOn)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* load;
        uint32_t parity;  // bit 2 of the addresses folded
    } cases[] = {
        {"even words", "mcr p15, 0, r0, c15, c2, 1", 0},
        {"odd words", "mcr p15, 0, r0, c15, c1, 1", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string src = substitute(lfsr_program, {{"LOAD", k.load}});
        Scratch dir;
        const Built b = build(Program{src, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        const uint32_t enable = b.image[3], last = b.image[4];
        // The enabling MCR's write-back cycles and the cycles loading is
        // first on, in the second pass.
        std::vector<uint64_t> in_bw, loading_on;
        Outcome out = run_program(src, [&](core_test::Core_rig& rig) {
            uint32_t was_high = 0, was_in = 0, was_on = 0;
            uint64_t cycle = 0;
            rig.after_half = [&, was_high, was_in, was_on, cycle](core_test::Core_rig& g) mutable {
                const Core_signals& c = g.c;
                const uint32_t new_low = !c.phiA && was_high;
                was_high = c.phiA;
                if (!new_low)
                    return;
                ++cycle;
                const uint32_t in = c.i_buf_ld_do_mcr[2].q && c.i_buf_ld_crn[2].q == 15 &&
                                    (c.i_buf_ld_cop_opc[2].q == 0x11 ||
                                     c.i_buf_ld_cop_opc[2].q == 0x12);
                if (in && !was_in)
                    in_bw.push_back(cycle);
                was_in = in;
                const uint32_t on = k.parity ? c.i_lfsr_ctl_odd : c.i_lfsr_ctl_even;
                if (on && !was_on)
                    loading_on.push_back(cycle);
                was_on = on;
            };
        });
        ASSERT_TRUE(out.ok) << out.error;
        ASSERT_EQ(in_bw.size(), 2u);
        ASSERT_EQ(loading_on.size(), 2u);
        EXPECT_EQ(loading_on[1], in_bw[1] + 1) << "loading on the cycle after write-back";
        // The words at the chosen addresses from the fourth behind the
        // enabling MCR to the second behind the transfer: shifted left,
        // the word rotated left by 2 and the complement of taps 31, 16, 9
        // and 6 folded in.
        uint32_t l = 0;
        for (uint32_t a = enable + 16; a <= last + 8; a += 4) {
            if (((a >> 2) & 1) != k.parity)
                continue;
            const uint32_t w = b.image[(a - load_address) / 4];
            const uint32_t taps = ((l >> 31) ^ (l >> 16) ^ (l >> 9) ^ (l >> 6)) & 1;
            l = (l << 1) ^ ((w << 2) | (w >> 30)) ^ (taps ^ 1);
        }
        EXPECT_NE(l, 0u);
        EXPECT_EQ(out.r.r[5], l);
        EXPECT_EQ(out.c->i_clk_swt_ena, 1u);
        EXPECT_EQ(out.c->i_lfsr_ctl_even, 1u - k.parity);
        EXPECT_EQ(out.c->i_lfsr_ctl_odd, k.parity);
    }
}

// The LFSR's step, its clear and its load enable, by their equations.
TEST(Dside, TestLfsrStepAndClear)
{
    Core_model m;
    Core_signals& c = m.c;
    // From 0 with a folded word of 0, one step gives 1.
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_new_lfsr, 1u);
    EXPECT_EQ(c.i_hold_ld_lfsr, 1u) << "no word accepted, no clear";
    c.i_lfsr.q = 0x80010240u;  // taps 31, 16, 9, 6: an even count
    c.i_disp_ext.q = 0x0000000Cu;
    c.i_ld_lfsr.q = 1;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_new_lfsr, (0x80010240u << 1) ^ 0xCu ^ 1u);
    EXPECT_EQ(c.i_lfsr_mux, c.i_new_lfsr);
    EXPECT_EQ(c.i_hold_ld_lfsr, 0u);
    c.i_piped_mcr_clr_lfsr.q = 1;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_lfsr_mux, 0u) << "a pending clear";
    c.i_ld_lfsr.q = 0;
    cp15_ibox_network(c);
    EXPECT_EQ(c.i_hold_ld_lfsr, 0u);
}

// The operations' strobes from the execute stage's CRn, opcode 2 and CRm:
// each names only its own operation.
TEST(Dside, CoprocessorOperationStrobesFromTheExecuteStage)
{
    struct Strobe {
        const char* name;
        uint32_t Core_signals::*field;
    };
    const Strobe all[] = {
        {"ic_flush_all", &Core_signals::i_ic_flush_all},
        {"dc_flush_all", &Core_signals::i_dc_flush_all},
        {"dc_flush_ent", &Core_signals::i_dc_flush_ent},
        {"dc_copyback_ent", &Core_signals::i_dc_copyback_ent},
        {"dc_copyback_ent_flush", &Core_signals::i_dc_copyback_ent_flush},
        {"dc_drain_wb", &Core_signals::i_dc_drain_wb},
        {"itb_flush_all", &Core_signals::i_itb_flush_all},
        {"dtb_flush_all", &Core_signals::i_dtb_flush_all},
        {"dtb_flush_ent", &Core_signals::i_dtb_flush_ent},
        {"sb_inv_all", &Core_signals::i_sb_inv_all},
        {"sb_inv_ent", &Core_signals::i_sb_inv_ent},
        {"sb_load", &Core_signals::i_sb_load},
        {"wr_pid", &Core_signals::i_wr_pid},
        {"db_dsa", &Core_signals::i_db_dsa},
        {"db_dsd", &Core_signals::i_db_dsd},
        {"db_dsdm", &Core_signals::i_db_dsdm},
        {"db_dsc", &Core_signals::i_db_dsc},
        {"db_isac", &Core_signals::i_db_isac},
    };
    const struct {
        uint32_t crn, opc2, crm;
        std::vector<std::string> raised;
        uint32_t dl, bn;
    } cases[] = {
        {7, 0, 7, {"ic_flush_all", "dc_flush_all"}, 1, 3},
        {7, 0, 5, {"ic_flush_all"}, 1, 1},
        {7, 0, 6, {"dc_flush_all"}, 1, 2},
        {7, 1, 6, {"dc_flush_ent"}, 1, 2},
        {7, 1, 10, {"dc_copyback_ent"}, 2, 2},
        {7, 1, 14, {"dc_copyback_ent_flush"}, 3, 2},
        {7, 4, 10, {"dc_drain_wb"}, 2, 2},
        {8, 0, 7, {"itb_flush_all", "dtb_flush_all"}, 1, 3},
        {8, 0, 5, {"itb_flush_all"}, 1, 1},
        {8, 1, 6, {"dtb_flush_ent"}, 1, 2},
        {9, 0, 0, {"sb_inv_all"}, 0, 0},
        {9, 1, 2, {"sb_inv_ent"}, 0, 2},
        {9, 2, 13, {"sb_load"}, 3, 1},
        {9, 5, 2, {}, 0, 2},
        {13, 0, 0, {"wr_pid"}, 0, 0},
        {13, 1, 0, {}, 0, 0},
        {14, 0, 0, {"db_dsa"}, 0, 0},
        {14, 3, 1, {"db_dsd"}, 0, 1},
        {14, 0, 2, {"db_dsdm"}, 0, 2},
        {14, 0, 3, {"db_dsc"}, 0, 3},
        {14, 0, 8, {"db_isac"}, 2, 0},
        {3, 0, 0, {}, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("CRn " + std::to_string(k.crn) + ", opcode 2 " + std::to_string(k.opc2) +
                     ", CRm " + std::to_string(k.crm));
        Core_model m;
        m.c.i_buf_ld_crn[0].q = k.crn;
        m.c.i_buf_ld_cop_opc[0].q = k.opc2 << 4 | k.crm;
        cp15_ibox_strobes(m.c);
        for (const Strobe& s : all) {
            const bool want =
                std::find(k.raised.begin(), k.raised.end(), s.name) != k.raised.end();
            EXPECT_EQ(m.c.*s.field, want ? 1u : 0u) << s.name;
        }
        EXPECT_EQ(m.c.i_sb_dl, k.dl);
        EXPECT_EQ(m.c.i_sb_bn, k.bn);
    }
}

// ---- the monitor's address traces ----

TEST(Dside, TracedAddressesAreReported)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    static std::string printed;
    printed.clear();
    Schedule schedule;
    schedule.callbacks.output_message = [](const char* text) { printed += text; };
    static uint32_t table[2] = {0x2000, 0x1000};
    static int count = 2;
    Outcome out = run_program(cache_program, [](core_test::Core_rig& rig) {
        cache_setup(rig);
        rig.m.address_traces = table;
        rig.m.address_trace_count = &count;
    });
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_NE(printed.find("MBOX read of addr 0x00002000 in cycle"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("MBOX write of addr 0x00002008"), std::string::npos)
        << "another word of the line";
    EXPECT_EQ(printed.find("0x00001000"), std::string::npos);
}

// ---- the monitor's view of the storage ----

TEST(Dside, MonitorStorageIsTheBoxes)
{
    Core_model m;
    Core_dside& d = m.dside;
    d.dcache_tags[3][5] = 0x12345607;
    d.dcache_pa[3][5] = 0xABCDEF;  // physical bits 31:8
    d.dcache_data[3][5][7] = 0xCAFE;
    m.c.dcache_fill_ptr[3] = 6;
    d.wb[2] = {5, 0x1000, {1, 0, 0, 3}, {0xAA, 0, 0, 0xBB}};
    d.merge_data[1] = 0x77;
    d.merge_code[1] = 2;
    d.sb_data[2][7] = 0x99;
    d.dtb[4][0] = 0x00100001;
    m.icache.tag[1 * 32 + 2] = 0x801;
    m.icache.itb[3 * 6 + 1] = 0x4000;
    auto b = std::make_unique<Monitor_box_storage>();
    monitor_fill_box_storage(m, *b);
    EXPECT_EQ(b->dcache_tags[3][5], 0x12345607u);
    EXPECT_EQ(b->dcache_data[3][5][7], 0xCAFEu);
    EXPECT_EQ(b->dcache_fill_ptr[3], 6u);
    // Three bits per strip, strip 0 the most significant of bits 31:8.
    uint32_t pa = 0;
    for (int k = 0; k < 8; ++k)
        pa = pa << 3 | b->dcache_pa_strips[3][5][k];
    EXPECT_EQ(pa, 0xABCDEFu);
    EXPECT_EQ(b->wb[2].flags, 5u);
    EXPECT_EQ(b->wb[2].address, 0x1000u);
    EXPECT_EQ(b->wb[2].code[3], 3u);
    EXPECT_EQ(b->wb[2].data[3], 0xBBu);
    EXPECT_EQ(b->wb_merge_data[1], 0x77u);
    EXPECT_EQ(b->wb_merge_code[1], 2u);
    EXPECT_EQ(b->sb_data[2][7], 0x99u);
    EXPECT_EQ(b->dtb_entries[4][0], 0x00100001u);
    EXPECT_EQ(b->icache_tag[1][2], 0x801u);
    EXPECT_EQ(b->itb_entries[6][1], 0x4000u);
}

// Byte and halfword stores that hit a cached line write the lanes and the
// word the cache's own address latches took with the store, and mark the
// half they fall in dirty; in big-endian mode a byte goes to lane
// (address XOR 3), a halfword to lane (address XOR 2). At both clocks.
const char* const cached_lanes_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	ldr r0, =0x2000
	ldr r5, =0x11223344
	ldr r1, [r0]                  @ the line filled
	strb r5, [r0, #1]
	strh r5, [r0, #6]
	strb r5, [r0, #19]
	ldr r2, [r0]
	ldr r3, [r0, #4]
	ldr r4, [r0, #16]
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, CachedByteAndHalfwordStoresTakeTheCacheLatchesLanes)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        uint32_t control, word0, word1, word4;
    } cases[] = {
        {"little-endian", 0x0D, 0x00004400, 0x3344A001, 0x4400A004},
        {"big-endian", 0x8D, 0x0044A000, 0x00003344, 0x0000A044},
    };
    for (const auto& k : cases) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(::testing::Message() << k.what << (fast ? ", core clock twice the bus"
                                                                 : ", core on the bus clock"));
            Outcome out = run_program(cached_lanes_program, [&](core_test::Core_rig& rig) {
                cache_setup(rig);
                setup_translation(rig, k.control);
                rig.fast_core = fast;
            });
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(out.r.r[2], k.word0);
            EXPECT_EQ(out.r.r[3], k.word1);
            EXPECT_EQ(out.r.r[4], k.word4);
            // Still in the line, never written to memory, both halves dirty.
            EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2020),
                      "2000n 2004 2008 200c 2010 2014 2018 201c");
            int lines = 0;
            for (int line = 0; line < 32; ++line) {
                const uint32_t tag = out.d->dcache_tags[0][line];
                if ((tag & ~7u) != 0x2000 || !(tag & 1))
                    continue;
                ++lines;
                EXPECT_EQ(tag & 6, 6u);
                EXPECT_EQ(out.d->dcache_data[0][line][0], k.word0);
                EXPECT_EQ(out.d->dcache_data[0][line][1], k.word1);
                EXPECT_EQ(out.d->dcache_data[0][line][4], k.word4);
            }
            EXPECT_EQ(lines, 1);
        }
    }
}

// A castout carries its line's bank in address bits 7:5 from the bank of
// the address the box holds: a copy back of a whole line and a miss's
// dirty victim (its first half only), in bank 5, at both clocks.
const char* const bank_castout_program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r3, #0x55
	ldr r0, =0x20A0
	ldr r1, [r0]
	str r3, [r0]
	str r3, [r0, #20]             @ both halves dirty
	mcr p15, 0, r0, c7, c10, 1    @ copy back
	mcr p15, 0, r0, c7, c10, 4
	ldr r0, =0x1020A0
	ldr r6, [r0]                  @ a mini line
	str r3, [r0, #4]              @ its first half dirty
	ldr r0, =0x1021A0
	ldr r7, [r0]                  @ the other mini line
	ldr r0, =0x1022A0
	ldr r8, [r0]                  @ replaces the first: its half cast out
	mcr p15, 0, r0, c7, c10, 4
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(Dside, CastoutsCarryTheBankOfTheHeldAddress)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "core clock twice the bus" : "core on the bus clock");
        Outcome out = run_program(bank_castout_program, [&](core_test::Core_rig& rig) {
            cache_setup(rig);
            rig.fast_core = fast;
        });
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(beats_in(out.beats, 0x2000, 0x2100),
                  "20a0n 20a4 20a8 20ac 20b0 20b4 20b8 20bc "
                  "20a0nw 20a4w 20a8w 20acw 20b0w 20b4w 20b8w 20bcw");
        EXPECT_EQ(beats_in(out.beats, 0x102000, 0x102100),
                  "1020a0n 1020a4 1020a8 1020ac 1020b0 1020b4 1020b8 1020bc "
                  "1020a0nw 1020a4w 1020a8w 1020acw");
        for (const Beat& b : out.beats)
            if (b.write && (b.address == 0x20A0 || b.address == 0x20B4 || b.address == 0x1020A4)) {
                EXPECT_EQ(b.data, 0x55u) << std::hex << b.address;
            }
        EXPECT_EQ(out.c->w_dbank, 5u);
    }
}

}  // namespace
