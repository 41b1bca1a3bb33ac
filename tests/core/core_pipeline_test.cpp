// The core's issue pipeline from reset: cycles per instruction class,
// interlocks, forwarding and the fetch redirects, with the loop under test
// already in the instruction cache and its data in the data cache (its
// second pass is measured). The first megabyte is one cacheable and
// bufferable section, so loads and stores hit as the classes assume.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "tests/core/arm_model.h"
#include "tests/core/ebox_drive.h"
#include "tests/core/schedule_test.h"

namespace {

using namespace arm_diff;

// SETUP runs before the measured window, SEQ inside it: from the cycle the
// first nop stands in decode to the cycle the nop at mark2 does.
const char* const frame = R"(
	.syntax unified
	.arm
	.text
	.global _start
_start:
	b body
	.word epilogue
	.word data
	.word mark1
	.word mark2
body:
	mov r1, #0x4000
	mcr p15, 0, r1, c2, c0, 0
	mov r1, #0x55
	mcr p15, 0, r1, c3, c0, 0
	mov r1, #0x1000
	orr r1, r1, #0xD
	mcr p15, 0, r1, c1, c0, 0
	mov r9, #2
	b again
	.balign 32
again:
	adr r0, data
	adr r7, mark2
	str r7, [r0, #8]
	movs r11, #1
	SETUP
	mov r0, r0
	mov r0, r0
	mov r0, r0
mark1:
	mov r0, r0
	SEQ
mark2:
	mov r0, r0
	subs r9, r9, #1
	bne again
	b epilogue
	.balign 32
epilogue:
	b epilogue
	.balign 32
data:
	.word 0, 0, 0, 0
)";

std::string program(const std::string& setup, const std::string& seq)
{
    std::string s = frame;
    s.replace(s.find("SETUP"), 5, setup);
    s.replace(s.find("SEQ"), 3, seq);
    return s;
}

// Core cycles, on the second pass, from the cycle in which the instruction
// at mark1 enters decode to the one in which mark2's does, less mark1's
// own cycle; each_decode sees the core at every cycle in between.
struct Measure {
    int cycles = -1;
    std::string error;
};

Measure measure(const std::string& setup, const std::string& seq,
                const std::function<void(const Core_signals&, int)>& each_decode = {})
{
    Measure out;
    Scratch dir;
    const Built b = build(Program{program(setup, seq), 0}, dir.path);
    if (!b.error.empty()) {
        out.error = b.error;
        return out;
    }
    const uint32_t mark1 = b.image[3], mark2 = b.image[4];
    long rig_cycle = 0, at1 = -1, at2 = -1;
    int pass = 0;
    uint32_t last_pc = 0, last_v = 0;
    Result r;
    const auto cached = [](core_test::Core_rig& rig) {
        const uint32_t cb[16] = {3};
        map_first_megabyte(rig, Map::SECTION, cb);
    };
    const bool ok = run_model(
        b, &r, &out.error, {}, {},
        [&](core_test::Core_rig& rig) {
            const Core_signals& c = rig.c;
            ++rig_cycle;
            const bool entered = c.i_id_v && !(last_v && last_pc == c.i_pc.q);
            last_v = c.i_id_v;
            last_pc = c.i_pc.q;
            if (entered && c.i_pc.q == mark1 + 4) {
                ++pass;
                at1 = rig_cycle;
            }
            if (entered && c.i_pc.q == mark2 + 4 && pass == 2)
                at2 = rig_cycle;
            // The core clock runs one period per two chip cycles here.
            if (pass == 2 && at2 < 0 && each_decode && rig.rclk)
                each_decode(c, static_cast<int>((rig_cycle - at1) / 2));
        },
        cached);
    if (!ok)
        return out;
    if (at2 < 0) {
        out.error = "mark2 never entered decode on the second pass";
        return out;
    }
    out.cycles = static_cast<int>((at2 - at1) / 2) - 1;
    return out;
}

TEST(CorePipeline, CyclesPerInstructionClass)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        const char* setup;
        const char* seq;
        int cycles;
    } const cases[] = {
        {"independent data processing: one cycle each", "",
         "add r1, r2, r3\n add r4, r5, r6\n add r8, r2, r3\n add r10, r5, r6", 4},
        {"a result used at once is forwarded, no stall", "", "add r1, r2, r3\n sub r4, r1, r5", 2},
        {"a load's result used at once: one stall", "", "ldr r1, [r0]\n add r3, r1, r4", 3},
        {"a load not used at once: no stall", "", "ldr r1, [r0]\n add r3, r5, r4", 2},
        // The data box spends a slip cycle on the extension of a hit, with
        // the load in write-back: the instruction behind has gone on to
        // execute and waits there, so the next enters decode on time.
        {"a sign-extending load: its slip in write-back", "", "ldrsb r1, [r0]\n add r3, r5, r4", 2},
        {"a sign-extending load used at once: slip and stall", "", "ldrsh r1, [r0]\n add r3, r1, r4", 4},
        {"a store: one cycle", "", "str r1, [r0]", 1},
        {"register-specified shift: two cycles in decode", "mov r6, #3", "add r3, r4, r5, lsl r6", 2},
        {"flags set by the ALU are forwarded", "", "adds r1, r2, r3\n addeq r4, r4, #1", 2},
        {"flags written by MSR hold the next instruction through write-back", "",
         "msr cpsr_f, #0\n mov r4, r4", 4},
        {"MUL, Rs = 2047: one multiplier cycle", "mov r3, #2048\n sub r3, r3, #1",
         "mul r1, r2, r3\n mov r4, #0\n mov r5, #0", 3},
        {"MUL, Rs = 2048: two", "mov r3, #2048", "mul r1, r2, r3\n mov r4, #0\n mov r5, #0", 4},
        {"MUL, Rs = -2048: one", "mvn r3, #2048\n add r3, r3, #1", "mul r1, r2, r3\n mov r4, #0\n mov r5, #0",
         3},
        {"MUL, Rs = -2049: two", "mvn r3, #2048", "mul r1, r2, r3\n mov r4, #0\n mov r5, #0", 4},
        {"MUL, Rs = 0x800000: three", "mov r3, #0x800000", "mul r1, r2, r3\n mov r4, #0\n mov r5, #0", 5},
        {"UMULL: two cycles in decode", "mov r3, #1", "umull r1, r4, r2, r3\n mov r5, #0\n mov r6, #0", 4},
        {"UMULL, three multiplier cycles", "mov r3, #0x800000",
         "umull r1, r4, r2, r3\n mov r5, #0\n mov r6, #0", 6},
        {"LDM of three registers: three cycles", "", "ldmia r0, {r1, r2, r3}", 3},
        {"LDM of one register: two cycles", "", "ldmia r0, {r1}", 2},
        {"STM of four registers: four cycles", "", "stmia r0, {r1, r2, r3, r4}", 4},
        // A coprocessor-15 register write is done as the data box takes
        // it; its operation goes on as the box's own work, which a register
        // read behind it waits for in E (the box busy), and so the next
        // instruction in decode: one bubble cycle for a clean or missing
        // line, four for a dirty one (two words a cycle). The MCR's
        // register is not the one mark1 writes, so it does not wait for it.
        {"MCR drain, buffer empty: one cycle", "mcr p15, 0, r0, c7, c10, 4\n mov r2, r0",
         "mcr p15, 0, r2, c7, c10, 4\n mrc p15, 0, r4, c1, c0, 0\n mov r5, #0", 3},
        {"copy back of a clean line: one bubble", "add r2, r0, #32\n ldr r3, [r2]",
         "mcr p15, 0, r2, c7, c10, 1\n mrc p15, 0, r4, c1, c0, 0\n mov r5, #0", 4},
        {"copy back of a line not cached: one bubble", "",
         "mcr p15, 0, r7, c7, c10, 1\n mrc p15, 0, r4, c1, c0, 0\n mov r5, #0", 4},
        {"copy back of a dirty line: four castout cycles", "ldr r3, [r0]\n str r1, [r0]\n mov r2, r0",
         "mcr p15, 0, r2, c7, c10, 1\n mrc p15, 0, r4, c1, c0, 0\n mov r5, #0", 7},
        {"copy back and invalidate, both halves dirty: four",
         "ldr r3, [r0]\n str r1, [r0]\n str r1, [r0, #16]\n mov r2, r0",
         "mcr p15, 0, r2, c7, c14, 1\n mrc p15, 0, r4, c1, c0, 0\n mov r5, #0", 7},
        // The read is captured as it leaves E for write-back, where it
        // waits for the bus (a locked read is never cached); the swap's
        // second cycle in decode sends the write to E, and the next word
        // enters decode behind it.
        {"SWP: two cycles in decode, its read over the bus", "", "swp r1, r2, [r0]", 2},
        // The instruction behind a swap reads its loaded register as soon
        // as the read is done in write-back (the add leaves decode at the
        // read's done, eight cycles), not after the write.
        {"SWP, its register used at once: waits for the read only", "", "swp r1, r2, [r0]\n add r3, r1, r4",
         8},
        // The second swap's first cycle is a read although the first's
        // write still stands in E: it enters decode behind it, and leaves
        // once the first's write has left write-back.
        {"two swaps back to back: each a read and a write", "", "swp r1, r2, [r0]\n swp r3, r4, [r0]", 14},
        // With the box answering at once, one E entry a cycle: the swap's
        // two cycles follow the single access at once.
        {"a load hit, then a swap", "", "ldr r5, [r0, #4]\n swp r1, r2, [r0]", 3},
        {"a buffered store, then a swap", "", "str r5, [r0, #4]\n swp r1, r2, [r0]", 3},
        {"taken branch: the word behind it is dropped", "", "b 1f\n1:", 2},
        {"branch not taken", "", "beq 1f\n1:", 1},
        {"MOV PC, Rm is taken in decode", "", "mov pc, r7", 2},
        {"MOV PC, Rm waits until Rm is written back", "", "mov r7, r7\n mov pc, r7", 5},
        {"a data-processing write of R15 redirects from execute", "", "add pc, pc, #0\n mov r0, r0", 3},
        {"a load into R15 redirects from write-back", "", "ldr pc, [r0, #8]\n mov r0, r0", 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Measure got = measure(k.setup, k.seq);
        ASSERT_TRUE(got.error.empty()) << got.error;
        EXPECT_EQ(got.cycles, k.cycles);
    }
}

