// Interference between live registers and the graph-colouring allocator
// of -new: colours, banks, addresses and transfer registers.
#include <gtest/gtest.h>

#include "assembler/analysis/allocation.h"
#include "assembler/analysis/flow.h"
#include "assembler/analysis/interference.h"
#include "regalloc_fake_program.h"

namespace {

// Builds small programs whose register lifetimes are known and checks that the allocator gives a
// shared place only where lifetimes permit it. The tests go through colour(), which loads the
// text, derives paths, liveness and interference, then groups registers by the operand pairs that
// need opposite banks and hands group_list to a Color_allocator. The order matters because
// interference is built from liveness and colouring needs both interference and groups. It returns
// false when either grouping or colouring fails, and the tests then read bank and address from the
// register records.
class Colouring : public fake::Program {
protected:
    // The -new steps of the front end, up to and including allocation.
    bool colour(const std::string& text)
    {
        program(text);
        build_paths();
        compute_liveness();
        build_interference();
        clear_roots();
        check_register_usage();
        if (!group_registers())
            return false;
        Color_allocator allocator;
        return allocator.allocate(group_list);
    }
};

// k is an operand of each alu, which forces the other operand into the opposite bank, so x, y, z
// and w compete for one bank. x and y are both written before either is read and need two
// addresses; z is written after the last read of y, and w after the last read of z, so these two
// can reuse one.
TEST_F(Colouring, RegistersLiveTogetherDifferAndOthersShare)
{
    ASSERT_TRUE(colour("immed[k, 0]\n"
                       "immed[x, 1]\n"
                       "immed[y, 2]\n"
                       "alu[o, x, +, k]\n"
                       "alu[o, y, +, k]\n"
                       "immed[z, 3]\n"
                       "alu[o, z, +, k]\n"
                       "immed[w, 4]\n"
                       "alu[o, w, +, k]\n"
                       "alu[k, o, +, k]\n"));
    Register* x = reg("x");
    Register* y = reg("y");
    EXPECT_TRUE(x->interferes_with(y));
    EXPECT_FALSE(reg("z")->interferes_with(reg("w")));
    // All four are paired with k: they sit in the other bank.
    for (const char* n : {"x", "y", "z", "w"})
        EXPECT_NE(reg(n)->bank, reg("k")->bank) << n;
    EXPECT_NE(x->address, y->address);
    EXPECT_EQ(reg("z")->address, reg("w")->address);
    EXPECT_TRUE(reg("z")->address == x->address || reg("z")->address == y->address);
    for (const char* n : {"k", "x", "y", "z", "w"})
        EXPECT_LT(reg(n)->address, 2) << n;
    std::string out = output();
    EXPECT_NE(out.find("; Starting GPR register assignment...\n; Finished GPR register assignment.\n"),
              std::string::npos);
}

// The second immed to t starts a value unrelated to the first, and after colour() it has a
// register of its own, t!2. Both copies are read beside k, so they share the bank opposite k, and
// since the first is last read before the second is written, one address serves both.
TEST_F(Colouring, CopiesOfASplitRegisterShareWhereTheyDoNotMeet)
{
    ASSERT_TRUE(colour("immed[k, 0]\n"
                       "immed[t, 1]\n"
                       "alu[a, t, +, k]\n"
                       "immed[t, 2]\n"
                       "alu[b, t, +, k]\n"
                       "alu[k, a, +, b]\n"));
    Register* t = reg("t");
    Register* copy = reg("t!2");
    EXPECT_FALSE(t->interferes_with(copy));
    EXPECT_EQ(t->bank, copy->bank);
    EXPECT_EQ(t->address, copy->address);
}

TEST_F(Colouring, AWriteNeverSharesWithAValueLiveAcrossIt)
{
    // The deferred slot writes d, read only where the branch goes; x is
    // read only on the fall-through. The two are never live at the same
    // instruction, but writing d must not destroy x.
    ASSERT_TRUE(colour("immed[k, 0]\n"
                       "immed[x, 1]\n"
                       "br=0[use_d#], defer[1]\n"
                       "alu[d, k, +, 1]\n"
                       "alu[k, x, +, k]\n"
                       "ctx_arb[kill]\n"
                       "use_d#: alu[k, d, +, k]\n"
                       "ctx_arb[kill]\n"));
    Register* d = reg("d");
    Register* x = reg("x");
    EXPECT_TRUE(d->interferes_with(x));
    // Both d and x are paired with k and so land in the same bank, which leaves the address as the
    // part that has to differ.
    EXPECT_FALSE(d->bank == x->bank && d->address == x->address);
}

TEST_F(Colouring, ReadAndWriteOrderTransferRegistersNeverInterfere)
{
    ASSERT_TRUE(colour(".xfer_order_rd $r\n"
                       ".xfer_order_wr $w\n"
                       "immed[a, 1]\n"
                       "immed[b, 2]\n"
                       "sram[read, $r, a, b, 1]\n"
                       "sram[write, $w, a, b, 1]\n"
                       "alu[a, $r, +, b]\n"
                       "ctx_arb[sram]\n"));
    // One register is declared in read order and the other in write order, so the same number can
    // serve both even while the two sram operations overlap.
    EXPECT_FALSE(reg("$r")->interferes_with(reg("$w")));
    EXPECT_EQ(reg("$r")->address, reg("$w")->address);
}

TEST_F(Colouring, TransferChainsGetConsecutiveAddresses)
{
    ASSERT_TRUE(colour(".xfer_order $a $b $c\n"
                       "immed[x, 1]\n"
                       "immed[y, 2]\n"
                       "sram[read, $a, x, y, 3]\n"
                       "sram[read, $d, x, y, 1]\n"
                       "sram[read, @$z, x, y, 1]\n"
                       "alu[x, $a, +, y]\n"
                       "alu[x, $b, +, y]\n"
                       "alu[x, $c, +, y]\n"
                       "alu[x, $d, +, y]\n"
                       "alu[x, @$z, +, y]\n"));
    int a = reg("$a")->address;
    EXPECT_EQ(reg("$b")->address, a + 1);
    EXPECT_EQ(reg("$c")->address, a + 2);
    int d = reg("$d")->address;
    // The chain holds a to a + 2, so with a at 0 the lone $d has to be 3 or more.
    EXPECT_TRUE(d < a || d > a + 2) << d;
    // The absolute one interferes with every register: it may not sit in a
    // relative register of any thread.
    int z = reg("@$z")->address;
    // A negative address means unplaced. This has to be ruled out first, because -1 % 8 is -1 in
    // C++ and would pass both checks below. For a placed register the remainder is its position
    // within a thread of eight: 15 gives 7.
    ASSERT_GE(z, 0);
    EXPECT_NE(z % 8, d);
    EXPECT_TRUE(z % 8 < a || z % 8 > a + 2) << z;
}

TEST_F(Colouring, AnAbsoluteGprInterferesWithEveryRegisterAndTakesItsOwnPlace)
{
    ASSERT_TRUE(colour("immed[r, 1]\n"
                       "alu[@g, r, +, 1]\n"
                       "alu[s, @g, +, 1]\n"
                       "alu[r, s, +, 1]\n"));
    Register* g = reg("@g");
    for (const auto& [name, other] : register_list) {
        if (other.get() != g) {
            EXPECT_TRUE(g->interferes_with(other.get())) << name;
        }
    }
    // In a bank with relative registers, its register number in its thread
    // is one no relative register of that bank uses.
    for (const auto& [name, other] : register_list) {
        if (other->relative && other->bank == g->bank) {
            // The low four bits give the register number within a thread of sixteen, so absolute
            // address 63 has number 15. A relative register uses its number in each thread, so the
            // comparison holds whichever thread @g is in.
            EXPECT_NE(g->address & 15, other->address) << name;
        }
    }
}

// Each of the 17 registers is read beside k, so all of them belong in the bank opposite k, and all
// are written before the first is read. A thread has 16 relative addresses per bank, so one
// register has to be left over.
TEST_F(Colouring, SeventeenGprsLiveTogetherInOneBankDoNotFit)
{
    std::string text = "immed[k, 0]\n";
    for (int i = 1; i <= 17; ++i)
        text += mcasm_format("immed[r%02d, %d]\n", i, i);
    for (int i = 1; i <= 17; ++i)
        text += mcasm_format("alu[o, r%02d, +, k]\n", i);
    text += "alu[k, o, +, k]\n";
    EXPECT_FALSE(colour(text));
    EXPECT_TRUE(has_message("Too many GPRs to fit into A/B Banks.\n", MCASM_MSG_ERROR));
    int unplaced = 0;
    for (int i = 1; i <= 17; ++i)
        unplaced += reg(mcasm_format("r%02d", i))->address < 0;
    // The failed run keeps the places it found: 16 registers have an address, and the one left at
    // a negative address is listed with "--".
    EXPECT_EQ(unplaced, 1);
    EXPECT_NE(output().find(";   -- r"), std::string::npos);
}

TEST_F(Colouring, AnEmptyFileColoursNothing)
{
    EXPECT_TRUE(colour(""));
    EXPECT_TRUE(register_list.empty());
}

// The directive fixes $m at 5, and colouring has to leave that alone while it still places the
// GPRs a and b, which are read together and so need opposite banks.
TEST_F(Colouring, ManualTransferRegistersKeepTheirPlaces)
{
    ASSERT_TRUE(colour(".$reg $m 5\n"
                       "immed[a, 1]\n"
                       "immed[b, 2]\n"
                       "sram[read, $m, a, b, 1]\n"
                       "alu[a, $m, +, b]\n"));
    EXPECT_EQ(reg("$m")->address, 5);
    EXPECT_NE(reg("a")->bank, reg("b")->bank);
}

TEST_F(Colouring, DebugPrints)
{
    options.debug_mask = MCASM_DEBUG_COLOUR_ADDRESSES | MCASM_DEBUG_COLOUR_SUCCESS;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(colour("immed[a, 1]\n"
                       "alu[b, a, +, 1]\n"));
    // This has to run before the capture is taken below, since its text is checked in the same
    // string as the allocator's own debug lines.
    print_interference();
    std::string out = testing::internal::GetCapturedStdout();
    // The last read of a is in the instruction that writes b, so the two do not interfere and both
    // can have address 0 in the same bank.
    EXPECT_NE(out.find("Setting a to 0x0\nSetting b to 0x0\n"), std::string::npos) << out;
    // On a tie the swapped orientation stays: both singles go to bank B.
    EXPECT_NE(out.find("max color = 0\nbank 0:\nbank 1:\n[  0] a: 0\n[  1] b: 0\nbank x:\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Register a interfers with:\nRegister a DOES NOT interfer with:\n    a\n    b\n"),
              std::string::npos)
        << out;
}

}  // namespace
