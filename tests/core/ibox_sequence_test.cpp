// A load/store multiple and a long multiply read their later registers in
// their later cycles, and a multiple's base write-back goes in with its
// last entry. So such a sequence issues right behind a load still waiting
// for its line, what it reads in its later cycles is what the load
// brought, and the instruction behind a multiple sees its new base and
// its last register. Each program runs against qemu-arm; its block runs
// twice, the second time from the instruction cache so that the sequence
// follows the load closely, and each pass's load misses a line of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

const std::string sequence_program = std::string(R"(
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
	adr r11, data
	ldr r1, =0x11111111
	ldr r2, =0x82222222
	ldr r3, =0x33333333
	ldr r6, =0x66666666
	mov r7, #0
	mov r9, #0
	mov r12, #0
	mov r4, #2
	b again
	.balign 32
again:
	add r10, r11, #128
	ldr r5, [r11, r4, lsl #5]
	SEQUENCE
	BEHIND
	add r12, r12, r9
	subs r4, r4, #1
	bne again
	b epilogue
	.ltorg
)") + report_epilogue + R"(	.balign 4
save:
	.space 64
	.balign 32
data:
	.word 0x01020304, 0x05060708, 0x090a0b0c, 0x0d0e0f10, 0, 0, 0, 0
	.word 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3, 0xa4a4a4a4, 0, 0, 0, 0
	.word 0xb1b1b1b1, 0xb2b2b2b2, 0xb3b3b3b3, 0xb4b4b4b4, 0, 0, 0, 0
	.word 0xd1d1d1d1, 0xd2d2d2d2, 0xd3d3d3d3, 0xd4d4d4d4, 0xd5d5d5d5, 0xd6d6d6d6, 0xd7d7d7d7, 0xd8d8d8d8
	.word 0xc1c1c1c1, 0xc2c2c2c2, 0xc3c3c3c3, 0xc4c4c4c4, 0, 0, 0, 0
	.fill 24, 4, 0
)";

}  // namespace

TEST(IboxSequence, ASequenceBehindALoadReadsItsLaterRegistersInTheirCycles)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-gcc and qemu-arm are needed (scripts/deps.sh)";
    const struct {
        const char* what;
        const char* sequence;
        const char* behind;
        bool issues_behind;  // its first entry enters execute while the load waits
    } cases[] = {
        {"a store multiple of the loaded register, later in its list", "stmia r10, {r1, r2, r3, r5, r6}",
         "mov r9, #1", true},
        {"a store multiple with write-back, the new base used behind it", "stmdb r10!, {r3, r5}",
         "add r9, r10, #0", true},
        {"a store multiple of its own base, written back after", "stmia r10!, {r3, r5, r10}",
         "add r9, r10, #0", true},
        {"a load multiple with write-back, its base and last register used behind it",
         "ldmia r10!, {r1, r2, r3}", "add r9, r10, r3", true},
        {"a load multiple with write-back, its new base loaded from behind it", "ldmdb r10!, {r1, r2}",
         "ldr r9, [r10, #4]", true},
        {"a long multiply-accumulate whose RdHi is the loaded register", "umlal r6, r5, r2, r3", "mov r9, r6",
         true},
        {"a long multiply whose RdHi is the loaded register", "umull r6, r5, r2, r3", "mov r9, r5", true},
        {"a long multiply-accumulate whose RdLo is the loaded register (read first)", "smlal r5, r6, r2, r3",
         "mov r9, r6", false},
    };
    for (const bool fast : {false, true})
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (fast ? ", core at twice the bus clock" : ""));
            std::string src = sequence_program;
            src.replace(src.find("SEQUENCE"), 8, k.sequence);
            src.replace(src.find("BEHIND"), 6, k.behind);
            Scratch dir;
            const Built b = build(Program{src, 0}, dir.path);
            ASSERT_TRUE(b.error.empty()) << b.error;
            Result want, got;
            std::string error;
            ASSERT_TRUE(run_qemu(b, &want, &error)) << error;
            int behind = 0;
            const auto cached = [&](core_test::Core_rig& rig) {
                const uint32_t cb[16] = {3};
                map_first_megabyte(rig, Map::SECTION, cb);
                setup_translation(rig, 0x0D, true);
                rig.fast_core = fast;
                rig.after_half = [&behind](core_test::Core_rig& g) {
                    const Core_signals& c = g.c;
                    // The block's load (of r5) waits in write-back while the
                    // next instruction's entry stands in execute.
                    if (!c.phiA && c.i_hold_BW && c.i_buf_ld_do_ld[2].q && c.i_buf_ld_rn[2].q == 5 &&
                        (c.i_buf_ld_do_st[0].q || c.i_buf_ld_do_ld[0].q || c.i_buf_ld_do_mul[0].q))
                        ++behind;
                };
            };
            ASSERT_TRUE(run_model(b, &got, &error, {}, {}, {}, cached)) << error;
            for (int n = 0; n < 13; ++n)
                EXPECT_EQ(got.r[static_cast<size_t>(n)], want.r[static_cast<size_t>(n)]) << "r" << n;
            EXPECT_EQ(got.data, want.data);
            EXPECT_EQ(behind > 0, k.issues_behind) << "low halves with it behind the load: " << behind;
        }
}
