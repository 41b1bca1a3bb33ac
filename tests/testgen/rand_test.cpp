// The random source and the shift arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "../kernel/kinds_capture.h"
#include "testgen/rand.h"
#include "testgen/uword/shift_op.h"

namespace {

TEST(Rand, SameSeedSameDraws)
{
    Rand a, b;
    a.srand(1234);
    b.srand(1234);
    for (int i = 0; i < 100; ++i) {
        int v = a.draw15();
        EXPECT_EQ(v, b.draw15());
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
    // The portable C library sequence for seed 1.
    Rand c;
    c.srand(1);
    EXPECT_EQ(c.draw15(), 16838);
    EXPECT_EQ(c.draw15(), 5758);
    EXPECT_EQ(c.draw15(), 10113);
}

TEST(Rand, RangeTakesOneOrThreeValues)
{
    // The bounds in either order take one 15-bit value; a span above 32767
    // or a zero upper bound takes three.
    struct Case {
        uint32_t a, b;
        int draws;
    };
    const Case cases[] = {{5, 9, 1}, {9, 5, 1}, {0x10000, 0, 3}, {0, 0, 3}, {32766, 0, 1}, {32767, 0, 3}};
    for (auto c : cases) {
        Rand r, probe;
        r.srand(99);
        probe.srand(99);
        uint32_t v = r.rand_range(c.a, c.b);
        for (int i = 0; i < c.draws; ++i)
            probe.draw15();
        EXPECT_EQ(r.draw15(), probe.draw15()) << c.a << " " << c.b;
        uint32_t lo = c.a < c.b ? c.a : c.b, hi = c.a < c.b ? c.b : c.a;
        if (hi) {
            EXPECT_TRUE(v >= lo && v <= hi) << v;
        }
    }
    Rand r;
    r.srand(5);
    bool high_bits = false;
    for (int i = 0; i < 20; ++i)
        high_bits = high_bits || r.rand_range(0, 0) > 0xFFFFFu;
    EXPECT_TRUE(high_bits) << "rand_range(0, 0) gives 32-bit words";
    for (int i = 0; i < 200; ++i) {
        uint32_t v = r.rand_range(0xFFFFFFFFu, 0);
        (void)v;  // the whole word range: no division by a wrapped zero span
    }
}

TEST(ShiftOp, ApplyTable)
{
    struct Case {
        int type;
        uint32_t amount;
        uint32_t in, out;
    };
    const Case cases[] = {
        {0, 4, 0x12345678, 0x23456780},
        {2, 4, 0x12345678, 0x01234567},
        {1, 3, 1, 1u << 29},      // indirect left by n moves 32 - n
        {1, 32, 0xABCD, 0xABCD},  // ... and by 32 not at all
        {3, 35, 0x80, 0x10},      // indirect right by n mod 32
        {4, 8, 0x12345678, 0x34567812},
        {5, 8, 0x12345678, 0x78123456},
        {4, 0, 0x12345678, 0x12345678},
        {0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {9, 3, 0x55, 0x55},
    };
    for (auto c : cases)
        EXPECT_EQ((Shift_op{c.amount, c.type}.apply(c.in)), c.out) << c.type << " " << c.amount;
}

TEST(ShiftOp, PrintTable)
{
    Kinds_capture cap;
    EXPECT_STREQ((Shift_op{3, 0}.print()), "<<3");
    EXPECT_STREQ((Shift_op{31, 2}.print()), ">>31");
    EXPECT_STREQ((Shift_op{8, 4}.print()), "<<rot8");
    EXPECT_STREQ((Shift_op{8, 5}.print()), ">>rot8");
    EXPECT_STREQ((Shift_op{3, 1}.print()), "<<indirect");
    EXPECT_STREQ((Shift_op{3, 1}.print(true)), "<<indirect (=29)");
    EXPECT_STREQ((Shift_op{35, 3}.print(true)), ">>indirect (=3)");
    EXPECT_EQ(cap.take(), "");
    std::string before = Shift_op{35, 3}.print(true);
    EXPECT_EQ(std::string(Shift_op{0, 7}.print()), before) << "buffer unchanged";
    EXPECT_TRUE(cap.take().ends_with("\nUnexpected shift cntl in Shift_op::print() \n"));
}

}  // namespace
