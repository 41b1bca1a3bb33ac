#include "gui/views/thread_status.h"

#include <gtest/gtest.h>

namespace {

TEST(ThreadStatusTexts, EventNames)
{
    struct Case {
        uint32_t bits;
        std::string wakeup, signalled;
    };
    const Case cases[] = {
        {0x81, "VOLUNTARY, PCI", "SRAM, SEQ_NUM1_CHANGE"},
        {0, "", ""},
        {0x200, "SEQ_NUM2_CHANGE", "bit 9"},
        {0x402, "SRAM, bit 10", "SDRAM, bit 10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WakeupEventNames(c.bits), c.wakeup) << c.bits;
        EXPECT_EQ(SignalledEventNames(c.bits), c.signalled) << c.bits;
    }
}

TEST(ThreadStatusTexts, ConditionCodesAndCollapsedPc)
{
    EXPECT_EQ(ConditionCodesText(true, false, true), "!=0, <0, Carry");
    EXPECT_EQ(ConditionCodesText(false, true, false), "=0, >=0, No carry");
    EXPECT_EQ(CollapsedEnginePc(129, 3), "129 [3]");
}

}  // namespace
