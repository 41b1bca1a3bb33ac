// The execute box phase by phase: its gated clocks at the core clock's
// change, which latches take their inputs at a rising edge (and which
// keep theirs), the load/store attributes the falling edge latches, and,
// with the whole core running a program, the cycles at which its signals
// move: the flags and the mode byte at the edge that ends the execute
// cycle of the instruction writing them, a result on e_alu_out during its
// execute cycle and in the register file from the edge that ends its
// write-back cycle, the base of a load multiple held on N, an exception's
// status saved at the edge that ends its write-back cycle, a product on
// the load bus while the multiplier reports it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "tests/core/arm_model.h"
#include "tests/core/ebox_drive.h"

namespace {

using core_test::alu_passes;
using core_test::low_then_rise;

// A model on the heap for the tests that drive the execute box by hand. 0xD3 is supervisor mode
// (0x13) with both interrupt masks set (0xC0), so a row that says nothing about the mode starts in
// supervisor mode, and a kept mode byte reads back as 0xD3.
std::unique_ptr<Core_model> supervisor()
{
    auto m = std::make_unique<Core_model>();
    m->c.e_cpsr_mode = 0xD3;
    return m;
}

// No operand is forwarded: the M, N and S operands come from the register
// file's read ports (the selects are active low).
void register_file_operands(Core_signals& c)
{
    // Set to 1, these selects are off; left at 0 they would choose a forwarding path, and the
    // values the tests put on i_rf_rd_rm, i_rf_rd_rn and i_rf_rd_rs would not reach the operand
    // latches.
    c.i_m_mux_sel_imm_l = c.i_m_mux_sel_alub_l = c.i_m_mux_sel_alu_l = c.i_m_mux_sel_ld_l = 1;
    c.i_n_mux_sel_alub_l = c.i_n_mux_sel_alu_l = c.i_n_mux_sel_ld_l = 1;
    c.i_s_mux_sel_alub_l = c.i_s_mux_sel_alu_l = c.i_s_mux_sel_ld_l = 1;
}

// Calls ebox_latch alone, without the low half or the rising edge's evaluation, so the gated
// clocks are checked purely as a function of phiA and the hold, abort and decode signals a row
// sets. The first row gives the levels with nothing held; the rows after it change a few inputs,
// and their expected columns show which clocks those inputs open or close.
TEST(EboxPhases, GatedClocks)
{
    struct Expect {
        // The order matters, since the rows fill these by position. A 1 means the clock is high
        // and its latch takes its input; that goes for hold_nmux too, which is 0 while the N
        // operand is held.
        uint32_t bw_no_da, hold_nmux, e_shift, wr_mode, wr_spsr_mode_svc, wr_spsr_cc_svc;
    };
    struct Case {
        const char* what;
        std::function<void(Core_signals&)> set;
        Expect want;
    } const cases[] = {
        {"phase A, nothing held", [](Core_signals&) {}, {1, 1, 1, 0, 0, 0}},
        {"phase B", [](Core_signals& c) { c.phiA = 0; }, {0, 0, 0, 0, 0, 0}},
        {"write-back held: no flag write", [](Core_signals& c) { c.i_hold_BW = 1; }, {0, 1, 1, 0, 0, 0}},
        {"a data abort: no flag write", [](Core_signals& c) { c.m_data_abort = 1; }, {0, 1, 1, 0, 0, 0}},
        {"execute held: the shifter's input keeps its pair",
         [](Core_signals& c) { c.i_hold_E = 1; },
         {1, 1, 0, 0, 0, 0}},
        {"the N operand held (a load/store multiple's base)",
         [](Core_signals& c) { c.i_hold_Nmux = 1; },
         {1, 0, 1, 0, 0, 0}},
        {"the next instruction passes its operand unshifted",
         [](Core_signals& c) { c.i_shift_out_gets_rm = 1; },
         {1, 1, 0, 0, 0, 0}},
        {"the next instruction's shift gives zero",
         [](Core_signals& c) { c.i_zero_shift_out = 1; },
         {1, 1, 0, 0, 0, 0}},
        {"a status-register write of the mode byte",
         [](Core_signals& c) { c.i_cpsr_mux_msr = 1; },
         {1, 1, 1, 1, 0, 0}},
        {"... not during a data abort",
         [](Core_signals& c) {
             // The same write as in the row before, so the 0 expected for the mode clock can only
             // come from the abort. It closes together with the write-back clock in the first
             // column.
             c.i_cpsr_mux_msr = 1;
             c.m_data_abort = 1;
         },
         {0, 1, 1, 0, 0, 0}},
        {"... nor while write-back holds",
         [](Core_signals& c) {
             c.i_cpsr_mux_msr = 1;
             c.i_hold_BW = 1;
         },
         {0, 1, 1, 0, 0, 0}},
        {"a return from an exception in supervisor mode",
         [](Core_signals& c) { c.i_buf_alu_cc_mux_rfi[0].q = 1; },
         {1, 1, 1, 1, 0, 0}},
        {"... in user mode leaves the mode",
         [](Core_signals& c) {
             // 0x10 is user mode, which has no SPSR to return from. The test sets e_mode_user by
             // hand beside the mode byte because the two are separate signals and only ebox_latch
             // runs here.
             c.i_buf_alu_cc_mux_rfi[0].q = 1;
             c.e_cpsr_mode = 0x10;
             c.e_mode_user = 1;
         },
         {1, 1, 1, 0, 0, 0}},
        {"a status-register write of the SPSR's flags in supervisor mode",
         [](Core_signals& c) { c.i_spsr_wr_cc = 1; },
         {1, 1, 1, 0, 0, 1}},
        {"... of its mode byte", [](Core_signals& c) { c.i_spsr_wr_mode = 1; }, {1, 1, 1, 0, 1, 0}},
        {"... in IRQ mode writes another bank",
         [](Core_signals& c) {
             // 0x92 is IRQ mode (0x12) with the IRQ mask set. The write is aimed at the SPSR of
             // the current mode, so the supervisor bank's clock has to stay low.
             c.i_spsr_wr_cc = 1;
             c.e_cpsr_mode = 0x92;
         },
         {1, 1, 1, 0, 0, 0}},
        {"a software interrupt's entry from system mode",
         [](Core_signals& c) {
             // System mode (0x1F) has no SPSR of its own. The entry must open both supervisor save
             // clocks because of the exception taken, not because of the mode the core is in.
             c.e_cpsr_mode = 0x1F;
             c.i_new_pc_gets_vec = 1;
             c.i_buf_alu_swi[2].q = 1;
         },
         {1, 1, 1, 1, 1, 1}},
        {"an undefined instruction's entry saves into its own bank",
         [](Core_signals& c) {
             // The mode clock opens as for a software interrupt, but the supervisor save clocks
             // stay low although the core is in supervisor mode: here the exception picks the
             // bank.
             c.i_new_pc_gets_vec = 1;
             c.i_buf_alu_und[2].q = 1;
         },
         {1, 1, 1, 1, 0, 0}},
        {"reset enters supervisor mode and saves nothing",
         [](Core_signals& c) {
             // Identical to a software interrupt's entry apart from c_reset, so the row shows
             // reset overriding the saves while the mode write still goes through.
             c.c_reset = 1;
             c.i_new_pc_gets_vec = 1;
             c.i_buf_alu_swi[2].q = 1;
         },
         {1, 1, 1, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh model for each row, so that no signal set by one row leaks into the next.
        auto m = supervisor();
        Core_signals& c = m->c;
        // Set before the row's own changes, so that the phase B row can put it back to 0.
        c.phiA = 1;
        k.set(c);
        ebox_latch(*m);
        EXPECT_EQ(c.phiA_BW_noDA, k.want.bw_no_da);
        EXPECT_EQ(c.phiA_hold_Nmux, k.want.hold_nmux);
        EXPECT_EQ(c.phiA_E_shift, k.want.e_shift);
        EXPECT_EQ(c.phiA_wr_cpsr_mode, k.want.wr_mode);
        EXPECT_EQ(c.phiA_wr_spsr_mode_svc, k.want.wr_spsr_mode_svc);
        EXPECT_EQ(c.phiA_wr_spsr_cc_svc, k.want.wr_spsr_cc_svc);
    }
}

// Each latch takes the input the low half formed at the rising edge while
// its gated clock is 1 and keeps its value otherwise.
TEST(EboxPhases, LatchesTakeTheirInputsBehindTheirClocks)
{
    // The signal to read is given as a pointer to member, which lets one loop check a different
    // latch from row to row with c.*k.signal.
    struct Case {
        const char* what;
        std::function<void(Core_signals&)> set;
        uint32_t Core_signals::*signal;
        uint32_t want;
    } const cases[] = {
        {"M operand as execute advances",
         [](Core_signals& c) {
             c.phiA_E = 1;
             c.i_rf_rd_rm = 0x1111;
         },
         &Core_signals::e_rm, 0x1111},
        {"M operand kept while execute holds",
         [](Core_signals& c) {
             // The latch is preset to a value other than the one offered at its input, so 0x2222
             // afterwards proves it was kept; with phiA_E left alone, execute does not advance.
             c.e_rm = 0x2222;
             c.i_rf_rd_rm = 0x1111;
         },
         &Core_signals::e_rm, 0x2222},
        {"N operand as execute advances",
         [](Core_signals& c) {
             c.phiA_E = 1;
             c.i_rf_rd_rn = 0x3333;
         },
         &Core_signals::e_rn, 0x3333},
        {"N operand kept under its own hold though execute advances",
         [](Core_signals& c) {
             // Execute's clock is on, so the 0x4444 that survives shows N obeying its own gated
             // clock rather than phiA_E. A load multiple depends on this to keep its base while
             // its transfers go through execute.
             c.phiA_E = 1;
             c.i_hold_Nmux = 1;
             c.e_rn = 0x4444;
             c.i_rf_rd_rn = 0x3333;
         },
         &Core_signals::e_rn, 0x4444},
        {"S operand as execute advances",
         [](Core_signals& c) {
             c.phiA_E = 1;
             c.i_rf_rd_rs = 0x5555;
         },
         &Core_signals::e_rs, 0x5555},
        {"ALU control as execute advances",
         [](Core_signals& c) {
             c.phiA_E = 1;
             c.i_dec_alu_add = 1;
         },
         &Core_signals::e_alu_ctl, 4},
        {"ALU control kept while execute holds", [](Core_signals& c) { c.i_dec_alu_add = 1; },
         &Core_signals::e_alu_ctl, 0},
        {"shift type at every rising edge", [](Core_signals& c) { c.i_shf_low_rm_h = c.i_shf_high_rm_h = 1; },
         &Core_signals::e_shiftType, 20},
        {"flags from the ALU as write-back goes on",
         [](Core_signals& c) {
             // A result of 0 makes the ALU's Z flag 1. The two rows after this one offer the same
             // Z and expect 0, so a flag latch that ignored its clock would fail them.
             alu_passes(c, 0);
             c.i_cc_mux_alu = 1;
         },
         &Core_signals::e_cc_z, 1},
        {"flags kept while write-back holds",
         [](Core_signals& c) {
             alu_passes(c, 0);
             c.i_cc_mux_alu = 1;
             c.i_hold_BW = 1;
         },
         &Core_signals::e_cc_z, 0},
        {"flags kept during a data abort",
         [](Core_signals& c) {
             alu_passes(c, 0);
             c.i_cc_mux_alu = 1;
             c.m_data_abort = 1;
         },
         &Core_signals::e_cc_z, 0},
        {"mode byte from a status-register write",
         [](Core_signals& c) {
             // The ALU offers 0xFF and the byte latched is 0xDF: bit 5, the Thumb state bit, comes
             // out as 0 and the other seven bits are taken as written.
             alu_passes(c, 0xFF);
             c.i_cpsr_mux_msr = 1;
         },
         &Core_signals::e_cpsr_mode, 0xDF},
        {"mode byte kept while write-back holds",
         [](Core_signals& c) {
             alu_passes(c, 0xFF);
             c.i_cpsr_mux_msr = 1;
             c.i_hold_BW = 1;
         },
         &Core_signals::e_cpsr_mode, 0xD3},
        {"load/store address at every rising edge",
         [](Core_signals& c) {
             c.i_rf_rd_rn = 0x8000;  // the base, taken at the edge before
             // Set directly as well as at the read port, because this row does not advance execute
             // and N would otherwise not hold the base. With no offset set up, the address formed
             // is the base itself, 0x8000.
             c.e_rn = 0x8000;
             c.i_buf_ld_do_ld[0].q = 1;
         },
         &Core_signals::e_ls_addr, 0x8000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto m = supervisor();
        Core_signals& c = m->c;
        register_file_operands(c);
        // The row's inputs go in before the low half, which forms the latch inputs from them; the
        // rising edge then takes or refuses those inputs.
        k.set(c);
        low_then_rise(*m);
        EXPECT_EQ(c.*k.signal, k.want);
    }
}

// The shifter's input pair is open while its clock is 1: a shifting
// instruction entering execute takes its operand's pair, one that passes
// its operand unshifted leaves the pair as it was.
TEST(EboxPhases, ShifterInputOpenOnlyForAShift)
{
    // Two edges on one model, on purpose: the second check needs the input pair that the first
    // shift left behind.
    auto m = supervisor();
    Core_signals& c = m->c;
    register_file_operands(c);
    c.phiA_E = 1;
    // The pair's low word comes from the M operand and its high word is zero, so zeros move in
    // from the top: 0x80000001 shifted right by 4 gives 0x08000000, and the low 1 bit drops out.
    c.i_shf_low_rm_h = c.i_shf_high_zero_h = 1;  // a logical right shift
    c.i_shiftCnt = 4;
    c.i_rf_rd_rm = 0x80000001u;
    low_then_rise(*m);
    EXPECT_EQ(c.phiA_E_shift, 1u);
    EXPECT_EQ(c.e_shiftIn[0], 0x80000001u);
    EXPECT_EQ(c.e_shiftOut, 0x08000000u);
    // The shift selects and the count stay set from the first edge, so only the closed clock keeps
    // 0x80000001 in the pair; an open one would take 0x1234. The output bypasses the shifter and
    // equals the M operand.
    c.i_shift_out_gets_rm = 1;
    c.i_rf_rd_rm = 0x1234;
    low_then_rise(*m);
    EXPECT_EQ(c.phiA_E_shift, 0u);
    EXPECT_EQ(c.e_shiftIn[0], 0x80000001u) << "the pair of the last shift";
    EXPECT_EQ(c.e_shiftOut, 0x1234u);
}

// The load/store attributes the data side reads change only at the
// falling edge, from what the high half formed; a store whose condition
// fails reaches the data side without its write.
TEST(EboxPhases, LoadStoreAttributesChangeAtTheFallingEdge)
{
    // The condition is the top four bits of the instruction word: 0xE is "always" and passes, 0xF
    // fails. The rest of the word is zero because the store itself is described by the i_dec_ls
    // signals set in the loop.
    struct Case {
        const char* what;
        uint32_t instruction;  // in decode as the store enters execute: its condition
        uint32_t write;
    } const cases[] = {{"a store that executes", 0xE0000000, 1},
                       {"a store whose condition fails", 0xF0000000, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto m = supervisor();
        Core_signals& c = m->c;
        register_file_operands(c);
        c.i_id.q = k.instruction;
        c.phiA_E = 1;
        c.i_dec_ls_write = c.i_dec_ls_byte = 1;
        c.i_rf_rd_rs = 0xAB;  // the store data on S
        low_then_rise(*m);
        // At the rising edge the condition has already been folded into the write attribute of the
        // execute stage, but the copy the data side reads, e_ls_write, must still hold its old 0.
        EXPECT_EQ(c.e_dec_ls_write, k.write);
        ebox_high(*m);
        EXPECT_EQ(c.e_ls_write, 0u) << "not at the rising edge nor in the high half";
        EXPECT_EQ(c.e_ls_byte, 0u);
        // The falling edge by hand, in the same order as low_then_rise uses for the rising one:
        // phases first, then ebox_latch for the gated clocks at the new levels, then ebox_fall,
        // which evaluates with them.
        c.phiA = 0;
        c.phiB = 1;
        ebox_latch(*m);
        ebox_fall(*m);
        EXPECT_EQ(c.e_ls_write, k.write);
        // The byte attribute and the store data arrive for both rows; a failed condition removes
        // the write and nothing else that is checked here.
        EXPECT_EQ(c.e_ls_byte, 1u);
        EXPECT_EQ(c.e_ls_byte_not_delayed, 1u);
        EXPECT_EQ(c.e_ls_st_data, 0xABu);
    }
}

// ---- the core running a program ----

using namespace arm_diff;

// What the core shows after each half of a chip cycle.
struct Half {
    // phi is the level of phiA: 1 for the half that follows a rising edge, 0 for the half that
    // follows a falling one.
    uint32_t phi, i_id, i_pc;
    uint32_t cc_z, new_cc_z, cond_ok, alu_out, rn, new_ls_addr, cpsr_mode;
    uint32_t spsr_mode_svc, spsr_cc_svc, hold_nmux, e_shift, shift_in, shift_out;
    uint32_t mul_done, load_data;
    // The digit ending a name is the index of the queue entry sampled. The checks treat entry 0 as
    // the instruction in execute and entry 2 as the one in write-back; alu_rn is its destination
    // register.
    uint32_t alu_v0, alu_rn0, alu_v2, alu_rn2, alu_data2, cc_mux_alu0, cpsr_mux_msr0, swi2;
    uint32_t do_ld0, do_mul2;
    uint32_t r[30];
};

// The initialiser is positional and its members are plain integers, so a field added to Half or
// moved there needs the same change here. A mismatch would compile and simply record the wrong
// signals.
Half snapshot(const Core_signals& c)
{
    Half h{c.phiA,
           c.i_id.q,
           c.i_pc.q,
           c.e_cc_z,
           c.e_new_cc_z,
           c.e_cond_ok,
           c.e_alu_out,
           c.e_rn,
           c.e_new_ls_addr,
           c.e_cpsr_mode,
           c.e_spsr_mode_svc,
           c.e_spsr_cc_svc,
           c.phiA_hold_Nmux,
           c.phiA_E_shift,
           c.e_shiftIn[0],
           c.e_shiftOut,
           c.e_mul_done,
           c.m_load_data,
           c.i_buf_alu_v[0].q,
           c.i_buf_alu_rn[0].q,
           c.i_buf_alu_v[2].q,
           c.i_buf_alu_rn[2].q,
           c.i_buf_alu_data[2].q,
           c.i_buf_alu_cc_mux_alu[0].q,
           c.i_buf_alu_cpsr_mux_msr[0].q,
           c.i_buf_alu_swi[2].q,
           c.i_buf_ld_do_ld[0].q,
           c.i_buf_ld_do_mul[2].q,
           {}};
    for (int i = 0; i < 30; ++i)
        h.r[i] = c.r[i];
    return h;
}

// When error is not empty the run did not finish properly, and halves and result must not be
// relied on.
struct Program_run {
    std::vector<Half> halves;
    Built built;
    Result result;
    std::string error;
};

// The body runs from reset in supervisor mode, twice with the instruction
// cache on (the second time its instructions follow each other through
// the pipeline cycle by cycle); r9 counts the passes. A software
// interrupt's handler goes to the epilogue. The image's fourth word is the
// address of the instruction labelled `at`.
Program_run run_body(const std::string& body)
{
    Program_run out;
    // The first five words are a branch and four addresses, which the checks read as image[1] to
    // image[4]. A body must define the label at, must leave r9 alone since it counts the passes,
    // and is pasted between the alignment and the loop's end. Writing 0x1000 to the control
    // register sets bit 12, the instruction cache enable.
    const std::string src = "\t.syntax unified\n\t.arm\n\t.text\n\t.global _start\n_start:\n"
                            "\tb body\n\t.word epilogue\n\t.word data\n\t.word at\n"
                            "\t.word handler\nbody:\n\tmov r0, #0x1000\n"
                            "\tmcr p15, 0, r0, c1, c0, 0\n\tmov r9, #2\n\t.balign 32\nagain:\n" +
                            body +
                            "\tsubs r9, r9, #1\n\tbne again\n"
                            "\tb epilogue\n\t.ltorg\nhandler:\n\tb epilogue\nepilogue:\n"
                            "\tb epilogue\n\t.balign 32\ndata:\n"
                            "\t.word 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88\n";
    Scratch dir;
    out.built = build(Program{src, 0}, dir.path);
    // Leaving here also protects the read of image[4] below, which needs a built image.
    if (!out.built.error.empty()) {
        out.error = out.built.error;
        return out;
    }
    // The recorder keeps a plain pointer to the vector inside out, which is valid because
    // run_model finishes before this function returns. The inner lambda copies the pointer, so it
    // does not depend on the outer one's lifetime.
    std::vector<Half>* halves = &out.halves;
    const auto record = [halves](core_test::Core_rig& rig) {
        rig.after_half = [halves](core_test::Core_rig& r) { halves->push_back(snapshot(r.c)); };
    };
    // 0x08 is the software interrupt vector, paired here with the handler's address from image[4].
    // A failed run that gives no reason gets a general message, so that an empty error can stand
    // for success.
    if (!run_model(out.built, &out.result, &out.error, {{0x08, out.built.image[4]}}, {}, {}, record) &&
        out.error.empty())
        out.error = "the model run failed";
    return out;
}

// The indexes of the halves where a stage holds the instruction looked
// for: one run of consecutive halves, the first or the last.
enum Pass { FIRST, LAST };
// Collects matching indexes until a half does not match, which closes the run. With matches at
// halves 3, 4, 9 and 10, FIRST gives {3, 4} and LAST gives {9, 10}, since each closed run replaces
// the one before. No match gives an empty vector, which callers must check before using front() or
// back().
std::vector<size_t> window(const std::vector<Half>& h, const std::function<bool(const Half&)>& in,
                           Pass pass = LAST)
{
    std::vector<size_t> w, run;
    // Goes one step past the end so that a run reaching the last half is closed and kept too.
    for (size_t i = 0; i <= h.size(); ++i) {
        if (i < h.size() && in(h[i])) {
            run.push_back(i);
            continue;
        }
        if (run.empty())
            continue;
        w = run;
        run.clear();
        if (pass == FIRST)
            break;
    }
    return w;
}

// Moves of r8 to itself change no register value and no flags. They put three instructions between
// the setup and the instruction under test, and between that one and the loop's end.
constexpr const char* nops = "\tmov r8, r8\n\tmov r8, r8\n\tmov r8, r8\n";

// Each row assembles a body, runs it and hands the recorded halves to its check. A check finds the
// window in which a stage holds the instruction, tests the signals inside it, then looks at the
// half just after, back() + 1, where whatever the closing edge latched is first visible.
TEST(EboxPipeline, SignalsMoveAtTheirCycles)
{
    // A missing assembler fails the test instead of skipping it.
    ASSERT_TRUE(tools_present()) << "arm-none-eabi-as is needed (scripts/deps.sh)";
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const Program_run&)> check;
    } const cases[] = {
        {"the flags change at the edge that ends the setter's execute cycle; the instruction "
         "behind tests them forwarded",
         std::string("\tmsr cpsr_f, #0\n") + nops + "\tmovs r5, #0\nat:\n\tmoveq r6, #1\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             // The register number keeps the loop's own SUBS out: it sets flags too, but writes
             // r9. The MSR at the start of the body cleared Z, so the change from 0 to 1 can be
             // seen.
             const auto e = window(h, [](const Half& x) { return x.cc_mux_alu0 && x.alu_rn0 == 5; });
             ASSERT_FALSE(e.empty());
             bool tested = false;
             for (size_t i : e) {
                 EXPECT_EQ(h[i].cc_z, 0u) << "Z not yet written, half " << i;
                 EXPECT_EQ(h[i].new_cc_z, 1u) << "the ALU's Z forwarded, half " << i;
                 // Turns the address of the label into a word index to fetch MOVEQ's encoding; an
                 // address 0x40 above load_address gives word 16. One half with that word in
                 // decode and its condition passing is enough, hence the |=.
                 tested |=
                     h[i].i_id == r.built.image[(r.built.image[3] - load_address) / 4] && h[i].cond_ok == 1;
             }
             EXPECT_TRUE(tested) << "MOVEQ in decode passes its condition";
             ASSERT_LT(e.back() + 1, h.size());
             EXPECT_EQ(h[e.back() + 1].cc_z, 1u) << "written at the edge that ends execute";
             EXPECT_EQ(r.result.r[6], 1u);
         }},
        {"a result is on e_alu_out in execute and in the register file from the edge that "
         "ends write-back",
         std::string("\tmov r1, #5\n\tmov r2, #7\n\tmov r3, #0\n") + nops + "at:\n\tadd r3, r1, r2\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             // The setup's move of 0 also writes r3, but it runs earlier, so the last window
             // belongs to the ADD. Without that move r3 would still hold 12 from the first pass,
             // and the checks that it is not yet written would fail.
             const auto e = window(h, [](const Half& x) { return x.alu_v0 && x.alu_rn0 == 3; });
             const auto bw = window(h, [](const Half& x) { return x.alu_v2 && x.alu_rn2 == 3; });
             ASSERT_FALSE(e.empty());
             ASSERT_FALSE(bw.empty());
             EXPECT_EQ(bw.front(), e.back() + 1) << "write-back follows execute";
             for (size_t i : e) {
                 EXPECT_EQ(h[i].alu_out, 12u) << "half " << i;
                 EXPECT_NE(h[i].r[3], 12u) << "not written in execute, half " << i;
             }
             for (size_t i : bw) {
                 EXPECT_EQ(h[i].alu_data2, 12u) << "half " << i;
                 EXPECT_NE(h[i].r[3], 12u) << "not written in write-back, half " << i;
             }
             ASSERT_LT(bw.back() + 1, h.size());
             EXPECT_EQ(h[bw.back() + 1].r[3], 12u) << "written at the edge that ends write-back";
         }},
        {"a load multiple keeps its base on N while its transfers step the address",
         std::string("\tadr r0, data\n") + nops + "at:\n\tldmia r0!, {r1, r2, r3, r4}\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             const auto e = window(h, [](const Half& x) { return x.do_ld0 == 1; });
             ASSERT_FALSE(e.empty());
             const uint32_t base = r.built.data;
             std::vector<uint32_t> addresses;
             std::vector<uint32_t> clocks;  // its N clock at each rising edge in the window
             for (size_t i : e) {
                 EXPECT_EQ(h[i].rn, base) << "the base on N, half " << i;
                 // The address is sampled in the low half, where it is formed ahead of the edge
                 // that latches it. Repeats in a row are dropped, so a transfer that takes more
                 // than one cycle counts once.
                 if (!h[i].phi && (addresses.empty() || addresses.back() != h[i].new_ls_addr))
                     addresses.push_back(h[i].new_ls_addr);
                 // A high half whose predecessor was low marks a rising edge. Four transfers need
                 // at least four of them, and only the first may open the N clock.
                 if (h[i].phi && (i == 0 || !h[i - 1].phi))
                     clocks.push_back(h[i].hold_nmux);
             }
             EXPECT_EQ(addresses, (std::vector<uint32_t>{base, base + 4, base + 8, base + 12}));
             ASSERT_GE(clocks.size(), 4u);
             EXPECT_EQ(clocks.front(), 1u) << "N taken as the first transfer enters execute";
             for (size_t i = 1; i < clocks.size(); ++i)
                 EXPECT_EQ(clocks[i], 0u) << "N held for the later transfers, edge " << i;
             // Four words of 4 bytes were moved, so the written-back base is 16 higher, and r4
             // received the fourth data word.
             EXPECT_EQ(r.result.r[0], base + 16);
             EXPECT_EQ(r.result.r[4], 0x44u);
         }},
        {"the mode byte changes at the edge that ends the mode write's execute cycle",
         std::string(nops) + "at:\n\tmsr cpsr_c, #0xdf\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             // The first pass has to be used: the body leaves the core in mode 0xDF, so on the
             // second pass the byte would already hold its new value before the write.
             const auto e = window(
                 h, [](const Half& x) { return x.cpsr_mux_msr0 == 1; }, FIRST);
             ASSERT_FALSE(e.empty());
             for (size_t i : e)
                 EXPECT_EQ(h[i].cpsr_mode, 0xD3u) << "half " << i;
             ASSERT_LT(e.back() + 1, h.size());
             EXPECT_EQ(h[e.back() + 1].cpsr_mode, 0xDFu);
         }},
        {"an exception entry saves the status and links at the edge that ends its write-back "
         "cycle",
         std::string("\tmsr cpsr_c, #0x1f\n\tmsr cpsr_f, #0xa0000000\n") + nops + "at:\n\tswi #0\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             // There is just one entry to look at, since the handler goes to the epilogue and the
             // loop never gets a second pass.
             const auto bw = window(
                 h, [](const Half& x) { return x.swi2 == 1; }, FIRST);
             ASSERT_FALSE(bw.empty());
             const uint32_t at = r.built.image[3];
             for (size_t i : bw) {
                 EXPECT_EQ(h[i].cpsr_mode, 0x1Fu) << "half " << i;
                 EXPECT_EQ(h[i].spsr_mode_svc, 0u) << "half " << i;
                 EXPECT_NE(h[i].r[25], at + 4) << "r14_svc, half " << i;
             }
             ASSERT_LT(bw.back() + 1, h.size());
             const Half& after = h[bw.back() + 1];
             // 0x93 is supervisor mode with the IRQ mask now set and the FIQ mask still clear, as
             // it was in 0x1F. The saved flags are 0xA, the top four bits of 0xa0000000 (N and C),
             // and the link is the instruction after the SWI.
             EXPECT_EQ(after.cpsr_mode, 0x93u);
             EXPECT_EQ(after.spsr_mode_svc, 0x1Fu);
             EXPECT_EQ(after.spsr_cc_svc, 0xAu);
             EXPECT_EQ(after.r[25], at + 4);
         }},
        {"a product is on the load bus while the multiplier reports it, written with its "
         "flags at the edge that ends write-back",
         std::string("\tmov r1, #3\n\tmov r2, #5\n\tmov r4, #0\n\tmsr cpsr_f, #0x40000000\n") + nops +
             "at:\n\tmuls r4, r1, r2\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             // Both targets are prepared so that a change shows: r4 is cleared in each pass, and Z
             // is set by the MSR (bit 30), which the nonzero product 3 * 5 = 15 must clear.
             const auto done = window(h, [](const Half& x) { return x.mul_done == 1; });
             ASSERT_FALSE(done.empty());
             for (size_t i : done) {
                 EXPECT_EQ(h[i].do_mul2, 1u) << "the multiply's entry in write-back, half " << i;
                 EXPECT_EQ(h[i].load_data, 15u) << "half " << i;
                 EXPECT_NE(h[i].r[4], 15u) << "half " << i;
                 EXPECT_EQ(h[i].cc_z, 1u) << "half " << i;
             }
             ASSERT_LT(done.back() + 1, h.size());
             EXPECT_EQ(h[done.back() + 1].r[4], 15u);
             EXPECT_EQ(h[done.back() + 1].cc_z, 0u);
         }},
        {"the shifter's input pair opens for a shift and holds for a move",
         std::string("\tmov r2, #0x81\n\tmov r4, #0x34\n") + nops +
             "at:\n\tmov r1, r2, lsr #1\n\tmov r3, r4\n" + nops,
         [](const Program_run& r) {
             const auto& h = r.halves;
             const auto shift = window(h, [](const Half& x) { return x.alu_v0 && x.alu_rn0 == 1; });
             const auto move = window(h, [](const Half& x) { return x.alu_v0 && x.alu_rn0 == 3; });
             ASSERT_FALSE(shift.empty());
             ASSERT_FALSE(move.empty());
             // Only the first half of each window is read, because the shifter's clock is high
             // just in the half after the edge that brings the instruction into execute. 0x81
             // shifted right by one is 0x40, its low bit lost.
             EXPECT_EQ(h[shift.front()].e_shift, 1u);
             EXPECT_EQ(h[shift.front()].shift_in, 0x81u);
             EXPECT_EQ(h[shift.front()].shift_out, 0x40u);
             EXPECT_EQ(h[move.front()].e_shift, 0u);
             EXPECT_EQ(h[move.front()].shift_in, 0x81u) << "the pair of the shift";
             EXPECT_EQ(h[move.front()].shift_out, 0x34u);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Program_run r = run_body(k.body);
        // A program that cannot be built or run ends the whole test here. A failed ASSERT inside a
        // check returns only from that check, so the rows after it still run.
        ASSERT_TRUE(r.error.empty()) << r.error;
        k.check(r);
    }
}

}  // namespace
