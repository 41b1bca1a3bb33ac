// Branch and context instructions: operand rules, the pipeline stage in
// which each condition-code branch is decided (and the macro it selects),
// defer and abort shadows, and the context-swap rules of the whole program.
#include "uword_test_util.h"

namespace {

using uwt::Fixture;
// Holds the branch tests that need a program or checks of their own; the ones that differ just in
// their input use the parameterized fixtures below.
class Branch_class : public Fixture {};

// One source line with its expected outcome; accepted decides how expected is read.
struct Line_case {
    const char* line;
    bool accepted;
    const char* expected;  // written text, or the first error
};

// GoogleTest prints a parameter through this operator when it reports a case. Without it the
// struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& o, const Line_case& c)
{
    return o << c.line;
}

class Branch_lines : public Fixture, public ::testing::WithParamInterface<Line_case> {};

TEST_P(Branch_lines, AcceptedWithTheirMacroOrRefusedWithTheirMessage)
{
    // The steps below are joined by &&, so a line that fails to parse stops the labels and the
    // program check from running, and the first message is the line's own. A missing label such as
    // x# or c# passes the parser and is refused by the program check, which is why that check is
    // part of the test.
    const Line_case& c = GetParam();
    // Every label the lines name exists.
    bool ok = parse(c.line) && parse("l#: nop\na#: nop\nb#: nop\n") && check_program();
    // A line may be kept with an error reported (an unexpected qualifier).
    ok = ok && count(MCASM_MSG_ERROR) == 0;
    if (!c.accepted) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(first_message(), c.expected);
        return;
    }
    ASSERT_TRUE(ok) << first_message();
    EXPECT_EQ(count(MCASM_MSG_ERROR), 0) << first_message();
    // The written text may differ from the source: sram_sig becomes sram, the list after targets
    // is dropped, and defer on ctx_arb comes out as swap_defer.
    EXPECT_EQ(written(first_instruction()), c.expected);
}

