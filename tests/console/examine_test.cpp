// examine and deposit over the state kinds.
#include "tests/console/script_fixture.h"

#include <algorithm>
#include <memory>

#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/memory.h"
#include "kernel/state/statistics.h"

using script_test::Script;

namespace {

// Builds one state of each kind under the common prefix "ex.", so that a case can address one by
// name or several by wildcard.
class Examine : public Script {
protected:
    void SetUp() override
    {
        Script::SetUp();
        sig1 = std::make_unique<State>("ex.sig1", SIGNAL, 1, &w1);
        reg8 = std::make_unique<State>("ex.reg8", REGISTER, 8, &w8);
        wide = std::make_unique<Data>("ex.wide40", 40);
        mem = std::make_unique<Memory>(nullptr, "ex.mem", 64, 32, 6, 0);
        fifo = std::make_unique<Fifo>("ex.fifo", 16, 4);
        stat = std::make_unique<Statistic>("ex.stat", "t", nullptr, 0, 0, 1);
    }
    void TearDown() override
    {
        // Runs while the states still exist; they are destroyed only afterwards.
        State::reset_all_state(0);
        sig1.reset();
        reg8.reset();
        wide.reset();
        mem.reset();
        fifo.reset();
        stat.reset();
    }
    // Storage behind sig1 and reg8, which are given these addresses: a case sets a signal by
    // writing here and sees a deposit by reading here.
    uint32_t w1 = 0, w8 = 0;
    std::unique_ptr<State> sig1, reg8;
    std::unique_ptr<Data> wide;
    std::unique_ptr<Memory> mem;
    std::unique_ptr<Fifo> fifo;
    std::unique_ptr<Statistic> stat;
};

TEST_F(Examine, SignalLines)
{
    w1 = 1;
    std::string col = "ex.sig1<0>:";
    // The name is padded to 40 columns: "ex.sig1<0>:" has 11 characters, so 29 blanks follow.
    col.append(40 - col.size(), ' ');
    EXPECT_EQ(run("examine ex.sig1"), col + "  0x1  (1)  (1-bit signal)\n");
    w8 = 0xA5;
    col = "ex.reg8<7:4>:";
    col.append(40 - col.size(), ' ');
    // Bits 7 to 4 of 0xA5 are 0xA, but the width shown is that of the whole register, not of the
    // field.
    EXPECT_EQ(run("examine ex.reg8<7:4>"), col + "  0xA  (10)  (8-bit register)\n");
    EXPECT_TRUE(has(run("examine ex.reg8<9:0>"), "bit field spec, ex.reg8<9:0> is outside of defined "
                                                 "field, ex.reg8<7:0>\n"));
    EXPECT_EQ(run("examine nothing.here*"), "\"nothing.here*\" not found.\n");
    EXPECT_TRUE(has(run("examine"), "An unqualified examine command requires a state name "
                                    "specification.\n"));
}

TEST_F(Examine, WideDataAndQualifiers)
{
    // The low word comes first: word 0 holds bits 31 to 0 and word 1 the top 8, giving
    // 0xAB12345678.
    wide->raw_words()[0] = 0x12345678;
    wide->raw_words()[1] = 0xAB;
    std::string out = run("examine ex.wide40");
    EXPECT_EQ(out, "ex.wide40<39:0>:  " + std::string(wide->hex_text()) + "   (40-bit signal or register)\n");
    // The qualifier filters by kind as well as by name: the signal and the wide state are listed,
    // the register is not.
    out = run("examine /sig ex.*");
    EXPECT_TRUE(has(out, "ex.sig1<0>")) << out;
    EXPECT_TRUE(has(out, "ex.wide40")) << out;
    EXPECT_FALSE(has(out, "ex.reg8")) << out;
    EXPECT_EQ(run("examine /w ex.*"), "No matching states found.\n");
}

TEST_F(Examine, DepositBitsAndErrors)
{
    run("deposit ex.reg8<3:0> = 9");
    EXPECT_EQ(w8, 9u);
    // Four bits hold at most 15, so 16 is refused whole instead of being truncated, and the
    // register keeps its 9.
    EXPECT_TRUE(has(run("deposit ex.reg8<3:0> = 16"), "Specified value, 0x10, is too large for 4-bit "
                                                      "field of ex.reg8; deposit aborted.\n"));
    EXPECT_EQ(w8, 9u);
    // A wildcard that matches several states needs /m, as in the next deposit; without it nothing
    // is written.
    EXPECT_TRUE(has(run("deposit ex.* = 1"), "Wildcard name specification matches 2 or more signals; "
                                             "deposit aborted.\n"));
    run("deposit /m /s ex.s* = 1");
    EXPECT_EQ(w1, 1u);
    // The value is an expression, and an error while evaluating it leaves the register untouched.
    EXPECT_TRUE(has(run("deposit ex.reg8 = 1 / 0"), "Divide by zero detected.\n"));
    EXPECT_EQ(w8, 9u);
}

TEST_F(Examine, MemoryRangesAndFifo)
{
    EXPECT_TRUE(has(run("deposit ex.mem = 1"), "\"ex.mem\" is an array and requires the index "
                                               "specifier, \"[]\"\n"));
    std::string out = run("deposit ex.mem[3:0] = 7");
    // A deposit to a range prints one line per entry, here four for entries 3 to 0.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    EXPECT_TRUE(has(out, "memory:ex.mem[0]<31:0>:  ")) << out;
    out = run("examine ex.mem[3:1]");
    // The +2 is a count onward from the first index, so [1:+2] covers entries 1 to 3, the same as
    // [3:1], and both print identically.
    std::string off = run("examine ex.mem[1:+2]");
    EXPECT_EQ(out, off);
    EXPECT_TRUE(has(out, "memory:ex.mem[1]<31:0>")) << out;
    EXPECT_FALSE(has(out, "ex.mem[0]")) << out;
    EXPECT_TRUE(has(run("examine ex.mem[-1]"), "Array index value, -1, is < 0.\n"));
    Data v(16, 0x1234);
    fifo->push(v);
    // Fifo entries are addressed with a double opening bracket; entry 0 is the one just pushed.
    out = run("examine ex.fifo[[0]");
    EXPECT_EQ(out, "fifo:ex.fifo[[0]<15:0>:  " + std::string(v.hex_text()) + "\n");
    run("deposit ex.fifo[[0]<3:0> = 5");
    int status = 0;
    // Only the low four bits change, from 4 to 5, so 0x1234 becomes 0x1235.
    EXPECT_EQ(fifo->elem_ptr(0, &status)->raw_words()[0], 0x1235u);
}

TEST_F(Examine, StatisticAndVariables)
{
    stat->add_sample(3);
    // Zero is the only value a statistic accepts, and it means reset; anything else leaves the
    // sample in place.
    EXPECT_TRUE(has(run("deposit ex.stat = 4"), "assigned to a non-zero value; value ignored"));
    EXPECT_EQ(stat->samples(), 1);
    EXPECT_EQ(run("deposit ex.stat = 0"), "Statistic state, \"ex.stat\", reset to 0 samples.\n");
    EXPECT_EQ(stat->samples(), 0);
    run("int ev;");
    run("ev = 12;");
    // Script variables can be examined by name like states, shown in decimal and as eight hex
    // digits, but a deposit to one is refused.
    EXPECT_EQ(run("examine ev"), "ev:   12 = 0x0000000C\n");
    EXPECT_TRUE(has(run("deposit ev = 1"), "Deposit to this state type not yet implemented\n"));
}

}  // namespace
