// The hardware-mode console's states on a board (qnvagent): the examine and
// deposit output of every kind, byte for byte, with the index and bit-range
// rules, and the state list's order and look-ups. (The console language
// over these states, its variables and log files: tests/gui_hwconsole.)
#include "hardware_fixture.h"

namespace {

using hwconsole::Operand;

Operand Op(int high = -2, int low = -2, int high_bit = -1, int low_bit = -1, bool brackets = false)
{
    Operand o;
    o.high_index = high;
    o.low_index = low;
    o.high_bit = high_bit;
    o.low_bit = low_bit;
    o.double_bracket = brackets;
    return o;
}

class HwConsole : public HardwareFixture {
protected:
    CHdwDebugger hw;
    CChip* chip = nullptr;

    void SetUp() override
    {
        HardwareFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(agent.start({}));
        OpenBoardProject({""}, {0, 2});
        if (HasFatalFailure())
            return;
        Attach(hw);
        ASSERT_TRUE(hw.PrepareSession());
        ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
        chip = p->Chips()[0].get();
    }

    hwconsole::State& State(const char* name)
    {
        hwconsole::State* s = hwconsole::HardwareStates().Find(name);
        EXPECT_NE(s, nullptr) << name;
        static hwconsole::State none("none", hwconsole::kReserved, nullptr);
        return s ? *s : none;
    }