// Many cases sit on both sides of a limit: bit 31 passes and 32 fails, and br takes defer[1] but
// not defer[2]. Cut to 32 bits, 0x100000001 would be 1, a count br accepts, so the size has to be
// checked before the value is narrowed. br=0 refuses guess_branch as a 1-cycle branch because
// nothing before it sets the codes, which puts its decision in stage 1. Cases are numbered by
// position, so inserting one renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Branch_lines,
    ::testing::Values(
        Line_case{"br_bset[r1, 31, l#]", true, "br_bset[r1, 31, l#]"},
        Line_case{"br_bclr[r1, 0, l#], guess_branch, defer[1]", true,
                  "br_bclr[r1, 0, l#], guess_branch, defer[1]"},
        Line_case{"br_bset[r1, 32, l#]", false, "2nd argument for br_bset opcode must be >=0 and <=31.\n"},
        // Taken as its low 32 bits, this would be bit 5.
        Line_case{"br_bset[r1, 4294967301, l#]", false,
                  "Numeric operand, 4294967301, does not fit in 32 bits in br_bset opcode.\n"},
        Line_case{"br[l#], defer[0x100000001]", false,
                  "Numeric operand, 0x100000001, does not fit in 32 bits in br opcode.\n"},
        Line_case{"br_bset[r1, 3, l#], guess_branch, defer[2]", false,
                  "\"defer\" qualifier specifies value > 1 in br_bset opcode.\n"},
        Line_case{"br_bset[r1, 3, l#, 4]", false, "Too many operands supplied for br_bset opcode.\n"},
        Line_case{"br_bits[r1, 3, l#]", false, "Invalid opcode detected:  br_bits.\n"},
        Line_case{"br=byte[r1, 3, 0xff, l#], defer[1]", true, "br=byte[r1, 3, 0xff, l#], defer[1]"},
        Line_case{"br=byte[r1, 4, 7, l#]", false, "2nd argument for br=byte opcode must be >=0 and <=3.\n"},
        Line_case{"br!=byte[r1, 1, 0x100, l#]", false,
                  "Byte compare data, 0x100, cannot fit in 8-bit field in br!=byte opcode.\n"},
        Line_case{"br!=byte[r1, 1, 2, l#], guess_branch", false,
                  "Unexpected token, \"guess_branch\", associated with opcode:  \"br!=byte\".\n"},
        Line_case{"br=0[l#], guess_branch, defer[2]", false,
                  "\"guess_branch\" qualifier is illegal with \"defer\".\n"},
        Line_case{"br=ctx[4, l#]", false, "Context number must be between 0 and 3: 4\n"},
        Line_case{"br=ctx[x, l#]", false, "\"x\" is an invalid context number for br=ctx opcode.\n"},
        Line_case{"br!=ctx[2, l#], defer[1]", true, "br!=ctx[2, l#], defer[1]"},
        Line_case{"br_!signal[sram_sig, l#]", true, "br_!signal[sram, l#]"},
        Line_case{"br_!signal[disk, l#]", false,
                  "\"disk\" is an invalid input state for br_!signal opcode.\n"},
        Line_case{"br_inp_state[push_protect, l#], defer[3]", true,
                  "br_inp_state[push_protect, l#], defer[3]"},
        Line_case{"br_inp_state[sram, l#]", false,
                  "\"sram\" is an invalid input state for br_inp_state opcode.\n"},
        Line_case{"br[l]", false, "\"l\" is an invalid branch destination.\n"},
        Line_case{"br[l#, a#]", false, "Too many operands supplied for br opcode.\n"},
        Line_case{"br=zero[l#]", false, "\"br=zero\" is invalid opcode.\n"},
        Line_case{"br[l#], defer[1]", true, "br[l#], defer[1]"},
        Line_case{"br[l#], defer[2]", false, "\"defer\" qualifier specifies value > 1 in br opcode.\n"},
        Line_case{"br=0[l#], guess_branch", false,
                  "\"guess_branch\" qualifier is illegal with 1-cycle branch opcodes.\n"},
        Line_case{"br=0[l#], defer[1], defer[1]", false, "Multiple \"defer\" qualifiers detected.\n"},
        Line_case{"jump[r1, l#], targets[a#, b#], defer[3]", true, "jump[r1, l#], targets, defer[3]"},
        Line_case{"jump[r1, l#], targets", false, "No operands exist for targets qualifier.\n"},
        Line_case{"jump[r1, l#], targets[a#, b]", false,
                  "b is not a valid label in targets qualifier of jump opcode.\n"},
        Line_case{"jump[r1, l#], targets[c#]", false,
                  "Specified branch destination, \"c#\", does not exist.\n"},
        Line_case{"rtn[@r1], defer[3]", true, "rtn[@r1], defer[3]"},
        Line_case{"rtn[r1, r2]", false, "Too many operands supplied for rtn opcode.\n"},
        Line_case{"ctx_arb[sram], defer[1]", true, "ctx_arb[sram], swap_defer[1]"},
        Line_case{"ctx_arb[voluntary], defer[2]", false,
                  "\"defer\" qualifier specifies value > 1 in ctx_arb opcode.\n"},
        Line_case{"ctx_arb[disk]", false, "Unrecognized first operand for ctx_arb opcode.\n"},
        Line_case{"ctx_arb[sram, sdram]", false, "Too many operands supplied for ctx_arb opcode.\n"},
        Line_case{"load_addr[r1, l#]", true, "load_addr[r1, l#]"},
        Line_case{"load_addr[r1, l]", false,
                  "Expecting a token specifier of one of the following types:  label   for operand 2\n"},
        Line_case{"br=0[x#]", false, "Specified branch destination, \"x#\", does not exist.\n"}));

// The stage in which a condition-code branch is decided, and the macro it
// selects, for a few neighbourhoods.
struct Stage_case {
    // The program is assembled whole; branch counts its instructions from 1, as nth does.
    const char* program;
    int branch;  // instruction number of the branch looked at
    // Ranges from 1 to 3 in the table, and the written opcode shows it: no suffix for 1, one
    // underscore for 2, two for 3.
    int stage;
    const char* written;
};

std::ostream& operator<<(std::ostream& o, const Stage_case& c)
{
    return o << c.program;
}

class Decision_stage : public Fixture, public ::testing::WithParamInterface<Stage_case> {};

