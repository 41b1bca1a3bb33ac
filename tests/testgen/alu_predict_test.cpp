// The ALU prediction's results and flags, case by case.
#include <gtest/gtest.h>

#include "../kernel/kinds_capture.h"
#include "testgen/model/alu_predict.h"

namespace {

// One row of the table: the inputs, the flags left by the previous operation, and the expected
// result and flags. The previous flags matter to few operations, such as 9 and 14, and are 0
// elsewhere.
struct Case {
    int op;
    uint32_t a, b;
    uint32_t prev_neg, prev_carry;
    uint32_t result, neg, zero, carry;
};

TEST(AluPredict, OperationTable)
{
    // Subtraction sets carry when there is no borrow: 5 - 0 is 5 + 0xFFFFFFFF + 1, which overflows
    // 32 bits. Operation 4 with 1 and 0x1FF gives 0x100: the low byte wraps to 0, the rest of b
    // stays, and no carry is reported.
    const Case cases[] = {
        {1, 5, 0, 0, 0, 5, 0, 0, 1},           // "-" by zero: carry
        {1, 0, 1, 0, 0, 0xFFFFFFFF, 1, 0, 0},  // borrow: no carry
        {1, 1, 1, 0, 0, 0, 0, 1, 1},
        {2, 0, 0x1234, 0, 0, 0x1234, 0, 0, 1},  // "B-A" with a 0
        {2, 3, 2, 0, 0, 0xFFFFFFFF, 1, 0, 0},
        {0, 0x80000000, 0x80000000, 0, 0, 0, 0, 1, 1},  // "+"
        {6, 0xFFFFFFFF, 1, 0, 0, 1, 0, 0, 1},           // AND carries as the sum
        {10, 0, 0x80000000, 0, 0, 0x80000000, 1, 0, 0},
        {4, 1, 0x1FF, 0, 0, 0x100, 0, 0, 0},  // "+8" adds the low byte only
        {3, 0xFFFFFFF0, 0x1F, 0, 0, 0xFFFFFFFF, 1, 0, 0},
        {5, 0xFFFF0001, 0x2FFFF, 0, 0, 0, 0, 1, 1},
        {14, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0xFFFFFFFF, 1, 0, 1},
        {14, 1, 2, 0, 0, 3, 0, 0, 0},
        {9, 5, 7, 1, 0, 12, 0, 0, 0},  // +IFSIGN, negative seen
        {9, 5, 7, 0, 0, 7, 0, 0, 0},
        {11, 0, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0},
        {12, 0xF0, 0xFF, 0, 0, 0x0F, 0, 0, 1},  // carry of ~a + b
        {13, 0xFF, 0xF0, 0, 0, 0x0F, 0, 0, 1},  // carry of a + ~b
        {7, 0xF0, 0x0F, 0, 0, 0xFF, 0, 0, 0},
        {8, 0xFF, 0x0F, 0, 0, 0xF0, 0, 0, 0},
    };
    Kinds_capture cap;
    for (const auto& c : cases) {
        Alu_flags f;
        // The call takes a before op, unlike the struct.
        EXPECT_EQ(alu_shift_compute(c.a, c.op, c.b, nullptr, c.prev_neg, c.prev_carry, &f), c.result)
            << "op " << c.op;
        EXPECT_EQ(f.neg, c.neg) << "op " << c.op;
        EXPECT_EQ(f.zero, c.zero) << "op " << c.op;
        EXPECT_EQ(f.carry, c.carry) << "op " << c.op;
    }
    // No operation in the table may report an error.
    EXPECT_EQ(cap.take(), "");
}

TEST(AluPredict, ShifterFeedsB)
{
    Shift_op rot{8, 4};
    Alu_flags f;
    // Operation 10 with a = 0 passes the shifted b through, so the rotation is seen alone.
    EXPECT_EQ(alu_shift_compute(0, 10, 0x12345678, &rot, 0, 0, &f), 0x34567812u);
    Shift_op ind{3, 1};  // indirect left by 3 moves 29
    // 32 - 3 = 29, and 1 shifted by 29 is 0x20000000; adding a gives the final 1.
    EXPECT_EQ(alu_shift_compute(1, 0, 1, &ind, 0, 0, &f), 0x20000001u);
}

TEST(AluPredict, UnknownOperationReportsAndReturnsA)
{
    Kinds_capture cap;
    Alu_flags f;
    // 15 lies just past the table's highest operation, 14.
    EXPECT_EQ(alu_shift_compute(42, 15, 1, nullptr, 0, 0, &f), 42u);
    EXPECT_TRUE(cap.saw("Invalid ALU operation detected in alu_shift_function().\n"));
}

TEST(AluPredict, CarryHelperMatchesWideSum)
{
    const uint32_t v[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    // Widening x first keeps bit 32 of the sum, which is the carry.
    for (uint32_t x : v)
        for (uint32_t y : v)
            EXPECT_EQ(alu_carry(x, y), (static_cast<uint64_t>(x) + y) >> 32) << x << "+" << y;
}

}  // namespace
