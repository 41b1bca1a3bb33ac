// Loading 32-bit constants with immed; the condition shapes themselves are
// in the golden trees (conditions, blocks).
#include <gtest/gtest.h>

#include <string>

#include "assembler/preprocessor/pp_buffer.h"
#include "assembler/preprocessor/pp_conditions.h"

namespace {

// Takes the text by its length from a fresh buffer, so a case compares the whole output, line ends
// included.
std::string immed(int32_t v)
{
    ucp_Buffer out(nullptr);
    emit_immed(out, "reg", v);
    return std::string(out.text(), out.size());
}

TEST(EmitImmed, ChoosesTheShortestForm)
{
    struct Case {
        uint32_t value;
        const char* text;
    };
    // A shifted form needs the bits outside its 16-bit field to be all zeros or all ones; a
    // negative operand stands for the ones. 0xff1234ff gives 0xffff1234, which is -60876, with
    // <<8. 0x80000001 has neither half uniform, so it takes two instructions, 1 and 32768.
    const Case cases[] = {
        {0, "immed[reg,0]\n"},
        {0x7ff, "immed[reg,2047]\n"},
        {0xffff, "immed[reg,65535]\n"},
        {0xffff8000, "immed[reg,-32768]\n"},
        {0xffffffff, "immed[reg,-1]\n"},
        {0x00123400, "immed[reg,4660, <<8]\n"},
        {0xff1234ff, "immed[reg,-60876, <<8]\n"},
        {0x12340000, "immed[reg, 4660, <<16]\n"},
        {0x8000ffff, "immed[reg, -32768, <<16]\n"},
        {0x12345678, "immed_w0[reg, 22136]\nimmed_w1[reg, 4660]\n"},
        {0x80000001, "immed_w0[reg, 1]\nimmed_w1[reg, 32768]\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(immed(static_cast<int32_t>(c.value)), c.text) << std::hex << c.value;
}

TEST(ComparisonKinds, NegationFlipsLowBitMirrorSwapsOperands)
{
    // Negation gives the opposite result for the same operands (> becomes <=), while mirroring
    // keeps the result with operands exchanged (a > b is b < a), so != mirrors to itself.
    EXPECT_EQ(ucp_negated_kind(CK_EQ), CK_NE);
    EXPECT_EQ(ucp_negated_kind(CK_GT), CK_LE);
    EXPECT_EQ(ucp_negated_kind(CK_LT), CK_GE);
    EXPECT_EQ(ucp_mirrored_kind(CK_GT), CK_LT);
    EXPECT_EQ(ucp_mirrored_kind(CK_LE), CK_GE);
    EXPECT_EQ(ucp_mirrored_kind(CK_NE), CK_NE);
    EXPECT_STREQ(ucp_kind_text(CK_GE), ">=");
}

TEST(SkipLabels, SiblingsGetDistinctLabels)
{
    // The object remembers the labels it gave out, so a repeat is numbered from 2; the suffix goes
    // before the #, which is added when absent.
    ucp_SkipLabels s;
    EXPECT_EQ(s.derive("l001_start#", "_f"), "l001_start_f#");
    EXPECT_EQ(s.derive("l001_start#", "_f"), "l001_start_f2#");
    EXPECT_EQ(s.derive("l001_start#", "_f"), "l001_start_f3#");
    EXPECT_EQ(s.derive("l001_start#", "_not"), "l001_start_not#");
    EXPECT_EQ(s.derive("plain", "_t"), "plain_t#");
}

}  // namespace