// The program is assembled, not just parsed, because the stage can be computed only after the
// labels are resolved. Checking the number and the text together keeps the chosen macro in step
// with the stage.
TEST_P(Decision_stage, FollowsTheCodesSetterBeforeIt)
{
    const Stage_case& c = GetParam();
    ASSERT_TRUE(assemble(c.program)) << first_message();
    Uword* b = nth(c.branch);
    EXPECT_EQ(b->cc_branch_decision_stage(), c.stage);
    EXPECT_EQ(written(b), c.written);
}

// An alu right before the branch gives stage 2. A br_bset there gives 3, and 2 with a nop between
// them, but one with guess_branch leaves it at 1. A condition-code branch passes its own stage on
// to the next. In the deferred case the taken path runs 1, 2, 4, so the alu comes directly before
// br>0 and gives 2; the nop on the path that falls through does not lower it, as the latest stage
// of the paths wins.
INSTANTIATE_TEST_SUITE_P(
    Table, Decision_stage,
    ::testing::Values(Stage_case{"nop\nbr=0[l#]\nl#: nop", 2, 1, "br=0[l#]"},
                      Stage_case{"alu[r1, r2, +, r3]\nbr=0[l#]\nl#: nop", 2, 2, "br=0_[l#]"},
                      Stage_case{"br_bset[r1, 3, l#]\nbr=0[l#]\nl#: nop", 2, 3, "br=0__[l#]"},
                      Stage_case{"br_bset[r1, 3, l#]\nnop\nbr<0[l#]\nl#: nop", 3, 2, "br<0_[l#]"},
                      Stage_case{"br_bset[r1, 3, l#], guess_branch\nbr=cout[l#]\nl#: nop", 2, 1,
                                 "br=cout[l#]"},
                      Stage_case{"alu[r1, r2, +, r3]\nbr=0[l#]\nbr!=0[l#]\nl#: nop", 3, 2, "br!=0_[l#]"},
                      // Reached from a branch whose deferred slot sets the codes.
                      Stage_case{"br=0[l#], defer[1]\nalu[r1, r2, +, r3]\nnop\nl#: br>0[m#]\nm#: nop", 4, 2,
                                 "l#: br>0_[m#]"},
                      Stage_case{"br!=ctx[1, l#]\nl#: br<=0[l#]", 2, 1, "l#: br<=0[l#]"}));

TEST_F(Branch_class, ALongRunOfBranchesKeepsTheStageOfItsHead)
{
    std::string program = "alu[r1, r2, +, r3]\n";
    // Every branch goes to the label after the run, so each one is reached just from the word
    // above it.
    for (int i = 0; i < 80; ++i)
        program += "br=0[l#]\n";
    ASSERT_TRUE(assemble(program + "l#: nop\n")) << first_message();
    // Instruction 81 is the last branch, 80 words after the alu. It is still decided in stage 2
    // because the stage is handed from branch to branch and does not fade with distance.
    EXPECT_EQ(written(nth(81)), "br=0_[l#]");
}

