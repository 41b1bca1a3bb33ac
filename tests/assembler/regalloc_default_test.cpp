// Register records, grouping into bank pairings, the pairing-loop report,
// the default allocator (A/B banks, transfer registers, local regions) and
// the allocation listing.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "assembler/analysis/allocation.h"
#include "assembler/frontend/registers.h"
#include "regalloc_fake_program.h"

namespace {

// Feeds short programs to the default allocator and compares banks, addresses, messages and
// printed listings with values worked out by hand. Most tests load text with program() and call
// allocate(), which checks usage, groups registers into two sides that need opposite banks, and
// then assigns addresses. Tests of loops, group printing and usage warnings stop after the earlier
// steps, and the placement and ordering rules are checked while loading or by direct calls.
// Results are read from the register records and from output(), which gathers the reports and
// listings.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Default_allocation : public fake::Program {
protected:
    // Usage check, grouping and allocation as the front end runs them.
    bool allocate()
    {
        check_register_usage();
        // Allocation runs only when grouping succeeds, so a false result can come from either
        // step; the tests tell them apart by the message.
        return group_registers() && allocate_registers();
    }
    // Text may already be in output(), so its length is noted first and only what the listing adds
    // is returned.
    std::string listing_of_allocation()
    {
        std::string before = output();
        write_allocation_listing();
        return output().substr(before.size());
    }
};

// a opposite b and b opposite c put a and c in the same bank, but the third instruction needs them
// apart. With two banks no loop with an odd number of sides can be satisfied, so grouping has to
// fail before any address is given.
TEST_F(Default_allocation, ThreeSidedLoopFailsGroupingAndIsReported)
{
    program("alu[r1, a, +, b]\n"
            "alu[r2, b, +, c]\n"
            "alu[r3, c, +, a]\n");
    check_register_usage();
    EXPECT_FALSE(group_registers());
    report_banking_conflict();
    EXPECT_TRUE(has_message(
        "1 or more register allocation conflicts exist. Refer to  for more information.\n", MCASM_MSG_ERROR));
    // The whole report is compared, spacing included. An expected file that cannot be opened reads
    // as an empty string, so it shows up as a mismatch here.
    EXPECT_EQ(output(), read_file(KIT_TEST_DATA "/ra/three_sided_loop.report"));
}

TEST_F(Default_allocation, OddLoopNotesCountTheEvenLoopsSharingAPairing)
{
    // a-b-c is odd; b-c-e-d is even and shares b<-->c with it.
    program("alu[r1, a, +, b]\n"
            "alu[r2, b, +, c]\n"
            "alu[r3, c, +, a]\n"
            "alu[r4, b, +, d]\n"
            "alu[r5, d, +, e]\n"
            "alu[r6, e, +, c]\n");
    check_register_usage();
    ASSERT_FALSE(group_registers());
    report_banking_conflict();
    std::string report = output();
    // The note belongs to b<-->c because that is the one side the two loops share. Without it the
    // 3-sided and 4-sided loops merge into a-b-d-e-c, which has 3 + 4 - 2 = 5 sides and is odd
    // again.
    EXPECT_NE(report.find("The following lists the 1 register pairing loop containing an odd number of sides."
                          "\n\n   3-sided loop:\n"
                          "   a<-->b  (1 instance occurred at line num:  t.uc(1) )\n"
                          "   b<-->c  (1 instance occurred at line num:  t.uc(2) )\n"
                          "      NOTE:  Removing only this segment will cause 1 even loop to become odd\n"
                          "      causing another conflict.\n"
                          "   c<-->a  (1 instance occurred at line num:  t.uc(3) )\n"),
              std::string::npos)
        << report;
    // The 5-sided loop a-b-d-e-c holds the 3-sided one and is not listed.
    EXPECT_EQ(report.find("5-sided"), std::string::npos);
    EXPECT_NE(report.find("listed below:\n\n\n   4-sided loop:\n"
                          "   b<-->c  (1 instance occurred at line num:  t.uc(2) )\n"
                          "   c<-->e  (1 instance occurred at line num:  t.uc(6) )\n"
                          "   e<-->d  (1 instance occurred at line num:  t.uc(5) )\n"
                          "   d<-->b  (1 instance occurred at line num:  t.uc(4) )\n\n\n"),
              std::string::npos)
        << report;
}