TEST(CorePipeline, ForwardingSelects)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Seen {
        uint32_t n_l_0 = 0, n_w_0 = 0, n_l_1 = 0, n_w_1 = 0, dirty = 0;
        uint32_t sel_alu = 1, sel_alub = 1, sel_ld = 1;
    };
    // The consumer is the sequence's last instruction: seen in the cycles
    // in which it stands in decode (cycle `from` of the window onwards).
    struct Case {
        const char* what;
        const char* seq;
        int from;
        uint32_t Seen::*flag;
        uint32_t Seen::*select;  // the active-low select that must read 0
        bool stall;
    } const cases[] = {
        {"E-stage ALU result", "add r1, r2, r3\n sub r4, r1, r5", 2, &Seen::n_w_0, &Seen::sel_alu, false},
        {"BW-stage ALU buffer", "add r1, r2, r3\n mov r5, r5\n sub r4, r1, r5", 3, &Seen::n_w_1,
         &Seen::sel_alub, false},
        {"load data after the load-use stall", "ldr r1, [r0]\n add r3, r1, r4", 2, &Seen::n_l_1,
         &Seen::sel_ld, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Seen seen;
        const Measure got = measure("", k.seq, [&](const Core_signals& c, int cycle) {
            if (cycle < k.from)
                return;
            seen.n_l_0 |= c.i_rd_n_l_0;
            seen.n_w_0 |= c.i_rd_n_w_0;
            seen.n_l_1 |= c.i_rd_n_l_1;
            seen.n_w_1 |= c.i_rd_n_w_1;
            seen.dirty |= c.i_reg_dirty_stall;
            seen.sel_alu &= c.i_n_mux_sel_alu_l;
            seen.sel_alub &= c.i_n_mux_sel_alub_l;
            seen.sel_ld &= c.i_n_mux_sel_ld_l;
        });
        ASSERT_TRUE(got.error.empty()) << got.error;
        EXPECT_EQ(seen.*(k.flag), 1u);
        EXPECT_EQ(seen.*(k.select), 0u);
        EXPECT_EQ(seen.n_l_0, k.stall ? 1u : 0u) << "load in execute";
        EXPECT_EQ(seen.dirty, k.stall ? 1u : 0u);
    }
}

