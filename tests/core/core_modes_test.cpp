// Privileged behaviour of the core model from reset: banked registers,
// mode changes, software interrupt and undefined-instruction entries with
// their saved status and links, returns with MOVS PC, LR, user-bank
// transfers and the 26-bit form of R15. The expected values are the ARM
// architecture's; qemu-arm's user mode cannot run these.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <cstdlib>
#include <vector>

#include "tests/core/arm_model.h"

namespace {

using namespace arm_diff;

// A branch over a table of addresses opens the program. The test reads that table by word index,
// so swi_handler is image[3] and at_pc26 is image[7]; a word added or moved there shifts them. The
// flags are cleared first so that the saved status words and the R15 read at at_pc26 carry no
// condition bits. r11 is set in supervisor mode because FIQ has its own r11, and the SWI handler
// stores through it.
const char* const program = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word swi_handler
	.word und_handler
	.word at_swi
	.word at_und
	.word at_pc26
body:
	msr cpsr_f, #0
	mov r13, #0x5000          @ supervisor's stack
	mov r14, #0x5100
	msr cpsr_c, #0xd2          @ IRQ
	mov r13, #0x6000
	msr cpsr_c, #0xd1          @ FIQ
	mov r8, #0x88
	mov r13, #0x7000
	msr cpsr_c, #0xd3          @ back to supervisor: a 26-bit R15 read
	msr cpsr_c, #0xc3
at_pc26:
	mov r5, pc
	msr cpsr_c, #0xd3
	adr r11, data
	msr cpsr_c, #0x10          @ user
	mov r8, #0x08
	mov r13, #0x1000
	mov r14, #0x1100
at_swi:
	swi #0x12
at_und:
	.word 0xe7f000f0           @ undefined
	msr cpsr_c, #0xd3          @ ignored in user mode
	mrs r4, cpsr
	b epilogue
swi_handler:
	mrs r0, spsr
	mov r1, lr
	stmia r11, {r13, r14}^     @ the user bank
	movs pc, lr
und_handler:
	mrs r2, spsr
	mov r3, lr
	movs pc, lr
epilogue:
	b epilogue
	.balign 4
data:
	.space 16
)";

TEST(CoreModes, BankingEntriesAndReturns)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Scratch dir;
    Program p{program, 0};
    const Built b = build(p, dir.path);
    ASSERT_TRUE(b.error.empty()) << b.error;
    const uint32_t swi_handler = b.image[3], und_handler = b.image[4];
    const uint32_t at_swi = b.image[5], at_und = b.image[6], at_pc26 = b.image[7];
    Result r;
    std::string error;
    Core_signals c{};
    // The two handlers are tied to vectors 0x04 and 0x08. r has one value per register number, so
    // the banked copies checked further down come from the signals the callback copies out.
    ASSERT_TRUE(run_model(b, &r, &error, {{0x04, und_handler}, {0x08, swi_handler}},
                          [&c](const core_test::Core_rig& rig) { c = rig.c; }))
        << error;
    EXPECT_EQ(c.e_cpsr_mode, 0x10u) << "back in user mode";
    EXPECT_EQ(r.r[0], 0x10u) << "SPSR_svc holds the user CPSR";
    EXPECT_EQ(r.r[1], at_swi + 4) << "SWI link";
    EXPECT_EQ(r.r[2], 0x10u) << "SPSR_und holds the user CPSR";
    EXPECT_EQ(r.r[3], at_und + 4) << "undefined-instruction link";
    // The program writes 0xD3 to the control byte while in user mode and then reads the CPSR. Had
    // the write taken effect, r4 would hold 0xD3.
    EXPECT_EQ(r.r[4], 0x10u) << "user mode cannot change the mode";
    EXPECT_EQ(r.r[5], (at_pc26 + 8) | 0x0C000003u) << "26-bit R15 with I, F and mode";
    EXPECT_EQ(r.r[8], 0x08u);
    EXPECT_EQ(r.r[13], 0x1000u);
    EXPECT_EQ(r.r[14], 0x1100u);
    // The second argument is the low four bits of the mode number: 3 for supervisor (0x13), 2 for
    // IRQ (0x12), 1 for FIQ (0x11) and 11 for undefined (0x1B).
    EXPECT_EQ(c.r[ibox_rf_index(13, 3)], 0x5000u) << "r13_svc";
    // This register was loaded with 0x5100 at the start, so finding the link here shows that the
    // SWI entry wrote the supervisor bank.
    EXPECT_EQ(c.r[ibox_rf_index(14, 3)], at_swi + 4) << "r14_svc";
    EXPECT_EQ(c.r[ibox_rf_index(13, 2)], 0x6000u) << "r13_irq";
    EXPECT_EQ(c.r[ibox_rf_index(8, 1)], 0x88u) << "r8_fiq";
    EXPECT_EQ(c.r[ibox_rf_index(13, 1)], 0x7000u) << "r13_fiq";
    EXPECT_EQ(c.r[ibox_rf_index(14, 11)], at_und + 4) << "r14_und";
    EXPECT_EQ(c.e_spsr_mode_und, 0x10u);
    // The store runs in supervisor mode, whose own r13 is 0x5000; without the ^ that value and the
    // SWI link would land in data.
    EXPECT_EQ(r.data[0], 0x1000u) << "STM ^ stores the user r13";
    EXPECT_EQ(r.data[1], 0x1100u) << "and the user r14";
}

}  // namespace

