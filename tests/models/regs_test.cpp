// The two primitives every unit of the switch is built from.
#include <gtest/gtest.h>

#include "models/xsw/regs.h"

namespace {

using xsw::Byte_fifo;
using xsw::Clocked_reg;

TEST(ClockedReg, KeepsOnlyItsWidthAtTheClock)
{
    std::vector<Clocked_reg*> list;
    Clocked_reg r;
    // The reset value is 0 and the mask four bits wide, so of 0x1F, five ones, only 0x0F gets
    // through, which is 15.
    r.attach(list, 0, xsw::width_mask(4));
    r.set(0x1F);
    EXPECT_EQ(r(), 0u) << "the next value shows only after the clock";
    r.clock();
    EXPECT_EQ(r(), 15u);
    // Nobody writes the next value: the register keeps what it has.
    r.clock();
    EXPECT_EQ(r(), 15u);
    // Reset changes the visible value at once, with no clock in between.
    r.reset();
    EXPECT_EQ(r(), 0u);
    r.clock();
    EXPECT_EQ(r(), 0u) << "reset also clears the pending next value";
}

TEST(ClockedReg, AttachSetsResetValueAndListsTheRegister)
{
    std::vector<Clocked_reg*> list;
    Clocked_reg r;
    r.attach(list, 0x32, 0xFF);
    // The reset value shows before any clock. The list receives the address of r itself, so r must
    // stay in place for as long as the list is used.
    EXPECT_EQ(r(), 0x32u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &r);
}

struct Fifo_case {
    const char* what;
    std::vector<uint8_t> before;  // pushed and clocked one by one
    bool pop;
    int push;  // -1: none
    std::vector<uint8_t> after;
};

class FifoCycle : public ::testing::TestWithParam<Fifo_case> {};

// A pop hands back the front byte at once, while the removal and the push take effect together at
// the clock: with 7 queued, the pop returns 7, and after a push of 9 the clock leaves only 9.
TEST_P(FifoCycle, PopThenPushAtTheClock)
{
    const Fifo_case& c = GetParam();
    Byte_fifo f(8);
    f.reset();
    for (uint8_t b : c.before) {
        f.push(b);
        f.clock();
    }
    // Noted before the tested cycle, so that a pop on an empty FIFO can be shown to move neither
    // pointer.
    const uint32_t head = f.head(), tail = f.tail();
    if (c.pop) {
        EXPECT_EQ(f.pop(), c.before.empty() ? 0 : c.before.front());
    }
    if (c.push >= 0)
        f.push(static_cast<uint8_t>(c.push));
    f.clock();
    ASSERT_EQ(f.size(), c.after.size());
    EXPECT_EQ(f.empty(), c.after.empty());
    for (uint8_t want : c.after) {
        EXPECT_EQ(f.pop(), want);
        // The removal completes at the clock, so each pop gets one before the next byte is read.
        f.clock();
    }
    if (c.before.empty() && c.push < 0) {
        EXPECT_EQ(f.head(), head);
        EXPECT_EQ(f.tail(), tail);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoCycle,
                         ::testing::Values(Fifo_case{"one entry, pop and push", {7}, true, 9, {9}},
                                           Fifo_case{"empty, pop only", {}, true, -1, {}},
                                           Fifo_case{"empty, push only", {}, false, 5, {5}},
                                           Fifo_case{"two entries, pop", {1, 2}, true, -1, {2}},
                                           Fifo_case{"two entries, pop and push", {1, 2}, true, 3, {2, 3}},
                                           // No overflow guard: the ninth byte leaves only itself.
                                           Fifo_case{"full, push", {1, 2, 3, 4, 5, 6, 7, 8}, false, 9, {9}}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "two entries, pop" becomes "two_entries__pop".
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(ByteFifo, SecondPushOfACycleReplacesTheFirst)
{
    Byte_fifo f(16);
    f.reset();
    f.push(1);
    f.push(2);
    f.clock();
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(f.peek(), 2);
}

}  // namespace