TEST_F(Branch_class, LatenciesAndShadowsOfTheBranchKinds)
{
    ASSERT_TRUE(assemble("ctx_arb[kill]\n"
                         "br_bset[r1, 3, l#]\n"
                         "br_bclr[r1, 3, l#], guess_branch\n"
                         "br=byte[r1, 0, 1, l#]\n"
                         "br!=byte[r1, 0, 1, l#]\n"
                         "br_!signal[sdram, l#]\n"
                         "br_inp_state[rec_req_avail, l#]\n"
                         "br[l#]\n"
                         "jump[r2, l#]\n"
                         "l#: rtn[r2]\n"))
        << first_message();
    // Entry i belongs to instruction i + 1. Guessing shortens the latency: br_bset has 3, while
    // br_bclr with guess_branch has 1.
    const int latency[] = {1, 3, 1, 1, 3, 3, 3, 1, 3, 3};
    // The shadow does not follow the latency: the guessing br_bclr and the plain br have latency 1
    // but a shadow of 3, while jump and rtn have latency 3 and no shadow.
    const int abort_shadow[] = {2, 3, 3, 3, 3, 3, 3, 3, 0, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(nth(i + 1)->branch_latency(), latency[i]) << nth(i + 1)->source_opcode;
        EXPECT_EQ(nth(i + 1)->abort_shadow(), abort_shadow[i]) << nth(i + 1)->source_opcode;
    }
    bool conditional = false;
    EXPECT_TRUE(nth(2)->is_branch(&conditional));
    EXPECT_TRUE(conditional);
    // conditional is still true from the call before, so the false below shows that is_branch
    // writes it for unconditional branches too.
    EXPECT_TRUE(nth(8)->is_branch(&conditional));
    EXPECT_FALSE(conditional);
    EXPECT_TRUE(nth(9)->is_branch(&conditional));
    EXPECT_FALSE(conditional);
    EXPECT_FALSE(nth(1)->is_branch());
    EXPECT_TRUE(nth(6)->waits_for_signal(UNIT_SDRAM));
    EXPECT_FALSE(nth(6)->waits_for_signal(UNIT_SRAM));
    EXPECT_TRUE(nth(1)->is_kill());
    EXPECT_TRUE(nth(1)->swaps_context());
    // br=byte guesses without carrying the qualifier, which agrees with its latency of 1; br!=byte
    // does not guess and has 3.
    EXPECT_TRUE(nth(4)->guesses_branch());
    EXPECT_FALSE(nth(5)->guesses_branch());
    // Targets are counted from 1, and asking past the last one gives null, so a caller can loop
    // until null.
    EXPECT_EQ(nth(2)->branch_target(1), nth(10));
    EXPECT_EQ(nth(2)->branch_target(2), nullptr);
    EXPECT_TRUE(nth(10)->is_branch_target);
    // Testing a register bit, or nothing at all, does not make a condition-code branch, even
    // though br_bclr is conditional.
    EXPECT_FALSE(nth(3)->is_cc_branch());
    EXPECT_FALSE(nth(8)->is_cc_branch());
}

TEST_F(Branch_class, AnInstructionInADeferredSlotOfABranchIsRefused)
{
    // defer[2] covers words 2 and 3, so the br sits in the second slot. The message names the
    // owner of the slots by its source line, 1, not the line of the br.
    EXPECT_FALSE(assemble("br_!signal[sram, l#], defer[2]\nnop\nbr[l#]\nl#: nop"));
    EXPECT_EQ(first_message(),
              "A br opcode is inside the \"defer shadow\" of br_!signal opcode at line t.uc(1).\n");
}

TEST_F(Branch_class, NoDeferredBranchRightAfterAGuessingOne)
{
    // defer[1] on br!=ctx is accepted in the table above, so it is the guessing instruction
    // directly before that makes the deferment illegal here.
    EXPECT_FALSE(assemble("br_bset[r1, 3, l#], guess_branch\nbr=ctx[0, l#], defer[1]\nnop\nl#: nop"));
    EXPECT_EQ(
        first_message(),
        "br=ctx cannot issue a branch deferment > 0 because the previous instruction is guessing a branch.\n");
}

TEST_F(Branch_class, SignalBranchWarnsOfTransferRegistersReadTooSoon)
{
    // The hazard is a warning, so assembling still succeeds and the message has to be fetched by
    // its severity.
    ASSERT_TRUE(assemble("br_!signal[sram, l#]\nalu[r1, $x1, +, r2]\nnop\nl#: nop")) << first_message();
    EXPECT_EQ(
        uwt::Fixture::first_message(MCASM_MSG_WARNING),
        "After a br_!signal(sram) instruction, the last word read may not be valid for two instructions.\n");
    EXPECT_TRUE(first_instruction()->signal_read_hazard());
    // Parsing adds to the program already there: the first text holds four instructions, so this
    // branch is number 5. The same read of $x1 after a wait for sdram is no hazard.
    ASSERT_TRUE(parse("br_!signal[sdram, l#]\nalu[r1, $x1, +, r2]\n"));
    EXPECT_FALSE(nth(5)->signal_read_hazard());
}

