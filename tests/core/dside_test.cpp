// The core's data side run from reset on small programs: translation
// faults and the fault status and address registers, domains and
// permissions, coprocessor-15 registers, the data cache and the write
// buffer as the bus sees them, and the SB read buffer. The expected
// values are the ARM v4/v5 architecture's (the fault status table) and
// the bus beats the caches must make; user-mode qemu cannot run these.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dside.h"
#include "tests/core/arm_model.h"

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
    res.ok = run_model(
        b, &res.r, &res.error, v,
        [&](const core_test::Core_rig& rig) {
            *res.c = rig.c;
            *res.d = rig.m.dside;
            res.beats = rig.beats;
        },
        each_cycle, prepare);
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

}  // namespace