// A swap's locked read goes over the bus: the box captures it as it
// leaves E, and it waits in write-back until the box reports it done;
// meanwhile the write stands in E (the box is busy) and decode holds.
TEST(CorePipeline, TheDataBoxHandshakesHoldTheStages)
{
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    int read_waits = 0, unheld = 0, early = 0;
    const Measure got = measure("", "swp r1, r2, [r0]\n mov r4, #0", [&](const Core_signals& c, int) {
        const uint32_t done = c.dcache_hit || c.sb_hit ? c.m_op_done_dc : c.m_op_done_dcb;
        if (c.m_busy && c.i_buf_ld_do_ld[2].q) {
            ++read_waits;
            unheld += !(c.i_hold_BW && c.i_hold_E && c.i_hold_I && c.i_hold_F && c.i_buf_ld_do_st[0].q);
        }
        early += c.i_buf_ld_do_ld[2].q && !done && !c.i_hold_BW;
    });
    ASSERT_TRUE(got.error.empty()) << got.error;
    EXPECT_GE(read_waits, 2) << "the read waits for the bus in write-back";
    EXPECT_EQ(unheld, 0) << "a stage moved while the read was under way";
    EXPECT_EQ(early, 0) << "the read left write-back before it was done";
}

// The network alone, as the low evaluation leaves it: a core out of reset
// with the issue buffers set by hand.
std::unique_ptr<Core_model> low_phase(const std::function<void(Core_signals&)>& set)
{
    auto m = std::make_unique<Core_model>();
    Core_signals& c = m->c;
    c.e_cpsr_mode = 0xD3;
    c.e_mul_aval = 1;
    set(c);
    // The rising edge decodes what it put into decode; the execute box
    // checks its condition.
    ibox_decode(*m);
    ebox_low(*m);
    ibox_low(*m);
    return m;
}

