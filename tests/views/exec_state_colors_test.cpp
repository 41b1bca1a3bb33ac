// The execution-state colours: a new record's defaults, SetDefaults, and
// the stored form's byte order, which other installations read back.
#include "gui/views/exec_state_colors.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecStateColors, DefaultsAndStoredForm)
{
    CExecStateColors c;
    EXPECT_EQ(c, (CExecStateColors{0x0000FFFF, 0x00000000, 0x000000FF, 0x00FF0000}));
    c = {0x11223344, 0x55667788, 0x99AABBCC, 0x00DDEEFF};
    const std::vector<uint8_t> bytes = c.ToBytes();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA,
                                           0x99, 0xFF, 0xEE, 0xDD, 0x00}));
    CExecStateColors read;
    ASSERT_TRUE(read.FromBytes(bytes));
    EXPECT_EQ(read, c);
    c.SetDefaults();
    EXPECT_EQ(c, CExecStateColors());
}

TEST(ExecStateColors, BytesOfAnotherLengthChangeNothing)
{
    for (size_t n : {0u, 3u, 15u, 17u, 32u}) {
        CExecStateColors c{1, 2, 3, 4};
        EXPECT_FALSE(c.FromBytes(std::vector<uint8_t>(n, 0xAB))) << n;
        EXPECT_EQ(c, (CExecStateColors{1, 2, 3, 4})) << n;
    }
}

}  // namespace