TEST_F(Default_allocation, PairedRegistersGoToOppositeBanksLargestGroupsFirst)
{
    program("alu[x, a, +, b]\n"
            "alu[y, c, +, d]\n"
            "alu[a, x, +, 1]\n"
            "alu[c, y, +, 1]\n");
    ASSERT_TRUE(allocate());
    struct Expect {
        const char* name;
        int bank;
        int address;
    };
    // Pairs first (a|b, then c|d), then the singles into the emptier bank,
    // A on a tie.
    for (const Expect& e : {Expect{"a", 0, 0}, Expect{"b", 1, 0}, Expect{"c", 0, 1}, Expect{"d", 1, 1},
                            Expect{"x", 0, 2}, Expect{"y", 1, 2}}) {
        // After the pairs, each bank has two registers. x meets a tie and takes A at address 2; A
        // then holds three against two, so y goes to B, also at address 2.
        Register* r = reg(e.name);
        EXPECT_EQ(r->bank, e.bank) << e.name;
        EXPECT_EQ(r->address, e.address) << e.name;
    }
    // Free reads are counted on the bank the register landed in.
    EXPECT_GT(reg("x")->a_bank_count, 0);
    // x is read once, beside a constant, so no partner fixes its bank. It landed in A, and the
    // count for B has to stay zero.
    EXPECT_EQ(reg("x")->b_bank_count, 0);
    EXPECT_GT(reg("b")->b_bank_count, 0);
}