namespace {

// r0 counts the adds that have run, which lets the test work out where an interrupt struck. MODE
// is a placeholder filled in per case. The MSR also clears the flags, so the SPSR can be compared
// with the mode byte alone. The handler falls through into the epilogue without returning, which
// leaves the entered mode in place at the stop.
const char* const straight = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word first
body:
	mov r0, #0
	msr cpsr_fc, #MODE
first:
	.rept 40
	add r0, r0, #1
	.endr
	b epilogue
handler:
	mov r2, lr
	mrs r1, spsr
epilogue:
	b epilogue
data:
	.word 0
)";

struct Interrupt_case {
    const char* what;
    uint32_t mode;     // CPSR control bits while counting
    bool irq, fiq;     // lines raised once r0 reaches 10
    uint32_t entered;  // mode byte at the stop; 0: no entry
};

TEST(CoreModes, InterruptEntries)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const Interrupt_case cases[] = {
        {"IRQ enabled", 0x53, true, false, 0xD2},
        {"IRQ masked", 0xD3, true, false, 0},
        {"FIQ wins over IRQ", 0x13, true, true, 0xD1},
        {"FIQ masked, IRQ taken", 0x53, true, true, 0xD2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Scratch dir;
        std::string source = straight;
        source.replace(
            source.find("MODE"), 4, "0x" + [&] {
                char t[8];
                std::snprintf(t, sizeof t, "%x", k.mode);
                return std::string(t);
            }());
        const Built b = build(Program{source, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        const uint32_t handler = b.image[3], first = b.image[4];
        Result r;
        std::string error;
        Core_signals c{};
        ASSERT_TRUE(run_model(
            b, &r, &error, {{0x18, handler}, {0x1C, handler}},
            [&c](const core_test::Core_rig& rig) { c = rig.c; },
            [&k](core_test::Core_rig& rig) {
                // r0 does not fall again after the adds, so a raised line stays up to the end of
                // the run. The mask bits set on entry are what keep the handler from being
                // interrupted by the same line.
                if (rig.c.r[0] >= 10) {
                    rig.c.k_irq_sync_h = k.irq;
                    rig.c.k_fiq_sync_h = k.fiq;
                }
            }))
            << error;
        if (!k.entered) {
            EXPECT_EQ(r.r[0], 40u) << "every add ran";
            EXPECT_EQ(c.e_cpsr_mode, k.mode);
            continue;
        }
        EXPECT_EQ(c.e_cpsr_mode, k.entered);
        // The lines rise once 10 is visible in the register file, and adds already in the pipeline
        // may still complete, so the count is checked as a range. Reaching 40 would mean that the
        // interrupt came too late to cut the sequence short.
        EXPECT_GE(r.r[0], 10u);
        EXPECT_LT(r.r[0], 40u);
        EXPECT_EQ(r.r[1], k.mode) << "the saved status";
        // The link is the address of the first add not run, plus 4.
        EXPECT_EQ(r.r[2], first + 4 * r.r[0] + 4);
    }
}

}  // namespace

namespace {

TEST(CoreModes, BusErrorOnFetchIsAPrefetchAbort)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    const char* const source = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word bad
body:
	mov r0, #0
	b bad
bad:
	mov r0, #1
	b epilogue
handler:
	mov r2, lr
	mrs r1, spsr
epilogue:
	b epilogue
data:
	.word 0
)";
    Scratch dir;
    const Built b = build(Program{source, 0}, dir.path);
    ASSERT_TRUE(b.error.empty()) << b.error;
    const uint32_t handler = b.image[3], bad = b.image[4];
    Result r;
    std::string error;
    Core_signals c{};
    ASSERT_TRUE(run_model(
        b, &r, &error, {{0x0C, handler}}, [&c](const core_test::Core_rig& rig) { c = rig.c; },
        [bad](core_test::Core_rig& rig) {
            // The flag is worked out anew on each call, so it is set for a beat to this word and
            // drops again for the handler's fetches. Masking the low two bits compares word
            // addresses.
            rig.error = rig.pending.valid && (rig.pending.beat.address & ~3u) == bad;
        }))
        << error;
    EXPECT_EQ(r.r[0], 0u) << "the aborted instruction did not run";
    EXPECT_EQ(c.e_cpsr_mode, 0xD7u) << "abort mode, I set, F kept";
    EXPECT_EQ(r.r[2], bad + 4);
    EXPECT_EQ(r.r[1], 0xD3u);
}

}  // namespace

