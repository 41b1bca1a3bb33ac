// The issue side's done from the data box's equations: an access in the
// write-back stage leaves it at the rising edge after the first low half
// whose done is 1, never earlier nor later, and the register it loads is
// there for the instruction behind it, which issues at that edge; a fill
// whose awaited word is not its last goes on after the load has left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mbox/mbox_control.h"
#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

// r0 a cached and buffered line (0x2000), r1 a section neither cached nor
// buffered (0x200000), r5 a word to store; SETUP runs first, then ACCESS
// between instructions that do not go to the data box, and the result is
// used at once.
const char* const access_program = R"(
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
	ldr r1, =0x200000
	ldr r5, =0x55555555
	SETUP
	mov r8, r8
	mov r8, r8
	ACCESS
	mov r6, r4
	mov r8, r8
	b epilogue
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

struct Low_half {
    uint32_t in_bw;  // a memory access stands in write-back
    uint32_t done;   // the equations' done for it (by the look-up's hit)
    uint32_t held;   // the write-back stage holds
    uint32_t miss;   // the box is in its miss state
    uint32_t abort;
};

TEST(DsideDone, AnAccessLeavesWriteBackWhenTheEquationsSayDone)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        std::string what, setup, access;
        uint32_t r6;       // the loaded value, used at once
        int fill_goes_on;  // 1: the fill goes on after the access left
    };
    std::vector<Case> cases = {
        {"load hit", "ldr r7, [r0]", "ldr r4, [r0, #4]", 0xA001, 0},
        {"uncached load", "", "ldr r4, [r1]", 0xC000, 0},
        {"sign-extending hit: its slip", "ldr r7, [r0]", "ldrsb r4, [r0, #8]", 0xFFFFFF82u, 0},
        {"buffered store", "ldr r4, =0x77", "str r5, [r0, #0x100]", 0x77, 0},
        {"unbuffered store", "ldr r4, =0x77", "str r5, [r1, #4]", 0x77, 0},
        {"register read", "", "mrc p15, 0, r4, c3, c0, 0", 0x55555555u, 0},
        {"register write", "ldr r4, =0x77", "mcr p15, 0, r5, c3, c0, 0", 0x77, 0},
        {"read buffer hit", "mcr p15, 0, r1, c9, c9, 2\n ldr r7, [r1]", "ldr r4, [r1, #4]", 0xC001, 0},
    };
    // A miss waiting for each word of the line in turn.
    for (uint32_t k = 0; k < 8; ++k)
        cases.push_back({"miss, word " + std::to_string(k), "",
                         "ldr r4, [r0, #" + std::to_string(4 * k) + "]", k == 2 ? 0x82 : 0xA000 + k,
                         k < 7 ? 1 : 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string src = access_program;
        src.replace(src.find("SETUP"), 5, k.setup);
        src.replace(src.find("ACCESS"), 6, k.access);
        Scratch dir;
        const Built b = build(Program{src, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        std::vector<Low_half> s;
        Result r;
        std::string error;
        ASSERT_TRUE(run_model(b, &r, &error, {}, {}, {}, [&s](core_test::Core_rig& rig) {
            const uint32_t cb[16] = {3};
            map_first_megabyte(rig, Map::SECTION, cb);
            rig.memory[0x4008] = 0x200000 | 0xC00 | 2;
            for (uint32_t i = 0; i < 8; ++i) {
                rig.memory[0x2000 + 4 * i] = 0xA000 + i;
                rig.memory[0x200000 + 4 * i] = 0xC000 + i;
            }
            rig.memory[0x2008] = 0x82;
            setup_translation(rig, 0x0D);
            uint32_t was_high = 0;
            rig.after_half = [&s, was_high](core_test::Core_rig& g) mutable {
                const Core_signals& c = g.c;
                const uint32_t new_low = !c.phiA && was_high;
                was_high = c.phiA;
                if (!new_low)
                    return;
                const Mbox_handshakes h = mbox_control_handshakes(c);
                const uint32_t hit = c.dcache_hit || c.sb_hit;
                s.push_back({c.i_hold_BW_x, hit ? h.op_done_dc : h.op_done_dcb, c.i_hold_BW, c.dmiss_state,
                             c.m_data_abort});
            };
        })) << error;
        EXPECT_EQ(r.r[6], k.r6) << "the result used at once";
        // The write-back runs of the memory accesses; the last is the one
        // under test (only non-memory instructions and a branch follow).
        size_t from = s.size(), to = s.size();
        for (size_t i = 0; i < s.size(); ++i) {
            if (!s[i].in_bw)
                continue;
            if (i == 0 || !s[i - 1].in_bw)
                from = i;
            to = i + 1;
        }
        ASSERT_LT(from, s.size()) << "the access never stood in write-back";
        for (size_t i = from; i < to; ++i) {
            EXPECT_EQ(s[i].abort, 0u) << i;
            EXPECT_EQ(s[i].done, i + 1 == to ? 1u : 0u)
                << "done in the run's last low half only, " << i - from;
            EXPECT_EQ(s[i].held, s[i].done ? 0u : 1u) << i - from;
        }
        ASSERT_LT(to, s.size());
        EXPECT_EQ(s[to].miss, static_cast<uint32_t>(k.fill_goes_on))
            << "the fill after the access left write-back";
    }
}

}  // namespace

namespace {

// A multiply with a wide operand takes several cycles in write-back, and
// the access behind it stands in execute meanwhile with its request held
// back (i_ls_req waits for the multiply). The data box must not take the
// access before the execute stage presents it: done for an access taken
// from execute comes before the access reaches write-back, where it then
// waits for good. The block runs twice, the second time from the
// instruction cache, so that the access follows the multiply closely; the
// epilogue reports to qemu-arm as the differential's does.
const std::string behind_multiply_program = std::string(R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
body:
	mov r0, #0                    @ the cache's set-up leaves r0
	ldr r1, =0xb2554b21
	ldr r13, =0x0ce7a079
	adr r11, data
	ldr r5, =0x5a5a5a5a
	mov r4, #2
	b again
	.balign 32
again:
	PRE
	mul r12, r13, r1
	ACCESS
	add r7, r10, #1
	subs r4, r4, #1
	bne again
	b epilogue
	.ltorg
)") + report_epilogue + R"(	.balign 4
save:
	.space 64
data:
	.word 0x11223344, 0x55667788, 0x99aabbcc, 0xddeeff00
	.fill 60, 4, 0
)";

}  // namespace

TEST(DsideDone, AnAccessBehindASlowMultiplyIsTakenFromExecute)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* pre;
        const char* access;
    } cases[] = {
        {"a load", "mov r8, r8", "ldr r10, [r11, #4]"},
        {"a sign-extending byte load", "mov r8, r8", "ldrsb r10, [r11, #9]"},
        {"a load behind a bus load", "ldrb r3, [r11, #3]", "ldrsh r10, [r11, #6]"},
        {"a store, then its word loaded", "mov r8, r8", "str r5, [r11, #8]\n\tldr r10, [r11, #8]"},
        {"a load multiple", "mov r8, r8", "ldmia r11, {r9, r10}"},
        {"a swap", "mov r8, r8", "swp r10, r5, [r11]"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string src = behind_multiply_program;
        src.replace(src.find("PRE"), 3, k.pre);
        src.replace(src.find("ACCESS"), 6, k.access);
        Scratch dir;
        const Built b = build(Program{src, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        Result want, got;
        std::string error;
        ASSERT_TRUE(run_qemu(b, &want, &error)) << error;
        const auto icache_on = [](core_test::Core_rig& rig) { setup_translation(rig, 0, true); };
        ASSERT_TRUE(run_model(b, &got, &error, {}, {}, {}, icache_on)) << error;
        for (int n = 0; n < 13; ++n)
            EXPECT_EQ(got.r[static_cast<size_t>(n)], want.r[static_cast<size_t>(n)]) << "r" << n;
        EXPECT_EQ(got.data, want.data);
    }
}