// p is read beside each of the 17 others, so the group has one register on one side and 17 on the
// other. None of the r registers is in a .local region, so each needs an address of its own, and a
// bank has only 16 relative ones.
TEST_F(Default_allocation, SeventeenGprsThatMustShareABankFailWithTheBestPartialListing)
{
    std::string text;
    for (int i = 1; i <= 17; ++i)
        text += mcasm_format("alu[p, r%02d, +, p]\n", i);
    program(text);
    EXPECT_FALSE(allocate());
    EXPECT_TRUE(has_message("Too many GPRs to fit into A/B Banks.\n", MCASM_MSG_ERROR));
    std::string listing = output();
    // The failing allocate() has already written this listing, so write_allocation_listing() is
    // not called here. Addresses are in hex, so the sixteenth register stands at 0F, and the
    // figure in parentheses counts the registers of the section: 1, 16 and 1 make up the 18.
    EXPECT_NE(listing.find("; A-Bank, relative GPRs (01)\n;   00 p\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("; B-Bank, relative GPRs (16)\n;   00 r01\n;   01 r02\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find(";   0F r16\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("; Unknown-Bank, relative GPRs (01)\n;   -- r17\n"), std::string::npos) << listing;
}

TEST_F(Default_allocation, AbsoluteGprsFillThreadCellsFromTheTopSlot)
{
    program("alu[@g1, @g2, +, r]\n"
            "alu[r, @g1, +, 1]\n"
            "alu[@g2, r, +, 1]\n");
    // An absolute address is the slot plus 16 times the thread: slot 15 of thread 3 is 63, listed
    // as 3F, and of thread 2 is 47, listed as 2F. A relative register takes its slot in all four
    // threads, so filling the absolutes from the top leaves the low slots whole for r.
    ASSERT_TRUE(allocate());
    // @g2|r: @g2 takes thread 3 of slot 15 in A, r slot 0 of B. The single
    // @g1 costs the same in either bank, so A takes it: thread 2 of slot 15.
    EXPECT_EQ(reg("@g2")->address, 15 + 16 * 3);
    EXPECT_EQ(reg("@g2")->bank, 0);
    EXPECT_EQ(reg("r")->address, 0);
    EXPECT_EQ(reg("r")->bank, 1);
    EXPECT_EQ(reg("@g1")->address, 15 + 16 * 2);
    EXPECT_EQ(reg("@g1")->bank, 0);
    std::string listing = listing_of_allocation();
    EXPECT_NE(listing.find("; A-Bank, absolute GPRs (02)\n;   2F @g1\n;   3F @g2\n"), std::string::npos)
        << listing;
}

TEST_F(Default_allocation, TransferChainsAscendAndAbsolutesTakeTheTopOfAThread)
{
    program(".xfer_order $a $b $c\n"
            "sram[read, $a, base, off, 3]\n"
            "sram[read, $d, base, off, 1]\n"
            "sram[read, @$z, base, off, 1]\n"
            "alu[base, $a, +, off]\n"
            "alu[off, $b, +, base]\n"
            "alu[off, $c, +, base]\n"
            "alu[off, $d, +, base]\n"
            "alu[off, @$z, +, base]\n");
    // The chain is placed first at 0 to 2 and the single $d follows at 3. The absolute @$z takes
    // 7, the last of the eight cells of thread 0, away from the slots that the relative registers
    // fill from below.
    ASSERT_TRUE(allocate());
    EXPECT_EQ(reg("$a")->address, 0);
    EXPECT_EQ(reg("$b")->address, 1);
    EXPECT_EQ(reg("$c")->address, 2);
    EXPECT_EQ(reg("$d")->address, 3);
    EXPECT_EQ(reg("@$z")->address, 7);
    std::string listing = listing_of_allocation();
    EXPECT_NE(listing.find("; Relative SRAMs (04)\n;   00 $a\n;   01 $b\n;   02 $c\n;   03 $d\n"
                           "; Absolute SRAMs (01)\n;   07 @$z\n"),
              std::string::npos)
        << listing;
}

TEST_F(Default_allocation, AbsoluteTransferChainsFillAllFourThreads)
{
    std::string text;
    for (int chain = 0; chain < 4; ++chain) {
        text += ".xfer_order";
        for (int i = 0; i < 8; ++i)
            text += mcasm_format(" @$c%d_%d", chain, i);
        text += "\n";
        text += mcasm_format("sram[read, @$c%d_0, base, off, 8]\n", chain);
    }
    // The sram lines only read base and off, so these two instructions give each of them an
    // assignment.
    text += "alu[base, off, +, 1]\nalu[off, base, +, 1]\n";
    program(text);
    ASSERT_TRUE(allocate());
    std::set<int> used;
    for (int chain = 0; chain < 4; ++chain) {
        int first = reg(mcasm_format("@$c%d_0", chain))->address;
        // A chain of eight fits a thread of eight only from its first cell, so the four starts
        // have to be 0, 8, 16 and 24 in some order.
        EXPECT_EQ(first % 8, 0) << chain;
        for (int i = 0; i < 8; ++i) {
            int a = reg(mcasm_format("@$c%d_%d", chain, i))->address;
            EXPECT_EQ(a, first + i) << chain << " " << i;
            used.insert(a);
        }
    }
    // Four chains of eight take all 4 * 8 = 32 cells; a smaller set would mean that two registers
    // were given the same address.
    EXPECT_EQ(used.size(), 32u);
}

// The four threads have 32 cells, far more than nine, yet allocation fails: the consecutive
// registers of an absolute chain have to stay within one thread, which holds eight.
TEST_F(Default_allocation, NineAbsoluteTransferRegistersInOneChainDoNotFit)
{
    std::string order = ".xfer_order";
    for (int i = 0; i < 9; ++i)
        order += mcasm_format(" @$x%d", i);
    program(order + "\nsram[read, @$x0, base, off, 8]\nalu[base, off, +, 1]\nalu[off, base, +, 1]\n");
    EXPECT_FALSE(allocate());
    EXPECT_TRUE(has_message("Too many SRAM registers.\n", MCASM_MSG_ERROR));
    // The count includes registers without a place, and the row of the unplaced @$x8 comes first
    // in its section.
    EXPECT_NE(output().find("; Absolute SRAMs (09)\n;   -- @$x8\n"), std::string::npos) << output();
}

TEST_F(Default_allocation, RelativeTransfersShareTheThreadsLeftByAbsolutes)
{
    // Six absolute SRAM registers in one chain take six cells of thread 0,
    // leaving two relative slots: a chain of two fits, a third does not.
    std::string text = ".xfer_order @$a0 @$a1 @$a2 @$a3 @$a4 @$a5\n"
                       "sram[read, @$a0, base, off, 6]\n"
                       ".xfer_order $r0 $r1\n"
                       "sram[read, $r0, base, off, 2]\n"
                       "alu[base, off, +, 1]\nalu[off, base, +, 1]\n";
    program(text);
    ASSERT_TRUE(allocate());
    // The chain of six ends at the top of thread 0, so it starts at 8 - 6 = 2. A relative register
    // needs its slot free in all four threads, so slots 2 to 7 are lost to $r0 and $r1 although
    // the other threads are empty there.
    EXPECT_EQ(reg("@$a0")->address, 2);
    EXPECT_EQ(reg("@$a5")->address, 7);
    EXPECT_EQ(reg("$r0")->address, 0);
    EXPECT_EQ(reg("$r1")->address, 1);
}

TEST_F(Default_allocation, TooManyRelativeTransfersFailAndKeepTheBestPacking)
{
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += mcasm_format("sram[read, $s%d, base, off, 1]\n", i);
    text += "alu[base, off, +, 1]\nalu[off, base, +, 1]\n";
    program(text);
    EXPECT_FALSE(allocate());
    EXPECT_TRUE(has_message("Too many SRAM registers.\n", MCASM_MSG_ERROR));
    // Nine separate relative registers compete for eight slots. An address of zero or more means
    // placed, and the count shows that the failed run keeps its eight successes instead of
    // clearing them.
    int placed = 0;
    for (int i = 0; i < 9; ++i)
        placed += reg(mcasm_format("$s%d", i))->address >= 0;
    EXPECT_EQ(placed, 8);
}

TEST_F(Default_allocation, LocalRegionsNeverLiveTogetherShareAnAddress)
{
    // Both locals are paired with k, so both go to the bank opposite k.
    program(".local tmp\n"
            "immed[tmp, 1]\n"
            "alu[k, tmp, +, k]\n"
            ".endlocal\n"
            ".local tmp2\n"
            "immed[tmp2, 2]\n"
            "alu[k, tmp2, +, k]\n"
            ".endlocal\n");
    ASSERT_TRUE(allocate());
    // A local register is stored under its region's number and its own name, so the lookup needs
    // the prefix, counted from l000 in order of appearance.
    Register* first = reg("l000!tmp");
    Register* second = reg("l001!tmp2");
    EXPECT_EQ(first->address, 0);
    EXPECT_EQ(second->address, 0);
    EXPECT_EQ(first->bank, second->bank);
    EXPECT_NE(first->bank, reg("k")->bank);
    std::string listing = listing_of_allocation();
    // Registers that share an address are listed under one another with the address printed once,
    // and the count is of registers, so two share the single address 00.
    EXPECT_NE(listing.find("relative GPRs (02)\n;   00 l001!tmp2\n;      l000!tmp\n"), std::string::npos)
        << listing;
}

// outer is read again after the inner region ends, so its value has to survive that region. Both
// locals are paired with k and therefore sit in the same bank, where only different addresses keep
// them apart.
TEST_F(Default_allocation, NestedLocalRegionsDoNotShare)
{
    program(".local outer\n"
            "immed[outer, 1]\n"
            ".local inner\n"
            "immed[inner, 2]\n"
            "alu[k, inner, +, k]\n"
            ".endlocal\n"
            "alu[k, outer, +, k]\n"
            ".endlocal\n");
    ASSERT_TRUE(allocate());
    EXPECT_NE(reg("l000!outer")->address, reg("l001!inner")->address);
}

TEST_F(Default_allocation, ManualPlacementRules)
{
    struct Case {
        const char* text;
        bool relaxed;
        const char* message;  // null: accepted
    };
    // The cases sit on the limits: a relative GPR address must be below 16, while an absolute one
    // can name any cell of four threads, up to 4 * 16 - 1 = 63. The same address twice is refused
    // within a bank unless the check is relaxed, but is accepted across the two banks.
    const Case cases[] = {
        {".areg r 1\n.breg r 2\n", false, "Register, r, was defined both as an A and B reg.\n"},
        {".areg r 1\n.areg s 1\n", false,
         "Register, s, cannot be allocated to address, 1, because it was previously "
         "defined.\n"},
        {".areg r 1\n.areg s 1\n", true, nullptr},
        {".areg r 1\n.breg s 1\n", false, nullptr},
        {".areg r 16\n", false, "The address, 16, of register, r, must be less than 16\n"},
        {".areg @r 63\n", false, nullptr},
        {".areg $x 1\n", false, "Register, $x, is not a GPR and must be manually allocated to the A bank.\n"},
        {".$reg $$x 1\n", false,
         "Register, $$x, is not an SRAM reg and cannot be manually allocated as such.\n"},
        {".$$reg $$x 8\n", false, "The address, 8, of register, $$x, must be less than 8\n"},
    };
    for (const Case& c : cases) {
        // The cases reuse the names r, s, $x and $$x, so each starts with no registers from the
        // one before. Messages are cleared too, or an earlier error could satisfy the check of a
        // later case.
        free_file_objects();
        begin_file(&options);
        options.relaxed_gpr_check = c.relaxed;
        fake::messages().clear();
        bool loaded = fake::load(c.text);
        // A null message stands for a program that has to load, so the result of loading is
        // compared with that.
        EXPECT_EQ(loaded, c.message == nullptr) << c.text;
        if (c.message) {
            EXPECT_TRUE(has_message(c.message, MCASM_MSG_ERROR)) << c.text;
        }
    }
}

// Once one GPR is placed by hand, the allocator does not fill in the rest of that type: b has no
// directive, so the run fails instead of choosing a place for it.
TEST_F(Default_allocation, AManualTypeMustBePlacedEntirely)
{
    program(".areg a 1\n"
            "alu[a, b, +, 1]\n");
    EXPECT_FALSE(allocate());
    EXPECT_TRUE(has_message("Register, b, was not manually allocated to a register bank/address.\n"));
}

// Both GPRs are placed by hand, which satisfies the rule for their type. $x is of another type
// without manual places, so it is still allocated automatically and gets the first slot.
TEST_F(Default_allocation, ManualRegistersKeepTheirPlaceAndOtherTypesAreAllocated)
{
    program(".areg a 3\n"
            ".breg b 5\n"
            "alu[a, a, +, b]\n"
            "sram[read, $x, a, b, 1]\n"
            "alu[a, $x, +, b]\n");
    ASSERT_TRUE(allocate());
    EXPECT_EQ(reg("a")->address, 3);
    EXPECT_EQ(reg("a")->bank, 0);
    EXPECT_EQ(reg("b")->address, 5);
    EXPECT_EQ(reg("b")->bank, 1);
    EXPECT_EQ(reg("$x")->address, 0);
}

TEST_F(Default_allocation, SequentialOrderErrors)
{
    program("alu[r, s, +, 1]\nsram[read, $x, r, s, 1]\nsram[read, @$y, r, s, 1]\nsdram[read, $$z, r, s, 1]\n"
            "sram[read, $w, r, s, 1]\nsram[read, $v, r, s, 1]\n");
    Register* x = reg("$x");
    // The calls build on each other, so their order matters. The three refused ones leave $x
    // without a successor, which is why linking it to $w below still succeeds.
    EXPECT_FALSE(set_sequential(x, reg("@$y")));
    EXPECT_TRUE(has_message("Registers, $x and @$y, are of different fundamental address types and cannot be "
                            "sequentially allocated.\n"));
    EXPECT_FALSE(set_sequential(x, reg("$$z")));
    EXPECT_TRUE(has_message("Registers, $x and $$z, do not address a common xfer reg space thus, cannot be "
                            "sequentially allocated.\n"));
    EXPECT_FALSE(set_sequential(x, x));
    EXPECT_TRUE(has_message("Register $x cannot be sequentially allocated after itself.\n"));
    EXPECT_TRUE(set_sequential(x, reg("$w")));
    EXPECT_TRUE(set_sequential(x, reg("$w")));  // the same pair again
    // $x already has $w as its successor, so a second one is refused. The next call tests the
    // other direction: $w already follows $x and cannot follow $v as well.
    EXPECT_FALSE(set_sequential(x, reg("$v")));
    EXPECT_TRUE(has_message("Registers, $w and $v, cannot both be sequentially allocated just above $x.\n"));
    EXPECT_FALSE(set_sequential(reg("$v"), reg("$w")));
    EXPECT_TRUE(has_message("Multiple sequential allocation to register $w after both $x and $v.\n"));
}

TEST_F(Default_allocation, GroupsAreListedSmallestFirstWithTheirSides)
{
    program("alu[x, a, +, @b]\n"
            "alu[a, x, +, 1]\n"
            "alu[@b, x, +, 1]\n");
    // A relative register counts 4, one cell in each thread, and an absolute one counts 1. The
    // group takes the larger of its two sides, so a|@b has size 4, not 5.
    ASSERT_TRUE(group_registers());
    testing::internal::CaptureStdout();
    print_register_groups();
    std::string out = testing::internal::GetCapturedStdout();
    // a|@b has sides of size 4 and 1: size 4, the same as x; x was made
    // later, so it comes first.
    EXPECT_EQ(out, "Reg_group: size = 4\nSide1:\n  x\nSide2:\n\n"
                   "Reg_group: size = 4\nSide1:\n  @b\nSide2:\n  a\n\n");
}

// Numbering starts at 2 because the original stands for the first copy. The source stays the
// register that was split, so r!3 points to r and not to r!2, and the copies can be found by name
// like other registers.
TEST_F(Default_allocation, SplitCopiesAreNamedInOrderAndKeepTheirSource)
{
    program("alu[r, s, +, 1]\n");
    Register* r = reg("r");
    Register* first = split_register(r);
    Register* second = split_register(r);
    EXPECT_EQ(first->name, "r!2");
    EXPECT_EQ(second->name, "r!3");
    EXPECT_EQ(second->source, r);
    EXPECT_EQ(find_register("r!3"), second);
}

// The three warnings cover different gaps: $unused appears only in a directive, a is read without
// an assignment, and w is assigned without a read. Only the usage check is needed, so nothing is
// grouped or allocated.
TEST_F(Default_allocation, UsageWarnings)
{
    program(".xfer_order $unused\n"
            "alu[w, a, +, b]\n");
    check_register_usage();
    EXPECT_TRUE(has_message("Register, \"$unused\" was defined but never used.\n", MCASM_MSG_WARNING));
    EXPECT_TRUE(has_message("GPR, \"a\", was referenced, but never assigned to.\n", MCASM_MSG_WARNING));
    EXPECT_TRUE(has_message("GPR, \"w\", was assigned to but never referenced.\n", MCASM_MSG_WARNING));
    // No instruction reads w, yet its free read count is 1 once the check has run.
    EXPECT_EQ(reg("w")->free_read_count, 1);
}

}  // namespace