TEST_F(Branch_class, JumpTargetsAreItsBranchTargets)
{
    ASSERT_TRUE(assemble("jump[r1, base#], targets[a#, b#]\nbase#: nop\na#: nop\nb#: nop"))
        << first_message();
    // The targets list supplies the branch targets, in the order written. base# at instruction 2
    // is the jump's operand and is not among them, so the third target is null.
    Uword* j = first_instruction();
    EXPECT_EQ(j->branch_target(1), nth(3));
    EXPECT_EQ(j->branch_target(2), nth(4));
    EXPECT_EQ(j->branch_target(3), nullptr);
    EXPECT_EQ(find_label("a#")->references.front(), j);
}

TEST_F(Branch_class, LoadAddrRecordsTheLoadedLabel)
{
    ASSERT_TRUE(assemble("load_addr[r1, back#]\nback#: nop")) << first_message();
    Register* reg = nullptr;
    Uword* target = nullptr;
    // Both results come back through the pointers, and the return value tells whether the
    // instruction loads an address at all. back# stands after the load, so its instruction is
    // known only once the whole program has been read.
    ASSERT_TRUE(first_instruction()->address_load(&reg, &target));
    EXPECT_EQ(reg->name, "r1");
    EXPECT_EQ(target, nth(2));
    // The load is also entered in a list for the file, which keeps the label by name.
    ASSERT_EQ(file_address_loads.size(), 1u);
    EXPECT_EQ(file_address_loads[0].label, "back#");
}

struct Swap_case {
    const char* program;
    const char* error;
};

std::ostream& operator<<(std::ostream& o, const Swap_case& c)
{
    return o << c.program;
}

class Swap_rules : public Fixture, public ::testing::WithParamInterface<Swap_case> {};

// Only the first message is compared, so each program is built to make its intended rule the first
// one broken.
TEST_P(Swap_rules, RefuseSwapsWhereThePipelineCannotTakeThem)
{
    EXPECT_FALSE(assemble(GetParam().program));
    EXPECT_EQ(first_message(), GetParam().error);
}

// The first three cases are about the word directly before the swap, the rest about codes that do
// not survive one. In the defer[1] case the alu fills the swap's slot, so the codes it sets are
// lost as well and +carry reads stale ones. A memory instruction with ctx_swap counts as a swap
// just like ctx_arb. In the last case br=ctx branches to itself, so the search must also come to
// an end on a loop.
INSTANTIATE_TEST_SUITE_P(
    Table, Swap_rules,
    ::testing::Values(
        Swap_case{"ctx_arb[voluntary]\nctx_arb[sram]",
                  "Cannot issue a context swapping instruction immediately after a voluntary swap opcode.\n"},
        Swap_case{"br_bset[r1, 3, l#]\nctx_arb[sram]\nl#: nop",
                  "Cannot issue a context swapping instruction immediately after a P3 branch opcode.\n"},
        Swap_case{"jump[r1, l#]\nctx_arb[sram]\nl#: nop",
                  "ctx_arb opcode cannot immediately follow a jump opcode.\n"},
        Swap_case{
            "ctx_arb[sram]\nbr=0[l#]\nl#: nop",
            "A path exists whereby invalidated condition codes (due to context swap) were used for br=0 "
            "opcode.\n"},
        Swap_case{"ctx_arb[sram], defer[1]\nalu[r1, r2, +, r3]\nalu[r4, r5, +carry, r6]\nl#: nop",
                  "A path exists whereby invalidated condition codes (due to context swap) were used for alu "
                  "opcode.\n"},
        // Only the taken side of br=ctx reaches br!=0 with stale codes.
        Swap_case{
            "ctx_arb[sram]\nbr=ctx[0, l#]\nalu[r1, r2, +, r3]\nbr=0[m#]\nl#: br!=0[m#]\nm#: nop",
            "A path exists whereby invalidated condition codes (due to context swap) were used for br!=0 "
            "opcode.\n"},
        Swap_case{
            "sram[read, $x1, r1, 0, 1], ctx_swap\nl#: br=ctx[0, l#]\nbr>=0[l#]",
            "A path exists whereby invalidated condition codes (due to context swap) were used for br>=0 "
            "opcode.\n"}));

