// The path walker: every execution path from a start, one branch decision
// at a time, with cycle counts, loops, deferred slots and returns through
// the addresses load_addr put into registers.
#include "uword_test_util.h"

namespace {

using uwt::Fixture;

class Walker : public Fixture {
protected:
    int number_of(Uword* u)
    {
        int n = 1;
        for (Uword* i = first_instruction(); i && i != u; i = next_instruction(i))
            ++n;
        return n;
    }

    // Each path as the numbers of its instructions; "loop" ends a path that
    // came back to an instruction it had visited, and the cycles it counted
    // follow after "@".
    std::vector<std::string> walk(int start)
    {
        std::vector<std::string> paths;
        Path path;
        Uword* u = nth(start);
        path.init(u);
        std::string seq = std::to_string(number_of(u));
        int cycles = 0;
        while (u) {
            Uword* n = path.next_uword(&cycles);
            if (n) {
                seq += " " + std::to_string(number_of(n));
                continue;
            }
            if (path.loop())
                seq += " loop";
            paths.push_back(seq + " @" + std::to_string(cycles));
            cycles = 0;
            u = path.next_path();
            if (u)
                seq = std::to_string(number_of(u));
        }
        return paths;
    }
};

using Paths = std::vector<std::string>;

TEST_F(Walker, BothSidesOfAConditionalBranchWithTheirCycles)
{
    ASSERT_TRUE(assemble("alu[r1, r2, +, r3]\nbr=0[l#]\nalu[r4, r5, +, r6]\nl#: nop\n")) << first_message();
    // The taken branch costs its latency (2 after a codes setter).
    EXPECT_EQ(walk(1), (Paths{"1 2 3 4 @3", "1 2 4 @4"}));
}

TEST_F(Walker, ALoopEndsThePathWithTheLoopFlag)
{
    ASSERT_TRUE(assemble("l#: alu[r1, r1, -, r2]\nbr!=0[l#]\nnop\n")) << first_message();
    EXPECT_EQ(walk(1), (Paths{"1 2 3 @2", "1 2 loop @1"}));
}

TEST_F(Walker, DeferredSlotsRunBeforeTheTargetAndFillTheLatency)
{
    ASSERT_TRUE(assemble("alu[r1, r2, +, r3]\nbr=0[l#], defer[1]\nalu[r4, r5, +, r6]\nnop\nl#: nop\n"))
        << first_message();
    EXPECT_EQ(walk(1), (Paths{"1 2 3 4 5 @4", "1 2 3 5 @4"}));
    // A start in the deferred slot takes the branch's decisions.
    EXPECT_EQ(walk(3), (Paths{"3 4 5 @2", "3 5 @2"}));
}

TEST_F(Walker, AReturnContinuesAtTheLoadedLabel)
{
    ASSERT_TRUE(
        assemble("load_addr[r9, back#]\nbr[sub#]\nback#: ctx_arb[kill]\nsub#: alu[r1, r2, +, r3]\nrtn[r9]\n"))
        << first_message();
    EXPECT_EQ(walk(1), (Paths{"1 2 4 5 3 @8"}));
}

TEST_F(Walker, EveryLoadIntoTheReturnRegisterIsATarget)
{
    ASSERT_TRUE(assemble("load_addr[r9, one#]\nbr=ctx[0, call#]\nload_addr[r9, two#]\ncall#: rtn[r9]\n"
                         "one#: nop\nctx_arb[kill]\ntwo#: ctx_arb[kill]\n"))
        << first_message();
    // The latest load on the path is tried first; the walk over-approximates.
    EXPECT_EQ(walk(1), (Paths{"1 2 3 4 7 @7", "1 2 3 4 5 6 @8", "1 2 4 5 6 @8"}));
}

TEST_F(Walker, AReturnWithoutALoadedAddressIsReported)
{
    ASSERT_TRUE(assemble("rtn[r9]\nnop\n")) << first_message();
    EXPECT_EQ(walk(1), (Paths{"1 @0"}));
    EXPECT_EQ(first_message(), "No initialized return address found in code for rtn opcode.\n");
}

TEST_F(Walker, AJumpGoesToEachOfItsTargets)
{
    ASSERT_TRUE(assemble("jump[r1, base#], targets[a#, b#]\nbase#: nop\na#: nop\nb#: ctx_arb[kill]\n"))
        << first_message();
    EXPECT_EQ(walk(1), (Paths{"1 3 4 @5", "1 4 @4"}));
}

TEST_F(Walker, BranchStatusesAreResetWhenTheWalkerEnds)
{
    ASSERT_TRUE(assemble("br=ctx[0, l#]\nnop\nl#: nop\n")) << first_message();
    Uword* b = first_instruction();
    {
        Path path;
        path.init(b);
        int cycles = 0;
        ASSERT_EQ(path.next_uword(&cycles), nth(2));
        EXPECT_EQ(b->branch_status(), BRANCH_FALL_THROUGH_TRIED);
        EXPECT_EQ(path.decisions().size(), 1u);
    }
    EXPECT_EQ(b->branch_status(), BRANCH_UNTRIED);
}

TEST_F(Walker, UseBeforeInitialisationIsReported)
{
    ASSERT_TRUE(assemble("nop\n"));
    Path path;
    int cycles = 0;
    EXPECT_EQ(path.next_uword(&cycles), nullptr);
    EXPECT_EQ(path.next_path(), nullptr);
    EXPECT_TRUE(has_message("Path::next_uword() called before path was initialized.\n"));
    EXPECT_TRUE(has_message("Path::next_path() called before path was initialized.\n"));
}

TEST_F(Walker, LoadsRecordedWithoutAPathGoToTheFileList)
{
    record_address_load(nullptr, "r1", "x#");
    record_address_load(nullptr, "r1", "x#");
    record_address_load(nullptr, "r2", "x#");
    ASSERT_EQ(file_address_loads.size(), 2u);
    EXPECT_EQ(file_address_loads[1].reg, "r2");
}

}  // namespace