TEST(CorePipeline, ExceptionVectorPriority)
{
    struct Case {
        const char* what;
        std::function<void(Core_signals&)> set;
        uint32_t vec, mode, fetch;
    } const cases[] = {
        {"software interrupt", [](Core_signals& c) { c.i_buf_alu_swi[2].q = 1; }, 0x08, 0xD3, 0x08},
        {"undefined", [](Core_signals& c) { c.i_buf_alu_und[2].q = 1; }, 0x04, 0xDB, 0x04},
        {"prefetch abort over undefined",
         [](Core_signals& c) {
             c.i_buf_alu_und[2].q = 1;
             c.i_buf_alu_imm_err[2].q = 1;
         },
         0x0C, 0xD7, 0x0C},
        {"IRQ, F kept", [](Core_signals& c) { c.i_buf_alu_irq[2].q = 1; }, 0x18, 0xD2, 0x18},
        {"FIQ over IRQ",
         [](Core_signals& c) {
             c.i_buf_alu_irq[2].q = 1;
             c.i_buf_alu_fiq[2].q = 1;
         },
         0x1C, 0xD1, 0x1C},
        {"data abort over an undefined entry in write-back",
         [](Core_signals& c) {
             c.i_buf_alu_und[2].q = 1;
             c.m_data_abort = 1;
         },
         0x10, 0xD7, 0x10},
        {"high vectors",
         [](Core_signals& c) {
             c.i_buf_alu_irq[2].q = 1;
             c.j_exc_vectors_high = 1;
         },
         0x18, 0xD2, 0xFFFF0018},
        {"F clear stays clear",
         [](Core_signals& c) {
             c.e_cpsr_mode = 0x13;
             c.i_buf_alu_und[2].q = 1;
         },
         0x04, 0x9B, 0x04},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto m = low_phase(k.set);
        EXPECT_EQ(m->c.i_exc_vec, k.vec);
        EXPECT_EQ(m->c.i_exc_mode, k.mode);
        EXPECT_EQ(m->c.i_new_pc_gets_vec, 1u);
        EXPECT_EQ(m->c.i_pc.d, k.fetch) << "the next fetch address";
    }
}