    // What one examine or deposit printed and reported.
    std::string Examine(const char* name, const Operand& op)
    {
        console_out.clear();
        console_err.clear();
        State(name).examine(op);
        return console_out + console_err;
    }
    std::string Deposit(const char* name, const Operand& op, uint32_t value)
    {
        console_out.clear();
        console_err.clear();
        State(name).write32(op, value, true);
        return console_out + console_err;
    }
};

TEST_F(HwConsole, MemoryEntriesWithIndexesAndBitRanges)
{
    EXPECT_EQ(Deposit("sram", Op(3, 3), 0xdeadbeef), "sram[3]:  DEADBEEF\n");
    EXPECT_EQ(Examine("sram", Op(3, 3)), "sram[3]<31:0>:  DEADBEEF\n");
    EXPECT_EQ(Examine("sram", Op(3, 2, 15, 8)), "sram[2]<15:8>:  00000000\nsram[3]<15:8>:  000000BE\n");
    EXPECT_EQ(Examine("sram", Op(3, 3, 0, 0)), "sram[3]<0>:  00000001\n");
    EXPECT_EQ(Examine("sram", Op(3, 3, 31, 0)), "sram[3]<31:0>:  DEADBEEF\n");
    // A deposit into a field changes only its bits.
    EXPECT_EQ(Deposit("sram", Op(3, 3, 7, 0), 0x11), "sram[3]:  DEADBE11\n");
    EXPECT_EQ(Deposit("sram", Op(3, 3, 19, 12), 0x1ff), "sram[3]:  DEAFFE11\n");
    uint32_t word = 0;
    ASSERT_TRUE(Connection(*chip)->ReadMem32(0x10000000 + 12, &word, 1));
    EXPECT_EQ(word, 0xDEAFFE11u);
    // A range of entries is written entry by entry.
    EXPECT_EQ(Deposit("scratchpad", Op(1, 0), 7), "scratchpad[0]:  00000007\nscratchpad[1]:  00000007\n");
    EXPECT_EQ(Examine("fbi.scratch_pad", Op(1, 1)), "fbi.scratch_pad[1]<31:0>:  00000007\n");

    // SDRAM entries are two words, the high one first.
    EXPECT_EQ(Deposit("sdram", Op(1, 1), 0x12345678), "sdram[1]:  00000000 12345678\n");
    EXPECT_EQ(Deposit("sdram", Op(1, 1, 39, 32), 0xab), "sdram[1]:  000000AB 12345678\n");
    EXPECT_EQ(Examine("sdram", Op(1, 1, 39, 32)), "sdram[1]<39:32>:  00000000 000000AB\n");
    EXPECT_EQ(Examine("sdram", Op(1, 1)), "sdram[1]<63:0>:  000000AB 12345678\n");
    EXPECT_EQ(Examine("rfifo", Op(1, 0)),
              "rfifo[0]<63:0>:  00000000 00000000\nrfifo[1]<63:0>:  00000000 00000000\n");

    // The index rules.
    EXPECT_EQ(Examine("sram", Op()), "\"sram\" is an array and requires the index specifier, \"[]\"\n");
    EXPECT_EQ(Examine("sram", Op(1, 1, -1, -1, true)),
              "\"[[\" index specifier is only valid for fifo structures.\n");
    EXPECT_EQ(Deposit("sram", Op(1, 1, -1, -1, true), 1),
              "\"[[\" index specifier is only valid for fifo structures.\n");
    EXPECT_EQ(Examine("rfifo", Op(160, 160)), "Specified high word index is greater than array size.\n");
    EXPECT_EQ(Examine("sram", Op(3, 3, 32, 0)), "Specified bit range is not within the 32-bit value.\n");
    // An index specifier without an index means every entry.
    CRFifo small("fifo4");
    hwconsole::HardwareStates().Add(std::make_unique<hwconsole::State>("fifo4", small, *chip, 4));
    EXPECT_EQ(Examine("fifo4", Op(5, 5)), "Specified high word index is greater than array size.\n");
    EXPECT_EQ(Examine("fifo4", Op(-1, -1, 3, 0)),
              "fifo4[0]<3:0>:  00000000 00000000\nfifo4[1]<3:0>:  00000000 00000000\n"
              "fifo4[2]<3:0>:  00000000 00000000\nfifo4[3]<3:0>:  00000000 00000000\n");
}

TEST_F(HwConsole, RegistersCsrsPcsAndTheMicrostore)
{
    uint32_t v = 0x1234;
    ASSERT_TRUE(Connection(*chip)->PutRelGPR(0, 0, 0, 0, &v, 1));
    EXPECT_EQ(Examine("f0.reg.sum_0", Op()), "f0.reg.sum_0<31:0>:  00001234\n");
    EXPECT_EQ(Examine("f0.reg.sum_0", Op(-2, -2, 31, 0)), "f0.reg.sum_0<31:0>:  00001234\n");
    EXPECT_EQ(Examine("f0.reg.sum_0", Op(-2, -2, 7, 4)), "f0.reg.sum_0<7:4>:  00000003\n");
    EXPECT_EQ(Examine("f0.reg.sum_0", Op(-2, -2, 12, 12)), "f0.reg.sum_0<12>:  00000001\n");
    // Examine takes no index on a register; deposit accepts index 0.
    EXPECT_EQ(Examine("f0.reg.sum_0", Op(0, 0)), "Invalid array descriptor on a register synonym.\n");
    EXPECT_EQ(Deposit("f0.reg.sum_0", Op(1, 1), 5), "Invalid array descriptor on a register synonym.\n");
    // The board debugger does not write general-purpose registers from the
    // console: the deposit does nothing.
    EXPECT_EQ(Deposit("f0.reg.sum_0", Op(0, 0), 5), "");
    ASSERT_TRUE(Connection(*chip)->GetRelGPR(0, 0, 0, 0, &v, 1));
    EXPECT_EQ(v, 0x1234u);

    // A chip CSR by its element name and by its simulator state name.
    EXPECT_EQ(Deposit("sram_csr", Op(), 0x4800), "sram_csr:  00004800\n");
    EXPECT_EQ(Examine("sc.sram_csr", Op()), "sc.sram_csr<31:0>:  00004800\n");

    // A thread's program counter: the contexts of one engine.
    EXPECT_EQ(Deposit("f2.ctl.pc_ctx_1", Op(), 5), "f2.ctl.pc_ctx_1:  00000005\n");
    EXPECT_EQ(Examine("f2.ctl.pc_ctx_1", Op()), "f2.ctl.pc_ctx_1<31:0>:  00000005\n");
    EXPECT_EQ(Examine("f2.ctl.pc_ctx_0", Op()), "f2.ctl.pc_ctx_0<31:0>:  00000000\n");
    uint32_t pc = 0;
    ASSERT_TRUE(Connection(*chip)->GetUthreadPC(2, 1, pc));
    EXPECT_EQ(pc, 5u);
    ASSERT_TRUE(Connection(*chip)->GetUthreadPC(1, 1, pc));
    EXPECT_EQ(pc, 0u);

    // Engine 2's microstore, written by its engine mask and read by its number.
    EXPECT_EQ(Deposit("f2.ctl.ustore", Op(10, 10), 0xe00c0123), "f2.ctl.ustore[10]:  E00C0123\n");
    uint32_t uword = 0;
    ASSERT_TRUE(Connection(*chip)->GetNumUword(2, 10, 1, &uword));
    EXPECT_EQ(uword, 0xE00C0123u);
    ASSERT_TRUE(Connection(*chip)->GetNumUword(4, 10, 1, &uword));
    EXPECT_NE(uword, 0xE00C0123u);
    EXPECT_EQ(Examine("f2.ctl.ustore", Op(10, 10, 15, 0)), "f2.ctl.ustore[10]<15:0>:  00000123\n");
    EXPECT_EQ(console_err, "");
}

TEST_F(HwConsole, TheStateListsOrderAndLookUps)
{
    hwconsole::StateList& list = hwconsole::HardwareStates();
    // Sorted by the session: names in byte order, found exactly.
    const auto& states = list.States();
    for (size_t i = 1; i < states.size(); ++i)
        EXPECT_LE(states[i - 1]->name(), states[i]->name());
    EXPECT_TRUE(list.Exists("f0.ctl.ustore"));
    EXPECT_FALSE(list.Exists("f0.ctl.ustor"));
    bool ambiguous = false;
    EXPECT_EQ(list.UniqueWildcardMatch("f0.reg.*_1", ambiguous), nullptr);
    EXPECT_TRUE(ambiguous);
    hwconsole::State* one = list.UniqueWildcardMatch("f0*fib*3", ambiguous);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name(), "f0.reg.fib_3");
    EXPECT_EQ(list.Find("f0*fib*3"), one);
    int matches = 0;
    for (hwconsole::State* s = list.NextWildcardMatch("f2.ctl.pc_*", nullptr); s;
         s = list.NextWildcardMatch("f2.ctl.pc_*", s))
        ++matches;
    EXPECT_EQ(matches, 4);
}