namespace {

// The alignment makes the eight instructions from loop to the final branch fill exactly one
// 32-byte line, and puts the epilogue in another, so its spinning adds no reads to the count.
// Adding an instruction to the loop part would break the expected bus reads.
const char* const cached_loop = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word loop
body:
	mov r0, #0
	mov r1, #ENABLE
	mcr p15, 0, r1, c1, c0, 0
	b loop
	.balign 32
loop:
	add r0, r0, #1
	cmp r0, #20
	bne loop
	mcr p15, 0, r0, c7, c5, 0
	mov r0, r0
	mov r0, r0
	mrc p15, 0, r2, c1, c0, 0
	b epilogue
	.balign 32
epilogue:
	b epilogue
data:
	.word 0
)";

TEST(CoreModes, InstructionCacheFillsHitsAndFlushes)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        // Kept as text because it is pasted into the assembly source. It is parsed again for the
        // read-back check, giving 0x1070 for "0x1000", and its "0x" prefix selects the cached
        // checks below, so the uncached case must stay a plain "0".
        const char* enable;
        size_t beats_in_loop_line;  // bus reads of the loop's line
    } const cases[] = {
        // Uncached: every fetch reads its word: 60 loop instructions, the
        // five after it, and the word fetched behind each of the 20 BNE
        // taken, then dropped (the B out is the line's last word).
        {"cache off", "0", 85},
        // One line fill for the loop and none after the flush: the
        // instruction side flushes in the phase B after the edge that ends
        // the write's write-back cycle, when the last words of the line
        // have already been looked up, and the B out leaves the line.
        {"cache on", "0x1000", 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string source = cached_loop;
        source.replace(source.find("ENABLE"), 6, k.enable);
        Scratch dir;
        const Built b = build(Program{source, 0}, dir.path);
        ASSERT_TRUE(b.error.empty()) << b.error;
        const uint32_t loop = b.image[3];
        Result r;
        std::string error;
        std::vector<core_test::Core_rig::Beat> beats;
        Core_icache ic{};
        uint32_t fill_ptr[16] = {};
        ASSERT_TRUE(run_model(b, &r, &error, {}, [&](const core_test::Core_rig& rig) {
            beats = rig.beats;
            ic = rig.m.icache;
            std::copy(std::begin(rig.c.icache_fill_ptr), std::end(rig.c.icache_fill_ptr), fill_ptr);
        })) << error;
        EXPECT_EQ(r.r[0], 20u);
        // Bits 6:4 of the control register always read as ones.
        EXPECT_EQ(r.r[2], std::strtoul(k.enable, nullptr, 0) | 0x70) << "control register read back";
        std::vector<uint32_t> line;
        for (const auto& beat : beats)
            if ((beat.address & ~0x1Fu) == loop)
                line.push_back(beat.address);
        EXPECT_EQ(line.size(), k.beats_in_loop_line);
        // Address bits 8:5 pick one of 16 banks. Each bank has 32 lines of eight words, hence the
        // strides of 32 in the tags and 256 in the data. A loop at 0x8040 would use bank 2.
        const uint32_t bank = (loop >> 5) & 15;
        if (k.enable[0] == '0' && k.enable[1] == 'x') {
            // Each fill reads the line in order, word 0 first.
            for (size_t i = 0; i < line.size(); ++i)
                EXPECT_EQ(line[i], loop + 4 * (i % 8)) << i;
            EXPECT_EQ(fill_ptr[bank], 1u) << "one fill of the bank: line 0";
            // The tag holds address bits 31:9 with the valid flag in bit 0. The flush clears that
            // flag and leaves the address, and the next check finds the data still there too.
            EXPECT_EQ(ic.tag[bank * 32 + 0], loop & 0xFFFFFE00u) << "flushed";
            EXPECT_EQ(ic.data[bank * 256 + 0], b.image[(loop - load_address) / 4]);
            EXPECT_EQ(ic.tag[bank * 32 + 1] & 1, 0u) << "not refilled";
        } else {
            EXPECT_EQ(fill_ptr[bank], 0u);
        }
    }
}

}  // namespace

