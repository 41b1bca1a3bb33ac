// The instruction right behind a load stands in the execute stage when the
// load's own checks abort it, a cycle after the data box captured it; the
// abort kills that instruction, which must leave nothing behind. And an
// instruction behind a load that completes writes its results after the
// load's, whatever their order of issue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

// r3 the load's address: 0x1001 aborts (alignment checks on), 0x1000 does
// not. The data abort handler keeps the abort link (r9) and the saved
// status (r10), the path without the abort the status (r10); both then
// read the supervisor's r14 (r12) and saved status (r11). An SWI that
// runs reaches the handler through the vectors left empty.
const char* const behind_program = R"(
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
	mov r7, #7
	mov r8, #8
	mov lr, #0x55
	mov r0, #0x10
	msr spsr_fsxc, r0
	ldr r3, =ADDRESS
	mov r0, #0x1000
	orr r0, r0, #0x02
	mcr p15, 0, r0, c1, c0, 0
	adr r5, data
	msr cpsr_f, #0
	mov r9, #0
	mov r10, #0
	b at_access
	.balign 32
at_access:
	ldr r4, [r3]
	BEHIND
	mov r6, #1
	mrs r10, cpsr
	b probe
handler:
	mov r9, lr
	mrs r10, spsr
probe:
	msr cpsr_c, #0xd3
	mov r12, lr
	mrs r11, spsr
epilogue:
	b epilogue
	.ltorg
data:
	.word 0x1234
)";

struct Outcome {
    Result r;
    uint32_t at_access = 0;
    std::string error;
};

Outcome run_behind(const char* behind, const char* address)
{
    Outcome out;
    std::string src = behind_program;
    src.replace(src.find("BEHIND"), 6, behind);
    src.replace(src.find("ADDRESS"), 7, address);
    Scratch dir;
    const Built b = build(Program{src, 0}, dir.path);
    if (!b.error.empty()) {
        out.error = b.error;
        return out;
    }
    out.at_access = b.image[4];
    // The data abort vector branches to the handler.
    if (!run_model(b, &out.r, &out.error, {{0x10, b.image[3]}}) && out.error.empty())
        out.error = "the model run failed";
    return out;
}

TEST(IboxRetire, AnAbortKillsTheInstructionInExecute)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    // What each instruction changes when it runs: the register and the
    // value it would hold, read at the epilogue.
    struct Case {
        const char* what;
        const char* behind;
        int reg;        // 7, or 10 (status saved by the abort), 11, 12
        uint32_t mask;  // the bits compared
        uint32_t kept;  // the value without the instruction
        uint32_t done;  // the value with it
    } const cases[] = {
        {"a register", "add r7, r7, #1", 7, ~0u, 7, 8},
        {"the flags", "movs r7, #0", 10, 0xF0000000u, 0, 0x40000000u},
        {"the mode", "msr cpsr_c, #0xd2", 10, 0x1F, 0x13, 0x12},
        {"a BL's link", "bl 1f\n1:", 12, ~0u, 0x55, 0},
        {"an SWI's link and saved status", "swi #0", 11, ~0u, 0x10, 0xD3},
        {"a multiply", "mul r7, r8, r8", 7, ~0u, 7, 64},
        {"a multiply's flags", "muls r7, r8, r6", 10, 0xF0000000u, 0, 0x40000000u},
        {"a load's register", "ldr r7, [r5]", 7, ~0u, 7, 0x1234},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Not aborted, the instruction runs: it does change what is read.
        const Outcome ran = run_behind(k.behind, "0x1000");
        ASSERT_TRUE(ran.error.empty()) << ran.error;
        const Outcome aborted = run_behind(k.behind, "0x1001");
        ASSERT_TRUE(aborted.error.empty()) << aborted.error;
        const uint32_t n = static_cast<uint32_t>(k.reg);
        EXPECT_EQ(aborted.r.r[6], 0u) << "the load aborted";
        EXPECT_EQ(aborted.r.r[9], aborted.at_access + 8) << "abort link: the load plus 8";
        EXPECT_EQ(aborted.r.r[n] & k.mask, k.kept & k.mask) << "the killed instruction's result";
        if (k.done != 0xD3u) {
            EXPECT_EQ(ran.r.r[6], 1u) << "not aborted";
        }
        // A BL's link is its own address plus 4.
        const uint32_t done = n == 12 && !k.done ? ran.at_access + 8 : k.done;
        EXPECT_EQ(ran.r.r[n] & k.mask, done & k.mask) << "the instruction ran";
    }
}

// The load reads over the bus (the data cache is off) while the
// instruction behind it, which writes the same register, waits in execute:
// the load's word goes in first, the later instruction's value stays.
TEST(IboxRetire, AnInstructionBehindALoadWritesAfterIt)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* behind;
        uint32_t r4, r7;
    } cases[] = {
        {"the same register", "mov r4, #9", 9, 7},
        {"another register", "mov r7, #9", 0x1234, 9},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const Outcome out = run_behind(k.behind, "data");
        ASSERT_TRUE(out.error.empty()) << out.error;
        EXPECT_EQ(out.r.r[6], 1u) << "not aborted";
        EXPECT_EQ(out.r.r[4], k.r4);
        EXPECT_EQ(out.r.r[7], k.r7);
    }
}

}  // namespace