TEST_F(Branch_class, StaleCodesBehindManyDecisionsAreFoundOnce)
{
    // 2^40 paths; the search stops at what it has already searched.
    std::string program = "ctx_arb[sram]\n";
    // Each br=ctx goes to the nop right below it, so both outcomes meet again and the paths double
    // at every step. Decision 25 alone leaves for bad#, skipping the alu that sets the codes
    // again. Taking i modulo 4 keeps the context number within 0 to 3.
    for (int i = 0; i < 40; ++i) {
        std::string target = i == 25 ? "bad#" : "l" + std::to_string(i) + "#";
        program +=
            "br=ctx[" + std::to_string(i % 4) + ", " + target + "]\nl" + std::to_string(i) + "#: nop\n";
    }
    program += "alu[r1, r2, +, r3]\nbr=0[end#]\nbad#: br>0[end#]\nend#: nop\n";
    EXPECT_FALSE(assemble(program));
    EXPECT_EQ(
        first_message(),
        "A path exists whereby invalidated condition codes (due to context swap) were used for br>0 opcode.\n");
    EXPECT_EQ(uwt::messages()[0].line, 84);
}

TEST_F(Branch_class, CodesSetAgainAfterASwapAreFine)
{
    // The alu after the swap renews the codes for br=0, and br=ctx at the label does not read
    // them.
    EXPECT_TRUE(assemble("ctx_arb[sram]\nalu[r1, r2, +, r3]\nbr=0[l#]\nl#: br=ctx[0, l#]\n"))
        << first_message();
    reset();
    // A thread that ends leaves nothing behind to read stale codes.
    EXPECT_TRUE(assemble("ctx_arb[kill]\nbr=0[l#]\nl#: nop\n")) << first_message();
}

TEST_F(Branch_class, UnconditionalBranchInAnAbortShadowMayNotLeaveTheSegment)
{
    // Set before parsing, since the rule applies only when more than one segment is in use.
    segments_in_use = 2;
    ASSERT_TRUE(parse("ctx_arb[sram]\nbr[l#]\nalu[r1, r2, +, r3]\nbr=0[l#]\nbr[m#]\nl#: nop\n"));
    // Changed between the two parses so that m# lands in a different segment from the code before
    // it.
    current_segment = 1;
    ASSERT_TRUE(parse("m#: nop\n"));
    EXPECT_FALSE(check_program());
    EXPECT_EQ(
        first_message(),
        "On a microengine with multiple segments, an unconditional branch is not allowed inside the \"abort "
        "shadow\" of the context swapping opcode ctx_arb at line t.uc(1).\n");
}

TEST_F(Branch_class, UnconditionalBranchInAnAbortShadowOfABranchToAnotherSegment)
{
    segments_in_use = 2;
    ASSERT_TRUE(parse("alu[r1, r2, +, r3]\nbr=0[l#]\nbr[m#]\nl#: nop\n"));
    current_segment = 1;
    ASSERT_TRUE(parse("m#: nop\n"));
    EXPECT_FALSE(check_program());
    EXPECT_EQ(first_message(),
              "br is inside the \"abort shadow\" of br=0 opcode at line t.uc(2) and branches to a different "
              "segment.\n");
}

TEST_F(Branch_class, DecisionStageBeforeLabelsAreResolvedIsAProgramError)
{
    // The program check is left out on purpose, so the labels are still unresolved when the stage
    // is asked for.
    ASSERT_TRUE(parse("br=0[l#]\nl#: nop"));
    // 0 lies outside the real stages 1 to 3, so it cannot be mistaken for an answer.
    EXPECT_EQ(first_instruction()->cc_branch_decision_stage(), 0);
    EXPECT_EQ(
        first_message(),
        "Program Error:  cannot call Cg_uword_branch::cc_branch_decision_stage() until all labels have been "
        "resolved.\n");
}

TEST_F(Branch_class, BaseAnswersForNonBranchesReportMisuse)
{
    ASSERT_TRUE(parse("nop"));
    // A nop is no branch, so the call reaches the base class's answer: it reports the misuse and
    // returns 0 rather than stopping the program.
    EXPECT_EQ(first_instruction()->branch_status(), 0);
    EXPECT_EQ(first_message(), "Should never call Uword::branch_status().\n");
}

}  // namespace
