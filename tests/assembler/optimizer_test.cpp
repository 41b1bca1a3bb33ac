// The branch latency optimiser: which instructions move into deferred
// slots, what the listing then says, and the dependencies that keep an
// instruction where it is.
#include <gtest/gtest.h>

#include "assembler/analysis/optimizer.h"
#include "regalloc_fake_program.h"

namespace {

class Optimizer : public fake::Program {};

TEST_F(Optimizer, AnInstructionBeforeABranchFillsItsSlot)
{
    program("immed[r1, 5]\n"
            "br[l#]\n"
            "l#: alu[r2, r1, +, 1]\n");
    EXPECT_EQ(optimize_branch_latency(), 1);
    EXPECT_EQ(listing(),
              "br[l#],\n\tdefer[1]\n"
              "\n\n\t; BRANCH LATENCY FILL OPTIMIZATION:  the uword below was \"pushed\" down 1 positions\n"
              "immed[r1, 5]\n"
              "l#: alu[r2, r1, +, 1]\n");
    EXPECT_EQ(at(0)->defer_count(), 1);
}

TEST_F(Optimizer, AnExistingDeferQualifierIsRaised)
{
    program("immed[a, 1]\n"
            "immed[b, 2]\n"
            "br_bset[t, 1, l#], defer[1]\n"
            "immed[c, 3]\n"
            "l#: alu[o, a, +, b]\n");
    EXPECT_EQ(optimize_branch_latency(), 2);
    std::string out = listing();
    EXPECT_NE(out.find("br_bset[t, 1, l#], defer[3]\n"), std::string::npos) << out;
    // Moved in their own order, before the slot that was already there.
    EXPECT_LT(out.find("immed[a, 1]"), out.find("immed[b, 2]"));
    EXPECT_LT(out.find("immed[b, 2]"), out.find("immed[c, 3]"));
}

TEST_F(Optimizer, ConditionCodesDecideWhatMayMove)
{
    struct Case {
        const char* after;  // the code at the branch target
        int filled;
        bool earlier_moved;
    };
    // The alu right before br=0 sets its codes and stays; the immed moves;
    // the earlier alu moves only when something sets the codes again
    // before any branch reads them.
    const Case cases[] = {
        {"l#: alu[o, x, +, q]\n", 2, true},
        {"l#: br=0[l#]\n", 1, false},
    };
    for (const Case& c : cases) {
        free_file_objects();
        begin_file(&options);
        program(std::string("alu[x, y, +, 1]\n"
                            "immed[q, 3]\n"
                            "alu[a, b, +, c]\n"
                            "br=0[l#]\n") +
                c.after);
        EXPECT_EQ(optimize_branch_latency(), c.filled) << c.after;
        std::string out = listing();
        EXPECT_NE(out.find("\"pushed\" down 2 positions\nimmed[q, 3]"), std::string::npos) << out;
        EXPECT_EQ(out.find("alu[x, y, +, 1]") > out.find("br=0"), c.earlier_moved) << out;
        EXPECT_NE(out.find("alu[a, b, +, c]\nbr=0[l#]"), std::string::npos) << out;
    }
}

TEST_F(Optimizer, DependenciesKeepACandidateInPlace)
{
    // The middle instruction stays (it sets the codes br=0 reads); the
    // first one may move past it only when the two are independent.
    struct Case {
        const char* first;
        const char* middle;
        bool moves;
    };
    const Case cases[] = {
        {"immed[z, 7]", "alu[r, b, +, 1]", true},            // independent
        {"immed[r, 7]", "alu[s, r, +, 1]", false},           // the middle reads r
        {"ld_field[q, 0001, r]", "alu[r, b, +, 1]", false},  // the middle writes what it reads
        {"immed[r, 7]", "alu[r, b, +, 1]", false},           // both write r: the later value must win
        {"alu[a, b, +, c]", "alu[d, e, +carry, f]", false},  // the middle takes its carry
    };
    for (const Case& c : cases) {
        free_file_objects();
        begin_file(&options);
        program(std::string(c.first) + "\n" + c.middle + "\nbr=0[l#]\nl#: alu[o, r, +, q]\n");
        std::string before = listing();
        EXPECT_EQ(optimize_branch_latency(), c.moves ? 1 : 0) << c.first;
        if (c.moves) {
            EXPECT_NE(listing().find("br=0[l#],\n\tdefer[1]\n"), std::string::npos) << c.first;
        } else {
            EXPECT_EQ(listing(), before) << c.first;
        }
    }
}

TEST_F(Optimizer, ALabelledCandidateHandsItsLabelOnAndEndsTheScan)
{
    program("immed[a, 1]\n"
            "x#: immed[b, 2]\n"
            "br_bset[t, 1, l#]\n"
            "l#: alu[o, a, +, b]\n"
            "br=0[x#]\n");
    EXPECT_EQ(optimize_branch_latency(), 1);
    std::string out = listing();
    EXPECT_NE(out.find("immed[a, 1]\nx#: br_bset[t, 1, l#],\n\tdefer[1]\n\n\n\t; BRANCH"), std::string::npos)
        << out;
    Uword* branch = at(1);
    EXPECT_EQ(find_label("x#")->defining, branch);
    EXPECT_TRUE(branch->is_branch_target);
    EXPECT_FALSE(at(2)->is_branch_target);
}

TEST_F(Optimizer, GuessingBranchAtTwoSlotsGuessesNotTaken)
{
    program("immed[a, 1]\n"
            "immed[b, 2]\n"
            "br_!signal[sram, l#], guess_branch\n"
            "l#: alu[o, a, +, b]\n");
    EXPECT_EQ(optimize_branch_latency(), 2);
    std::string out = listing();
    EXPECT_NE(out.find("defer[2]"), std::string::npos) << out;
    EXPECT_NE(out.find("guess_branch_not_taken"), std::string::npos) << out;
}

TEST_F(Optimizer, JumpsWithoutTargetsStopTheOptimizer)
{
    program("immed[a, 1]\n"
            "jump[a, l#]\n"
            "immed[b, 1]\n"
            "jump[b, l#]\n"
            "l#: ctx_arb[kill]\n");
    std::string before = listing();
    EXPECT_EQ(optimize_branch_latency(), 0);
    EXPECT_EQ(
        count_messages("Branch latency optimization cannot be performed unless branch targets are specified "
                       "for all jump opcodes.\n"),
        2);
    EXPECT_EQ(listing(), before);
}

TEST_F(Optimizer, JumpsWithTargetsAreFilled)
{
    program("immed[a, 1]\n"
            "immed[z, 2]\n"
            "jump[a, l#], targets[l#, m#]\n"
            "l#: ctx_arb[kill]\n"
            "m#: ctx_arb[kill]\n");
    // immed[a] stays: the jump reads a.
    EXPECT_EQ(optimize_branch_latency(), 1);
    EXPECT_NE(listing().find("immed[a, 1]\njump"), std::string::npos) << listing();
}

TEST_F(Optimizer, NothingToDo)
{
    program("");
    EXPECT_EQ(optimize_branch_latency(), 0);
    free_file_objects();
    begin_file(&options);
    program("immed[a, 1]\nalu[b, a, +, 1]\n");
    EXPECT_EQ(optimize_branch_latency(), 0);
}

TEST_F(Optimizer, ConditionCodesDeadAfter)
{
    program("br=0[l#]\n"
            "alu[a, a, +, 1]\n"
            "l#: alu[b, b, +carry, 1]\n"
            "br[end#], defer[1]\n"
            "alu[c, c, +, 1]\n"
            "end#: br=0[end#]\n");
    // After the first branch the target reads the carry first.
    EXPECT_FALSE(cc_dead_after(at(0)));
    // The deferred slot sets the codes before end# reads them.
    EXPECT_TRUE(cc_dead_after(at(3)));
}

}  // namespace