namespace {

// Page tables: section 0 maps itself (domain 0, full access); section 1
// maps onto physical section 0 for privileged fetches only (domain 1);
// section 2 is a coarse table whose small page at 0x210000 maps onto the
// program's page.
const char* const translated = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word at_r4
	.word at_r5
	.word at_user
body:
	mov r0, #0x4000
	ldr r1, =0x00000c02
	str r1, [r0]
	ldr r1, =0x00000422
	str r1, [r0, #4]
	ldr r1, =0x00005001
	str r1, [r0, #8]
	ldr r1, =0x00010ff2
	mov r2, #0x5000
	str r1, [r2, #0x40]
	mcr p15, 0, r0, c2, c0, 0
	mov r1, #5
	mcr p15, 0, r1, c3, c0, 0
	mov r1, #1
	mcr p15, 0, r1, c1, c0, 0
	add pc, pc, #0x100000
	nop
at_r4:
	mov r4, pc
	sub pc, pc, #0x100000
	nop
	add pc, pc, #0x200000
	nop
at_r5:
	mov r5, pc
	sub pc, pc, #0x200000
	nop
	msr cpsr_c, #0x10
at_user:
	add pc, pc, #0x100000
	nop
	mov r6, #1
	b epilogue
handler:
	mov r6, lr
	mrs r7, spsr
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

// The coarse table is at 0x5000, and address 0x210000 is page 0x10 of its section, so its
// descriptor is at 0x5000 + 0x10 * 4 = 0x5040. Domain register value 5 makes domains 0 and 1
// clients, so the access permissions are checked. Section 0 maps onto itself so that the code
// carries on at the same addresses once translation is turned on.
TEST(CoreModes, FetchTranslationWalksAndFaults)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Scratch dir;
    const Built b = build(Program{translated, 0}, dir.path);
    ASSERT_TRUE(b.error.empty()) << b.error;
    const uint32_t handler = b.image[3], at_r4 = b.image[4], at_r5 = b.image[5], at_user = b.image[6];
    Result r;
    std::string error;
    Core_signals c{};
    std::vector<core_test::Core_rig::Beat> beats;
    ASSERT_TRUE(run_model(b, &r, &error, {{0x0C, handler}}, [&](const core_test::Core_rig& rig) {
        c = rig.c;
        beats = rig.beats;
    })) << error;
    // PC reads as the instruction's address plus 8, so each jump into an alias skips the nop
    // behind it and lands on the label, one or two megabytes up.
    EXPECT_EQ(r.r[4], 0x100000 + at_r4 + 8) << "ran in the section alias";
    EXPECT_EQ(r.r[5], 0x200000 + at_r5 + 8) << "ran in the small-page alias";
    EXPECT_EQ(r.r[6], 0x100000 + at_user + 8 + 4) << "user fetch of a privileged section aborts";
    EXPECT_EQ(r.r[7], 0x10u);
    // The abort came from user mode 0x10 with F clear, so entry sets just I: 0x97, where an abort
    // from the reset state gives 0xD7.
    EXPECT_EQ(c.e_cpsr_mode, 0x97u);
    // The walks read the first-level descriptors and the second-level one.
    for (uint32_t descriptor : {0x4000u, 0x4004u, 0x4008u, 0x5040u}) {
        // The program stores to these four words and does not load them, so a read there comes
        // from a table walk. Without the write test the setup's own stores would satisfy the
        // check.
        bool read = false;
        for (const auto& beat : beats)
            read |= !beat.write && beat.address == descriptor;
        EXPECT_TRUE(read) << std::hex << descriptor;
    }
}

}  // namespace

namespace {

// The breakpoint register takes the word's address with bit 0 as the enable, hence target + 1. The
// four moves separate that write from target, as fetching runs ahead of execution. The handler
// writes zero to disable the breakpoint again.
const char* const breakpoint = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word handler
	.word target
body:
	mov r0, #0
	ldr r1, =target + 1
	mcr p15, 0, r1, c14, c8, 0
	mov r3, r3
	mov r3, r3
	mov r3, r3
	mov r3, r3
target:
	mov r0, #1
	b epilogue
handler:
	mov r2, lr
	mrs r4, spsr
	mov r5, #0
	mcr p15, 0, r5, c14, c8, 0
epilogue:
	b epilogue
	.ltorg
data:
	.word 0
)";

TEST(CoreModes, AddressBreakpointAbortsTheFetch)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    Scratch dir;
    const Built b = build(Program{breakpoint, 0}, dir.path);
    ASSERT_TRUE(b.error.empty()) << b.error;
    const uint32_t handler = b.image[3], target = b.image[4];
    Result r;
    std::string error;
    Core_signals c{};
    ASSERT_TRUE(run_model(b, &r, &error, {{0x0C, handler}}, [&c](const core_test::Core_rig& rig) {
        c = rig.c;
    })) << error;
    EXPECT_EQ(r.r[0], 0u) << "the word at the breakpoint did not run";
    EXPECT_EQ(r.r[2], target + 4) << "a prefetch abort's link";
    EXPECT_EQ(c.e_cpsr_mode, 0xD7u);
    EXPECT_EQ(c.j_isac, 0u) << "the handler turned it off";
}

}  // namespace