TEST(CorePipeline, DataAbortReleasesTheStageHolds)
{
    // A multiply not done in write-back holds every stage ...
    auto held = low_phase([](Core_signals& c) { c.i_buf_ld_do_mul[2].q = 1; });
    EXPECT_EQ(held->c.i_hold_BW, 1u);
    EXPECT_EQ(held->c.i_hold_E, 1u);
    EXPECT_EQ(held->c.i_hold_I, 1u);
    EXPECT_EQ(held->c.i_hold_F, 1u);
    EXPECT_EQ(held->c.i_hold_Nmux, 1u);
    // ... until a data abort releases them and ends any sequence.
    auto m = low_phase([](Core_signals& c) {
        c.i_buf_ld_do_mul[2].q = 1;
        c.m_data_abort = 1;
    });
    const Core_signals& c = m->c;
    for (uint32_t hold : {c.i_hold_F, c.i_hold_I, c.i_hold_E, c.i_hold_BW, c.i_hold_mul, c.i_hold_Nmux})
        EXPECT_EQ(hold, 0u);
    EXPECT_EQ(c.i_hold_lsm, 1u);
    EXPECT_EQ(c.i_hold_swp, 1u);
    EXPECT_EQ(c.i_pc_v.d, 1u);
    EXPECT_EQ(c.i_buf_alu_v[2].d, 0u) << "write-back entries are dropped";
}

TEST(CorePipeline, FetchAddressForms)
{
    // A write of R15 in a 26-bit mode wraps to the low 26 bits.
    auto m = low_phase([](Core_signals& c) {
        c.e_cpsr_mode = 0xC3;
        c.i_buf_alu_wr_pc[0].q = 1;
        core_test::alu_passes(c, 0x4000010);
    });
    EXPECT_EQ(m->c.i_new_pc_gets_wbus, 1u);
    EXPECT_EQ(m->c.i_pc.d, 0x10u);
    // The process identifier relocates cache addresses below 32 MB only.
    struct Case {
        uint32_t target, ic_pc;
    } const cases[] = {{0x1000, 0x2001000}, {0x1FFFFFC, 0x3FFFFFC}, {0x2000000, 0x2000000}};
    for (const Case& k : cases) {
        auto p = low_phase([&k](Core_signals& c) {
            c.j_pid = 0x2000000;
            c.i_buf_alu_wr_pc[0].q = 1;
            core_test::alu_passes(c, k.target);
        });
        EXPECT_EQ(p->c.i_pc.d, k.target);
        EXPECT_EQ(p->c.i_ic_pc.d, k.ic_pc) << std::hex << k.target;
    }
    // B to the next word from 0x1000: displacement -1, target 0x1004.
    auto br = low_phase([](Core_signals& c) {
        c.i_id.q = 0xEAFFFFFF;
        c.i_id_v = 1;
        c.i_pc.q = 0x1004;
    });
    EXPECT_EQ(br->c.i_new_pc_gets_br_pc, 1u);
    EXPECT_EQ(br->c.i_pc.d, 0x1004u);
    EXPECT_EQ(br->c.i_pc_disp_adder, 0x1004u);
}

class FetchStates : public core_test::Schedule_test {};

TEST_F(FetchStates, MoreThanOneStateIsReportedAndTheTracePrintsEach)
{
    Core_model m;
    Core_signals& c = m.c;
    c.cycle = 50;
    // The check reads the next state of the evaluation before.
    c.set_iidle_state = 1;
    c.set_imiss_state = 1;
    ybox_low(m);
    EXPECT_NE(out.find("BUGCHK - ICACHE - Trying to set more than one state: iidle_state "
                       "D(imiss_state)\n"),
              std::string::npos)
        << out;
    out.clear();
    c.set_iidle_state = 1;
    c.set_imiss_state = 0;
    c.x_trace = 0x200000;
    ybox_low(m);
    EXPECT_EQ(out, "ICACHE - setting iidle_state\n");
    EXPECT_EQ(m.bugchk_count, 1u);
}

}  // namespace