TEST(HwStateList, BeforeSortingOnlyWildcardsFindStates)
{
    hwconsole::StateList list;
    CChip chip(nullptr);
    list.Add(std::make_unique<hwconsole::State>("b.pc", chip.GetThread(0, 0)));
    list.Add(std::make_unique<hwconsole::State>("a.pc", chip.GetThread(0, 1)));
    list.Add(std::make_unique<hwconsole::State>("c.pc", chip.GetThread(0, 2)));
    // Newest first while unsorted.
    EXPECT_EQ(list.States()[0]->name(), "c.pc");
    EXPECT_EQ(list.Find("a.pc"), nullptr);
    ASSERT_NE(list.Find("a*"), nullptr);
    EXPECT_EQ(list.Find("a*")->name(), "a.pc");
    EXPECT_EQ(list.Find("*.pc"), nullptr);  // several
    list.SwitchSortingOn();
    EXPECT_EQ(list.States()[0]->name(), "a.pc");
    ASSERT_NE(list.Find("b.pc"), nullptr);
    EXPECT_EQ(list.Find("b.pc")->kind(), hwconsole::kThreadPc);
    EXPECT_TRUE(hwconsole::MatchWildcard("f0.reg.*_1", "f0.reg.sum_1"));
    EXPECT_TRUE(hwconsole::MatchWildcard("f0*sum", "f0.reg.sum_1"));
    EXPECT_FALSE(hwconsole::MatchWildcard("f1*", "f0.reg.sum_1"));
    EXPECT_FALSE(hwconsole::MatchWildcard("f0.reg.sum", "f0.reg.sum_1"));
}

}  // namespace
